// Our blitters against SDL's surface blits on the same pixels: a 1024 x 768 frame and the two
// tile sizes of the table (36 x 52 and 77 x 88) drawn with the opaque straight copy, the
// colour-keyed mask (about a third of the pixels keyed) and per-pixel alpha (varied alpha onto
// an opaque frame; also on the baseline path), and a scaled opaque blit (the tile grown by
// half, the frame from half size) against SDL's scaled blit. SDL's ARGB8888 has our byte order
// (blue, green, red, alpha in memory), so both draw from the same source buffer.
// Goals (medians of the repetitions): per-pixel alpha on the 1024 x 768 frame at least
// 4 Gpix/s on the AVX2 path and 2 Gpix/s on the baseline path. After the runs the throughput
// and the ratio of our time to SDL's are printed for each pair.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "engine/render/blitters.h"

namespace {

constexpr uint32_t kKeyPixel = 0x00FF00FFu;  // magenta, alpha 0

enum class Kind { kOpaque, kKeyed, kAlpha };

// A drawing case: the source's size and the size it is drawn at (larger when scaled).
struct Size {
    int32_t width;
    int32_t height;
    int32_t draw_width;
    int32_t draw_height;
    int64_t Pixels() const { return int64_t{draw_width} * draw_height; }
};

struct Frame {
    std::vector<uint32_t> source;
    std::vector<uint32_t> target;
};

uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

Frame MakeFrame(Kind kind, const Size& size) {
    Frame f;
    const int64_t source_pixels = int64_t{size.width} * size.height;
    f.source.resize(source_pixels);
    f.target.resize(size.Pixels());
    uint32_t state = 20240601u;
    for (int64_t i = 0; i < source_pixels; ++i) {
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
    }
    for (auto& t : f.target) {
        t = ((Next(state) >> 8) & 0x00FFFFFFu) | 0xFF000000u;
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

void Ours(benchmark::State& state, Kind kind, BlitPath path, Size size) {
    SetBlitPath(path);
    Frame f = MakeFrame(kind, size);
    ImageData image{};
    image.width = static_cast<uint16_t>(size.width);
    image.height = static_cast<uint16_t>(size.height);
    image.frames = 1;
    image.flags = ImageFlags(kind);
    image.key = 0xff00ff;
    image.pixels = reinterpret_cast<uint8_t*>(f.source.data());
    image.size = static_cast<uint32_t>(f.source.size() * 4);
    Canvas canvas{reinterpret_cast<uint8_t*>(f.target.data()), size.draw_width, size.draw_height,
                  4};
    EntityProperties geometry{};
    geometry.screen_x = size.draw_width / 2;
    geometry.screen_y = size.draw_height / 2;
    geometry.width = size.draw_width;
    geometry.height = size.draw_height;
    for (auto _ : state) {
        DrawImage(canvas, &geometry, image, 0, 0, size.width, size.height, 1.0, kNoBackColor);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size.Pixels());
    SetBlitPath(BlitPath::kDefault);
}

void Sdl(benchmark::State& state, Kind kind, Size size) {
    Frame f = MakeFrame(kind, size);
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
        f.source.data(), size.width, size.height, 32, size.width * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* dst =
        SDL_CreateRGBSurfaceWithFormatFrom(f.target.data(), size.draw_width, size.draw_height, 32,
                                           size.draw_width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!src || !dst) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_SetSurfaceBlendMode(src, kind == Kind::kAlpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    if (kind == Kind::kKeyed) {
        SDL_SetColorKey(src, SDL_TRUE, kKeyPixel);
    }
    const bool scaled = size.draw_width != size.width || size.draw_height != size.height;
    SDL_Rect whole{0, 0, size.draw_width, size.draw_height};
    for (auto _ : state) {
        if (scaled) {
            SDL_BlitScaled(src, nullptr, dst, &whole);
        } else {
            SDL_BlitSurface(src, nullptr, dst, nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size.Pixels());
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

struct Case {
    std::string name;  // e.g. "alpha 36x52"
    Size size;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"1024x768", {1024, 768, 1024, 768}},
        {"36x52", {36, 52, 36, 52}},
        {"77x88", {77, 88, 77, 88}},
    };
    return cases;
}

const std::vector<Case>& ScaledCases() {
    static const std::vector<Case> cases = {
        {"36x52 to 54x78", {36, 52, 54, 78}},
        {"512x384 to 1024x768", {512, 384, 1024, 768}},
    };
    return cases;
}

const char* KindName(Kind kind) {
    return kind == Kind::kOpaque ? "opaque" : kind == Kind::kKeyed ? "keyed" : "alpha";
}

}  // namespace

int main(int argc, char** argv) {
    bench_report::DefaultRepetitions(&argc, &argv);
    constexpr BlitPath kDefault = BlitPath::kDefault;
    for (const Case& c : Cases()) {
        for (Kind kind : {Kind::kOpaque, Kind::kKeyed, Kind::kAlpha}) {
            const std::string name = std::string(KindName(kind)) + " " + c.name;
            benchmark::RegisterBenchmark((name + "/ours").c_str(), Ours, kind, kDefault, c.size);
            if (kind == Kind::kAlpha) {
                // Per-pixel alpha on the instructions every x86-64 CPU has, for CPUs without
                // AVX2.
                benchmark::RegisterBenchmark((name + "/ours_baseline").c_str(), Ours, kind,
                                             BlitPath::kBaseline, c.size);
            }
            benchmark::RegisterBenchmark((name + "/sdl").c_str(), Sdl, kind, c.size);
        }
    }
    for (const Case& c : ScaledCases()) {
        const std::string name = "scaled opaque " + c.name;
        benchmark::RegisterBenchmark((name + "/ours").c_str(), Ours, Kind::kOpaque, kDefault,
                                     c.size);
        benchmark::RegisterBenchmark((name + "/sdl").c_str(), Sdl, Kind::kOpaque, c.size);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench_report::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const bench_report::MedianTimes& times = reporter.times;
    auto gpix = [&](const std::string& name, const Size& size) {
        const double seconds = times.Seconds(name);
        return seconds > 0 ? static_cast<double>(size.Pixels()) / seconds / 1e9 : 0.0;
    };
    bench_report::PrintHeading("Blits: throughput, and our time / SDL's (below 1 is faster)");
    std::printf("  wide (AVX2) path %s\n",
                BlitWidePathAvailable() ? "available" : "not available: default is the baseline");
    const Size frame = Cases()[0].size;
    bench_report::PrintGoal("alpha 1024x768, default (AVX2) path",
                            gpix("alpha 1024x768/ours", frame), "Gpix/s", false, 4.0);
    bench_report::PrintGoal("alpha 1024x768, baseline path",
                            gpix("alpha 1024x768/ours_baseline", frame), "Gpix/s", false, 2.0);
    auto row = [&](const std::string& name, const Size& size) {
        const double ours = times.Seconds(name + "/ours");
        const double sdl = times.Seconds(name + "/sdl");
        char what[96];
        std::snprintf(what, sizeof what, "%s: %.2f Gpix/s, ours / SDL", name.c_str(),
                      gpix(name + "/ours", size));
        bench_report::PrintFigure(what, ours > 0 && sdl > 0 ? ours / sdl : 0, "");
    };
    for (const Case& c : Cases()) {
        for (Kind kind : {Kind::kOpaque, Kind::kKeyed, Kind::kAlpha}) {
            row(std::string(KindName(kind)) + " " + c.name, c.size);
        }
        char what[96];
        std::snprintf(what, sizeof what, "alpha %s, baseline path", c.name.c_str());
        bench_report::PrintFigure(what, gpix("alpha " + c.name + "/ours_baseline", c.size),
                                  "Gpix/s");
    }
    for (const Case& c : ScaledCases()) {
        row("scaled opaque " + c.name, c.size);
    }
    return 0;
}
