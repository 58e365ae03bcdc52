// An MP3 tune held in memory, decoded by libmpg123 into 44.1 kHz interleaved
// stereo 16-bit whatever the file's own rate and channels. Free of the
// handheld's calls, so that it can be tested alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hh::mp3 {

class Stream {
public:
    // Null with a reason when the bytes hold no decodable MPEG audio.
    static std::unique_ptr<Stream> open(std::vector<std::uint8_t> bytes, std::string &error);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Decodes up to `frames` stereo frames; fewer only at the end of the
    // tune (or where damaged data ends it early).
    std::size_t read(std::int16_t *stereo, std::size_t frames);
    // Back to the start of the tune.
    bool rewind();

    struct Impl; // reached by libmpg123's reader callbacks

private:
    explicit Stream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace hh::mp3
