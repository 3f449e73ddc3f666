// Our blitters against SDL's surface blits on the same pixels: one 1024 x 768 frame drawn
// with the opaque straight copy, the colour-keyed mask (about a third of the pixels keyed) and
// per-pixel alpha (varied alpha onto an opaque frame; also on the baseline path). SDL's ARGB8888
// has our byte order (blue, green, red, alpha in memory), so both draw from the same source buffer.
// After the runs the ratio of our time to SDL's is printed for each pair.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/render/blitters.h"

namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int64_t kPixels = int64_t{kWidth} * kHeight;
constexpr uint32_t kKeyPixel = 0x00FF00FFu;  // magenta, alpha 0

enum class Kind { kOpaque, kKeyed, kAlpha };

struct Frame {
    std::vector<uint32_t> source;
    std::vector<uint32_t> target;
};

uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

Frame MakeFrame(Kind kind) {
    Frame f;
    f.source.resize(kPixels);
    f.target.resize(kPixels);
    uint32_t state = 20240601u;
    for (int64_t i = 0; i < kPixels; ++i) {
        uint32_t colour = (Next(state) >> 8) & 0x00FFFFFFu;
        if (colour == (kKeyPixel & 0x00FFFFFFu)) {
            colour ^= 1;
        }
        uint32_t pixel = colour | 0xFF000000u;
        if (kind == Kind::kKeyed && Next(state) % 3 == 0) {
            pixel = kKeyPixel;
        } else if (kind == Kind::kAlpha) {
            pixel = colour | (Next(state) >> 24) << 24;
        }
        f.source[i] = pixel;
        f.target[i] = ((Next(state) >> 8) & 0x00FFFFFFu) | 0xFF000000u;
    }
    return f;
}

uint32_t ImageFlags(Kind kind) {
    switch (kind) {
        case Kind::kOpaque:
            return 0;
        case Kind::kKeyed:
            return kImageKeyValid;
        case Kind::kAlpha:
            return kImageAlpha;
    }
    return 0;
}

void Ours(benchmark::State& state, Kind kind, BlitPath path) {
    SetBlitPath(path);
    Frame f = MakeFrame(kind);
    ImageData image{};
    image.width = kWidth;
    image.height = kHeight;
    image.frames = 1;
    image.flags = ImageFlags(kind);
    image.key = 0xff00ff;
    image.pixels = reinterpret_cast<uint8_t*>(f.source.data());
    image.size = static_cast<uint32_t>(kPixels * 4);
    Canvas canvas{reinterpret_cast<uint8_t*>(f.target.data()), kWidth, kHeight, 4};
    EntityProperties geometry{};
    geometry.screen_x = kWidth / 2;
    geometry.screen_y = kHeight / 2;
    geometry.width = kWidth;
    geometry.height = kHeight;
    for (auto _ : state) {
        DrawImage(canvas, &geometry, image, 0, 0, kWidth, kHeight, 1.0, kNoBackColor);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    SetBlitPath(BlitPath::kDefault);
}

void Sdl(benchmark::State& state, Kind kind) {
    Frame f = MakeFrame(kind);
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(f.source.data(), kWidth, kHeight, 32,
                                                          kWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(f.target.data(), kWidth, kHeight, 32,
                                                          kWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!src || !dst) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_SetSurfaceBlendMode(src, kind == Kind::kAlpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    if (kind == Kind::kKeyed) {
        SDL_SetColorKey(src, SDL_TRUE, kKeyPixel);
    }
    for (auto _ : state) {
        SDL_BlitSurface(src, nullptr, dst, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

// Prints the usual table and keeps each run's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the pair; otherwise the single run.
        for (const Run& run : runs) {
            std::string name = run.run_name.str();
            if (run.error_occurred) {
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = run.GetAdjustedRealTime();
                medians_[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        for (const char* pair : {"opaque", "keyed", "alpha"}) {
            auto ours = times_.find(std::string(pair) + "/ours");
            auto sdl = times_.find(std::string(pair) + "/sdl");
            if (ours == times_.end() || sdl == times_.end() || sdl->second <= 0) {
                continue;
            }
            std::printf("%-7s ours / SDL = %.2f\n", pair, ours->second / sdl->second);
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    constexpr BlitPath kDefault = BlitPath::kDefault;
    benchmark::RegisterBenchmark("opaque/ours", Ours, Kind::kOpaque, kDefault);
    benchmark::RegisterBenchmark("opaque/sdl", Sdl, Kind::kOpaque);
    benchmark::RegisterBenchmark("keyed/ours", Ours, Kind::kKeyed, kDefault);
    benchmark::RegisterBenchmark("keyed/sdl", Sdl, Kind::kKeyed);
    benchmark::RegisterBenchmark("alpha/ours", Ours, Kind::kAlpha, kDefault);
    // Per-pixel alpha on the instructions every x86-64 CPU has, for CPUs without AVX2.
    benchmark::RegisterBenchmark("alpha/ours_baseline", Ours, Kind::kAlpha, BlitPath::kBaseline);
    benchmark::RegisterBenchmark("alpha/sdl", Sdl, Kind::kAlpha);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
