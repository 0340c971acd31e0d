// Cost per sample of seqsynth_dsp.so's run() beside the VST 2 path's processReplacing, in one run.
// The module is the built bundle's (../seqsynth.lv2 beside this program's folder), loaded with no
// host features, as lv2apply loads it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <unistd.h>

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

}  // namespace
