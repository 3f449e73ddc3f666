// One engine frame step without drawing: the command pump with 50 queued commands and the
// update of 500 timed effects on 500 entities, against the same step with nothing to do.
// Goal: the loaded step stays well under 1 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/engine_clock.h"
#include "engine/core/morvane_core.h"

namespace {

// Items are accepted and forgotten: the step under test never draws.
class NullRenderer : public SceneRenderer {
public:
    int32_t AddItem(int32_t, const char*, int32_t, int32_t, EntityProperties*, double, int32_t,
                    VisualHeader*) override {
        return ++next_;
    }
    void UpdateItem(int32_t, int32_t, int32_t, int32_t, double, EntityProperties*) override {}
    void RefreshItem(int32_t, int32_t, int32_t, int32_t, double) override {}
    void RemoveItem(int32_t, int32_t) override {}
    int SetItemActive(int32_t, int32_t, int32_t) override { return 1; }
    int32_t GetItemEntity(int32_t, int32_t) override { return 0; }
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

class CountingRouter : public CommandRouter {
public:
    int OnSystemCallback(int32_t, void*, int32_t) override { return ++handled, 1; }
    int OnGameCallback(int32_t, void*, int32_t) override { return ++handled, 1; }
    int64_t handled = 0;
};

int32_t Nudge(Entity* entity, ApplyParams* params, MorvaneCore*, uint32_t) {
    entity->MoveBy(params->effect[0], 0);
    return 0;
}

void EnterScratchFolder() {
    static bool done = false;
    if (!done) {
        std::string pattern = "/tmp/pelo_bench_XXXXXX";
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
    SetEngineTimeForTesting(now);
    if (loaded) {
        for (int i = 0; i < 500; ++i) {
            Entity* e = core.CreateEntity(kEntityPlain, "", i, 0, 10, 10, 0, 1, 1, 1.0);
            e->AddToLayer(core.renderer(), 1);
            ApplyParams params;
            InitApplyParams(&params, 0, 0, nullptr, 0);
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
        now += 30;
        SetEngineTimeForTesting(now);
        core.PumpMessages(&router);
        if (core.FrameDue() && core.HasWork()) {
            core.UpdateApplies();
        }
    }
    benchmark::DoNotOptimize(router.handled);
    UseTickCountForEngineTime();
}
BENCHMARK(FrameStep)->Arg(0)->Arg(1)->ArgName("loaded")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
