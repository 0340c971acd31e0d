// What a host pays to make an instance: entry call, effOpen and effClose through the VST 2 record,
// no editor window, for our plug-in and for a peer synthesizer from Debian in the same run.
#include <benchmark/benchmark.h>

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

// Both plug-ins alternately, each timed on its own, so the ratio comes from the same moments of
// the machine's load: seqsynth_us, nekobi_us and ratio (seqsynth / Nekobi).
void BM_InstanceRatio(benchmark::State& state) {
    if (!exists(kNekobi) || !exists(kSeqSynth)) {
        state.SkipWithError("a plug-in is missing");
        return;
    }
    vsthost::VstPlugin keepOurs, keepPeer;
    if (!keepOurs.load(kSeqSynth) || !keepPeer.load(kNekobi)) {
        state.SkipWithError("load failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, peer{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool madeOurs = makeInstance(kSeqSynth);
        const auto t1 = Clock::now();
        const bool madePeer = makeInstance(kNekobi);
        const auto t2 = Clock::now();
        if (!madeOurs || !madePeer) {
            state.SkipWithError("load failed");
            return;
        }
        ours += t1 - t0;
        peer += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double oursUs = std::chrono::duration<double, std::micro>(ours).count() / n;
    const double peerUs = std::chrono::duration<double, std::micro>(peer).count() / n;
    state.counters["seqsynth_us"] = oursUs;
    state.counters["nekobi_us"] = peerUs;
    state.counters["ratio"] = oursUs / peerUs;
}
BENCHMARK(BM_InstanceRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
