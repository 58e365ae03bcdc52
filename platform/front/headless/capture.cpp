/*
 * Saves what a headless run shows and plays: frames as PNG files and sound through a SoundWriter.
 * A scheduled screenshot passes from the machine's timed action through writeScreenshot to
 * writePng, and its error text comes back the same way to be printed and counted. Sound and
 * silence both go through audio(), so one pair of flags decides whether frames are still taken:
 * failed_ after a bad write, finished_ once the file is completed. Neither flag is ever cleared.
 */
#include "capture.hpp"

#include "../../host/machine.hpp"

#include <cerrno>
#include <cstring>
#include <png.h>

namespace hh {

bool writePng(const std::filesystem::path &file, const std::uint32_t *pixels, int width, int height,
              std::string *error) {
    std::FILE *f = std::fopen(file.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write the screenshot " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    errno = 0; // a write that fails leaves its reason
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built before setjmp, so a jump back from libpng skips neither its constructor nor its
    // destructor.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    // libpng reports an error by jumping back here, so this branch also serves every png call
    // below. The null checks come first because png_jmpbuf needs a valid png.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        // Kept before the cleanup, since the calls below may change errno.
        const int why = errno;
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        if (error)
            *error = "cannot write the screenshot " + file.string() + ": " +
                     (why ? std::strerror(why) : "the PNG encoder failed");
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            std::uint32_t p = pixels[y * width + x];
            // The lowest byte is red: 0xFF332211 gives 0x11, 0x22, 0x33, and the top byte is
            // dropped.
            row[3 * x] = p & 0xff;
            row[3 * x + 1] = (p >> 8) & 0xff;
            row[3 * x + 2] = (p >> 16) & 0xff;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show only here.
    if (std::fclose(f) != 0) {
        if (error) *error = "cannot write the screenshot " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool writeScreenshot(const Machine &machine, const std::filesystem::path &png, std::string *error) {
    std::vector<std::uint32_t> px = machine.screen();
    return writePng(png, px.data(), kScreenWidth, kScreenHeight, error);
}

void scheduleScreenshot(Machine &machine, std::uint64_t timeUs, const std::filesystem::path &png,
                        std::shared_ptr<int> failures) {
    // The action runs after this function has returned, so it holds its own copy of the path and a
    // share of the counter.
    machine.at(timeUs, [png, failures](Machine &m) {
        std::string error;
        if (writeScreenshot(m, png, &error)) return;
        std::fprintf(stderr, "handheld: %s\n", error.c_str());
        if (failures) ++*failures;
    });
}

SoundFileCapture::SoundFileCapture(std::unique_ptr<SoundWriter> writer) : writer_(std::move(writer)) {}

std::unique_ptr<SoundFileCapture> SoundFileCapture::open(const std::filesystem::path &file, std::string &error) {
    auto writer = openSoundFile(file, error);
    return writer ? std::make_unique<SoundFileCapture>(std::move(writer)) : nullptr;
}

SoundFileCapture::~SoundFileCapture() { finish(); }

void SoundFileCapture::failed() {
    if (!failed_) std::fprintf(stderr, "handheld: %s; later sound is not captured\n", writer_->error().c_str());
    failed_ = true;
}

void SoundFileCapture::audio(const std::int16_t *stereo, std::size_t frames) {
    if (failed_ || finished_ || !writer_) return;
    if (!writer_->write(stereo, frames)) return failed();
    // Counts only blocks the writer took whole.
    frames_ += frames;
}

void SoundFileCapture::audioGap(std::size_t frames) {
    // 4096 stereo frames of silence, reused for each block: a gap of 10000 frames goes out as
    // 4096, 4096 and 1808. A failed block sets failed_, which ends the loop.
    static const std::int16_t zeros[2 * 4096] = {};
    while (frames && !failed_ && !finished_ && writer_) {
        std::size_t n = std::min<std::size_t>(frames, 4096);
        audio(zeros, n);
        frames -= n;
    }
}

bool SoundFileCapture::finish() {
    // A second call, such as the destructor's after detach(), only repeats the result.
    if (finished_) return !failed_;
    finished_ = true;
    if (!writer_) return !failed_;
    bool ok = writer_->finish();
    // Silent when a write has already been reported, though the result is still false.
    if (!ok && !failed_) std::fprintf(stderr, "handheld: %s\n", writer_->error().c_str());
    failed_ = failed_ || !ok;
    return !failed_;
}

} // namespace hh
