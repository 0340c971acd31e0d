// Renders the default program of a VST 2 module for a given number of samples, nothing else:
// scripts/count-instructions runs it under callgrind at two lengths, and the difference of the
// two instruction counts is the cost of the samples alone. It speaks only the binary record, so
// it drives any build of seqsynth.so, older ones included. CHANGE_EVERY_BLOCK=1 sets the output
// volume in the middle of every block, the block split there as a host splits it.
#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "bench/driver_args.h"
#include "plugin/vst2/vst2_abi.h"

namespace {

constexpr int32_t kVolume = 42;  // the output volume's parameter index

intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<DriverArgs> args = driverArgs(argc, argv);
    if (!args) return 2;
    const long samples = args->samples;
    const int32_t block = args->block;
    const bool change = args->change;
    void* module = args->module;
    auto entry = reinterpret_cast<vst2::EntryProc>(dlsym(module, "VSTPluginMain"));
    vst2::AEffect* effect = entry ? entry(hostCallback) : nullptr;
    if (!effect || effect->magic != vst2::kEffectMagic || !effect->processReplacing) {
        std::fprintf(stderr, "%s: no VST 2 effect\n", argv[1]);
        return 1;
    }
    effect->dispatcher(effect, vst2::effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, vst2::effSetBlockSize, 0, block, nullptr, 0.0f);
    effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
    std::vector<float> in(static_cast<size_t>(block), 0.0f);
    std::vector<float> out(static_cast<size_t>(block), 0.0f);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    // One sample of each block read back: the output is used, and the driver adds next to
    // nothing per sample to what it counts.
    double sum = 0.0;
    float volume = 0.2f;
    for (long done = 0; done < samples; done += block) {
        const int32_t n = static_cast<int32_t>(samples - done < block ? samples - done : block);
        if (change) {
            // The host splits the block at the change.
            const int32_t half = n / 2;
            effect->processReplacing(effect, ins, outs, half);
            volume = volume > 0.5f ? 0.2f : volume + 0.001f;
            effect->setParameter(effect, kVolume, volume);
            float* rest[] = {out.data() + half};
            effect->processReplacing(effect, ins, rest, n - half);
        } else {
            effect->processReplacing(effect, ins, outs, n);
        }
        sum += static_cast<double>(out[static_cast<size_t>(n - 1)]);
    }
    effect->dispatcher(effect, vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    std::printf("%.17g\n", sum);
    return 0;
}
