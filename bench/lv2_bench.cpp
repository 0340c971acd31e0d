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

// Cuts two components off the program's own path: /b/bench/prog gives /b, then
// /b/seqsynth.lv2/seqsynth_dsp.so. When readlink fails, dir stays empty and the result starts at
// the root.
std::string modulePath() {
    char self[PATH_MAX] = {};
    // readlink writes no terminating zero; the string is built from the returned length instead.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/'));
    return dir.substr(0, dir.rfind('/')) + "/seqsynth.lv2/seqsynth_dsp.so";
}

intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// The built module, instantiated with no features, every control port at its TTL default (as a
// host sets them) and the output connected to a block of `block` samples.
class Lv2Module {
public:
    explicit Lv2Module(int32_t block) : out_(static_cast<size_t>(block)), controls_(seqsynth::lv2::kPortCount, 0.0f) {
        library_ = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) return;
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
        d_ = entry(0);
        const LV2_Feature* none[] = {nullptr};
        h_ = d_->instantiate(d_, 44100.0, "", none);
        for (int32_t index = 0; index < seqsynth::kFirstPlaySetting + seqsynth::kNumPlaySettings; ++index) {
            const uint32_t port = seqsynth::lv2::portOfIndex(index);
            if (port == 0) continue;
            controls_[port] = static_cast<float>(seqsynth::describeParameter(index)->defaultValue);
            d_->connect_port(h_, port, &controls_[port]);
        }
        d_->connect_port(h_, seqsynth::lv2::kPortReset, &controls_[seqsynth::lv2::kPortReset]);
        d_->connect_port(h_, seqsynth::lv2::kPortAudioOut, out_.data());
        if (d_->activate) d_->activate(h_);
    }
    ~Lv2Module() {
        if (h_ != nullptr) d_->cleanup(h_);
        if (library_ != nullptr) dlclose(library_);
    }
    Lv2Module(const Lv2Module&) = delete;
    Lv2Module& operator=(const Lv2Module&) = delete;

    bool ok() const { return h_ != nullptr; }
    void run() { d_->run(h_, static_cast<uint32_t>(out_.size())); }
    float* out() { return out_.data(); }

private:
    void* library_ = nullptr;
    const LV2_Descriptor* d_ = nullptr;
    LV2_Handle h_ = nullptr;
    std::vector<float> out_, controls_;
};

void BM_Lv2Run(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    Lv2Module module(block);
    if (!module.ok()) {
        state.SkipWithError("seqsynth_dsp.so not built");
        return;
    }
    for (auto _ : state) {
        module.run();
        benchmark::DoNotOptimize(module.out());
    }
    state.SetItemsProcessed(state.iterations() * block);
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
    const int32_t block = static_cast<int32_t>(state.range(0));
    Lv2Module module(block);
    if (!module.ok()) {
        state.SkipWithError("seqsynth_dsp.so not built");
        return;
    }
    std::vector<float> vst2Out(static_cast<size_t>(block));
    SeqSynth synth(hostCallback);
    float* outs[] = {vst2Out.data()};
    using Clock = std::chrono::steady_clock;
    constexpr int kTurn = 256;
    Clock::duration lv2Time{}, vst2Time{};
    int64_t blocks = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        for (int i = 0; i < kTurn; ++i) module.run();
        const auto b = Clock::now();
        for (int i = 0; i < kTurn; ++i) synth.processReplacing(nullptr, outs, block);
        const auto c = Clock::now();
        benchmark::DoNotOptimize(module.out());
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
}
BENCHMARK(BM_Lv2RunAgainstVst2)->Arg(1)->Arg(32)->Arg(512);

}  // namespace
