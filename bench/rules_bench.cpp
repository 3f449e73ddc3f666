// Speed of the hand analysis on pre-generated hands, one call per iteration:
//   - MJ_CanHu on random hands (14 of the 136 tiles) and on winning hands (four units and a
//     pair), under this game's rule word and form mask, self-drawn, a random tile as joker 1;
//   - the claim tests on random 32-tile hands with a random discard, and on 13- and 14-tile
//     hands (a waiting hand and one just drawn);
//   - MJ_CanHu and the test's reference win test on the hands of the cross-check's random run,
//     with their ratio printed at the end.
// The win test's sets get one untimed pass first, so that the figures are of filled tables.
// Goals on one core of a Release build, printed as met or missed from the median of the
// repetitions (the single run without repetitions): at most 60 ns per MJ_CanHu call on each
// 14-tile set, at most 150 ns per MJ_ChiTiles call on 32 tiles.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "rules/claims.h"
#include "rules/hu.h"
#include "rules/tiles.h"
#include "tests/support/hu_reference.h"
#include "tests/support/random_hands.h"

namespace {

constexpr size_t kHands = 4096;  // a power of two

const std::vector<random_hands::Hand>& RandomSet() {
    static const std::vector<random_hands::Hand> set = [] {
        random_hands::Generator gen(1);
        std::vector<random_hands::Hand> hands;
        for (size_t i = 0; i < kHands; ++i)
            hands.push_back(gen.Random14());
        return hands;
    }();
    return set;
}

const std::vector<random_hands::Hand>& WinningSet() {
    static const std::vector<random_hands::Hand> set = [] {
        random_hands::Generator gen(2);
        std::vector<random_hands::Hand> hands;
        for (size_t i = 0; i < kHands; ++i) {
            random_hands::Hand h = gen.Built(false);
            h.j1 = static_cast<int32_t>(gen.Below(136));  // the indicator, as in a real hand
            hands.push_back(h);
        }
        return hands;
    }();
    return set;
}

struct ClaimHand {
    std::vector<int32_t> ids;
    int32_t discard;
    int32_t j1;
};

// Hands of `size` different tiles (the first of a random 32) and a discard that is none of them.
std::vector<ClaimHand> MakeClaimSet(uint64_t seed, size_t size) {
    random_hands::Generator gen(seed);
    std::vector<ClaimHand> hands;
    for (size_t i = 0; i < kHands; ++i) {
        ClaimHand h;
        h.ids = gen.Random32(&h.discard);
        h.ids.resize(size);
        h.j1 = static_cast<int32_t>(gen.Below(136));
        hands.push_back(h);
    }
    return hands;
}

const std::vector<ClaimHand>& ClaimSet(int32_t size) {
    static const std::vector<ClaimHand> sets[] = {MakeClaimSet(3, 32), MakeClaimSet(5, 13),
                                                  MakeClaimSet(6, 14)};
    return sets[size == 32 ? 0 : size == 13 ? 1 : 2];
}

// The hands and settings of the cross-check's random run.
struct MixedHand {
    random_hands::Hand hand;
    MJ_RULE_FLAGS rule;
    HU_FORM_MASK mask;
    uint32_t mode;
};

const std::vector<MixedHand>& MixedSet() {
    static const std::vector<MixedHand> set = [] {
        random_hands::Generator gen(4);
        const MJ_RULE_FLAGS rules[] = {MJ_GAME_RULE_FLAGS,
                                       MJ_GAME_RULE_FLAGS & ~MJ_RULE_JOKER_AS_SELF};
        const HU_FORM_MASK masks[] = {0, 0x10000f0, MJ_GAME_FORM_MASK};
        const uint32_t modes[] = {MJ_HU_ON_DISCARD, MJ_HU_SELF_DRAWN, MJ_HU_ROB_KONG};
        std::vector<MixedHand> hands;
        for (size_t n = 0; n < kHands; ++n) {
            MixedHand m;
            m.hand = n % 2 ? gen.Built(gen.Below(4) == 0) : gen.Random14();
            m.rule = rules[gen.Below(2)];
            m.mask = masks[gen.Below(3)];
            m.mode = modes[gen.Below(3)];
            hands.push_back(m);
        }
        return hands;
    }();
    return set;
}

void CanHuOn(benchmark::State& state, const std::vector<random_hands::Hand>& set) {
    size_t i = 0, wins = 0;
    HU_DETAILS d;
    // One untimed pass first: the win test's tables fill on first use, once per process.
    for (const random_hands::Hand& h : set) {
        benchmark::DoNotOptimize(MJ_CanHu(h.counts, h.tile, h.j1, -1, MJ_GAME_RULE_FLAGS,
                                          MJ_GAME_FORM_MASK, &d, MJ_HU_SELF_DRAWN));
    }
    for (auto _ : state) {
        const random_hands::Hand& h = set[i++ & (kHands - 1)];
        const int32_t r = MJ_CanHu(h.counts, h.tile, h.j1, -1, MJ_GAME_RULE_FLAGS,
                                   MJ_GAME_FORM_MASK, &d, MJ_HU_SELF_DRAWN);
        wins += r != 0;
        benchmark::DoNotOptimize(r);
    }
    state.counters["win_share"] = static_cast<double>(wins) / static_cast<double>(i ? i : 1);
}

void BM_CanHu_RandomHands(benchmark::State& state) {
    CanHuOn(state, RandomSet());
}
void BM_CanHu_WinningHands(benchmark::State& state) {
    CanHuOn(state, WinningSet());
}

// The argument is the hand size: 32, 13 or 14.
template <int32_t (*Claim)(const int32_t*, int32_t, int32_t, int32_t, int32_t, MJ_RULE_FLAGS,
                           int32_t*)>
void ClaimOn(benchmark::State& state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    const std::vector<ClaimHand>& set = ClaimSet(size);
    size_t i = 0;
    int32_t out[32];
    for (auto _ : state) {
        const ClaimHand& h = set[i++ & (kHands - 1)];
        benchmark::DoNotOptimize(
            Claim(h.ids.data(), size, h.discard, h.j1, -1, MJ_GAME_RULE_FLAGS, out));
        benchmark::ClobberMemory();
    }
}

int32_t AnGang(const int32_t* hand, int32_t n, int32_t, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
               int32_t* out) {
    return MJ_AnGangInHand(hand, n, j1, j2, rule, out);
}

void BM_PengTiles(benchmark::State& state) {
    ClaimOn<MJ_PengTiles>(state);
}
void BM_MnGangTiles(benchmark::State& state) {
    ClaimOn<MJ_MnGangTiles>(state);
}
void BM_ChiTiles(benchmark::State& state) {
    ClaimOn<MJ_ChiTiles>(state);
}
void BM_AnGangInHand(benchmark::State& state) {
    ClaimOn<AnGang>(state);
}

void BM_CanHu_CrossCheckHands(benchmark::State& state) {
    const std::vector<MixedHand>& set = MixedSet();
    size_t i = 0;
    HU_DETAILS d;
    for (const MixedHand& m : set) {  // untimed, as above
        benchmark::DoNotOptimize(
            MJ_CanHu(m.hand.counts, m.hand.tile, m.hand.j1, -1, m.rule, m.mask, &d, m.mode));
    }
    for (auto _ : state) {
        const MixedHand& m = set[i++ & (kHands - 1)];
        benchmark::DoNotOptimize(
            MJ_CanHu(m.hand.counts, m.hand.tile, m.hand.j1, -1, m.rule, m.mask, &d, m.mode));
    }
}

void BM_Reference_CrossCheckHands(benchmark::State& state) {
    reference::Prepare();
    const std::vector<MixedHand>& set = MixedSet();
    size_t i = 0;
    for (auto _ : state) {
        const MixedHand& m = set[i++ & (kHands - 1)];
        benchmark::DoNotOptimize(
            reference::CanHu(m.hand.counts, m.hand.tile, m.hand.j1, -1, m.rule, m.mask, m.mode));
    }
}

BENCHMARK(BM_CanHu_RandomHands)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CanHu_WinningHands)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PengTiles)->Arg(32)->Arg(13)->Arg(14)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MnGangTiles)->Arg(32)->Arg(13)->Arg(14)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ChiTiles)->Arg(32)->Arg(13)->Arg(14)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_AnGangInHand)->Arg(32)->Arg(13)->Arg(14)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CanHu_CrossCheckHands)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Reference_CrossCheckHands)->Unit(benchmark::kNanosecond);

// The console report, then the reference-to-library ratio and each goal, met or missed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // One figure per benchmark: the median of repetitions when there are any.
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name +
                                     (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = run.GetAdjustedRealTime();
                medians_[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
    }
    void PrintRatio() const {
        const auto lib = times_.find("BM_CanHu_CrossCheckHands");
        const auto ref = times_.find("BM_Reference_CrossCheckHands");
        if (lib == times_.end() || ref == times_.end() || lib->second <= 0)
            return;
        std::printf("reference / MJ_CanHu on the cross-check hands: %.2f (%.1f ns / %.1f ns)\n",
                    ref->second / lib->second, ref->second, lib->second);
    }
    void PrintGoals() const {
        struct Goal {
            const char* name;
            const char* label;
            double most;  // ns
        };
        const Goal goals[] = {
            {"BM_CanHu_RandomHands", "MJ_CanHu, 14 random tiles", 60},
            {"BM_CanHu_WinningHands", "MJ_CanHu, 14-tile winning hands", 60},
            {"BM_CanHu_CrossCheckHands", "MJ_CanHu, cross-check mix", 60},
            {"BM_ChiTiles/32", "MJ_ChiTiles, 32 tiles", 150},
        };
        for (const Goal& g : goals) {
            const auto it = times_.find(g.name);
            if (it == times_.end())
                continue;
            std::printf("goal %-32s %8.1f ns (at most %.0f ns): %s\n", g.label, it->second,
                        g.most, it->second <= g.most ? "met" : "missed");
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    reporter.PrintGoals();
    benchmark::Shutdown();
    return 0;
}
