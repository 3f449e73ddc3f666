// The resource manager's audio side: the effect library's life and the sample cache. The
// library is the sound device of platform/sound; samples go into the cache once and stay
// until the library is shut down.
#include <cstdlib>
#include <string>

#include "engine/core/module_files.h"
#include "engine/resource/resource_manager.h"
#include "platform/sys/program_resources.h"

// Returns 1 once the sound device is available and 0 otherwise. Until it succeeds, each call asks
// the device again; the flag it sets is what the other audio methods test.
uintptr_t ResourceManager::LoadBass() {
    if (!(audio_flags_ & kAudioLoaded)) {
        if (!platform::SoundAvailable()) {
            return 0;
        }
        audio_flags_ |= kAudioLoaded;
    }
    return 1;
}

// Frees the cached samples, so handles given out earlier end here. Look-ups return 0 until
// LoadBass succeeds again.
void ResourceManager::UnloadBass() {
    for (const auto& [key, sample] : samples_) {
        platform::FreeSample(sample);
    }
    samples_.clear();
    audio_flags_ &= ~kAudioLoaded;
}

platform::SoundSample ResourceManager::FindSample(const std::string& key) {
    if (!(audio_flags_ & kAudioLoaded)) {
        return 0;
    }
    auto it = samples_.find(key);
    return it == samples_.end() ? 0 : it->second;
}

platform::SoundSample ResourceManager::LoadSampleFile(const std::string& path) {
    if (!(audio_flags_ & kAudioLoaded)) {
        return 0;
    }
    std::string extension = SplitExtension(path);
    platform::SoundSample sample = 0;
    bool by_title = extension.empty();
    if (extension == ".wav" || extension == ".mp3" || extension == ".ogg") {
        sample = platform::LoadSampleFile(path);
    } else if (extension == ".sound") {
        // A ".sound" path is tried as a file first and falls back to a registered resource of that
        // title. A path without extension goes straight to the resource.
        sample = platform::LoadSampleFile(path);
        by_title = sample == 0;
    } else if (!extension.empty()) {
        return 0;
    }
    if (by_title) {
        ResourceRecord* record = GetResource(SplitTitle(path) + ".sound");
        if (!record || !record->data) {
            return 0;
        }
        sample =
            platform::LoadSampleMemory(static_cast<const uint8_t*>(record->data), record->size);
        // The encoded bytes are dropped once the sample is made; the record stays registered.
        UnloadRecord(record);
    }
    if (sample != 0) {
        // If the path is already cached, the new sample is freed and the cached one returned, so
        // handles in use stay valid.
        auto [it, inserted] = samples_.emplace(path, sample);
        if (!inserted) {
            platform::FreeSample(sample);
            sample = it->second;
        }
    }
    return sample;
}

// Takes the encoded bytes from the program's own resources. FindSample later finds the sample by
// key, not by type or id.
platform::SoundSample ResourceManager::LoadSampleResource(int id, const std::string& key,
                                                          const std::string& type) {
    if (!(audio_flags_ & kAudioLoaded)) {
        return 0;
    }
    std::span<const uint8_t> bytes = platform::FindProgramResource(type, id);
    if (bytes.empty()) {
        return 0;
    }
    platform::SoundSample sample = platform::LoadSampleMemory(bytes.data(), bytes.size());
    if (sample != 0) {
        samples_.emplace(key, sample);
    }
    return sample;
}
