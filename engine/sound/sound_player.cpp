/*
 * Plays one looping piece of music and any number of short effects. Music runs from OpenMusic
 * through PlayMusic, which arms a countdown; the owner must then keep calling CheckMusicLoop,
 * which restarts the piece when it has ended. Effects go to the sample library or to the system
 * channel, as use_library_ says at the time of the call. Muting silences effects only and leaves
 * music alone.
 */
#include "engine/sound/sound_player.h"

#include "engine/resource/resource_manager.h"

namespace {

// The system channel's flags for effects: asynchronous, never cutting a sound that plays.
constexpr unsigned kEffectFlags = platform::kSndAsync | platform::kSndNoStop;

}  // namespace

SoundPlayer::~SoundPlayer() {
    CloseMusic();
    use_library_ = false;
}

// Folder and file name are joined without a separator, so the folder has to end in one: "snd/" is
// stored as given and returns 5.
int SoundPlayer::SetEffectFolder(const std::string& folder) {
    folder_ = folder;
    return static_cast<int>(folder_.size()) + 1;
}

void SoundPlayer::OpenMusic(const std::string& file) {
    // Without this close, OpenMusicDevice would return early and the old piece would stay open
    // under the new path.
    CloseMusic();
    music_path_ = folder_ + file;
    OpenMusicDevice();
}

uint32_t SoundPlayer::OpenMusicDevice() {
    if (music_open_) {
        return 1;
    }
    // A file that cannot be opened still counts as open (length 0); callers read the flags.
    platform::OpenMusic(music_path_);
    music_open_ = true;
    return platform::MusicLengthMs();
}

void SoundPlayer::PlayMusic() {
    if (!music_open_) {
        return;
    }
    platform::PlayMusic();
    music_playing_ = true;
    watchdog_armed_ = true;
    // A full period starts with each play: 100 calls of CheckMusicLoop count down to 0 and the
    // next one asks the device.
    watchdog_countdown_ = watchdog_period_;
}

// Does nothing when no music is open, so repeated calls are harmless. music_path_ is kept, so
// OpenMusicDevice can open the same file again.
void SoundPlayer::CloseMusic() {
    if (!music_open_) {
        return;
    }
    platform::CloseMusic();
    music_playing_ = false;
    music_open_ = false;
    watchdog_armed_ = false;
}

// Turns the platform's success flag into 0 for success and 1 for failure.
int SoundPlayer::RewindMusic() {
    return platform::RewindMusic() ? 0 : 1;
}

void SoundPlayer::CheckMusicLoop() {
    if (!music_playing_ || !watchdog_armed_) {
        return;
    }
    if (watchdog_countdown_ > 0) {
        --watchdog_countdown_;
        return;
    }
    watchdog_countdown_ = watchdog_period_;
    ++status_queries_;
    if (!platform::IsMusicStopped()) {
        return;
    }
    // Rewinding comes before playing so that the piece starts from its beginning; PlayMusic then
    // sets the playing flag and the countdown again.
    music_playing_ = false;
    RewindMusic();
    PlayMusic();
}

// A call while muted is ignored, not remembered: after unmuting, effects stay on the system
// channel until this is called again.
void SoundPlayer::EnableBass() {
    if (mute_) {
        return;
    }
    if (ResourceManager::Instance().LoadBass()) {
        use_library_ = true;
    }
}

void SoundPlayer::PlayFile(const std::string& path) {
    if (mute_) {
        return;
    }
    // With the library on, a file that yields no sample stays silent; there is no fallback to the
    // system channel. The path is used as given, without the effect folder.
    if (use_library_) {
        if (platform::SoundSample sample = FindSampleByPath(path)) {
            PlaySample(sample);
        }
        return;
    }
    platform::PlaySoundFile(path, kEffectFlags);
}

void SoundPlayer::PlayResource(int id, const std::string& type) {
    if (mute_) {
        return;
    }
    if (use_library_) {
        if (platform::SoundSample sample = FindResourceSample(id, type)) {
            PlaySample(sample);
        }
        return;
    }
    // Only the library path uses the type; the system channel gets the number alone.
    platform::PlaySoundResource(id, kEffectFlags);
}

void SoundPlayer::PlayNamed(const std::string& name) {
    if (mute_) {
        return;
    }
    // Both paths take the name inside the effect folder, not the current directory.
    if (use_library_) {
        if (platform::SoundSample sample = FindSampleByPath(folder_ + name)) {
            PlaySample(sample);
        }
        return;
    }
    platform::PlaySoundFile(folder_ + name, kEffectFlags);
}

void SoundPlayer::PlaySample(platform::SoundSample sample) {
    // Checked again because callers may pass a sample here directly.
    if (mute_) {
        return;
    }
    // The older library generation plays every effect at the effect volume (50: half); the
    // newer one sets no volume.
    bool older =
        ResourceManager::Instance().GetAudioFlags() & ResourceManager::kAudioOlderGeneration;
    platform::PlaySample(sample, older ? effect_volume_ : 100);
}

platform::SoundSample SoundPlayer::FindSampleByPath(const std::string& path) {
    if (mute_ || !use_library_) {
        return 0;
    }
    ResourceManager& manager = ResourceManager::Instance();
    // The cache is asked first and the file is loaded only on a miss. A result of 0 means there is
    // nothing to play.
    if (platform::SoundSample sample = manager.FindSample(path)) {
        return sample;
    }
    return manager.LoadSampleFile(path);
}

platform::SoundSample SoundPlayer::FindResourceSample(int id, const std::string& type) {
    if (mute_ || !use_library_) {
        return 0;
    }
    // Joins number and type, so one number under two types gives two keys. The search and the load
    // must use the same key, or a loaded sample would not be found again.
    std::string key = "系统音效" + std::to_string(id) + type + ".sound";
    ResourceManager& manager = ResourceManager::Instance();
    if (platform::SoundSample sample = manager.FindSample(key)) {
        return sample;
    }
    return manager.LoadSampleResource(id, key, type);
}
