// Frame costs of the renderer on a table-like scene: 1024 x 768, the background picture kept
// rendered (flag 1, as the table game sets it) and 200 tile-sized image entities over layers 1
// to 3, a third of them with per-pixel alpha.
//   - FullFrame: InvalidateAll and Render into a 32-bit target (goal: at most 3 ms, a tenth
//     of the 30 ms frame interval);
//   - OneSpriteMoves: one tile moves a pixel, is committed and the frame rendered (goal: at
//     most 0.3 ms);
//   - NothingChanged: a frame with nothing dirty.
// Goals are checked against the medians of the repetitions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "engine/core/entity.h"
#include "engine/core/resource_hashes.h"
#include "engine/core/visual_kinds.h"
#include "engine/render/renderer.h"
#include "engine/resource/resource_manager.h"
#include "platform/gdi/surface.h"

namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kTileW = 36;
constexpr int32_t kTileH = 52;
constexpr int kTiles = 200;

template <class F>
int32_t MakeImage(const std::string& name, int w, int h, uint32_t flags, F pixel) {
    auto* image = new ImageData{};
    image->width = static_cast<uint16_t>(w);
    image->height = static_cast<uint16_t>(h);
    image->frames = 1;
    image->flags = flags;
    image->key = 0xff00ff;
    image->size = static_cast<uint32_t>(w * h * 4);
    image->pixels = static_cast<uint8_t*>(std::malloc(image->size));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p = pixel(x, y);
            std::memcpy(image->pixels + (y * w + x) * 4, &p, 4);
        }
    }
    return ResourceManager::Instance().RegisterGenerated(
        name + ".imge", kRecordKeepLoaded, CategoryKeys::kImage, HashRS(".png"), image);
}

struct Table {
    Table() {
        target.Create(kWidth, kHeight, 32);
        renderer.Init(&target, kWidth, kHeight);
        int32_t cloth = MakeImage("bench_cloth", kWidth, kHeight, 0, [](int x, int y) {
            return 0xFF000000u | ((x ^ y) & 0x3F) | (100 + (y & 0x3F)) << 8 | 40u << 16;
        });
        renderer.SetBackgroundImage(cloth, 0, 0, kWidth, kHeight, 1);
        // A tile face with a dark rim; the shaded kind fades out at its edges.
        int32_t face = MakeImage("bench_tile", kTileW, kTileH, 0, [](int x, int y) {
            bool rim = x < 2 || y < 2 || x >= kTileW - 2 || y >= kTileH - 2;
            return rim ? 0xFF303030u : 0xFFF0F0E0u - static_cast<uint32_t>((x + y) & 7);
        });
        int32_t shaded = MakeImage("bench_shaded", kTileW, kTileH, kImageAlpha, [](int x, int y) {
            int edge = std::min(std::min(x, y), std::min(kTileW - 1 - x, kTileH - 1 - y));
            uint32_t a = edge >= 6 ? 255u : static_cast<uint32_t>(edge * 42);
            return a << 24 | 0x00C0D0E0u;
        });
        for (int i = 0; i < kTiles; ++i) {
            int row = i / 20, col = i % 20;
            entities.push_back(std::make_unique<Entity>(BIT_SINGLE, ReleaseKindRecord));
            Entity* e = entities.back().get();
            e->id = i + 1;
            e->Init("", 40 + col * 48 + (row % 2) * 12, 50 + row * 70, kTileW, kTileH, 0, i % 7, 1,
                    1.0);
            e->SetImage(i % 3 == 2 ? shaded : face, 0, 0, kTileW, kTileH, 0xff00ff);
            e->AddToLayer(&renderer, 1 + row % 3);
        }
        renderer.Render(++now, &target);
    }
    ~Table() {
        for (auto& e : entities) {
            e->Destroy();
        }
    }

    Renderer renderer;
    platform::Surface target;
    std::vector<std::unique_ptr<Entity>> entities;
    uint32_t now = 1000;
};

Table& TheTable() {
    static Table table;
    return table;
}

void FullFrame(benchmark::State& state) {
    Table& t = TheTable();
    for (auto _ : state) {
        t.renderer.InvalidateAll();
        benchmark::DoNotOptimize(t.renderer.Render(++t.now, &t.target));
    }
    state.SetLabel("goal <= 3 ms");
}
BENCHMARK(FullFrame)->Unit(benchmark::kMicrosecond);

void OneSpriteMoves(benchmark::State& state) {
    Table& t = TheTable();
    Entity* tile = t.entities[47].get();
    int step = 1;
    for (auto _ : state) {
        tile->MoveBy(step, 0);
        step = -step;
        tile->Commit();
        benchmark::DoNotOptimize(t.renderer.Render(++t.now, &t.target));
    }
    state.SetLabel("goal <= 0.3 ms");
}
BENCHMARK(OneSpriteMoves)->Unit(benchmark::kMicrosecond);

void NothingChanged(benchmark::State& state) {
    Table& t = TheTable();
    t.renderer.Render(++t.now, &t.target);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.renderer.Render(++t.now, &t.target));
    }
}
BENCHMARK(NothingChanged)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    bench_report::DefaultRepetitions(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench_report::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ms = [&](const char* name) { return reporter.times.Seconds(name) * 1e3; };
    bench_report::PrintHeading("Render frame costs");
    bench_report::PrintGoal("full frame, 200 tiles over the background", ms("FullFrame"), "ms",
                            true, 3.0);
    bench_report::PrintGoal("one sprite moves", ms("OneSpriteMoves") * 1e3, "us", true, 300);
    bench_report::PrintFigure("nothing changed", ms("NothingChanged") * 1e6, "ns");
    return 0;
}
