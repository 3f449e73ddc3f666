/*
 * Builds each sound as a buffer of doubles and turns it into 16-bit samples or file bytes at the
 * end. The effects and tunes add simple oscillators and filtered noise together without watching
 * the sum, because Level rescales the finished mix once. Noise comes from generators seeded with
 * fixed strings inside each call, so a result does not depend on which sound was made before it or
 * on which thread. MP3 coding and speech go through child processes over pipes, using blocking
 * waits that need no Qt event loop. Speech comes back as a WAV, which is trimmed, passed through
 * the same Level step and encoded again.
 */
#include "assets/gen/audio.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/gen/paint.h"

namespace assetgen {

namespace {

constexpr double kTau = 2 * M_PI;

using Buffer = std::vector<double>;

Buffer Silence(double seconds, int rate = kEffectRate) {
    return Buffer(static_cast<size_t>(seconds * rate), 0.0);
}

// Adds `part` into `out` from sample `at` (growing it when needed).
void MixAt(Buffer* out, const Buffer& part, size_t at, double gain = 1) {
    // The buffer only grows, and the new room is zero, so a part that runs past the end lengthens
    // the sound instead of being cut. In effect 29108 a 0.34 s rattle laid at 0.04 s stretches a
    // 0.28 s swish to 0.38 s.
    if (out->size() < at + part.size()) {
        out->resize(at + part.size(), 0.0);
    }
    for (size_t i = 0; i < part.size(); ++i) {
        (*out)[at + i] += part[i] * gain;
    }
}

std::vector<int16_t> Level(const Buffer& in, double peak_to) {
    // The tiny floor keeps the division below defined for a silent or empty buffer; silence stays
    // zero.
    double peak = 1e-9;
    for (double v : in) {
        peak = std::max(peak, std::fabs(v));
    }
    std::vector<int16_t> out;
    out.reserve(in.size());
    const double gain = peak_to / peak * 32767;
    for (double v : in) {
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(v * gain, -32767.0, 32767.0))));
    }
    return out;
}

// A hard little knock: a noise burst over two damped partials.
Buffer Clack(double freq, double length, Rng* rng) {
    Buffer out(static_cast<size_t>(length * kEffectRate));
    double low = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kEffectRate;
        double noise = rng->Range(-1, 1);
        // `low` follows the noise through a one-pole low-pass; subtracting it leaves the bright
        // part for the click, which dies within a few milliseconds while the body rings on.
        low += (noise - low) * 0.5;
        double click = (noise - low) * std::exp(-t * 520);
        double body = std::sin(kTau * freq * t) * std::exp(-t * 70) * 0.55 +
                      std::sin(kTau * freq * 2.31 * t) * std::exp(-t * 110) * 0.3;
        out[i] = click * 0.9 + body;
    }
    return out;
}

// `decay` is a rate per second: 14 leaves about a quarter of the level after 0.1 s. The linear
// `attack` ramp starts the tone from zero, so a slower rise can be had without touching the decay.
Buffer Tone(double freq, double length, double decay, double attack = 0.004) {
    Buffer out(static_cast<size_t>(length * kEffectRate));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kEffectRate;
        out[i] = std::sin(kTau * freq * t) * std::exp(-t * decay) * std::min(1.0, t / attack);
    }
    return out;
}

// A bell: a fundamental with inharmonic partials that die away faster.
Buffer Bell(double freq, double length, double decay) {
    Buffer out(static_cast<size_t>(length * kEffectRate));
    // Each row is frequency ratio, level and a multiplier on `decay`.
    const double partials[][3] = {{1, 1, 1}, {2.76, 0.45, 1.8}, {5.4, 0.2, 3}, {2, 0.25, 1.3}};
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kEffectRate;
        double v = 0;
        for (const auto& p : partials) {
            v += std::sin(kTau * freq * p[0] * t) * p[1] * std::exp(-t * decay * p[2]);
        }
        out[i] = v * std::min(1.0, t / 0.002);
    }
    return out;
}

// Takes 0 to 5 seconds left. The two calls at zero start 0.2 s apart and last 0.16 s, so they stay
// separate and end at 0.36 s, inside the 0.42 s buffer.
Buffer Countdown(int seconds_left) {
    if (seconds_left == 0) {
        // Time is up: two short two-tone calls.
        Buffer out = Silence(0.42);
        for (int k = 0; k < 2; ++k) {
            MixAt(&out, Tone(1318.5, 0.16, 14), static_cast<size_t>(k * 0.2 * kEffectRate));
            MixAt(&out, Tone(987.8, 0.16, 14), static_cast<size_t>(k * 0.2 * kEffectRate), 0.7);
        }
        return out;
    }
    // A wood-block tick, higher as the time runs out.
    Rng rng(SeedOf("tick" + std::to_string(seconds_left)));
    // Five seconds left gives 880 Hz, one second left gives 1320 Hz.
    double freq = 880 + (5 - seconds_left) * 110;
    Buffer out = Clack(freq, 0.12, &rng);
    // The plain tone at the same frequency makes the pitch of the knock easier to hear.
    MixAt(&out, Tone(freq, 0.12, 45), 0, 0.6);
    return out;
}

// Cuts `span` into equal slots and puts one knock in the first 80% of each, so the knocks are
// uneven but keep their order. With 11 knocks in 0.65 s, knock 2 starts between 118 and 165 ms.
// The extra 0.1 s holds the 0.07 s tail of the last one.
Buffer Rattle(int knocks, double span, double low, double high, const std::string& seed) {
    Rng rng(SeedOf(seed));
    Buffer out = Silence(span + 0.1);
    for (int k = 0; k < knocks; ++k) {
        double at = span * (k + rng.Range(0, 0.8)) / knocks;
        MixAt(&out, Clack(rng.Range(low, high), 0.07, &rng),
              static_cast<size_t>(at * kEffectRate), rng.Range(0.5, 1.0));
    }
    return out;
}

Buffer Swish(double length, const std::string& seed) {
    Rng rng(SeedOf(seed));
    Buffer out(static_cast<size_t>(length * kEffectRate));
    double band = 0, low = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        // Here `t` is the fraction of the sweep done, not seconds, so the sine below swells from
        // zero and returns to about zero at whatever length is asked for.
        double t = static_cast<double>(i) / out.size();
        double noise = rng.Range(-1, 1);
        double cut = 0.05 + 0.4 * t;  // the band rises through the sweep
        low += (noise - low) * cut;
        // The second, slower low-pass takes the bottom off the first; their difference is the band
        // that is heard.
        band += (low - band) * cut * 0.5;
        out[i] = (low - band) * std::sin(M_PI * t);
    }
    return out;
}

Buffer Gong() {
    Buffer out(static_cast<size_t>(1.8 * kEffectRate));
    // Unlike in Bell, the third column is the decay rate itself.
    const double partials[][3] = {{1, 1, 1.6}, {1.48, 0.6, 2.2}, {2.12, 0.45, 2.8},
                                  {2.94, 0.3, 3.6}, {4.1, 0.18, 5}};
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kEffectRate;
        double v = 0;
        for (const auto& p : partials) {
            // The inner sine shifts the phase by up to 0.4 radians three times a second, which
            // gives the slow shimmer.
            v += std::sin(kTau * 196 * p[0] * t + std::sin(kTau * 3 * t) * 0.4) * p[1] *
                 std::exp(-t * p[2]);
        }
        out[i] = v * std::min(1.0, t / 0.01);
    }
    return out;
}

// Six bells climb 85 ms apart, the last starting at 0.425 s, and still ring when the four-note
// chord enters at 0.56 s. The chord ends at 1.56 s, within the 1.6 s buffer.
Buffer Fanfare() {
    Buffer out = Silence(1.6);
    const double notes[] = {523.25, 587.33, 659.25, 783.99, 880.0, 1046.5};
    for (int i = 0; i < 6; ++i) {
        MixAt(&out, Bell(notes[i], 0.9, 4.5), static_cast<size_t>(i * 0.085 * kEffectRate),
              0.7);
    }
    for (double f : {523.25, 659.25, 783.99, 1046.5}) {
        MixAt(&out, Bell(f, 1.0, 3.2), static_cast<size_t>(0.56 * kEffectRate), 0.5);
    }
    return out;
}

// ---- Music -------------------------------------------------------------------------------

// A plucked string (Karplus-Strong), added into a circular buffer so the piece loops.
void Pluck(Buffer* loop, double start, double freq, double length, double gain, Rng* rng,
           double brightness) {
    // The line holds about one cycle of the note, so its length sets the pitch: 392 Hz gives 56
    // samples. The minimum of 2 keeps the two averaged neighbours distinct.
    const size_t period = static_cast<size_t>(std::max(2.0, kMusicRate / freq));
    Buffer line(period);
    for (double& v : line) {
        v = rng->Range(-1, 1);
    }
    // Soften the first burst so the attack is not a hiss.
    for (int pass = 0; pass < 2; ++pass) {
        // Works in place, so each sample mixes with its already smoothed neighbour. A lower
        // `brightness` gives a duller pluck.
        for (size_t i = 1; i < period; ++i) {
            line[i] = line[i] * brightness + line[i - 1] * (1 - brightness);
        }
    }
    const size_t count = static_cast<size_t>(length * kMusicRate);
    const size_t begin = static_cast<size_t>(start * kMusicRate);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t next = (at + 1) % period;
        double value = line[at];
        // Averaging neighbours wears the high partials down first, as on a real string; the factor
        // just under 1 makes the rest die too. The old value must be read before this overwrites
        // it.
        line[at] = (line[at] + line[next]) * 0.5 * 0.9985;
        at = next;
        // The last 2000 samples, about 91 ms, fade out so that cutting the string makes no click.
        // Adding to `i` rather than subtracting from `count` avoids unsigned wrap-around on a
        // short note.
        double fade = i + 2000 > count ? static_cast<double>(count - i) / 2000 : 1;
        (*loop)[(begin + i) % loop->size()] += value * gain * fade;
    }
}

void Pad(Buffer* loop, double start, double freq, double length, double gain) {
    const size_t count = static_cast<size_t>(length * kMusicRate);
    const size_t begin = static_cast<size_t>(start * kMusicRate);
    for (size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / kMusicRate;
        // Rises over 0.4 s and falls over the last 0.6 s. Music makes each pad 0.3 s longer than
        // its bar, so neighbours overlap, and the last one wraps into the start of the loop.
        double envelope = std::min(1.0, t / 0.4) * std::min(1.0, (length - t) / 0.6);
        double v = std::sin(kTau * freq * t) + 0.3 * std::sin(kTau * freq * 2 * t + 0.5) +
                   0.12 * std::sin(kTau * freq * 3 * t);
        (*loop)[(begin + i) % loop->size()] += v * envelope * gain;
    }
}

}  // namespace

// Branches that return early set a lower peak for the quieter sounds; the others share 0.7 at the
// end. Countdown, Rattle and Swish seed themselves, so `rng` serves just the direct Clack calls.
std::vector<int16_t> Effect(int id) {
    Rng rng(SeedOf("effect" + std::to_string(id)));
    Buffer sound;
    if (id >= 29000 && id <= 29005) {
        sound = Countdown(id - 29000);
    } else if (id == 29011) {
        // The pointer enters a button: a soft, short blip.
        sound = Tone(1760, 0.06, 60, 0.003);
        MixAt(&sound, Tone(2637, 0.05, 90, 0.003), 0, 0.3);
        return Level(sound, 0.35);
    } else if (id == 29100) {
        sound = Clack(2400, 0.05, &rng);
        return Level(sound, 0.45);
    } else if (id == 29101) {
        sound = Rattle(11, 0.65, 1800, 2800, "dice");
    } else if (id == 29102) {
        sound = Rattle(16, 0.5, 900, 1500, "arrive");
        MixAt(&sound, Swish(0.5, "arrive swish"), 0, 0.4);
    } else if (id == 29103) {
        sound = Clack(1150, 0.18, &rng);
        MixAt(&sound, Tone(180, 0.12, 40), 0, 0.5);
    } else if (id == 29104) {
        sound = Clack(1500, 0.12, &rng);
        return Level(sound, 0.55);
    } else if (id == 29105) {
        sound = Buffer(static_cast<size_t>(0.08 * kEffectRate));
        double phase = 0;
        for (size_t i = 0; i < sound.size(); ++i) {
            double t = static_cast<double>(i) / kEffectRate;
            // The pitch slides from 620 Hz to 380 Hz over 0.08 s. The phase is summed step by step
            // because multiplying the changing frequency by `t` would make it fall twice as fast.
            phase += kTau * (620 - 3000 * t) / kEffectRate;
            sound[i] = std::sin(phase) * std::exp(-t * 30);
        }
    } else if (id == 29106) {
        sound = Gong();
    } else if (id == 29107) {
        sound = Fanfare();
    } else if (id == 29108) {
        sound = Swish(0.28, "sort");
        Buffer clicks = Rattle(6, 0.24, 1600, 2200, "sort clicks");
        MixAt(&sound, clicks, static_cast<size_t>(0.04 * kEffectRate), 0.6);
    } else {
        return {};
    }
    return Level(sound, 0.7);
}

std::vector<int16_t> Music(const std::string& style) {
    // Pentatonic tunes over a slow bass; eighth notes, degree -1 a rest.
    struct Note {
        int degree;
        int eighths;
    };
    // Any other style name gets the classic tune, though the name still changes the seed.
    const bool jade = style == "Jade";
    const double tonic = jade ? 293.66 : 392.0;  // D or G
    const double beat = jade ? 60.0 / 72 : 60.0 / 84;
    // Each row adds up to 16 eighths, two bars, so a tune is 64 eighths or eight bars; the classic
    // one lasts about 22.9 s. Keep the total a whole number of bars, since the bass is laid out by
    // bars over the same loop.
    static const Note kClassic[] = {
        {4, 2}, {5, 1}, {7, 1}, {5, 2}, {4, 2}, {2, 2}, {4, 1}, {2, 1}, {1, 4},
        {1, 2}, {2, 1}, {4, 1}, {5, 2}, {4, 1}, {2, 1}, {4, 6}, {-1, 2},
        {7, 2}, {8, 1}, {7, 1}, {5, 2}, {4, 2}, {5, 1}, {4, 1}, {2, 2}, {1, 2}, {2, 2},
        {4, 2}, {2, 1}, {1, 1}, {0, 2}, {1, 1}, {2, 1}, {0, 6}, {-1, 2},
    };
    static const Note kJade[] = {
        {2, 3}, {4, 1}, {5, 2}, {7, 2}, {5, 4}, {4, 2}, {2, 2},
        {1, 2}, {2, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 6}, {-1, 2},
        {4, 3}, {5, 1}, {7, 2}, {8, 2}, {7, 2}, {5, 2}, {4, 2}, {5, 2},
        {2, 2}, {4, 2}, {1, 2}, {2, 1}, {1, 1}, {0, 6}, {-1, 2},
    };
    const Note* tune = jade ? kJade : kClassic;
    const size_t notes = jade ? std::size(kJade) : std::size(kClassic);
    int eighths = 0;
    for (size_t i = 0; i < notes; ++i) {
        eighths += tune[i].eighths;
    }
    const double eighth = beat / 2;
    const double length = eighths * eighth;
    Buffer loop(static_cast<size_t>(length * kMusicRate), 0.0);
    // One generator feeds the plucks in turn, so adding or lengthening a note changes the noise of
    // those after it.
    Rng rng(SeedOf("music" + style));
    // Degrees of the major pentatonic: do re mi sol la, then up an octave.
    auto frequency = [&](int degree, int octave_shift) {
        static const int kSemitones[] = {0, 2, 4, 7, 9};
        // Degree 7 is one octave up plus step 2, four semitones: 392 Hz becomes about 988 Hz. The
        // degree must not be negative, as the remainder would index before the table; rests are
        // skipped by the caller.
        int octave = degree / 5 + octave_shift;
        int step = kSemitones[degree % 5];
        return tonic * std::pow(2.0, octave + step / 12.0);
    };
    double t = 0;
    for (size_t i = 0; i < notes; ++i) {
        const Note& n = tune[i];
        if (n.degree >= 0) {
            // The extra 1.2 s lets a note ring under the next ones, and past the end of the tune
            // into its beginning.
            Pluck(&loop, t, frequency(n.degree, 0), n.eighths * eighth + 1.2, 0.5, &rng, 0.55);
            // A soft echo an octave down on the long notes.
            if (n.eighths >= 4) {
                Pluck(&loop, t + eighth, frequency(n.degree, -1), 1.6, 0.22, &rng, 0.4);
            }
        }
        // Rests advance the time as well.
        t += n.eighths * eighth;
    }
    // The bass: the tonic and the fifth, a bar each, and a broken chord on the off-beats.
    const double bar = beat * 4;
    // Rounded, because the floating-point quotient may fall just below the whole number.
    const int bars = static_cast<int>(std::lround(length / bar));
    for (int b = 0; b < bars; ++b) {
        // In each group of four bars the root is the tonic twice, then a fourth up, then a fifth
        // up, two octaves below the tune's tonic: 98, 98, 131 and 147 Hz for G.
        double root = tonic / 4 * (b % 4 == 2 ? 1.3348 : (b % 4 == 3 ? 1.4983 : 1.0));
        Pad(&loop, b * bar, root, bar + 0.3, 0.16);
        for (int k = 0; k < 4; ++k) {
            // Alternates between two octaves above the root and the fifth below that: 392 and 294
            // Hz over a 98 Hz root.
            double f = root * 2 * (k % 2 ? 1.4983 : 2.0);
            Pluck(&loop, b * bar + k * beat + eighth, f, beat * 1.5, 0.12, &rng, 0.35);
        }
    }
    return Level(loop, 0.6);
}

// Pipes a WAV through lame's standard input and output, so no temporary file is needed. `mp3` is
// left untouched on failure.
bool EncodeMp3(const std::vector<int16_t>& samples, int rate, Bytes* mp3, std::string* error) {
    Bytes wav = EncodeWav(samples, rate);
    QProcess lame;
    lame.start("lame", {"--quiet", "--nohist", "-b", "64", "-m", "m", "-", "-"});
    if (!lame.waitForStarted(10000)) {
        *error = "cannot start lame";
        return false;
    }
    lame.write(reinterpret_cast<const char*>(wav.data()), static_cast<qint64>(wav.size()));
    // Tells lame that the input has ended; without it lame would keep waiting for more and the
    // wait below would time out.
    lame.closeWriteChannel();
    // After a timeout the process may still be running; the QProcess destructor kills it on
    // return.
    if (!lame.waitForFinished(120000) || lame.exitStatus() != QProcess::NormalExit ||
        lame.exitCode() != 0) {
        *error = "lame failed: " + lame.readAllStandardError().toStdString();
        return false;
    }
    QByteArray out = lame.readAllStandardOutput();
    // A clean exit alone is not enough: output this small is treated as a failure.
    if (out.size() < 1000) {
        *error = "lame wrote no music";
        return false;
    }
    mp3->assign(out.begin(), out.end());
    return true;
}

bool SpeakVoice(const std::string& folder, const std::string& words, Bytes* wav,
                std::string* error) {
    // Voice variant, pitch (0-99) and speed (words a minute) of each folder.
    struct Voice {
        const char* folder;
        const char* variant;
        const char* pitch;
        const char* speed;
    };
    static const Voice kVoices[] = {
        {"00", "cmn+m3", "42", "165"},
        {"01", "cmn+m1", "28", "150"},
        {"10", "cmn+f2", "62", "165"},
        {"11", "cmn+f4", "74", "155"},
    };
    const Voice* voice = nullptr;
    for (const Voice& v : kVoices) {
        if (folder == v.folder) {
            voice = &v;
        }
    }
    if (!voice) {
        *error = "no voice for folder " + folder;
        return false;
    }
    QProcess speak;
    // The arguments go as a list without a shell, so spaces or quotes in `words` need no escaping.
    speak.start("espeak-ng", {"-v", voice->variant, "-p", voice->pitch, "-s", voice->speed,
                              "--stdout", QString::fromStdString(words)});
    if (!speak.waitForStarted(10000) || !speak.waitForFinished(60000) ||
        speak.exitStatus() != QProcess::NormalExit || speak.exitCode() != 0) {
        *error = "espeak-ng failed for " + words + ": " +
                 speak.readAllStandardError().toStdString();
        return false;
    }
    // Written to a pipe, the WAV's length fields are not filled in: the samples run from the
    // data chunk's header to the end.
    QByteArray out = speak.readAllStandardOutput();
    int data = out.indexOf("data");
    // 44 bytes is the size of a plain WAV header, and the 8 bytes after `data` are the chunk's tag
    // and length, which must be there before the samples are read.
    if (out.size() < 44 || !out.startsWith("RIFF") || data < 0 || data + 8 > out.size()) {
        *error = "espeak-ng wrote no WAV for " + words;
        return false;
    }
    uint32_t rate = 0;
    // The sample rate sits at byte 24 of the header, little-endian, and is copied as it stands, so
    // this relies on a little-endian host.
    std::memcpy(&rate, out.constData() + 24, 4);
    // Counts 16-bit mono samples from the bytes that remain; an odd last byte is dropped.
    const size_t count = static_cast<size_t>(out.size() - data - 8) / 2;
    std::vector<int16_t> samples(count);
    std::memcpy(samples.data(), out.constData() + data + 8, count * 2);
    // Trim the silence round the words, keep 20 ms of air, level, fade the ends.
    size_t first = 0, last = count;
    while (first < count && std::abs(samples[first]) < 200) {
        ++first;
    }
    while (last > first && std::abs(samples[last - 1]) < 200) {
        --last;
    }
    // Less than 50 ms above the threshold counts as no speech. If every sample is quiet, `first`
    // reaches `count` and the difference is zero, so that case ends here too.
    if (last - first < rate / 20) {
        *error = "espeak-ng spoke nothing for " + words;
        return false;
    }
    const size_t air = rate / 50;
    // The indices are unsigned, so the margin is taken off only where there is room for it.
    first = first > air ? first - air : 0;
    last = std::min(count, last + air);
    // The samples keep their 16-bit range as doubles; Level measures the peak itself, so they need
    // no scaling first.
    Buffer voice_samples(samples.begin() + static_cast<long>(first),
                         samples.begin() + static_cast<long>(last));
    // Fades over 5 ms, or a quarter of a very short clip, so the two fades never overlap.
    const size_t fade = std::min(voice_samples.size() / 4, static_cast<size_t>(rate / 200));
    for (size_t i = 0; i < fade; ++i) {
        double g = static_cast<double>(i) / fade;
        voice_samples[i] *= g;
        voice_samples[voice_samples.size() - 1 - i] *= g;
    }
    *wav = EncodeWav(Level(voice_samples, 0.85), static_cast<int>(rate));
    return true;
}

}  // namespace assetgen
