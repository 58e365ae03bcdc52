// The storage's path normaliser on any guest path and working directory: a
// path it accepts lies inside its device's root (a symbolic link that leads
// out of the root included), its normal form starts with the device and
// resolves to the same place again.
//
// Input: the guest path, a line end, the working directory.
#include "check.hpp"
#include "devices/storage.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A memory stick and a flash under a scratch directory, with a link on the
// stick that points out of it.
struct Roots {
    fs::path dir;
    hh::Storage storage;
    Roots() {
        char tmpl[] = "/tmp/vigilo-fuzz-storage-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directories(dir / "ms0/PSP/GAME/Vigilo");
        fs::create_directories(dir / "ms0/seplugins");
        fs::create_directories(dir / "flash0/font");
        fs::create_directories(dir / "outside");
        fs::create_symlink(dir / "outside", dir / "ms0/seplugins/out");
        storage.ms0 = fs::weakly_canonical(dir / "ms0");
        storage.flash0 = fs::weakly_canonical(dir / "flash0");
    }
    ~Roots() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

bool inside(const fs::path &path, const fs::path &root) {
    const std::string p = path.native(), r = root.native();
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Roots roots;
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::size_t cut = input.find('\n');
    const std::string guest = input.substr(0, cut);
    const std::string cwd = cut == std::string::npos ? "ms0:/PSP/GAME/Vigilo" : input.substr(cut + 1);

    fs::path host;
    std::string normal;
    if (roots.storage.resolve(guest, cwd, host, &normal) != 0) return 0;
    const bool onStick = normal.rfind("ms0:/", 0) == 0, onFlash = normal.rfind("flash0:/", 0) == 0;
    FUZZ_CHECK(onStick || onFlash, "the normal form names its device");
    FUZZ_CHECK(inside(host, onStick ? roots.storage.ms0 : roots.storage.flash0), "an accepted path stays in its root");
    fs::path again;
    std::string normalAgain;
    FUZZ_CHECK(roots.storage.resolve(normal, "flash0:/", again, &normalAgain) == 0, "the normal form resolves");
    FUZZ_CHECK(again == host && normalAgain == normal, "the normal form resolves to the same place");
    return 0;
}
