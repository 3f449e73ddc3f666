// Sound output: short effects (samples) mixed together, one piece of music, and the single
// "system sound" channel that a sound from the program's resources plays on.
//
// The audio device is opened on first use, never at start-up; when it cannot be opened every
// call is silent and reports failure (0, false, empty), and nothing is retried until
// ShutdownSound. All functions may be called from any thread; the engine calls them from the
// UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Flags for the system sound channel, with the values Windows gives them so callers can pass
// theirs through. Without kSndAsync a call returns when the sound has ended.
inline constexpr unsigned kSndSync = 0x0000;
inline constexpr unsigned kSndAsync = 0x0001;
inline constexpr unsigned kSndNoDefault = 0x0002;  // always so: there is no default sound
inline constexpr unsigned kSndMemory = 0x0004;     // implied by the memory and resource forms
inline constexpr unsigned kSndLoop = 0x0008;       // repeat until replaced (asynchronous only)
inline constexpr unsigned kSndNoStop = 0x0010;     // do nothing while the channel is busy

// True when the device is (or can now be) open.
bool SoundAvailable();

// ---- Samples: decoded once, played any number of times ----
// A sample plays at most 3 times at once; a fourth play halts its longest-playing copy.

using SoundSample = uint32_t;  // 0: no sample

// WAV, OGG, MP3 and the other formats SDL_mixer reads. Returns 0 on failure.
SoundSample LoadSampleFile(const std::string& path);
// The bytes are decoded (copied); the caller may free them afterwards.
SoundSample LoadSampleMemory(const uint8_t* data, size_t length);
// Plays the sample once from its start at `volume` percent (0..100) of full volume; false
// when it cannot be played.
bool PlaySample(SoundSample sample, int volume = 100);
// Number of copies of the sample playing now.
int SamplePlayingCount(SoundSample sample);
void FreeSample(SoundSample sample);
size_t SampleCount();

// ---- Music: one piece, played by path ----

// Closes open music first. False when the file cannot be opened or decoded.
bool OpenMusic(const std::string& path);
// Length of the open music in milliseconds, 0 when unknown or none is open.
uint32_t MusicLengthMs();
// Plays the open music once from its current position (the start after OpenMusic or
// RewindMusic); does nothing while it plays. False when no music is open.
bool PlayMusic();
// True when no music is playing (finished, never started, or none open).
bool IsMusicStopped();
// Moves the music back to its start. False when no music is open.
bool RewindMusic();
void CloseMusic();

// ---- The system sound channel ----
// One channel of its own, never taken by samples. A new sound replaces the one playing,
// unless kSndNoStop is given, when the call does nothing and fails while the channel is busy.

bool PlaySoundData(const uint8_t* data, size_t length, unsigned flags);
bool PlaySoundFile(const std::string& path, unsigned flags);
bool IsSoundChannelBusy();
void StopSoundChannel();

// The program resource of type "sound" with that id (see platform/sys/program_resources.h),
// played from memory on the system sound channel with `flags`. 1 when it plays (or played),
// 0 when there is no such resource, it cannot be decoded, or kSndNoStop found the channel busy.
int PlaySoundResource(int id, unsigned flags);
// The same, asynchronous and without stopping a sound already playing.
int PlaySoundResourceAsync(int id);

// Stops everything, frees every sample, the music and the cached resource sounds, and closes
// the device. The next call opens it again.
void ShutdownSound();

}  // namespace platform
