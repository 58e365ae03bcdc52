/*
 * Turns a sound file held in memory into 44.1 kHz stereo 16-bit samples. libsndfile pulls the
 * bytes through callbacks that share one read position, and delivers floats block by block. Each
 * block is reduced to two channels and checked against the length limit before the next is read.
 * The sound is then resampled if its rate differs, and last of all rounded to 16 bits. The output
 * is filled only in that last step, so every failure leaves it empty.
 */
#include "wav_decode.hpp"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hh::wav {
namespace {

// Borrows the caller's bytes, which must stay in place until the file is closed. Both memSeek and
// memRead keep pos between 0 and size.
struct Memory {
    const std::uint8_t *data;
    sf_count_t size;
    sf_count_t pos = 0;
};

sf_count_t memLength(void *user) { return static_cast<Memory *>(user)->size; }

sf_count_t memSeek(sf_count_t offset, int whence, void *user) {
    auto *m = static_cast<Memory *>(user);
    sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
    m->pos = std::clamp<sf_count_t>(base + offset, 0, m->size);
    return m->pos;
}

sf_count_t memRead(void *out, sf_count_t count, void *user) {
    auto *m = static_cast<Memory *>(user);
    // Neither a negative count nor one beyond the end gets through: with 10 bytes left, a request
    // for 100 copies 10.
    const sf_count_t n = std::clamp<sf_count_t>(m->size - m->pos, 0, std::max<sf_count_t>(count, 0));
    std::memcpy(out, m->data + m->pos, static_cast<std::size_t>(n));
    m->pos += n;
    return n;
}

// The callback table has a slot for writing, but the file is opened for reading, so this accepts
// no bytes.
sf_count_t memWrite(const void *, sf_count_t, void *) { return 0; }
sf_count_t memTell(void *user) { return static_cast<Memory *>(user)->pos; }

} // namespace

bool decodeToStereo44k(const std::uint8_t *data, std::size_t size, std::vector<std::int16_t> &stereo,
                       std::string &error) {
    stereo.clear();
    if (!data || size == 0) {
        error = "the file is empty";
        return false;
    }
    Memory memory{data, static_cast<sf_count_t>(size)};
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    SNDFILE *file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!file) {
        error = std::string("not a sound file libsndfile can read (") + sf_strerror(nullptr) + ")";
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        error = "the file names no channels or no sample rate";
        return false;
    }
    // Read in blocks rather than trusting the header's frame count.
    const auto channels = static_cast<std::size_t>(info.channels);
    // The limit is counted in input frames, since it is checked before resampling: at 22050 Hz the
    // 26,460,000 output frames become 13,230,000.
    const std::size_t maxIn =
        static_cast<std::size_t>(std::ceil(static_cast<double>(kMaxFrames) * info.samplerate / kRate));
    std::vector<float> block(4096 * channels);
    std::vector<float> in; // stereo
    bool tooLong = false;
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), 4096);
        // Zero is the end and a negative count an error; either way the frames read so far are
        // kept, which is how a cut file still plays.
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            const float *frame = &block[static_cast<std::size_t>(i) * channels];
            in.push_back(frame[0]);
            in.push_back(channels > 1 ? frame[1] : frame[0]);
        }
        // Checking after each block means the buffer passes the limit by at most 4096 frames.
        if (in.size() / 2 > maxIn) {
            tooLong = true;
            break;
        }
    }
    sf_close(file);
    if (tooLong) {
        error = "the sound is longer than 10 minutes";
        return false;
    }
    if (in.empty()) {
        error = "the file holds no sound";
        return false;
    }
    std::vector<float> out;
    if (info.samplerate == kRate) {
        out = std::move(in);
    } else {
        const double ratio = static_cast<double>(kRate) / info.samplerate;
        const long inFrames = static_cast<long>(in.size() / 2);
        // Rounds up and leaves 16 spare frames for the resampler: 4000 frames at 8 kHz need 22050,
        // so room is made for 22066.
        out.resize((static_cast<std::size_t>(std::ceil(inFrames * ratio)) + 16) * 2);
        SRC_DATA src{};
        src.data_in = in.data();
        src.input_frames = inFrames;
        src.data_out = out.data();
        src.output_frames = static_cast<long>(out.size() / 2);
        src.src_ratio = ratio;
        src.end_of_input = 1;
        if (const int e = src_simple(&src, SRC_SINC_MEDIUM_QUALITY, 2)) {
            error = std::string("resampling failed (") + src_strerror(e) + ")";
            return false;
        }
        // Drops the spare room, which would otherwise play as silence at the end.
        out.resize(static_cast<std::size_t>(src.output_frames_gen) * 2);
    }
    if (out.empty()) {
        error = "the file holds no sound";
        return false;
    }
    // Full scale is 32768, as libsndfile maps 16-bit samples: they come back unchanged.
    stereo.resize(out.size());
    // Resampling can overshoot full scale, and +1.0 itself scales to 32768, so values are clamped
    // rather than left to wrap around to negative.
    for (std::size_t i = 0; i < out.size(); ++i)
        stereo[i] = static_cast<std::int16_t>(std::clamp(std::lround(out[i] * 32768.0f), -32768L, 32767L));
    return true;
}

} // namespace hh::wav
