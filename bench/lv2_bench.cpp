// Cost per sample of seqsynth_dsp.so's run() beside the VST 2 path's processReplacing, in one run.
// The module is the built bundle's (../seqsynth.lv2 beside this program's folder), loaded with no
// host features, as lv2apply loads it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "plugin/lv2/uris.h"
#include "plugin/vst2/seq_synth.h"

namespace {

std::string modulePath() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/'));
    return dir.substr(0, dir.rfind('/')) + "/seqsynth.lv2/seqsynth_dsp.so";
}

intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

void BM_Lv2Run(benchmark::State& state) {
    void* library = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        state.SkipWithError("seqsynth_dsp.so not built");
        return;
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    const LV2_Descriptor* d = entry(0);
    const LV2_Feature* none[] = {nullptr};
    LV2_Handle h = d->instantiate(d, 44100.0, "", none);
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::vector<float> out(static_cast<size_t>(block));
    std::vector<float> controls(seqsynth::lv2::kPortCount, 0.0f);
    // The default program's values in editor units, as a host sets them from the TTL defaults.
    for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
        controls[seqsynth::lv2::kPortFirstParameter + i] =
            static_cast<float>(seqsynth::describeParameter(i)->defaultValue);
        d->connect_port(h, seqsynth::lv2::kPortFirstParameter + i, &controls[seqsynth::lv2::kPortFirstParameter + i]);
    }
    d->connect_port(h, seqsynth::lv2::kPortReset, &controls[seqsynth::lv2::kPortReset]);
    d->connect_port(h, seqsynth::lv2::kPortAudioOut, out.data());
    for (auto _ : state) {
        d->run(h, static_cast<uint32_t>(block));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    d->cleanup(h);
    dlclose(library);
}
BENCHMARK(BM_Lv2Run)->Arg(1)->Arg(32)->Arg(512);

void BM_Lv2Reference_Vst2ProcessReplacing(benchmark::State& state) {
    SeqSynth synth(hostCallback);
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::vector<float> out(static_cast<size_t>(block));
    float* outs[] = {out.data()};
    for (auto _ : state) {
        synth.processReplacing(nullptr, outs, block);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_Lv2Reference_Vst2ProcessReplacing)->Arg(1)->Arg(32)->Arg(512);

// run() against processReplacing in turns of a few hundred blocks each, so that both see the same
// machine: on a shared, busy one the two benchmarks above, measured one after the other, can
// differ by half from load alone. Reports each one's time per block and their ratio.
void BM_Lv2RunAgainstVst2(benchmark::State& state) {
    void* library = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        state.SkipWithError("seqsynth_dsp.so not built");
        return;
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    const LV2_Descriptor* d = entry(0);
    const LV2_Feature* none[] = {nullptr};
    LV2_Handle h = d->instantiate(d, 44100.0, "", none);
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::vector<float> lv2Out(static_cast<size_t>(block)), vst2Out(static_cast<size_t>(block));
    std::vector<float> controls(seqsynth::lv2::kPortCount, 0.0f);
    for (uint32_t port = seqsynth::lv2::kPortFirstParameter; port < seqsynth::lv2::kPortCount; ++port) {
        const int32_t index = port < seqsynth::lv2::kPortReset
                                  ? static_cast<int32_t>(port - seqsynth::lv2::kPortFirstParameter)
                                  : port == seqsynth::lv2::kPortReset
                                        ? seqsynth::kResetCommand
                                        : seqsynth::kFirstPlaySetting +
                                              static_cast<int32_t>(port - seqsynth::lv2::kPortFirstPlaySetting);
        if (index != seqsynth::kResetCommand)
            controls[port] = static_cast<float>(seqsynth::describeParameter(index)->defaultValue);
        d->connect_port(h, port, &controls[port]);
    }
    d->connect_port(h, seqsynth::lv2::kPortAudioOut, lv2Out.data());
    if (d->activate) d->activate(h);
    SeqSynth synth(hostCallback);
    float* outs[] = {vst2Out.data()};
    using Clock = std::chrono::steady_clock;
    constexpr int kTurn = 256;
    Clock::duration lv2Time{}, vst2Time{};
    int64_t blocks = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        for (int i = 0; i < kTurn; ++i) d->run(h, static_cast<uint32_t>(block));
        const auto b = Clock::now();
        for (int i = 0; i < kTurn; ++i) synth.processReplacing(nullptr, outs, block);
        const auto c = Clock::now();
        benchmark::DoNotOptimize(lv2Out.data());
        benchmark::DoNotOptimize(vst2Out.data());
        lv2Time += b - a;
        vst2Time += c - b;
        blocks += kTurn;
    }
    const double lv2 = std::chrono::duration<double, std::nano>(lv2Time).count() / static_cast<double>(blocks);
    const double vst2 = std::chrono::duration<double, std::nano>(vst2Time).count() / static_cast<double>(blocks);
    state.counters["lv2_ns"] = lv2;
    state.counters["vst2_ns"] = vst2;
    state.counters["ratio"] = lv2 / vst2;
    d->cleanup(h);
    dlclose(library);
}
BENCHMARK(BM_Lv2RunAgainstVst2)->Arg(1)->Arg(32)->Arg(512);

}  // namespace
