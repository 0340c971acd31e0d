// What a host pays to make an instance: entry call, effOpen and effClose through the VST 2 record,
// no editor window, in time and in heap memory, for our plug-in and for a peer synthesizer from
// Debian in the same run (and for another build of ours, to compare builds).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "host/vst_loader.h"

namespace {

// SEQSYNTH_INSTANCE_SO names another build of the module, to compare builds in one run.
const char* const kSeqSynth = std::getenv("SEQSYNTH_INSTANCE_SO") ? std::getenv("SEQSYNTH_INSTANCE_SO")
                                                                   : SEQSYNTH_SO;
const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";
// SEQSYNTH_REFERENCE_SO names a build to measure beside this one (for instance main's).
const char* const kReference = std::getenv("SEQSYNTH_REFERENCE_SO");

bool exists(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0;
}

// One instance made and ended. The library stays mapped (a keeper holds it), as it does in a host
// that has scanned it, so dlopen and dlclose only count references.
bool makeInstance(const char* path) {
    vsthost::VstPlugin plugin;
    if (!plugin.load(path)) return false;
    plugin.close();
    return true;
}

void BM_CreateOpenClose(benchmark::State& state, const char* path) {
    if (!exists(path)) {
        state.SkipWithError((std::string(path) + " not found").c_str());
        return;
    }
    vsthost::VstPlugin keeper;
    if (!keeper.load(path)) {
        state.SkipWithError(keeper.error().c_str());
        return;
    }
    for (auto _ : state) {
        if (!makeInstance(path)) {
            state.SkipWithError("load failed");
            return;
        }
    }
}
BENCHMARK_CAPTURE(BM_CreateOpenClose, seqsynth, kSeqSynth)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateOpenClose, nekobi, kNekobi)->Unit(benchmark::kMicrosecond);

// Heap bytes an open instance holds: what the allocator counts in use with it, less without it.
// The library stays mapped, so only the instance's own allocations (and the loader's few for it)
// are counted. Exact and repeatable: no timing involved.
void BM_InstanceMemory(benchmark::State& state, const char* path) {
    if (!path || !exists(path)) {
        state.SkipWithError(path ? (std::string(path) + " not found").c_str() : "not set");
        return;
    }
    vsthost::VstPlugin keeper;
    if (!keeper.load(path)) {
        state.SkipWithError(keeper.error().c_str());
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        vsthost::VstPlugin plugin;
        if (!plugin.load(path)) {
            state.SkipWithError("load failed");
            return;
        }
        bytes = mallinfo2().uordblks - before;
        plugin.close();
    }
    state.counters["KiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK_CAPTURE(BM_InstanceMemory, seqsynth, kSeqSynth)->Iterations(3);
BENCHMARK_CAPTURE(BM_InstanceMemory, reference, kReference)->Iterations(3);
BENCHMARK_CAPTURE(BM_InstanceMemory, nekobi, kNekobi)->Iterations(3);

// Two modules alternately, each timed on its own, so the ratio comes from the same moments of the
// machine's load: <a>_us, <b>_us and ratio (a / b).
void alternate(benchmark::State& state, const char* a, const char* b, const std::string& aName,
               const std::string& bName) {
    if (!a || !b || !exists(a) || !exists(b)) {
        state.SkipWithError("a plug-in is missing (or SEQSYNTH_REFERENCE_SO is not set)");
        return;
    }
    vsthost::VstPlugin keepA, keepB;
    if (!keepA.load(a) || !keepB.load(b)) {
        state.SkipWithError("load failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration timeA{}, timeB{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool madeA = makeInstance(a);
        const auto t1 = Clock::now();
        const bool madeB = makeInstance(b);
        const auto t2 = Clock::now();
        if (!madeA || !madeB) {
            state.SkipWithError("load failed");
            return;
        }
        timeA += t1 - t0;
        timeB += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double usA = std::chrono::duration<double, std::micro>(timeA).count() / n;
    const double usB = std::chrono::duration<double, std::micro>(timeB).count() / n;
    state.counters[aName + "_us"] = usA;
    state.counters[bName + "_us"] = usB;
    state.counters["ratio"] = usA / usB;
}

void BM_InstanceRatio(benchmark::State& state) {
    alternate(state, kSeqSynth, kNekobi, "seqsynth", "nekobi");
}
BENCHMARK(BM_InstanceRatio)->Unit(benchmark::kMicrosecond);

void BM_InstanceAgainstReference(benchmark::State& state) {
    alternate(state, kSeqSynth, kReference, "ours", "reference");
}
BENCHMARK(BM_InstanceAgainstReference)->Unit(benchmark::kMicrosecond);

}  // namespace
