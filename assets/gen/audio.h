// The table's sounds: synthesised effects, the looping music of each style (encoded by lame)
// and the voices (spoken by espeak-ng, Mandarin, two male and two female variants).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/gen/writers.h"

namespace assetgen {

constexpr int kEffectRate = 22050;
constexpr int kMusicRate = 22050;

// Effect `id` (29000-29005, 29011, 29100-29108) as 16-bit samples at kEffectRate; empty for
// an id without a drawing.
std::vector<int16_t> Effect(int id);

// About 23 s of music for the style that ends where it begins, at kMusicRate.
std::vector<int16_t> Music(const std::string& style);

// Runs lame on the samples (mono, constant bit rate). False with a message on failure.
bool EncodeMp3(const std::vector<int16_t>& samples, int rate, Bytes* mp3, std::string* error);

// Speaks `words` in the voice of folder "00", "01" (male) or "10", "11" (female) and returns
// the WAV, trimmed of silence and levelled. False with a message on failure.
bool SpeakVoice(const std::string& folder, const std::string& words, Bytes* wav,
                std::string* error);

}  // namespace assetgen
