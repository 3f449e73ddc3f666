// One engine frame step without drawing: the command pump with 50 queued commands and the
// update of 500 timed effects on 500 entities, against the same step with nothing to do
// (goal: the loaded step stays well under 1 ms); the whole hosted frame, unstretched and
// stretched (goal: at most 1.5 ms stretched); the halftone stretch of a whole frame (goal: at
// most 1.0 ms from 800 x 600 to 1000 x 750), on the default and the baseline path. Goals are
// checked against the medians of the repetitions.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_report.h"
#include "engine/core/engine_clock.h"
#include "engine/core/headless_host.h"
#include "engine/core/morvane_core.h"
#include "engine/core/morvane_system.h"
#include "engine/core/resource_hashes.h"
#include "engine/resource/image_data.h"
#include "engine/resource/resource_manager.h"
#include "platform/gdi/surface.h"

namespace {

// Items are accepted and forgotten: the step under test never draws.
class NullRenderer : public SceneRenderer {
public:
    int32_t AddItem(int32_t, const char*, int32_t, int32_t, EntityProperties*, double, int32_t,
                    VisualHeader*) override {
        // Pre-increment makes the first id 1, so no item gets 0, the value GetItemEntity,
        // GetFocusItem and HitTest return here.
        return ++next_;
    }
    void UpdateItem(int32_t, int32_t, int32_t, int32_t, double, EntityProperties*) override {}
    void RefreshItem(int32_t, int32_t, int32_t, int32_t, double) override {}
    void RemoveItem(int32_t, int32_t) override {}
    int SetItemActive(int32_t, int32_t, int32_t) override { return 1; }
    int32_t GetItemEntity(int32_t, int32_t) override { return 0; }
    // Identity mapping: the point comes back with the coordinates that went in, and
    // LayerRectToScreen likewise leaves its rectangle as it was.
    void ScreenToLayer(POINT* out, int32_t, int32_t x, int32_t y) override { *out = POINT{x, y}; }
    int LayerRectToScreen(int32_t, RECT*) override { return 1; }
    void Invalidate(int32_t, int32_t, int32_t, int32_t) override {}
    void ForceRedrawItem(int32_t, int32_t) override {}
    uint32_t GetFrameTime() const override { return 0; }
    void SetFocusItem(int32_t) override {}
    void DropFocusItem(int32_t) override {}
    int32_t GetFocusItem() override { return 0; }
    int32_t HitTest(int32_t, int32_t) override { return 0; }

private:
    int32_t next_ = 0;
};

// Answers each callback with 1 and only counts it. The total gives FrameStep a result to hand to
// DoNotOptimize once its loop is over.
class CountingRouter : public CommandRouter {
public:
    int OnSystemCallback(int32_t, void*, int32_t) override { return ++handled, 1; }
    int OnGameCallback(int32_t, void*, int32_t) override { return ++handled, 1; }
    int64_t handled = 0;
};

// The step in effect[0] is only read, so an entity keeps drifting the same way for the whole run.
// Unlike Sway it does not commit, which leaves the renderer hand-over out of this figure.
int32_t Nudge(Entity* entity, ApplyParams* params, MorvaneCore*, uint32_t) {
    entity->MoveBy(params->effect[0], 0);
    return 0;
}

// Moves the process into a fresh temporary folder, at most once however many benchmarks call it.
// `done` is set only when both mkdtemp and chdir succeed; after a failure the working directory is
// unchanged and the next call tries again.
void EnterScratchFolder() {
    static bool done = false;
    if (!done) {
        std::string pattern = "/tmp/pelo_bench_XXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs the string's writable buffer
        // rather than a literal.
        if (char* made = mkdtemp(pattern.data())) {
            done = chdir(made) == 0;
        }
    }
}

void FrameStep(benchmark::State& state) {
    EnterScratchFolder();
    const bool loaded = state.range(0) != 0;
    MorvaneCore core(std::make_unique<NullRenderer>());
    core.set_frame_interval(30);
    CountingRouter router;
    uint32_t now = 1000;
    // The engine clock is set by hand, so the step depends on simulated time and not on how fast
    // the loop runs.
    SetEngineTimeForTesting(now);
    if (loaded) {
        for (int i = 0; i < 500; ++i) {
            Entity* e = core.CreateEntity(kEntityPlain, "", i, 0, 10, 10, 0, 1, 1, 1.0);
            e->AddToLayer(core.renderer(), 1);
            ApplyParams params;
            InitApplyParams(&params, 0, 0, nullptr, 0);
            // Odd entities step right and even ones left: i = 0 gets -1, i = 1 gets 1.
            params.effect[0] = (i & 1) ? 1 : -1;
            core.AddApply(e->id, &params, Nudge, 0, 0, 0, 2);
        }
    }
    for (auto _ : state) {
        if (loaded) {
            for (int i = 0; i < 50; ++i) {
                core.PostCommand(210000 + i, nullptr);
            }
        }
        // Advances by the same 30 given to set_frame_interval, one frame interval per iteration.
        // The clock has to be set before the pump and the FrameDue test that follow.
        now += 30;
        SetEngineTimeForTesting(now);
        core.PumpMessages(&router);
        if (core.FrameDue() && core.HasWork()) {
            core.UpdateApplies();
        }
    }
    benchmark::DoNotOptimize(router.handled);
    // The hand-set time outlives this function, so the tick count is put back for the benchmarks
    // that run next.
    UseTickCountForEngineTime();
}
BENCHMARK(FrameStep)->Arg(0)->Arg(1)->ArgName("loaded")->Unit(benchmark::kMicrosecond);

// Moves the sprite back and forth by one pixel and hands the change to the renderer.
int32_t Sway(Entity* entity, ApplyParams* params, MorvaneCore*, uint32_t) {
    // The flipped sign is written back to params, so successive steps alternate. Starting from 1,
    // the first step is -1 and the second +1: a sprite at x = 20 goes to 19 and back to 20.
    params->effect[0] = -params->effect[0];
    entity->MoveBy(params->effect[0], 0);
    entity->Commit();
    return 0;
}

// The whole hosted frame: pump, 200 swaying 32 x 32 sprites, render of an 800 x 600 screen,
// paint; stretched to 1000 x 750 when `stretch` is set.
void HostedFrame(benchmark::State& state) {
    EnterScratchFolder();
    const bool stretch = state.range(0) != 0;
    // Declared before the host it is attached to, so it is destroyed after it.
    MorvaneSystem system;
    HeadlessHost host(stretch ? 1000 : 800, stretch ? 750 : 600);
    host.attach(&system);
    if (stretch) {
        system.SetFixedLogicalSize(800, 600);
    }
    host.start();
    auto* image = new ImageData{};
    image->width = 32;
    image->height = 32;
    image->frames = 1;
    image->key = 0xff00ff;
    image->size = 32 * 32 * 4;
    image->pixels = static_cast<uint8_t*>(std::malloc(image->size));
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        // The product wraps at 32 bits and the shift leaves 24, so the alpha byte stays 0xff. For
        // i = 1, 0x9e3779b1 becomes 0x9e3779 and the pixel 0xff9e3779.
        reinterpret_cast<uint32_t*>(image->pixels)[i] = 0xff000000u | (i * 2654435761u >> 8);
    }
    int32_t id = ResourceManager::Instance().RegisterGenerated(
        "bench_sprite.imge", kRecordKeepLoaded, CategoryKeys::kImage, HashRS(".png"), image);
    MorvaneCore& core = system.registry();
    for (int i = 0; i < 200; ++i) {
        // A grid of 20 columns and 10 rows. The last sprite, i = 199, starts at (742, 515) and
        // ends at (774, 547), inside 800 x 600; the 6-pixel column gap leaves room for the sway.
        Entity* e = core.CreateEntity(BIT_SINGLE, "", 20 + (i % 20) * 38, 20 + (i / 20) * 55, 32,
                                      32, 0, 1, 1, 1.0);
        e->SetImage(id, 0, 0, 32, 32, 0xff00ff);
        e->AddToLayer(core.renderer(), 3);
        ApplyParams params;
        InitApplyParams(&params, 0, 0, nullptr, 0);
        params.effect[0] = 1;
        core.AddApply(e->id, &params, Sway, 0, 0, 0, 2);
    }
    for (auto _ : state) {
        host.advance(30, 30);
    }
    // A total over the run, not a rate, so it has to be read against the iteration count.
    state.counters["paints"] = host.paints();
    host.shutdown();
}
BENCHMARK(HostedFrame)->Arg(0)->Arg(1)->ArgName("stretch")->Unit(benchmark::kMicrosecond);

// The whole halftone stretch of an 800 x 600 frame to 1000 x 750 (grow) or 640 x 480 (shrink),
// on the default or the baseline path.
void Stretch(benchmark::State& state) {
    const bool grow = state.range(0) != 0;
    // The path choice persists after the call, hence the reset to the default at the end.
    platform::SetStretchPath(state.range(1) != 0 ? platform::StretchPath::kBaseline
                                                 : platform::StretchPath::kDefault);
    platform::Surface src(800, 600, 32);
    for (size_t i = 0; i < src.byteSize(); ++i) {
        // Keeps bits 13 to 20 of the product, giving a repeatable varied pattern; byte 1 is 0xbb.
        src.bits()[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    platform::Surface dst(grow ? 1000 : 640, grow ? 750 : 480, 32);
    for (auto _ : state) {
        platform::StretchHalftone(dst, 0, 0, dst.width(), dst.height(), src, 0, 0, 800, 600);
        benchmark::DoNotOptimize(dst.bits());
    }
    platform::SetStretchPath(platform::StretchPath::kDefault);
}
// Each pair is grow, then baseline. The argument names become part of the run name, as in
// "Stretch/grow:1/baseline:0", which main looks up literally.
BENCHMARK(Stretch)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->ArgNames({"grow", "baseline"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to precede Initialize, which parses the benchmark flags and removes those it knows;
    // whatever remains is rejected below.
    bench_report::DefaultRepetitions(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench_report::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The name must match the registered one exactly, arguments included. Seconds become
    // milliseconds: 0.0005 gives 0.5.
    auto ms = [&](const char* name) { return reporter.times.Seconds(name) * 1e3; };
    bench_report::PrintHeading("Engine frame costs");
    std::printf("  stretch wide (AVX2) path %s\n",
                platform::StretchWidePathAvailable() ? "available" : "not available");
    bench_report::PrintGoal("halftone stretch 800x600 -> 1000x750", ms("Stretch/grow:1/baseline:0"),
                            "ms", true, 1.0);
    bench_report::PrintFigure("halftone stretch 800x600 -> 640x480",
                              ms("Stretch/grow:0/baseline:0"), "ms");
    bench_report::PrintFigure("halftone stretch 800x600 -> 1000x750, baseline path",
                              ms("Stretch/grow:1/baseline:1"), "ms");
    bench_report::PrintFigure("halftone stretch 800x600 -> 640x480, baseline path",
                              ms("Stretch/grow:0/baseline:1"), "ms");
    bench_report::PrintGoal("hosted frame, stretched to 1000x750", ms("HostedFrame/stretch:1"),
                            "ms", true, 1.5);
    bench_report::PrintFigure("hosted frame, 800x600", ms("HostedFrame/stretch:0"), "ms");
    // Milliseconds are turned into microseconds to match the limit: 0.25 ms prints as 250 us
    // against 1000 us, which is 1 ms.
    bench_report::PrintGoal("frame step, 50 commands and 500 effects",
                            ms("FrameStep/loaded:1") * 1e3, "us", true, 1000);
    return 0;
}
