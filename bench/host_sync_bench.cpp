// The cost of following the host: the real-time half with "Clock" at "Host transport", "Keys" at
// "Transpose" with the root key held and a host report every block, against the defaults at the
// same tempo with no events (the same samples), timed alternately in one run at 32- and
// 512-sample blocks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/parameters.h"
#include "engine/realtime_synth.h"

namespace seqsynth {
namespace {

void BM_HostSyncOverOwn(benchmark::State& st) {
    using Clock = std::chrono::steady_clock;
    const int32_t block = static_cast<int32_t>(st.range(0));
    constexpr double kTempo = 123.0;
    RealtimeSynth own, synced;
    own.setParameter(kParamBpm, toStored(kParamBpm, kTempo));
    own.activate(44100.0);
    synced.activate(44100.0);
    const TimedChange settings[] = {{0, kParamClock, 2.0f}, {0, kParamKeys, 1.0f}};
    const TimedKey held{0, KeyAction::kPress, 60};
    synced.applyChanges({.changes = settings, .keys = std::span(&held, 1)});
    std::vector<float> out(static_cast<size_t>(block));
    constexpr int32_t kBlocks = 16384 / 32;
    int64_t frame = 0;
    double ownSeconds = 0.0, syncedSeconds = 0.0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        for (int32_t k = 0; k < kBlocks; ++k) own.process(nullptr, out.data(), block, {});
        const auto t1 = Clock::now();
        for (int32_t k = 0; k < kBlocks; ++k) {
            const TimedHostTime time{0, {.tempo = kTempo,
                                         .position = static_cast<double>(frame) * kTempo / 60.0 / 44100.0,
                                         .playing = true,
                                         .frame = frame}};
            synced.process(nullptr, out.data(), block, {.times = std::span(&time, 1)});
            frame += block;
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        ownSeconds += std::chrono::duration<double>(t1 - t0).count();
        syncedSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double samples = static_cast<double>(st.iterations()) * kBlocks * block;
    st.counters["own_ns"] = ownSeconds / samples * 1e9;
    st.counters["synced_ns"] = syncedSeconds / samples * 1e9;
    st.counters["ratio"] = syncedSeconds / ownSeconds;
}
BENCHMARK(BM_HostSyncOverOwn)->Arg(32)->Arg(512);

}  // namespace
}  // namespace seqsynth
