# Writes a file's bytes as a C++ array, for data compiled into a program:
#   cmake -DIN=file -DOUT=file.cpp -DNAME=kName -P embed_bytes.cmake
# OUT defines `extern const std::vector<unsigned char> NAME` in namespace hh.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
get_filename_component(from "${IN}" NAME)
file(WRITE "${OUT}.tmp"
"// Made at build time from ${from} by tools/embed_bytes.cmake.
#include <vector>
namespace hh {
extern const std::vector<unsigned char> ${NAME};
const std::vector<unsigned char> ${NAME} = {
    ${bytes}
};
} // namespace hh
")
file(RENAME "${OUT}.tmp" "${OUT}")
