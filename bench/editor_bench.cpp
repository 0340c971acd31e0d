// Opening the editor (window, controls, first paint, close) at 2 × and at 1.5 × beside 1 ×, on
// the headless platform, each timed on its own in turn so that the ratios come from the same
// moments of the machine's load: one_us, onehalf_us, two_us, and the ratios to 1 ×. The pictures
// of each scale are made in the first round, as once per process; the rounds after measure what
// every later window costs.
#if SEQSYNTH_HAS_EDITOR_BENCH
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "editor/editor_host.h"
#include "editor/gui/headless/headless_platform.h"
#include "editor/seq_synth_editor.h"

namespace {

// Every parameter at a middle value; edits go nowhere.
class QuietHost : public seqsynth::EditorHost {
public:
    float parameter(int32_t) override { return 0.5f; }
    void beginEdit(int32_t) override {}
    void performEdit(int32_t, float) override {}
    void endEdit(int32_t) override {}
    std::optional<seqsynth::WaveLoad> loadWaveFile(const std::string&) override { return std::nullopt; }
};

bool openAndClose(SeqSynthEditor& editor) {
    if (!editor.open(reinterpret_cast<void*>(uintptr_t{0x42}))) return false;
    editor.idle();  // the first paint
    editor.close();
    return true;
}

void BM_EditorOpenAtScale(benchmark::State& state) {
    QuietHost host;
    gui::HeadlessPlatform platform;
    constexpr double kFactors[] = {1.0, 1.5, 2.0};
    SeqSynthEditor one(host), oneHalf(host), two(host);
    SeqSynthEditor* editors[] = {&one, &oneHalf, &two};
    for (int i = 0; i < 3; ++i) {
        editors[i]->setPlatform(&platform);
        editors[i]->setHostScale(kFactors[i]);
        if (!openAndClose(*editors[i])) {
            state.SkipWithError("no window");
            return;
        }
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration spent[3]{};
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const auto t0 = Clock::now();
            openAndClose(*editors[i]);
            spent[i] += Clock::now() - t0;
        }
    }
    const double n = static_cast<double>(state.iterations());
    auto us = [n](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / n; };
    state.counters["one_us"] = us(spent[0]);
    state.counters["onehalf_us"] = us(spent[1]);
    state.counters["two_us"] = us(spent[2]);
    state.counters["onehalf_ratio"] = us(spent[1]) / us(spent[0]);
    state.counters["two_ratio"] = us(spent[2]) / us(spent[0]);
}
BENCHMARK(BM_EditorOpenAtScale)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
