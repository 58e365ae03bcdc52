// Sound files of the mixed output (44.1 kHz stereo 16-bit) written through
// libsndfile, the format taken from the file's extension: ".wav" (a plain WAV
// while it holds less than 4 GiB, RF64 past that) or ".flac".
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace hh {

enum class SoundFormat { None, Wav, Flac };

// By extension, in any case; None for any other.
SoundFormat soundFileFormat(const std::filesystem::path &file);

// Where a capture's frames go, in order.
class SoundWriter {
public:
    virtual ~SoundWriter() = default;
    // Appends interleaved stereo frames; false with error() set when they
    // could not all be written.
    virtual bool write(const std::int16_t *stereo, std::size_t frames) = 0;
    // Completes the file (sizes in its header); false with error() set.
    virtual bool finish() = 0;
    virtual std::string error() const = 0;
};

// Creates (or truncates) the file; null with the reason in error.
std::unique_ptr<SoundWriter> openSoundFile(const std::filesystem::path &file, std::string &error);

} // namespace hh
