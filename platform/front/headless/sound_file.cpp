/*
 * Picks a sound format from a file's name, opens the file through libsndfile and wraps the handle
 * in a SoundWriter. The writer owns the handle from then on and closes it once, in finish() or at
 * the latest in its destructor. The first error text it stores decides what finish() returns.
 */
#include "sound_file.hpp"

#include <algorithm>
#include <cctype>
#include <sndfile.h>

namespace hh {

SoundFormat soundFileFormat(const std::filesystem::path &file) {
    std::string ext = file.extension().string();
    // Taken as unsigned char because tolower is undefined for negative values, which bytes of a
    // non-ASCII name can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".wav" ? SoundFormat::Wav : ext == ".flac" ? SoundFormat::Flac : SoundFormat::None;
}

namespace {

class SndfileWriter : public SoundWriter {
public:
    SndfileWriter(SNDFILE *sf, std::filesystem::path path) : sf_(sf), path_(std::move(path)) {}
    ~SndfileWriter() override { finish(); }

    bool write(const std::int16_t *stereo, std::size_t frames) override {
        if (!sf_) return false;
        sf_count_t n = sf_writef_short(sf_, stereo, static_cast<sf_count_t>(frames));
        // libsndfile returns the frames it wrote; a short count is a failure even if some frames
        // reached the file.
        if (n == static_cast<sf_count_t>(frames)) return true;
        error_ =
            "writing the sound capture " + path_.string() + " failed (" + sf_strerror(sf_) + "); is the disk full?";
        return false;
    }

    bool finish() override {
        // Already closed: gives the same result again. After a failed write that is false, even
        // when the close itself succeeded.
        if (!sf_) return error_.empty();
        int rc = sf_close(sf_);
        sf_ = nullptr;
        // The handle is gone, so the text comes from the returned code. An earlier write error is
        // kept, as it is nearer the cause.
        if (rc != 0 && error_.empty())
            error_ = "completing the sound capture " + path_.string() + " failed (" + sf_error_number(rc) + ")";
        return error_.empty();
    }

    std::string error() const override { return error_; }

private:
    SNDFILE *sf_;
    std::filesystem::path path_;
    std::string error_;
};

} // namespace

std::unique_ptr<SoundWriter> openSoundFile(const std::filesystem::path &file, std::string &error) {
    SoundFormat format = soundFileFormat(file);
    if (format == SoundFormat::None) {
        error = "the sound capture " + file.string() + " ends neither in .wav nor in .flac";
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    // RF64 with automatic downgrade: libsndfile writes a plain WAV header when
    // the data stays under 4 GiB, and RF64 (64-bit sizes) when it does not.
    info.format = (format == SoundFormat::Wav ? SF_FORMAT_RF64 : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    SNDFILE *sf = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!sf) {
        // With no handle to ask, a null one gives the reason of the failed open.
        error = "cannot write the sound capture " + file.string() + " (" + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    // Set before any frame is written, while the choice of header is still open.
    if (format == SoundFormat::Wav) sf_command(sf, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return std::make_unique<SndfileWriter>(sf, file);
}

} // namespace hh
