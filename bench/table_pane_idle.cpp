// The table pane idle: the demo scene on the engine-drawn pane with nothing moving, in the
// real UI loop, and the same through one long blocking wait of the UI thread. Goal: the
// process uses at most 2 % of one core, while the 1-ms frame timer still ticks about 100
// times a second (platform/msg's 10 ms floor) and about 33 frames a second come due; with
// nothing moving no frame is painted. A loop that starves its timers cannot pass: fewer than
// 80 ticks a second fail the run as surely as the CPU time does.
//
// Full length is 10 s each; the smoke mode of the test run (a --benchmark_min_time below 1)
// runs 1 s each and reports without judging, since the sanitizers' cost is not the goal's.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/ui/table_pane.h"
#include "platform/msg/message_queue.h"
#include "platform/sys/thread.h"
#include "platform/ui/ui_loop.h"
#include "platform/ui/ui_window.h"
#include "tests/support/tablepane_demo_scene.h"

namespace {

uint32_t g_seconds = 10;
bool g_judge = true;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Ends the UI loop after a while (a platform timer, so it keeps its place among the rest).
class Stopper : public platform::UiWindow {
public:
    explicit Stopper(uint32_t ms) {
        CreateUi(nullptr, "stopper", 0, 0);
        platform::SetTimer(GetSafeHwnd(), 1, ms, nullptr);
    }

protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override {
        if (message == platform::WM_TIMER) {
            platform::KillTimer(GetSafeHwnd(), 1);
            platform::PostQuitMessage(0);
            return 0;
        }
        return UiWindow::WindowProc(message, wParam, lParam);
    }
};

void RunLoopFor(uint32_t ms) {
    Stopper stopper(ms);
    platform::RunUiLoop();
}

void TablePaneIdle(benchmark::State& state) {
    const bool blocking_wait = state.range(0) != 0;
    const uint32_t ms = g_seconds * 1000;
    for (auto _ : state) {
        DemoPaneWindow demo(800, 600);
        if (!demo.ok()) {
            state.SkipWithError("the pane could not be made");
            return;
        }
        demo.Show(true);
        RunLoopFor(500);  // the scene drawn once; from here on nothing changes
        CZqGameTableView* pane = demo.pane();
        const uint64_t ticks0 = pane->frame_ticks();
        const uint64_t due0 = pane->frames_due();
        const uint64_t paints0 = pane->paints();
        const double cpu0 = CpuSeconds();
        const double wall0 = WallSeconds();
        if (blocking_wait) {
            platform::Sleep(ms);  // the UI thread waits; the pane's timers are held back
        } else {
            RunLoopFor(ms);
        }
        const double wall = WallSeconds() - wall0;
        const double cpu = CpuSeconds() - cpu0;
        const double percent = 100.0 * cpu / wall;
        const double ticks = static_cast<double>(pane->frame_ticks() - ticks0) / wall;
        const double due = static_cast<double>(pane->frames_due() - due0) / wall;
        state.counters["cpu_percent"] = percent;
        state.counters["pump_ticks_per_s"] = ticks;
        state.counters["frame_gates_per_s"] = due;
        state.counters["paints"] = static_cast<double>(pane->paints() - paints0);
        if (g_judge && percent > 2.0) {
            state.SkipWithError("more than 2 % of one core while idle");
        } else if (g_judge && !blocking_wait && ticks < 80) {
            state.SkipWithError("the frame timer was starved (fewer than 80 ticks a second)");
        }
    }
}

BENCHMARK(TablePaneIdle)
    ->ArgName("blocking_wait")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* flag = "--benchmark_min_time=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0 &&
            std::atof(argv[i] + std::strlen(flag)) < 1.0) {
            g_seconds = 1;  // smoke mode
            g_judge = false;
        }
    }
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    if (!platform::InstallUiLoop()) {
        std::fprintf(stderr, "table_pane_idle: no UI loop\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::UninstallUiLoop();
    return 0;
}
