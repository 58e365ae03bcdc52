#include "capture.hpp"

#include "../../host/machine.hpp"
#include "../../kernel/machine_impl.hpp"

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
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        if (error) *error = "cannot encode the screenshot " + file.string();
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            std::uint32_t p = pixels[y * width + x];
            row[3 * x] = p & 0xff;
            row[3 * x + 1] = (p >> 8) & 0xff;
            row[3 * x + 2] = (p >> 16) & 0xff;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) {
        if (error) *error = "cannot finish the screenshot " + file.string();
        return false;
    }
    return true;
}

bool Machine::screenshot(const std::filesystem::path &png, std::string *error) const {
    std::vector<std::uint32_t> px = screen();
    return writePng(png, px.data(), Display::kWidth, Display::kHeight, error);
}

static void put32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

static void header(std::uint8_t h[44], std::uint64_t frames) {
    std::uint32_t data = static_cast<std::uint32_t>(frames * 4);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    h[20] = 1, h[21] = 0, h[22] = 2, h[23] = 0; // PCM, stereo
    put32(h + 24, 44100);
    put32(h + 28, 44100 * 4);
    h[32] = 4, h[33] = 0, h[34] = 16, h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

// A WAV file holds at most 4 GiB: about 6.7 hours of this output.
static constexpr std::uint64_t kMaxFrames = (0xFFFFFFFFull - 36) / 4;

WavCapture::WavCapture(std::filesystem::path file) : path_(std::move(file)) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) {
        error_ = "cannot write the audio capture " + path_.string() + ": " + std::strerror(errno);
        return;
    }
    std::uint8_t h[44];
    header(h, 0);
    std::fwrite(h, 1, 44, file_);
}

WavCapture::~WavCapture() { finish(); }

void WavCapture::audio(const std::int16_t *stereo, std::size_t frames) {
    if (!file_ || full_) return;
    if (frames_ + frames > kMaxFrames) {
        frames = kMaxFrames - frames_;
        full_ = true;
        std::fprintf(stderr, "handheld: %s is full (4 GiB); later sound is not captured\n", path_.c_str());
    }
    std::fwrite(stereo, 4, frames, file_);
    frames_ += frames;
}

void WavCapture::audioGap(std::size_t frames) {
    static const std::int16_t zeros[2 * 4096] = {};
    while (frames && file_ && !full_) {
        std::size_t n = std::min<std::size_t>(frames, 4096);
        audio(zeros, n);
        frames -= n;
    }
}

void WavCapture::finish() {
    if (!file_) return;
    std::uint8_t h[44];
    header(h, frames_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, 44, file_);
    std::fclose(file_);
    file_ = nullptr;
}

} // namespace hh
