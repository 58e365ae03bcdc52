/*
 * Makes the input for sound tests and measures the output. A sine wave is built in memory as a
 * complete WAV image and written in one go; reading goes the other way, walking the chunks until
 * the samples are found, which the measuring functions then reduce to single numbers. Captured
 * stdout goes through a temporary file that takes over the process's descriptor until the text is
 * asked for or the capture is destroyed. Failures to set up, write or parse throw
 * std::runtime_error.
 */
#include "test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace sonelle_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sonelle-XXXXXX").string();
    // mkdtemp creates the folder and replaces the X's in place, so it needs the string's own
    // writable buffer.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With an error_code a failed removal is ignored rather than thrown out of the destructor.
    fs::remove_all(path_, ec);
}

namespace {

// Low byte first, as WAV requires: 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
void put_u16(std::string &out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put_u32(std::string &out, std::uint32_t v) {
    put_u16(out, v & 0xffff);
    put_u16(out, v >> 16);
}

std::uint32_t get_u32(const std::string &in, std::size_t at) {
    std::uint32_t v = 0;
    // Goes from the highest byte down; the unsigned cast stops bytes from 0x80 up from being
    // sign-extended. The caller must ensure that four bytes exist at this position.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

} // namespace

void write_sine_wav(const std::string &path, const SineWav &wav) {
    const auto frames = static_cast<std::uint32_t>(wav.rate * wav.seconds);
    const auto channels = static_cast<std::uint32_t>(wav.channels);
    // Two bytes per sample: the defaults give 88200 frames and 176400 bytes.
    const std::uint32_t data_bytes = frames * channels * 2;

    std::string data;
    data.reserve(data_bytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * wav.frequency * i / wav.rate;
        // At amplitude 0.25 the crest is 8191.75, rounded to 8192.
        const auto value = static_cast<std::int16_t>(std::lround(wav.amplitude * 32767.0 * std::sin(phase)));
        for (std::uint32_t c = 0; c < channels; ++c) put_u16(data, static_cast<std::uint16_t>(value));
    }

    std::string out = "RIFF";
    // The 36 covers what follows this field before the samples: 4 for "WAVE", 24 for the format
    // chunk and 8 for the data header.
    put_u32(out, 36 + data_bytes + wav.missing_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1); // PCM
    put_u16(out, channels);
    put_u32(out, static_cast<std::uint32_t>(wav.rate));
    put_u32(out, static_cast<std::uint32_t>(wav.rate) * channels * 2);
    put_u16(out, channels * 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_bytes + wav.missing_bytes);
    out += data;

    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // A failed open also leaves the stream in a failed state, so this catches both cases.
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<std::int16_t> read_wav_samples(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    const std::string in{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (in.size() < 12 || in.compare(0, 4, "RIFF") != 0 || in.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error(path + " is not a WAV file");

    for (std::size_t at = 12; at + 8 <= in.size();) {
        const std::uint32_t size = get_u32(in, at + 4);
        if (in.compare(at, 4, "data") == 0) {
            // A size larger than the rest of the file is cut to the bytes present.
            const std::size_t bytes = std::min<std::size_t>(size, in.size() - at - 8);
            std::vector<std::int16_t> samples(bytes / 2);
            std::memcpy(samples.data(), in.data() + at + 8, samples.size() * 2);
            return samples;
        }
        // Chunks are padded to even length: a size of 5 advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error(path + " has no data chunk");
}

double rms(std::span<const std::int16_t> samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

int peak(std::span<const std::int16_t> samples) {
    int result = 0;
    // Widened to int first, so -32768 gives 32768.
    for (std::int16_t s : samples) result = std::max(result, std::abs(static_cast<int>(s)));
    return result;
}

int zero_crossings(std::span<const std::int16_t> samples) {
    int count = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++count;
    return count;
}

StdoutCapture::StdoutCapture() {
    // Text still buffered from before the capture must reach the real stdout, not the sink.
    std::fflush(stdout);
    sink_ = std::tmpfile();
    saved_fd_ = dup(STDOUT_FILENO);
    if (!sink_ || saved_fd_ < 0 || dup2(fileno(sink_), STDOUT_FILENO) < 0)
        throw std::runtime_error("cannot capture stdout");
}

StdoutCapture::~StdoutCapture() {
    restore();
    if (sink_) std::fclose(sink_);
}

void StdoutCapture::restore() {
    if (saved_fd_ < 0) return;
    // Flushing has to come before the descriptor is switched back, or the last captured text would
    // land on the real stdout.
    std::fflush(stdout);
    dup2(saved_fd_, STDOUT_FILENO);
    close(saved_fd_);
    // Marks the capture as ended, so a second text() or the destructor does not restore again.
    saved_fd_ = -1;

    std::rewind(sink_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, sink_)) > 0) text_.append(buffer, n);
}

std::string StdoutCapture::text() {
    restore();
    return text_;
}

} // namespace sonelle_test
