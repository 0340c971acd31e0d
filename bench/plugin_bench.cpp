// The plug-in's own paths: a program change (62 writes, 9 rebuilds, one publication) and the
// per-block hand-over, measured through SeqSynth.
#include <benchmark/benchmark.h>

#include <vector>

#include "plugin/vst2/seq_synth.h"

namespace {

intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

void BM_SetProgram(benchmark::State& state) {
    SeqSynth synth(hostCallback);
    int32_t program = 0;
    for (auto _ : state) {
        synth.setProgram(program);
        program = (program + 1) % 16;
    }
}
BENCHMARK(BM_SetProgram);

void BM_SetParameterTiming(benchmark::State& state) {
    SeqSynth synth(hostCallback);
    float v = 0.1f;
    for (auto _ : state) {
        synth.setParameter(48, v);  // tempo: derivation, rebuild, publication
        v = v > 0.5f ? 0.1f : v + 0.01f;
    }
}
BENCHMARK(BM_SetParameterTiming);

// Per-sample cost of processReplacing at a block size, with a parameter write before every block
// so that each block takes a fresh set through the hand-over.
void BM_BlockWithHandOver(benchmark::State& state) {
    SeqSynth synth(hostCallback);
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::vector<float> out(block);
    float* outs[] = {out.data()};
    float v = 0.2f;
    for (auto _ : state) {
        synth.setParameter(42, v);
        synth.processReplacing(nullptr, outs, block);
        benchmark::DoNotOptimize(out.data());
        v = v > 0.5f ? 0.2f : v + 0.001f;
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_BlockWithHandOver)->Arg(32)->Arg(512);

void BM_BlockNoChange(benchmark::State& state) {
    SeqSynth synth(hostCallback);
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::vector<float> out(block);
    float* outs[] = {out.data()};
    for (auto _ : state) {
        synth.processReplacing(nullptr, outs, block);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_BlockNoChange)->Arg(32)->Arg(512);

}  // namespace
