// Cost per sample of the rendering loop: the default program, each operator, arpeggio, live input,
// a long wave table, block sizes, and a floor loop of the work every sample must do in sequence.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/derive.h"
#include "engine/parameters.h"
#include "engine/program_bank.h"
#include "engine/render.h"
#include "engine/wave_table.h"

namespace seqsynth {
namespace {

// Length of every rig's input and output buffer, and so the largest frame count that may be passed
// to render with them.
constexpr int32_t kBlock = 512;

// Owns everything a render call touches. EngineState's wave points into table; moving a Rig keeps
// the vector's storage and so that pointer, and the unique_ptr rules out copies, which would share
// it.
struct Rig {
    std::unique_ptr<EngineState> state = std::make_unique<EngineState>();
    std::vector<int16_t> table;
    std::vector<float> in;
    std::vector<float> out;
};

// The default program with wave shape 0 (or a long table), derived and reset at `sampleRate`;
// `edit` changes the live copy first.
template <class Edit>
Rig makeRig(Edit edit, int32_t tableLength = kWaveShapeLength,
            float sampleRate = kEngineSampleRate) {
    Rig rig;
    EngineState& s = *rig.state;
    // The order matters: edit must change the live values before deriveSettings reads them, and
    // the step times and reset values are computed from the set that has been derived. An edit
    // made later would need these steps again.
    fillDefaultProgram(s.set.live);
    edit(s);
    deriveSettings(s.set);
    rebuildStepTimes(s.set, s.steps, sampleRate);
    applyReset(s, resetValuesFor(s.set));
    rig.table.resize(tableLength);
    if (tableLength == kWaveShapeLength) {
        fillWaveShape(0, rig.table.data());
    } else {
        // A rising ramp that covers the int16_t range: entry 0 is -32768, entry 1 is -32731, and
        // entry 1772 wraps round to -32740 (65564 % 65536 = 28).
        for (int32_t i = 0; i < tableLength; ++i)
            rig.table[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
    }
    // Written after the derive and reset steps, so that whatever they leave in this field does not
    // count.
    s.set.rateFactor = 1.0f;
    // Points into rig.table, which must not be resized from here on.
    s.wave = {rig.table.data(), tableLength, 0.0f};
    rig.in.assign(kBlock, 0.0f);
    // A ramp that repeats every 100 samples, from -50/64 = -0.78 up to 49/64 = 0.77, so runs that
    // read the input do not work on silence.
    for (int32_t i = 0; i < kBlock; ++i) rig.in[i] = static_cast<float>((i % 100) - 50) / 64.0f;
    rig.out.assign(kBlock, 0.0f);
    return rig;
}

Rig defaultRig() {
    return makeRig([](EngineState&) {});
}

// kIsRate divides the count by the elapsed time and kInvert turns the result over, which leaves
// seconds per sample: 1000 iterations of 512 frames in 5.12 ms show as 10 ns.
void perSample(benchmark::State& st, int64_t frames) {
    st.SetItemsProcessed(st.iterations() * frames);
    st.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(st.iterations() * frames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The state is not reset between iterations: each block goes on where the last one ended, so a run
// passes through the sequence instead of repeating its first samples. frames must not exceed
// kBlock.
void runRig(benchmark::State& st, Rig& rig, int32_t frames) {
    for (auto _ : st) {
        render(*rig.state, rig.in.data(), rig.out.data(), frames, true);
        benchmark::DoNotOptimize(rig.out.data());
        benchmark::ClobberMemory();
    }
    perSample(st, frames);
}

void BM_DefaultProgram(benchmark::State& st) {
    Rig rig = defaultRig();
    runRig(st, rig, static_cast<int32_t>(st.range(0)));
}
BENCHMARK(BM_DefaultProgram)->Arg(32)->Arg(512);

// Operator n on every step of sequencer C.
void BM_Operator(benchmark::State& st) {
    Rig rig = defaultRig();
    const int32_t op = static_cast<int32_t>(st.range(0));
    // Written straight into the derived set, after makeRig, so deriveSettings must not run again.
    // operatorInUse gets the same value, so that the samples before the next step change do not
    // run on the default program's operator.
    for (int32_t& c : rig.state->set.operatorsC) c = op;
    rig.state->operatorInUse = op;
    runRig(st, rig, kBlock);
}
BENCHMARK(BM_Operator)->DenseRange(1, 18);

void BM_ArpeggioAt20(benchmark::State& st) {
    Rig rig = makeRig([](EngineState& s) {
        // Every arpeggio slot is set to 1 in the live values, so the derived settings and step
        // times already take it in.
        for (int32_t i = 0; i < kArpSteps; ++i) s.set.live[slotOf(kParamArp0 + i)] = 1.0f;
    });
    runRig(st, rig, kBlock);
}
BENCHMARK(BM_ArpeggioAt20);

void BM_LiveInput(benchmark::State& st) {
    Rig rig = makeRig([](EngineState& s) { s.set.live[slotOf(kParamOscASrc)] = 0.0f; });
    runRig(st, rig, kBlock);
}
BENCHMARK(BM_LiveInput);

void BM_LongTable(benchmark::State& st) {
    // 100000 entries of two bytes take 200,000 bytes, more than a usual first-level data cache
    // holds, so this run also shows what table reads cost when they miss it.
    Rig rig = makeRig([](EngineState&) {}, 100000);
    runRig(st, rig, kBlock);
}
BENCHMARK(BM_LongTable);

// Another engine rate: the pitch scale is no longer 1, which must cost the same per sample.
void BM_DefaultProgramAt48000(benchmark::State& st) {
    // Within makeRig the rate goes to rebuildStepTimes alone; table, input and live values equal
    // those of the default run.
    Rig rig = makeRig([](EngineState&) {}, kWaveShapeLength, 48000.0f);
    runRig(st, rig, kBlock);
}
BENCHMARK(BM_DefaultProgramAt48000);

// The work every sample must do in sequence: both glides with their double divisions, the phase
// and read-position accumulations with their wraps, and the output addition.
struct Floor {
    // With a glide of 1000, each sample closes a thousandth of the remaining distance: incrementA
    // goes from 0 to 0.25, then 0.49975, towards 250. Doubled by multiplier, that is 500 a sample
    // in the end, so phaseA wraps about every 131 samples.
    float incrementA = 0.0f, incrementB = 0.0f, targetA = 250.0f, targetB = 100.0f;
    float phaseA = 0.0f, phaseB = 0.0f, readPosition = 0.0f;
    double glideA = 1000.0, glideB = 1000.0, multiplier = 2.0, advance = 0.14, length = 256.0;
    double volume = 0.1;
};

// Works on a local copy because out may alias the float fields of f as far as the compiler knows,
// which would force loads and stores in every sample. noinline keeps the loop a real call that
// cannot be merged into the benchmark.
[[gnu::noinline]] void floorLoop(Floor& f, float* out, int32_t frames) {
    Floor r = f;
    for (int32_t i = 0; i < frames; ++i) {
        r.phaseA = static_cast<float>(static_cast<double>(r.phaseA) +
                                      static_cast<double>(r.incrementA) * r.multiplier);
        // 32900 becomes -32636. The increments stay positive and far below 65536, so testing the
        // upper end and subtracting once is enough.
        if (r.phaseA > 32768.0f)
            r.phaseA = static_cast<float>(static_cast<double>(r.phaseA) - 65536.0);
        r.incrementA = static_cast<float>(
            static_cast<double>(r.incrementA) +
            (static_cast<double>(r.targetA) - static_cast<double>(r.incrementA)) / r.glideA);
        r.phaseB =
            static_cast<float>(static_cast<double>(r.phaseB) + static_cast<double>(r.incrementB));
        if (r.phaseB > 32768.0f)
            r.phaseB = static_cast<float>(static_cast<double>(r.phaseB) - 65536.0);
        r.readPosition = static_cast<float>(static_cast<double>(r.readPosition) + r.advance);
        // One subtraction suffices as long as advance is smaller than length, here 0.14 against
        // 256.
        if (static_cast<double>(r.readPosition) >= r.length) {
            r.readPosition = static_cast<float>(static_cast<double>(r.readPosition) - r.length);
        }
        r.incrementB = static_cast<float>(
            static_cast<double>(r.incrementB) +
            (static_cast<double>(r.targetB) - static_cast<double>(r.incrementB)) / r.glideB);
        out[i] = static_cast<float>(static_cast<double>(out[i]) +
                                    static_cast<double>(r.phaseA) / 32768.0 * r.volume);
    }
    // phaseB and readPosition do not reach out, so this write is what keeps their work from being
    // optimised away. It also lets the next call continue from here.
    f = r;
}

void BM_FloorLoop(benchmark::State& st) {
    Floor f;
    std::vector<float> out(kBlock, 0.0f);
    for (auto _ : st) {
        floorLoop(f, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(st, kBlock);
}
BENCHMARK(BM_FloorLoop);

// Engine and floor timed alternately in one run, so both see the same machine state.
void BM_DefaultOverFloor(benchmark::State& st) {
    using Clock = std::chrono::steady_clock;
    Rig rig = defaultRig();
    Floor f;
    std::vector<float> out(kBlock, 0.0f);
    double engineSeconds = 0.0, floorSeconds = 0.0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        // 64 blocks, or 32768 samples, lie between two clock readings, so the cost of reading the
        // clock hardly shows in the result.
        for (int32_t k = 0; k < 64; ++k) render(*rig.state, nullptr, rig.out.data(), kBlock, true);
        const auto t1 = Clock::now();
        for (int32_t k = 0; k < 64; ++k) floorLoop(f, out.data(), kBlock);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(rig.out.data());
        benchmark::DoNotOptimize(out.data());
        engineSeconds += std::chrono::duration<double>(t1 - t0).count();
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double samples = static_cast<double>(st.iterations()) * 64 * kBlock;
    st.counters["engine_ns"] = engineSeconds / samples * 1e9;
    st.counters["floor_ns"] = floorSeconds / samples * 1e9;
    st.counters["ratio"] = engineSeconds / floorSeconds;
}
BENCHMARK(BM_DefaultOverFloor);

// The per-block setup: 32-sample blocks against 512-sample blocks, timed alternately in one run.
void BM_Block32Over512(benchmark::State& st) {
    using Clock = std::chrono::steady_clock;
    Rig small = defaultRig();
    Rig large = defaultRig();
    constexpr int32_t kSmall = 32;
    double smallSeconds = 0.0, largeSeconds = 0.0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        // 64 * 512 / 32 = 1024 short calls render the same 32768 samples as the 64 long ones. Each
        // size has its own rig, so both advance equally far through the program and the ratio
        // shows what the extra calls cost.
        for (int32_t k = 0; k < 64 * kBlock / kSmall; ++k)
            render(*small.state, nullptr, small.out.data(), kSmall, true);
        const auto t1 = Clock::now();
        for (int32_t k = 0; k < 64; ++k)
            render(*large.state, nullptr, large.out.data(), kBlock, true);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(small.out.data());
        benchmark::DoNotOptimize(large.out.data());
        smallSeconds += std::chrono::duration<double>(t1 - t0).count();
        largeSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double samples = static_cast<double>(st.iterations()) * 64 * kBlock;
    st.counters["block32_ns"] = smallSeconds / samples * 1e9;
    st.counters["block512_ns"] = largeSeconds / samples * 1e9;
    st.counters["ratio"] = smallSeconds / largeSeconds;
}
BENCHMARK(BM_Block32Over512);

}  // namespace
}  // namespace seqsynth
