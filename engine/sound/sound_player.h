// The engine's sound object: one piece of looping music by path, and short effects. Effects
// go through the resource manager's sample cache once the library is enabled, else through
// the single system sound channel. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sound/sound.h"

class SoundPlayer {
public:
    static constexpr int32_t kWatchdogPeriod = 100;

    SoundPlayer() = default;
    // Closes open music and stops using the library.
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Folder of the music and of named effects; returns its length + 1.
    int SetEffectFolder(const std::string& folder);
    // Closes open music, then opens folder + file.
    void OpenMusic(const std::string& file);
    // The music length in ms; 1 when the music is open already.
    uint32_t OpenMusicDevice();
    void PlayMusic();
    void CloseMusic();
    int RewindMusic();
    // The loop watchdog: every 101st call looks whether the music stopped and restarts it.
    void CheckMusicLoop();

    void EnableBass();
    void DisableBass() { use_library_ = false; }
    void PlayFile(const std::string& path);
    void PlayResource(int id, const std::string& type);
    void PlayNamed(const std::string& name);
    void PlaySample(platform::SoundSample sample);
    platform::SoundSample FindSampleByPath(const std::string& path);
    platform::SoundSample FindResourceSample(int id, const std::string& type);

    bool music_open() const { return music_open_; }
    bool music_playing() const { return music_playing_; }
    bool watchdog_armed() const { return watchdog_armed_; }
    bool use_library() const { return use_library_; }
    const std::string& folder() const { return folder_; }
    const std::string& music_path() const { return music_path_; }
    int32_t status_queries() const { return status_queries_; }
    void set_mute(bool mute) { mute_ = mute; }

private:
    bool music_open_ = false;
    bool music_playing_ = false;
    bool watchdog_armed_ = false;
    int32_t effect_volume_ = 50;
    int32_t watchdog_period_ = kWatchdogPeriod;
    int32_t watchdog_countdown_ = 0;
    int32_t status_queries_ = 0;
    bool mute_ = false;
    std::string music_path_;
    std::string folder_;
    bool use_library_ = false;
};
