// The WAV player's decoder on any bytes: refused with a reason, or sound of
// whole stereo frames within the length limit.
#include "check.hpp"
#include "libs/pgewav/wav_decode.hpp"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<std::int16_t> stereo;
    std::string error;
    if (!hh::wav::decodeToStereo44k(data, size, stereo, error)) {
        FUZZ_CHECK(!error.empty(), "a refused sound says why");
        return 0;
    }
    FUZZ_CHECK(stereo.size() % 2 == 0, "whole stereo frames");
    FUZZ_CHECK(!stereo.empty(), "an accepted sound has samples");
    FUZZ_CHECK(stereo.size() / 2 <= hh::wav::kMaxFrames + 64, "the length limit holds");
    return 0;
}
