// Test sound files written by libsndfile straight into memory.
#pragma once
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hh::test {

// Writes interleaved 16-bit frames (float files get them as -1..1) in the
// given libsndfile format; empty on failure, with the reason in error.
inline std::vector<std::uint8_t> writeSound(int format, int channels, int rate, const std::vector<short> &frames,
                                            std::string *error = nullptr) {
    // The handle keeps the address of this object until sf_close, and every callback reaches it
    // through the user pointer, so bytes and pos carry the whole state of the virtual file.
    struct Memory {
        std::vector<std::uint8_t> bytes;
        sf_count_t pos = 0;
    } memory;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void *u) { return static_cast<sf_count_t>(static_cast<Memory *>(u)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void *u) {
        auto *m = static_cast<Memory *>(u);
        const sf_count_t base = whence == SEEK_CUR   ? m->pos
                                : whence == SEEK_END ? static_cast<sf_count_t>(m->bytes.size())
                                                     : 0;
        // A target before the start becomes 0, while one past the end is kept: the next write then
        // grows the buffer and leaves zeros in the gap.
        m->pos = std::max<sf_count_t>(0, base + offset);
        return m->pos;
    };
    io.read = [](void *out, sf_count_t count, void *u) {
        auto *m = static_cast<Memory *>(u);
        // With pos past the end the remainder is negative and clamps to 0, which reads as end of
        // file.
        const sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(m->bytes.size()) - m->pos, 0, count);
        std::memcpy(out, m->bytes.data() + m->pos, static_cast<std::size_t>(n));
        m->pos += n;
        return n;
    };
    io.write = [](const void *in, sf_count_t count, void *u) {
        auto *m = static_cast<Memory *>(u);
        // The buffer only grows. A write after seeking back, such as a header brought up to date,
        // replaces bytes in place and keeps the length.
        if (m->bytes.size() < static_cast<std::size_t>(m->pos + count))
            m->bytes.resize(static_cast<std::size_t>(m->pos + count));
        std::memcpy(m->bytes.data() + m->pos, in, static_cast<std::size_t>(count));
        m->pos += count;
        return count;
    };
    io.tell = [](void *u) { return static_cast<Memory *>(u)->pos; };
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    SNDFILE *f = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!f) {
        if (error) *error = sf_strerror(nullptr);
        return {};
    }
    // The vector counts samples but the writef calls count frames: 6 samples on 2 channels are 3
    // frames.
    const sf_count_t count = static_cast<sf_count_t>(frames.size()) / channels;
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        std::vector<float> real(frames.size());
        // Dividing by 32768 turns -32768 into -1.0 and 16384 into 0.5.
        std::transform(frames.begin(), frames.end(), real.begin(), [](short v) { return v / 32768.0f; });
        sf_writef_float(f, real.data(), count);
    } else {
        sf_writef_short(f, frames.data(), count);
    }
    // Closing completes the header's sizes through the callbacks, so the bytes may be copied only
    // after it.
    sf_close(f);
    return memory.bytes;
}

} // namespace hh::test
