// The launcher's script parser on any text: refused with the number of the
// bad line, or lines in order of time, each with what its action needs.
#include "check.hpp"
#include "front/headless/script.hpp"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string error;
    const auto lines = hh::parseScript(text, error);
    if (!lines) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0, "a refusal names the line");
        return 0;
    }
    std::uint64_t previous = 0;
    int number = 0;
    for (const hh::ScriptLine &line : *lines) {
        FUZZ_CHECK(line.timeUs >= previous, "lines come in order of time");
        FUZZ_CHECK(line.line > number, "lines keep the order of the text");
        using A = hh::ScriptLine::Action;
        if (line.action == A::Down || line.action == A::Up || line.action == A::Press)
            FUZZ_CHECK(line.buttons != 0, "a button action names buttons");
        if (line.action == A::Shot) FUZZ_CHECK(!line.file.empty(), "a shot names its file");
        previous = line.timeUs;
        number = line.line;
    }
    return 0;
}
