// The headless front end's outputs: PNG frames and a capture of the mixed sound.
#pragma once
#include "../../host/frontend.hpp"
#include "sound_file.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace hh {

class Machine;

// Writes width x height words 0xAABBGGRR as an RGB PNG. False with a message on failure.
bool writePng(const std::filesystem::path &file, const std::uint32_t *pixels, int width, int height,
              std::string *error);

// Writes the machine's displayed frame as a PNG. False with a message on failure.
bool writeScreenshot(const Machine &machine, const std::filesystem::path &png, std::string *error = nullptr);

// Writes a screenshot when the run reaches timeUs (µs since power-on); a
// failure is said on stderr, counted in failures when given, and the run goes on.
void scheduleScreenshot(Machine &machine, std::uint64_t timeUs, const std::filesystem::path &png,
                        std::shared_ptr<int> failures = nullptr);

// Streams the mixed output, silence included, into a sound file of any
// length. The first write that fails is reported once on stderr; later sound
// is dropped.
class SoundFileCapture : public FrontEnd {
public:
    explicit SoundFileCapture(std::unique_ptr<SoundWriter> writer);
    // A capture into file, in the format its extension names. Null with the
    // reason in error when the file cannot be opened.
    static std::unique_ptr<SoundFileCapture> open(const std::filesystem::path &file, std::string &error);
    ~SoundFileCapture() override;
    bool wantsPixels() const override { return false; }
    void audio(const std::int16_t *stereo, std::size_t frames) override;
    void audioGap(std::size_t frames) override;
    void detach(Machine &) override { finish(); }
    // Completes the file; false when a write or the completion failed.
    bool finish();
    std::uint64_t frames() const { return frames_; }

private:
    void failed();
    std::unique_ptr<SoundWriter> writer_;
    std::uint64_t frames_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

} // namespace hh
