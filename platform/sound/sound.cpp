/*
 * Plays short samples, one piece of music and a separate system sound through SDL_mixer, all out
 * of one SoundState guarded by one mutex. Loading or playing by path, data or resource id first
 * goes through EnsureOpen, which opens the device once and remembers a failure until
 * ShutdownSound. Samples are decoded into a table and played by id on channels 1 to 15, where
 * PlaySample decides which running sound gives way. System sounds go through PlaySystemChunk on
 * channel 0, which frees the previous chunk only if it owned it; resource sounds stay in a cache.
 * ShutdownSound releases everything before closing the device and lets the next call open it
 * again.
 */
#include "platform/sound/sound.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/sys/program_resources.h"

namespace platform {
namespace {

// Channel 0 is set aside, so 15 channels remain for samples.
constexpr int kChannels = 16;
constexpr int kSystemChannel = 0;  // reserved: Mix_PlayChannel(-1, ...) never picks it
constexpr int kCopiesPerSample = 3;

struct SoundState {
    // Recursive because OpenMusic and ShutdownSound call CloseMusic, which locks again on the same
    // thread.
    std::recursive_mutex mutex;
    bool tried = false;
    bool open = false;
    // Starts at 1, as 0 means no sample.
    uint32_t next_sample = 1;
    std::map<SoundSample, Mix_Chunk*> samples;
    // Entries stay after a sound ends, so they mean something only while Mix_Playing says the
    // channel is active.
    SoundSample owner[kChannels] = {};  // the sample last started on each channel
    uint64_t started[kChannels] = {};   // when (a sequence number)
    uint64_t sequence = 0;
    Mix_Music* music = nullptr;
    bool music_started = false;
    Mix_Chunk* system_chunk = nullptr;  // owned when it came from data or a file
    bool system_chunk_owned = false;
    std::map<int, Mix_Chunk*> resources;  // decoded resource sounds, by id
};

// Never destroyed: no audio call may run from a static destructor.
SoundState& State() {
    static SoundState* state = new SoundState();
    return *state;
}

// Callers hold the mutex. Once `tried` is set, a failed opening is not repeated, so later calls
// fail quickly until ShutdownSound clears it.
bool EnsureOpen(SoundState& s) {
    if (s.open)
        return true;
    if (s.tried)
        return false;
    s.tried = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        // Undoes the two steps above, leaving SDL as it was before the attempt.
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(kChannels);
    // Reserves the first channel, which is kSystemChannel.
    Mix_ReserveChannels(1);
    s.open = true;
    return true;
}

Mix_Chunk* LoadChunk(const uint8_t* data, size_t length) {
    // SDL takes the size as an int, so a longer block is refused instead of being cut by the cast.
    if (data == nullptr || length == 0 || length > INT32_MAX)
        return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(length));
    // The 1 makes the loader close `rw`, also when decoding fails.
    return rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
}

// Takes ownership of the chunk. A null chunk gives 0, so the loaders can pass a decoder's result
// straight in.
SoundSample AddSample(SoundState& s, Mix_Chunk* chunk) {
    if (chunk == nullptr)
        return 0;
    // After the highest id the counter wraps to 0, which is skipped because it means no sample.
    if (s.next_sample == 0)
        s.next_sample = 1;
    const SoundSample id = s.next_sample++;
    s.samples[id] = chunk;
    return id;
}

Mix_Chunk* FindChunk(SoundState& s, SoundSample sample) {
    auto it = s.samples.find(sample);
    return it == s.samples.end() ? nullptr : it->second;
}

// The chunk's playing time, for bounding a synchronous wait.
std::chrono::milliseconds Duration(const Mix_Chunk* chunk) {
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&frequency, &format, &channels) || frequency <= 0 || channels <= 0) {
        return std::chrono::milliseconds(0);
    }
    // Bytes for one moment of sound over all channels: 16-bit stereo gives 2 * 2 = 4. The device's
    // format applies because loading converts the chunk to it.
    const uint64_t frame = static_cast<uint64_t>(SDL_AUDIO_BITSIZE(format) / 8) * channels;
    if (frame == 0)
        return std::chrono::milliseconds(0);
    // With 4-byte frames at 44100 Hz, 176400 bytes are 44100 frames, or 1000 ms.
    return std::chrono::milliseconds(static_cast<uint64_t>(chunk->alen) / frame * 1000 /
                                     static_cast<uint64_t>(frequency));
}

// The channel is halted before its chunk goes. A chunk that is not owned belongs to the resource
// cache and is merely forgotten here.
void ReleaseSystemChunk(SoundState& s) {
    Mix_HaltChannel(kSystemChannel);
    if (s.system_chunk_owned && s.system_chunk)
        Mix_FreeChunk(s.system_chunk);
    s.system_chunk = nullptr;
    s.system_chunk_owned = false;
}

// Plays `chunk` on the system channel; takes ownership when `owned`.
bool PlaySystemChunk(SoundState& s, Mix_Chunk* chunk, bool owned, unsigned flags) {
    // Checked before anything is released, so a sound that could not be decoded leaves the one
    // playing alone.
    if (chunk == nullptr)
        return false;
    ReleaseSystemChunk(s);
    s.system_chunk = chunk;
    s.system_chunk_owned = owned;
    // Looping needs kSndAsync as well; a synchronous loop would not end, so it plays once.
    const bool loop = (flags & kSndLoop) && (flags & kSndAsync);
    // On failure the chunk stays recorded, and the next ReleaseSystemChunk frees it if owned.
    if (Mix_PlayChannel(kSystemChannel, chunk, loop ? -1 : 0) < 0)
        return false;
    if (!(flags & kSndAsync)) {
        // The two extra seconds allow for device delay, and the bound ends the wait if the channel
        // never reports its end: a 1 s sound is halted after about 3 s at the latest.
        const auto deadline =
            std::chrono::steady_clock::now() + Duration(chunk) + std::chrono::seconds(2);
        while (Mix_Playing(kSystemChannel) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Mix_HaltChannel(kSystemChannel);
    }
    return true;
}

// The open check comes first, so the mixer is not asked about a channel before there is a device.
bool SystemBusy(SoundState& s) {
    return s.open && Mix_Playing(kSystemChannel) != 0;
}

}  // namespace

bool SoundAvailable() {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    return EnsureOpen(s);
}

SoundSample LoadSampleFile(const std::string& path) {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (!EnsureOpen(s))
        return 0;
    return AddSample(s, Mix_LoadWAV(path.c_str()));
}

SoundSample LoadSampleMemory(const uint8_t* data, size_t length) {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (!EnsureOpen(s))
        return 0;
    return AddSample(s, LoadChunk(data, length));
}

bool PlaySample(SoundSample sample, int volume) {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    // Does not open the device: samples are loaded only while it is open and ShutdownSound clears
    // them, so a closed device means the id cannot be valid.
    if (!s.open)
        return false;
    Mix_Chunk* chunk = FindChunk(s, sample);
    if (chunk == nullptr)
        return false;
    // Copies of this sample now playing, the oldest of them and of all, and a free channel.
    int copies = 0, oldest_copy = -1, oldest_any = -1, free_channel = -1;
    // One pass gathers all that the choice below needs. Lower sequence numbers started earlier:
    // with three copies started as 4, 6 and 9, the one at 4 gives way even if other channels are
    // free.
    for (int c = 0; c < kChannels; ++c) {
        if (c == kSystemChannel)
            continue;
        if (!Mix_Playing(c)) {
            if (free_channel < 0)
                free_channel = c;
            continue;
        }
        if (oldest_any < 0 || s.started[c] < s.started[oldest_any])
            oldest_any = c;
        if (s.owner[c] == sample && Mix_GetChunk(c) == chunk) {
            ++copies;
            if (oldest_copy < 0 || s.started[c] < s.started[oldest_copy])
                oldest_copy = c;
        }
    }
    // A fourth copy takes the place of the oldest one; with every channel busy the oldest
    // effect gives way.
    int channel = copies >= kCopiesPerSample ? oldest_copy
                  : free_channel >= 0        ? free_channel
                                             : oldest_any;
    if (channel < 0)
        return false;
    // Halted first, so the volume change is not heard on the sound being replaced. The percentage
    // is scaled to the mixer's range of 128: 50 becomes 64.
    Mix_HaltChannel(channel);
    // The volume is set before the channel starts, so no part of the sound plays louder.
    Mix_Volume(channel, std::clamp(volume, 0, 100) * MIX_MAX_VOLUME / 100);
    if (Mix_PlayChannel(channel, chunk, 0) != channel)
        return false;
    // Recorded only once the play succeeded, so a failed start does not count as the newest sound.
    s.owner[channel] = sample;
    s.started[channel] = ++s.sequence;
    return true;
}

int SamplePlayingCount(SoundSample sample) {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    Mix_Chunk* chunk = FindChunk(s, sample);
    if (!s.open || chunk == nullptr)
        return 0;
    int copies = 0;
    for (int c = 0; c < kChannels; ++c) {
        // The owner alone could be left over from an earlier play, so the channel must also be
        // active and hold this very chunk.
        if (c != kSystemChannel && Mix_Playing(c) && s.owner[c] == sample &&
            Mix_GetChunk(c) == chunk) {
            ++copies;
        }
    }
    return copies;
}

// An unknown or already freed id, or 0, does nothing. The chunk is freed before its entry goes,
// since the map holds the pointer.
void FreeSample(SoundSample sample) {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.samples.find(sample);
    if (it == s.samples.end())
        return;
    Mix_FreeChunk(it->second);  // halts the channels playing it
    s.samples.erase(it);
}

size_t SampleCount() {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    return s.samples.size();
}

bool OpenMusic(const std::string& path) {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    // The old piece is closed before the new one is tried, so after a failure no music is open.
    CloseMusic();
    if (!EnsureOpen(s))
        return false;
    s.music = Mix_LoadMUS(path.c_str());
    s.music_started = false;
    return s.music != nullptr;
}

uint32_t MusicLengthMs() {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.music == nullptr)
        return 0;
    const double seconds = Mix_MusicDuration(s.music);
    // A negative duration means unknown and gives 0. Adding 0.5 rounds to the nearest millisecond:
    // 2.3456 s gives 2346.
    return seconds > 0 ? static_cast<uint32_t>(seconds * 1000.0 + 0.5) : 0;
}

bool PlayMusic() {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.music == nullptr)
        return false;
    if (Mix_PlayingMusic())
        return true;
    // The 1 asks for a single play, not for one repeat.
    if (Mix_PlayMusic(s.music, 1) != 0)
        return false;
    s.music_started = true;
    return true;
}

bool IsMusicStopped() {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    return s.music == nullptr || !Mix_PlayingMusic();
}

bool RewindMusic() {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.music == nullptr)
        return false;
    if (Mix_PlayingMusic())
        Mix_RewindMusic();  // a stopped piece starts over when played
    return true;
}

// The null return makes repeated calls harmless and keeps the mixer untouched when no music is
// loaded.
void CloseMusic() {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.music == nullptr)
        return;
    Mix_HaltMusic();
    Mix_FreeMusic(s.music);
    s.music = nullptr;
    s.music_started = false;
}

bool PlaySoundData(const uint8_t* data, size_t length, unsigned flags) {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (!EnsureOpen(s))
        return false;
    // Tested before decoding, so a busy channel costs no decoding and leaves no chunk to free.
    if ((flags & kSndNoStop) && SystemBusy(s))
        return false;
    return PlaySystemChunk(s, LoadChunk(data, length), true, flags);
}

bool PlaySoundFile(const std::string& path, unsigned flags) {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (!EnsureOpen(s))
        return false;
    if ((flags & kSndNoStop) && SystemBusy(s))
        return false;
    return PlaySystemChunk(s, Mix_LoadWAV(path.c_str()), true, flags);
}

bool IsSoundChannelBusy() {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    return SystemBusy(s);
}

void StopSoundChannel() {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.open)
        Mix_HaltChannel(kSystemChannel);
}

// Each resource is decoded on its first play and then kept in the cache until ShutdownSound. A
// failed decode is not cached, so the next call looks the resource up again.
int PlaySoundResource(int id, unsigned flags) {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (!EnsureOpen(s))
        return 0;
    if ((flags & kSndNoStop) && SystemBusy(s))
        return 0;
    Mix_Chunk* chunk = nullptr;
    auto it = s.resources.find(id);
    if (it != s.resources.end()) {
        chunk = it->second;
    } else {
        const auto bytes = FindProgramResource("sound", id);
        chunk = LoadChunk(bytes.data(), bytes.size());
        if (chunk == nullptr)
            return 0;
        s.resources[id] = chunk;
    }
    // Passed as not owned, since the cache keeps the chunk for later plays.
    return PlaySystemChunk(s, chunk, false, flags | kSndMemory | kSndNoDefault) ? 1 : 0;
}

int PlaySoundResourceAsync(int id) {
    return PlaySoundResource(id, kSndAsync | kSndNoStop);
}

void ShutdownSound() {
    SoundState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.open) {
        // The order matters: all channels stop first, the system chunk is let go before the cache
        // it may point into is freed, and chunks and music are freed while the mixer is still
        // open.
        Mix_HaltChannel(-1);
        CloseMusic();
        ReleaseSystemChunk(s);
        for (auto& [id, chunk] : s.samples)
            Mix_FreeChunk(chunk);
        for (auto& [id, chunk] : s.resources)
            Mix_FreeChunk(chunk);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    s.samples.clear();
    s.resources.clear();
    // The play history is reset, but next_sample goes on counting, so an id from before the
    // shutdown does not at once name a new sample.
    for (int c = 0; c < kChannels; ++c)
        s.owner[c] = 0, s.started[c] = 0;
    s.open = false;
    // Clearing this is what allows EnsureOpen to try the device again, also after a failed
    // opening.
    s.tried = false;
}

}  // namespace platform
