/*
 * Feeds a tune from memory to libmpg123 and hands out the decoded frames. The library pulls its
 * bytes through readMemory and seekMemory, which move the same pos that rewind resets. open fixes
 * the output format before it opens the handle, then decodes a first block as proof. Once read
 * sets ended it gives nothing more until rewind clears it.
 */
#include "mp3_stream.hpp"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

namespace hh::mp3 {

struct Stream::Impl {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    mpg123_handle *handle = nullptr;
    bool ended = false;
    // Runs before the members are destroyed, so the handle closes while the bytes it reads are
    // still there.
    ~Impl() {
        if (handle) {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }
};

namespace {

// libmpg123 reads the tune from memory through these.
mpg123_ssize_t readMemory(void *user, void *out, size_t count) {
    auto *s = static_cast<Stream::Impl *>(user);
    // pos never passes the size, so the subtraction cannot wrap; at the end n is 0, which the
    // library takes as the end of the data.
    const std::size_t n = std::min(count, s->bytes.size() - s->pos);
    std::memcpy(out, s->bytes.data() + s->pos, n);
    s->pos += n;
    return static_cast<mpg123_ssize_t>(n);
}

off_t seekMemory(void *user, off_t offset, int whence) {
    auto *s = static_cast<Stream::Impl *>(user);
    const off_t base = whence == SEEK_CUR   ? static_cast<off_t>(s->pos)
                       : whence == SEEK_END ? static_cast<off_t>(s->bytes.size())
                                            : 0;
    const off_t target = base + offset;
    // The position just past the last byte is allowed. With 1000 bytes, SEEK_END and -128 give
    // 872, while -1001 is refused and leaves pos alone.
    if (target < 0 || target > static_cast<off_t>(s->bytes.size())) return -1;
    s->pos = static_cast<std::size_t>(target);
    return target;
}

} // namespace

std::unique_ptr<Stream> Stream::open(std::vector<std::uint8_t> bytes, std::string &error) {
    [[maybe_unused]] static const int initialised = mpg123_init();
    if (bytes.empty()) {
        error = "the file is empty";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    int e = MPG123_OK;
    impl->handle = mpg123_new(nullptr, &e);
    if (!impl->handle) {
        error = std::string("libmpg123 could not start (") + mpg123_plain_strerror(e) + ")";
        return nullptr;
    }
    mpg123_handle *h = impl->handle;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // With all formats cleared and one allowed, the decoder has no other to choose; read counts on
    // its 4 bytes a frame.
    mpg123_format_none(h);
    if (mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_replace_reader_handle(h, readMemory, seekMemory, nullptr) != MPG123_OK ||
        mpg123_open_handle(h, impl.get()) != MPG123_OK) {
        error = std::string("libmpg123 could not open the tune (") + mpg123_strerror(h) + ")";
        return nullptr;
    }
    // The tune must decode: take its first samples, then start over.
    std::int16_t probe[2 * 1152];
    // The handle was given the address of Impl, which moving the unique_ptr does not change.
    std::unique_ptr<Stream> stream(new Stream(std::move(impl)));
    if (stream->read(probe, 1152) == 0) {
        error = "no MPEG audio frame could be decoded";
        return nullptr;
    }
    if (!stream->rewind()) {
        error = "the tune cannot be played from its start again";
        return nullptr;
    }
    return stream;
}

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Stream::~Stream() = default;

std::size_t Stream::read(std::int16_t *stereo, std::size_t frames) {
    std::size_t done = 0;
    int stalls = 0;
    while (done < frames && !impl_->ended) {
        size_t got = 0;
        const int e =
            mpg123_read(impl_->handle, reinterpret_cast<unsigned char *>(stereo + 2 * done), (frames - done) * 4, &got);
        // got is in bytes: 4608 are 1152 stereo frames. They count even when the call also reports
        // the end.
        done += got / 4;
        const bool goesOn = e == MPG123_OK || e == MPG123_NEW_FORMAT || e == MPG123_NEED_MORE;
        // Only empty calls in a row count, as a format change may bring no samples; the 17th ends
        // the tune.
        stalls = got > 0 ? 0 : stalls + 1;
        // The end, data that cannot be decoded, or a decoder that stopped giving anything.
        if (!goesOn || stalls > 16) impl_->ended = true;
    }
    return done;
}

bool Stream::rewind() {
    // Opened afresh rather than seeked: a seek keeps the decoder's state (the
    // resampler's phase), and a repeat of a tune at another rate would differ.
    impl_->ended = false;
    // The decoder reads from wherever pos stands, so it goes back before the handle is opened
    // again.
    impl_->pos = 0;
    mpg123_close(impl_->handle);
    return mpg123_open_handle(impl_->handle, impl_.get()) == MPG123_OK;
}

} // namespace hh::mp3
