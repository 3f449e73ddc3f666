/*
 * Checks sound playback without audio hardware, by choosing SDL drivers through environment
 * variables. Generated WAV tones are fed in from memory, files and program resources, and the
 * tests then ask the sound layer what is playing. The layer's state is shared by the whole
 * process, so the fixture shuts it down before and after each test. The driver variable has to be
 * set while sound is shut down, before the first call that opens the device. The last test goes
 * further and examines the audio that was written out.
 */
#include "platform/sound/sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/sys/program_resources.h"

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// WAV fields are little-endian, so the low byte goes first: 0x1234 becomes 34 12.
void Put16(Bytes* b, uint32_t v) {
    b->push_back(v & 0xFF);
    b->push_back((v >> 8) & 0xFF);
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A mono 16-bit 44.1 kHz WAV of a 440 Hz tone.
Bytes MakeWav(int milliseconds) {
    // Whole-number arithmetic: 300 ms gives 44100 * 300 / 1000 = 13230 frames. The product is 32
    // bits wide and would wrap for lengths above roughly 97 seconds.
    const uint32_t rate = 44100, frames = rate * milliseconds / 1000;
    Bytes b = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus 2 for each
    // frame, so 26496 for 300 ms.
    Put32(&b, 36 + frames * 2);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(&b, 16);
    // Format 1 is plain PCM, followed by one channel. The byte rate, frame size and bit depth
    // below must agree with 2 bytes per frame, as must both size fields, if the sample width is
    // ever changed.
    Put16(&b, 1);
    Put16(&b, 1);
    Put32(&b, rate);
    Put32(&b, rate * 2);
    Put16(&b, 2);
    Put16(&b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(&b, frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        // Goes through int16_t first because converting a negative double straight to an unsigned
        // type is undefined. The peak of 12000 stays well inside the 16-bit range.
        Put16(&b, static_cast<uint16_t>(
                      static_cast<int16_t>(12000 * std::sin(i * 2 * M_PI * 440 / rate))));
    }
    return b;
}

// Waits at most `limit` for `done`.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closes whatever an earlier test left open, so that the driver chosen on the next line
        // takes effect at the next start.
        ShutdownSound();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The process id and test name keep the folders of tests running at the same time apart.
        folder_ = std::filesystem::temp_directory_path() /
                  ("pelo_sound_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // Sound stops first, so no music file is still in use when its folder is removed.
        ShutdownSound();
        std::filesystem::remove_all(folder_);
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = (folder_ / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    std::filesystem::path folder_;
};

TEST_F(SoundTest, NoDeviceIsSilentAndFails) {
    // Replaces the fixture's dummy driver before anything has opened the device, so opening fails
    // and each call below must cope without one.
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    const Bytes wav = MakeWav(50);
    EXPECT_FALSE(SoundAvailable());
    EXPECT_EQ(LoadSampleMemory(wav.data(), wav.size()), 0u);
    EXPECT_EQ(LoadSampleFile(Write("a.wav", wav)), 0u);
    EXPECT_FALSE(PlaySample(1));
    EXPECT_FALSE(OpenMusic(Write("m.wav", wav)));
    EXPECT_FALSE(PlayMusic());
    EXPECT_TRUE(IsMusicStopped());
    EXPECT_FALSE(RewindMusic());
    EXPECT_EQ(MusicLengthMs(), 0u);
    EXPECT_FALSE(PlaySoundData(wav.data(), wav.size(), kSndAsync));
    EXPECT_FALSE(IsSoundChannelBusy());
    // The resource exists and holds a valid WAV, so the 0 results come from the lack of a device
    // and not from a failed lookup.
    AddProgramResource("sound", 29500, wav);
    EXPECT_EQ(PlaySoundResourceAsync(29500), 0);
    EXPECT_EQ(PlaySoundResource(29500, kSndSync), 0);
    RemoveProgramResource("sound", 29500);
    CloseMusic();
    StopSoundChannel();
}

TEST_F(SoundTest, SamplesFromFileAndMemoryAtMostThreeCopies) {
    ASSERT_TRUE(SoundAvailable());
    // Three seconds is long enough that no copy should end by itself while the copies are being
    // counted.
    const Bytes wav = MakeWav(3000);
    const SoundSample a = LoadSampleMemory(wav.data(), wav.size());
    const SoundSample b = LoadSampleFile(Write("b.wav", wav));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(SampleCount(), 2u);
    EXPECT_TRUE(PlaySample(b));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(PlaySample(a));
        // The counts run 1, 2, 3, 3: the fourth play succeeds, but the number of copies stays at
        // three.
        EXPECT_EQ(SamplePlayingCount(a), std::min(i, 3));
    }
    EXPECT_EQ(SamplePlayingCount(b), 1);  // untouched by the other sample's limit
    // Freeing also silences the copies still playing, and the handle is refused afterwards.
    FreeSample(a);
    EXPECT_EQ(SamplePlayingCount(a), 0);
    EXPECT_FALSE(PlaySample(a));
    EXPECT_EQ(SampleCount(), 1u);
    // Starts with the right tag but ends inside the header, so the loader has to notice the
    // missing data.
    const Bytes junk = {'R', 'I', 'F', 'F', 1, 2, 3};
    EXPECT_EQ(LoadSampleMemory(junk.data(), junk.size()), 0u);
    EXPECT_EQ(LoadSampleFile((folder_ / "missing.wav").string()), 0u);
}

TEST_F(SoundTest, ManySamplesNeverTakeTheSystemChannel) {
    ASSERT_TRUE(SoundAvailable());
    const Bytes wav = MakeWav(3000);
    // Started before the samples, this would be the oldest sound and the first to give way if it
    // shared their channels.
    ASSERT_TRUE(PlaySoundData(wav.data(), wav.size(), kSndAsync));
    std::vector<SoundSample> samples;
    for (int i = 0; i < 24; ++i) {
        samples.push_back(LoadSampleMemory(wav.data(), wav.size()));
        EXPECT_TRUE(PlaySample(samples.back()));  // the oldest effect gives way when all are busy
    }
    EXPECT_TRUE(IsSoundChannelBusy());
    EXPECT_EQ(SamplePlayingCount(samples.back()), 1);
}

TEST_F(SoundTest, MusicOpenLengthPlayOnceRewindClose) {
    ASSERT_TRUE(SoundAvailable());
    const std::string path = Write("music.wav", MakeWav(300));
    EXPECT_FALSE(PlayMusic());
    ASSERT_TRUE(OpenMusic(path));
    EXPECT_NEAR(static_cast<double>(MusicLengthMs()), 300.0, 20.0);
    // Opening only prepares the music; it stays stopped until PlayMusic.
    EXPECT_TRUE(IsMusicStopped());
    ASSERT_TRUE(PlayMusic());
    EXPECT_FALSE(IsMusicStopped());
    EXPECT_TRUE(PlayMusic());  // already playing: carries on
    // Music plays once and ends by itself; the 5 s limit is ample for a 300 ms tone.
    ASSERT_TRUE(WaitFor([] { return IsMusicStopped(); }, 5s)) << "music did not end";
    EXPECT_TRUE(RewindMusic());
    ASSERT_TRUE(PlayMusic());
    EXPECT_FALSE(IsMusicStopped());
    // The music is playing at this point, so the stopped state below shows that reopening ended
    // it.
    EXPECT_TRUE(OpenMusic(path));  // reopening closes the old music first
    EXPECT_TRUE(IsMusicStopped());
    CloseMusic();
    EXPECT_TRUE(IsMusicStopped());
    EXPECT_FALSE(RewindMusic());
    EXPECT_FALSE(OpenMusic((folder_ / "missing.mp3").string()));
}

TEST_F(SoundTest, Mp3AsMusicAndSample) {
    if (system("command -v lame >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lame is not installed";
    const std::string wav = Write("tone.wav", MakeWav(500));
    const std::string mp3 = (folder_ / "tone.mp3").string();
    ASSERT_EQ(system(("lame --quiet -b 64 '" + wav + "' '" + mp3 + "'").c_str()), 0);
    ASSERT_TRUE(SoundAvailable());
    ASSERT_TRUE(OpenMusic(mp3));
    // The tolerance is wider than for WAV because MP3 stores whole frames and encoders add
    // padding.
    EXPECT_NEAR(static_cast<double>(MusicLengthMs()), 500.0, 80.0);
    EXPECT_TRUE(PlayMusic());
    const SoundSample s = LoadSampleFile(mp3);
    ASSERT_NE(s, 0u);
    EXPECT_TRUE(PlaySample(s));
}

TEST_F(SoundTest, SystemChannelNoStopAndSynchronousPlay) {
    ASSERT_TRUE(SoundAvailable());
    const Bytes long_wav = MakeWav(3000), short_wav = MakeWav(100);
    ASSERT_TRUE(PlaySoundData(long_wav.data(), long_wav.size(), kSndAsync | kSndNoStop));
    EXPECT_TRUE(IsSoundChannelBusy());
    // The 3 s sound still holds the channel, so the no-stop request is turned away.
    EXPECT_FALSE(PlaySoundData(short_wav.data(), short_wav.size(), kSndAsync | kSndNoStop));
    // Without kSndNoStop the new sound replaces the old one; synchronous play returns at its end.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(PlaySoundData(short_wav.data(), short_wav.size(), kSndSync));
    // Waiting for the old sound to finish would take about 3 s; staying under 2.5 s shows that it
    // was cut off.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_FALSE(IsSoundChannelBusy());
    EXPECT_TRUE(PlaySoundFile(Write("s.wav", long_wav), kSndAsync | kSndLoop));
    EXPECT_TRUE(IsSoundChannelBusy());
    StopSoundChannel();
    EXPECT_FALSE(IsSoundChannelBusy());
    // 64 equal bytes carry no header of a known format, so loading fails.
    const Bytes junk(64, 7);
    EXPECT_FALSE(PlaySoundData(junk.data(), junk.size(), kSndAsync));
}

TEST_F(SoundTest, SoundResourcesFromTheStore) {
    ASSERT_TRUE(SoundAvailable());
    AddProgramResource("SOUND", 29501, MakeWav(3000));
    EXPECT_EQ(PlaySoundResourceAsync(29501), 1);
    EXPECT_TRUE(IsSoundChannelBusy());
    EXPECT_EQ(PlaySoundResourceAsync(29501), 0);        // busy: the no-stop form leaves it alone
    EXPECT_EQ(PlaySoundResource(29501, kSndAsync), 1);  // the plain form restarts it
    EXPECT_EQ(PlaySoundResource(29502, kSndAsync), 0);  // no such resource
    // Frees the channel so that the no-stop form can succeed again.
    StopSoundChannel();
    EXPECT_EQ(PlaySoundResourceAsync(29501), 1);
    AddProgramResource("sound", 29503, {1, 2, 3});
    EXPECT_EQ(PlaySoundResource(29503, kSndAsync), 0);  // not a sound
    // The fixture does not clear the resource store, so the test takes its own entries out.
    RemoveProgramResource("sound", 29501);
    RemoveProgramResource("sound", 29503);
}

// The disk driver writes what the device would play: a played tone leaves non-silent audio.
TEST_F(SoundTest, DiskDriverShowsTheSoundWasPlayed) {
    // The silent round is the baseline: it shows that loud samples in the other round come from
    // the tone and not from the device.
    for (bool play : {false, true}) {
        SCOPED_TRACE(play ? "played" : "silent");
        ShutdownSound();
        const std::string out = (folder_ / (play ? "played.raw" : "silent.raw")).string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        ASSERT_TRUE(SoundAvailable());
        const Bytes wav = MakeWav(200);
        const SoundSample s = LoadSampleMemory(wav.data(), wav.size());
        ASSERT_NE(s, 0u);
        if (play) {
            ASSERT_TRUE(PlaySample(s));
            // Waits for the tone to end, since shutting down earlier would cut the recording
            // short.
            ASSERT_TRUE(WaitFor([&] { return SamplePlayingCount(s) == 0; }, 5s));
        } else {
            // With nothing playing, the device still needs time to write some silence, or the file
            // would be empty.
            std::this_thread::sleep_for(250ms);
        }
        // Closes the device, and with it the output file, before the file is read.
        ShutdownSound();
        std::ifstream in(out, std::ios::binary);
        const Bytes audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(audio.empty());
        size_t loud = 0;
        for (size_t i = 0; i + 1 < audio.size(); i += 2) {
            // Joins two bytes, low one first, into a signed sample: E0 2E gives 0x2EE0, which is
            // 12000. The loop bound leaves out an odd byte at the end.
            const int16_t v = static_cast<int16_t>(audio[i] | (audio[i + 1] << 8));
            if (std::abs(v) > 1000)
                ++loud;
        }
        if (play)
            EXPECT_GT(loud, 1000u);
        else
            EXPECT_EQ(loud, 0u);
    }
    // The driver variable is set again by the next SetUp, but this one is not, so it is removed
    // here.
    unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
}  // namespace platform
