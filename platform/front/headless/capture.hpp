// The headless front end's outputs: PNG frames and a WAV of the mixed sound.
#pragma once
#include "../../host/frontend.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace hh {

// Writes 480 x 272 words 0xAABBGGRR as an RGB PNG. False with a message on failure.
bool writePng(const std::filesystem::path &file, const std::uint32_t *pixels, int width, int height,
              std::string *error);

// Streams the mixed output into a 44.1 kHz stereo 16-bit WAV file.
class WavCapture : public FrontEnd {
public:
    explicit WavCapture(std::filesystem::path file);
    ~WavCapture() override;
    bool ok() const { return file_ != nullptr; }
    const std::string &error() const { return error_; }
    bool wantsPixels() const override { return false; }
    void audio(const std::int16_t *stereo, std::size_t frames) override;
    void audioGap(std::size_t frames) override;
    void detach(Machine &) override { finish(); }
    void finish();

private:
    std::FILE *file_ = nullptr;
    std::filesystem::path path_;
    std::string error_;
    std::uint64_t frames_ = 0;
    bool full_ = false;
};

} // namespace hh
