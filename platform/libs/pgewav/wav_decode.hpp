// Decoding of sound files from memory into what the players output: 44.1 kHz
// interleaved stereo 16-bit. Free of the handheld's calls, so that it can be
// tested alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hh::wav {

constexpr int kRate = 44100;
// Longest sound accepted, so that a broken header cannot ask for gigabytes.
constexpr std::size_t kMaxFrames = static_cast<std::size_t>(kRate) * 60 * 10;

// Any file libsndfile reads (WAV with PCM of 8 to 32 bits, float, ADPCM, …;
// mono, stereo or more channels, any rate), resampled with libsamplerate.
// Mono plays on both sides; of more channels the first two are kept.
// False with a reason for a file that is empty, unreadable or without sound.
bool decodeToStereo44k(const std::uint8_t *data, std::size_t size, std::vector<std::int16_t> &stereo,
                       std::string &error);

} // namespace hh::wav
