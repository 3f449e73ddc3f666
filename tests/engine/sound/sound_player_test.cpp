/*
 * Plays generated tones through the sound player and judges the result from the resource manager's
 * samples, the platform's playing state and the recorded output. SDL's disk audio driver writes
 * that output to a file, which some tests read back to measure how loud it was. The driver and the
 * file name come from environment variables, so they are set before a player opens the device, and
 * the device is closed before the file is read. The device and the resource manager are shared by
 * the whole process, so the fixture resets both around each test.
 */
#include "engine/sound/sound_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/resource/resource_manager.h"
#include "platform/sys/program_resources.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Writes the lowest byte first, as WAV files need: 44100 in four bytes becomes 44 AC 00 00.
void Put(Bytes* b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b->push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A mono 16-bit 44.1 kHz WAV of a 440 Hz tone.
Bytes MakeWav(int milliseconds) {
    // 200 ms gives 8820 frames. The product is unsigned 32-bit and would wrap for tones longer
    // than about 97 seconds.
    const uint32_t rate = 44100, frames = rate * milliseconds / 1000;
    Bytes b = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, plus two bytes a frame.
    Put(&b, 36 + frames * 2, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format chunk has a 16-byte body: PCM, one channel, the sample rate, bytes per second,
    // bytes per frame and bits per sample. The rate, the two bytes per frame and the 16 bits must
    // agree with each other.
    Put(&b, 16, 4);
    Put(&b, 1, 2);
    Put(&b, 1, 2);
    Put(&b, rate, 4);
    Put(&b, rate * 2, 4);
    Put(&b, 2, 2);
    Put(&b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put(&b, frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        // The value goes through int16_t first because converting a negative double straight to an
        // unsigned type is undefined; the second cast keeps the bits.
        Put(&b,
            static_cast<uint16_t>(
                static_cast<int16_t>(12000 * std::sin(i * 2 * M_PI * 440 / rate))),
            2);
    }
    return b;
}

// The condition is tested before the clock, so one that already holds succeeds at once, whatever
// the limit.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class SoundPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        platform::ShutdownSound();
        ResourceManager::Instance().UnloadBass();
        // The process id and the test name keep tests that run at the same time in separate
        // folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("pelo_player_" + std::to_string(getpid()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        // This also replaces the unusable driver name that the no-device test leaves in the
        // environment.
        UseDisk("out.raw");
    }
    void TearDown() override {
        ResourceManager::Instance().UnloadBass();
        platform::ShutdownSound();
        unsetenv("SDL_DISKAUDIOFILE");
        std::filesystem::remove_all(folder_);
    }
    void UseDisk(const std::string& name) {
        // SDL reads these when audio is started, so a change has no effect on a device that is
        // already open.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (folder_ / name).c_str(), 1);
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = (folder_ / name).string();
        // The stream is closed when the statement ends, so the file is complete on return. An
        // existing file is replaced, which the truncated-file test relies on.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Samples of the disk driver's output louder than a whisper (the device is closed first).
    size_t LoudSamples(const std::string& name) {
        ResourceManager::Instance().UnloadBass();
        platform::ShutdownSound();
        std::ifstream in(folder_ / name, std::ios::binary);
        const Bytes audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t loud = 0;
        // Samples are 16-bit with the low byte first, and the bound ignores an odd last byte. The
        // tone peaks at 12000, so a threshold of 1000 separates it from silence.
        for (size_t i = 0; i + 1 < audio.size(); i += 2) {
            if (std::abs(static_cast<int16_t>(audio[i] | (audio[i + 1] << 8))) > 1000) {
                ++loud;
            }
        }
        return loud;
    }

    std::filesystem::path folder_;
};

TEST_F(SoundPlayerTest, EffectsFromMemoryAndFromFilesReachTheDevice) {
    for (bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "file" : "resource");
        std::string out = from_file ? "file.raw" : "resource.raw";
        // A file for each pass keeps the second count from including the first pass's sound.
        UseDisk(out);
        SoundPlayer player;
        player.EnableBass();
        ASSERT_TRUE(player.use_library());
        platform::SoundSample sample;
        if (from_file) {
            std::string path = Write("tone.wav", MakeWav(200));
            player.PlayFile(path);
            sample = ResourceManager::Instance().FindSample(path);
        } else {
            platform::AddProgramResource("sound", 29601, MakeWav(200));
            player.PlayResource(29601, "sound");
            // A resource sample is stored under a title built from a fixed prefix, the id, the
            // type and ".sound", so this text must match what the player builds.
            sample = ResourceManager::Instance().FindSample("系统音效29601sound.sound");
        }
        ASSERT_NE(sample, 0u);
        // The tone has to play to its end before LoudSamples closes the device, or the recording
        // could be cut short.
        ASSERT_TRUE(WaitFor([&] { return platform::SamplePlayingCount(sample) == 0; }, 5s));
        EXPECT_GT(LoudSamples(out), 1000u);
    }
    platform::RemoveProgramResource("sound", 29601);
}

// The loudest sample of the disk driver's output (the device is closed first).
int PeakOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int peak = 0;
    for (size_t i = 0; i + 1 < audio.size(); i += 2) {
        // The 16-bit value is widened to int before abs, so -32768 gives 32768 without overflow.
        peak = std::max(peak, std::abs(static_cast<int16_t>(audio[i] | (audio[i + 1] << 8))));
    }
    return peak;
}

TEST_F(SoundPlayerTest, TheOlderLibraryGenerationPlaysEffectsAtHalfVolume) {
    int peaks[2] = {};
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "older" : "newer");
        const std::string out = older ? "older.raw" : "newer.raw";
        UseDisk(out);
        SoundPlayer player;
        player.EnableBass();
        ASSERT_TRUE(player.use_library());
        ResourceManager& manager = ResourceManager::Instance();
        const uint32_t flags = manager.GetAudioFlags();
        // The bit is set or cleared explicitly in both passes, so the outcome does not depend on
        // how the flags stood at the start.
        manager.SetAudioFlagsForTesting(older ? flags | ResourceManager::kAudioOlderGeneration
                                              : flags & ~ResourceManager::kAudioOlderGeneration);
        const std::string path = Write("tone.wav", MakeWav(200));
        player.PlayFile(path);
        platform::SoundSample sample = manager.FindSample(path);
        ASSERT_NE(sample, 0u);
        ASSERT_TRUE(WaitFor([&] { return platform::SamplePlayingCount(sample) == 0; }, 5s));
        // The flags belong to the shared manager, so the older bit must not stay set for the tests
        // that follow.
        manager.SetAudioFlagsForTesting(flags & ~ResourceManager::kAudioOlderGeneration);
        manager.UnloadBass();
        platform::ShutdownSound();
        peaks[older] = PeakOf(folder_ / out);
    }
    EXPECT_GT(peaks[0], 8000);
    // For a first peak of 12000, the second must lie within 600 of 6000.
    EXPECT_NEAR(peaks[1], peaks[0] / 2, peaks[0] / 20);
}

TEST_F(SoundPlayerTest, ResourceSamplesAreLoadedOnceAndPlayedAtMostThreeAtATime) {
    // Two seconds is long enough that no copy should finish before the playing count is read.
    platform::AddProgramResource("sound", 101, MakeWav(2000));
    SoundPlayer player;
    player.EnableBass();
    player.PlayResource(101, "sound");
    player.PlayResource(101, "sound");
    ResourceManager& manager = ResourceManager::Instance();
    EXPECT_EQ(manager.GetSampleCount(), 1);
    platform::SoundSample sample = manager.FindSample("系统音效101sound.sound");
    ASSERT_NE(sample, 0u);
    player.PlayResource(101, "sound");
    player.PlayResource(101, "sound");
    // Four requests were made, but the fourth adds no further playing copy.
    EXPECT_EQ(platform::SamplePlayingCount(sample), 3);
    EXPECT_EQ(manager.GetSampleCount(), 1);
    manager.UnloadBass();
    EXPECT_EQ(manager.GetSampleCount(), 0);
    EXPECT_EQ(manager.FindSample("系统音效101sound.sound"), 0u);
    EXPECT_EQ(player.FindResourceSample(101, "sound"), 0u);  // the library is gone
    platform::RemoveProgramResource("sound", 101);
}

TEST_F(SoundPlayerTest, SampleFilesByExtensionAndByRegisteredTitle) {
    SoundPlayer player;
    player.EnableBass();
    ResourceManager& manager = ResourceManager::Instance();
    std::string wav = Write("beep.wav", MakeWav(50));
    // The content is a valid WAV, so the refusal below comes from the .mid extension.
    std::string mid = Write("tune.mid", MakeWav(50));
    EXPECT_EQ(manager.LoadSampleFile(mid), 0u);
    std::string stored = Write("stored.bin", MakeWav(50));
    // The file on disk ends in .bin; it is reached below through its registered title, although no
    // file called chime exists in the folder.
    manager.RegisterFile(stored, "chime", ".sound", 0, 0);
    EXPECT_NE(manager.LoadSampleFile((folder_ / "chime").string()), 0u);
    EXPECT_NE(manager.LoadSampleFile((folder_ / "chime.sound").string()), 0u);  // unreadable
    EXPECT_EQ(manager.LoadSampleFile((folder_ / "nothing").string()), 0u);
    EXPECT_NE(player.FindSampleByPath(wav), 0u);
    // The three are chime, chime.sound and beep.wav; the two refused requests leave nothing
    // behind.
    EXPECT_EQ(manager.GetSampleCount(), 3);

    // A truncated file is silent and tried again on the next request.
    Bytes whole = MakeWav(50);
    // Twenty bytes end right after the format chunk's header, before any of its body.
    std::string cut = Write("cut.wav", Bytes(whole.begin(), whole.begin() + 20));
    player.PlayFile(cut);
    EXPECT_EQ(manager.FindSample(cut), 0u);
    Write("cut.wav", whole);
    player.PlayFile(cut);
    EXPECT_NE(manager.FindSample(cut), 0u);
    manager.RemoveByName("chime.sound");
}

TEST_F(SoundPlayerTest, WithoutTheLibraryOneSoundPlaysAtATime) {
    SoundPlayer player;
    player.SetEffectFolder(folder_.string() + "/");
    Write("long.wav", MakeWav(2000));
    Write("short.wav", MakeWav(100));
    player.PlayNamed("long.wav");  // inside the effect folder, not the current one
    EXPECT_TRUE(platform::IsSoundChannelBusy());
    player.PlayFile((folder_ / "short.wav").string());  // dropped: the channel is busy
    // The wait outlasts the 100 ms sound but not the 2000 ms one, so a channel still busy
    // afterwards is playing the long one.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(platform::IsSoundChannelBusy());  // the long one still plays
    EXPECT_EQ(ResourceManager::Instance().GetSampleCount(), 0);
}

TEST_F(SoundPlayerTest, NoDeviceIsSilentWithoutFailing) {
    // This has to follow SetUp, which selects the disk driver, and come before the player tries to
    // open a device.
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    SoundPlayer player;
    player.EnableBass();
    EXPECT_FALSE(player.use_library());
    std::string wav = Write("tone.wav", MakeWav(50));
    player.PlayFile(wav);
    player.PlayResource(7, "sound");
    player.PlayNamed("tone.wav");
    player.OpenMusic(wav);
    player.PlayMusic();
    // 202 calls are two full rounds of the watchdog, which looks at the music on its 101st call.
    for (int i = 0; i < 202; ++i) {
        player.CheckMusicLoop();
    }
    EXPECT_TRUE(player.music_open());  // marked open all the same
    EXPECT_EQ(ResourceManager::Instance().GetSampleCount(), 0);
}

TEST_F(SoundPlayerTest, TheWatchdogRestartsStoppedMusicOnItsHundredAndFirstCall) {
    std::string wav = Write("short.wav", MakeWav(150));
    std::string mp3 = (folder_ / "short.mp3").string();
    std::string command = "lame --quiet " + wav + " " + mp3;
    // The test needs the lame encoder on the path to make its MP3.
    ASSERT_EQ(std::system(command.c_str()), 0);
    SoundPlayer player;
    player.SetEffectFolder(folder_.string() + "/");
    player.OpenMusic("short.mp3");
    EXPECT_EQ(player.music_path(), mp3);
    EXPECT_EQ(player.OpenMusicDevice(), 1u);  // open already
    player.PlayMusic();
    // The 150 ms tune must have ended by itself, since the watchdog is there to restart stopped
    // music.
    ASSERT_TRUE(WaitFor([] { return platform::IsMusicStopped(); }, 5s));
    // The first hundred calls only count: no status query is made and the music stays stopped.
    for (int i = 0; i < 100; ++i) {
        player.CheckMusicLoop();
    }
    EXPECT_EQ(player.status_queries(), 0);
    EXPECT_TRUE(platform::IsMusicStopped());
    player.CheckMusicLoop();
    EXPECT_EQ(player.status_queries(), 1);
    EXPECT_FALSE(platform::IsMusicStopped());  // rewound and playing again
    EXPECT_TRUE(player.music_playing());

    // Opening again leaves the music open but not playing until PlayMusic is called.
    player.OpenMusic("short.mp3");  // closes first, then opens again
    EXPECT_TRUE(player.music_open());
    EXPECT_FALSE(player.music_playing());
    player.CloseMusic();
    EXPECT_FALSE(player.music_open());
    EXPECT_FALSE(player.watchdog_armed());
}

}  // namespace
