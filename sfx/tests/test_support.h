// Helpers for the Sonelle tests: temporary folders, WAV files written and
// read back, and capturing what the process prints on stdout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace sonelle_test {

// A fresh folder under the system's temporary folder, removed with its
// contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::filesystem::path path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct SineWav {
    int channels = 1;
    int rate = 44100;
    double seconds = 2.0;
    double amplitude = 0.25; // of full scale
    double frequency = 441.0;
    // Extra bytes claimed in the RIFF and data sizes beyond the data
    // actually written, to make a truncated file.
    std::uint32_t missing_bytes = 0;
};

// Writes a 16-bit PCM WAV file holding a sine wave.
void write_sine_wav(const std::string &path, const SineWav &wav);

// Reads the 16-bit samples of a PCM WAV file's data chunk.
std::vector<std::int16_t> read_wav_samples(const std::string &path);

double rms(std::span<const std::int16_t> samples);
int peak(std::span<const std::int16_t> samples);
// Number of sign changes, about twice the frequency times the duration.
int zero_crossings(std::span<const std::int16_t> samples);

// Collects everything written to stdout (C stdio and the descriptor) while
// it is alive; text() stops the capture and returns it.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    std::string text();

private:
    void restore();
    int saved_fd_ = -1;
    std::FILE *sink_ = nullptr;
    std::string text_;
};

} // namespace sonelle_test
