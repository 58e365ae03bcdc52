// The MP3 player's stream on any bytes: refused with a reason, or decoded to
// its end (at most a minute), rewound and decoded again to the same length.
// Only the length: on some damaged frames libmpg123 (1.31) mixes in bytes of
// its buffers that were never written (valgrind shows it), so the samples of
// such a tune may differ from one pass to the next. The stream's own tests
// hold sound tunes, resampled ones too, to the same samples at every repeat.
#include "check.hpp"
#include "libs/mp3/mp3_stream.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunk = 1152;
constexpr std::size_t kMaxFrames = 44100 * 60;

std::vector<std::int16_t> decodeAll(hh::mp3::Stream &stream) {
    std::vector<std::int16_t> all;
    std::int16_t chunk[2 * kChunk];
    while (all.size() / 2 < kMaxFrames) {
        const std::size_t got = stream.read(chunk, kChunk);
        FUZZ_CHECK(got <= kChunk, "a read gives at most what was asked");
        all.insert(all.end(), chunk, chunk + 2 * got);
        if (got < kChunk) break;
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string error;
    auto stream = hh::mp3::Stream::open(std::vector<std::uint8_t>(data, data + size), error);
    if (!stream) {
        FUZZ_CHECK(!error.empty(), "a refused tune says why");
        return 0;
    }
    const std::vector<std::int16_t> first = decodeAll(*stream);
    if (stream->rewind() && first.size() / 2 < kMaxFrames)
        FUZZ_CHECK(decodeAll(*stream).size() == first.size(), "a rewound tune plays for as long again");
    return 0;
}
