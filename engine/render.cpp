// The per-sample rendering loop: timing cycle, sequencers, oscillators, combiner and output.
//
// One sample, in this order:
//   1. cycle counter + 1; when it reaches the cycle length, the cycle restart: the engine reset's
//      assignments except the arpeggio index, its multiplier in use and the read position, and
//      the counter at 1, the restart sample being the first of the new cycle
//   2. phase A += increment A × (the arpeggio multiplier, unless "ArpOnOff" is 1) × pitch scale
//   3. wrap phase A, noting whether it completed a cycle
//   4. pulse A, saw A, signal A
//   5. glide of increment A towards target increment A
//   6. phase B += increment B × pitch scale, and its wrap
//   7. sync of phase B, if phase A wrapped
//   8. arpeggio countdown, if phase A wrapped
//   9. pulse B
//  10. read position += table speed × rate factor × pitch scale, and the table sample
//  11. signal B
//  12. glide of increment B towards target increment B
//  13. sequencer steps: A, then B, then C
//  14. live input in place of signal A, when "OSCA Src" is 0
//  15. volumes, then the operator of sequencer C's step
//  16. combined value / full scale × volume added into the output sample
//
// Arithmetic: each formula is evaluated in double from its float operands and rounded to float only
// where the result is stored in a float (a state field, the read position, an output sample). The
// pitch scale (exactly 1 at 44100 Hz) keeps the pitches of 44100 Hz at another engine rate.
//
// Within a block the settings and step tables do not change (the hand-over copies them between
// blocks), so values that depend only on them are computed once per block; the hot running fields
// live in locals for the block, because stores to `out` could otherwise alias them. Between two
// events (a restart or a sequencer step) the operator cannot change, so those samples run in a
// loop made for it; the event's own sample takes the general path.
#include "engine/render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/derive.h"
#include "engine/output_guard.h"
#include "engine/parameters.h"
#include "engine/render_math.h"

#if defined(__x86_64__) || defined(__i386__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define SEQSYNTH_HAVE_MXCSR 1
#endif

namespace seqsynth {
namespace {

using namespace render_math;

// Operator numbers of sequencer C; 19..21 and any other number hold the combined value.
enum Operator : int32_t {
    kMean = 1,
    kClippedSum,
    kRing,
    kSignAnd,
    kSignOr,
    kSignXor,
    kMax,
    kCond,
    kOnlyA,
    kOnlyB,
    kShift,
    kRingMix,
    kC64,
    kSampleHold,
    kSetReset,
    kBitAnd,
    kBitOr,
    kBitXor
};
// The two switches' places in the live copy, looked up once.
const int32_t kArpOnOffSlot = slotOf(kParamArpOnOff);
const int32_t kOscASourceSlot = slotOf(kParamOscASrc);

constexpr int32_t kHold = 0;          // stands for every number without an operator
constexpr int32_t kAnyOperator = -1;  // the operator is looked up per sample

// What a block's loop is made for: adding into the output or replacing it, and a pitch scale of
// exactly 1 (the engine at 44100 Hz), where phase B's advance needs no product.
struct Mode {
    bool accumulate;
    bool unitPitch;
};

// Settings as the loop uses them, fixed for the block.
struct BlockSettings {
    bool arpApplies;      // "ArpOnOff" at 0
    bool liveInput;       // "OSCA Src" at 0
    PulseTerms pulseA;    // square share / 100 × the pulse levels
    double sawShareA;     // 1 - square share / 100
    PulseTerms pulseB;
    double tableShareB;
    double glideA;
    double glideB;
    double syncKeep;  // 1 - sync amount / 100
    double volume;
    // Kept as floats: a product of two floats is exact in double, so the compiler may multiply the
    // signals in float with the same result and two conversions fewer on the way to the output.
    float volumeA;
    float volumeB;
    double rateFactor;
    double pitchScale;
    double noteFactor;  // the keys' factor on every frequency a note sequence sets; 1 untransposed
    const StepTable* olderSteps;  // what the step-time layers do not cover
    int64_t restartAt;  // first counter value that restarts the cycle
    int32_t length[kNumSequencers];  // each 1..kNumSteps
    int32_t arpLength;               // 1..kArpSteps
    const int16_t* samples;
    int32_t tableLength;  // 0 when there are no samples
    double tableLengthD;
    float tableEnd;  // the least float >= the length: position < tableEnd exactly when inside
};

// Running fields that change every sample, held in locals for the block; the others are read and
// written in the state itself.
struct HotFields {
    int64_t cycleCounter;
    float phaseA, phaseB, incrementA, incrementB, readPosition, combined;
    float wrapA, pulseA, sawA, signalA, pulseB, signalB, latch;
    bool wrappedA;  // wrapA > 0.5
};

// When the cycle restarts or a sequencer steps next, and the values that change only then or at
// an arpeggio step, converted to double once instead of every sample.
struct Schedule {
    int64_t stepAt[kNumSequencers];  // first counter value of each sequencer's next step
    int64_t nextEvent;               // the earliest of those and the restart
    bool due;                        // this sample's counter has reached nextEvent
    double targetA;                  // target increment A
    double targetB;                  // target increment B
    double tableAdvance;             // read-position advance per sample, from target B
    double advanceFactorA;           // phase A's advance per unit of increment A
};

// The buffers and the input position of a block.
struct Io {
    const float* in;
    float* out;
    int32_t inPos;
};

BlockSettings blockSettings(const EngineState& state, const RenderInputs& inputs);

bool liveInputOf(const EngineSettings& set);
HotFields loadHot(const EngineState& state);
void storeHot(EngineState& state, const HotFields& hot);
Schedule loadSchedule(const EngineState& state, const BlockSettings& block);
int32_t quietSamples(const HotFields& hot, const Schedule& schedule, int32_t frames);
template <Mode kMode>
[[gnu::always_inline]] inline void runUntilEvent(HotFields& hot, Schedule& schedule,
                                                 EngineState& state, const BlockSettings& block,
                                                 Io& io, int32_t i, int32_t end);
template <Mode kMode, bool kEvents, int32_t kOp>
[[gnu::always_inline]] inline void renderSample(HotFields& hot, Schedule& schedule,
                                                EngineState& state, const BlockSettings& block,
                                                Io& io, int32_t i);

// ---- The block: settings and hot fields loaded once, samples run from event to event.

template <Mode kMode>
void renderBlock(EngineState& state, const float* in, float* out, int32_t frames,
                 const RenderInputs& inputs) {
    // Const: stores to out cannot change it, so its fields stay in registers.
    const BlockSettings block = blockSettings(state, inputs);
    HotFields hot = loadHot(state);
    Schedule schedule = loadSchedule(state, block);
    Io io{in, out, 0};
    for (int32_t i = 0; i < frames;) {
        const int32_t end = i + quietSamples(hot, schedule, frames - i);
        runUntilEvent<kMode>(hot, schedule, state, block, io, i, end);
        i = end;
        if (i < frames) {
            renderSample<kMode, true, kAnyOperator>(hot, schedule, state, block, io, i);
            ++i;
        }
    }
    storeHot(state, hot);
}

// How many of the next `frames` samples come before the next event: their counters stay below it.
int32_t quietSamples(const HotFields& hot, const Schedule& schedule, int32_t frames) {
    if (!(schedule.nextEvent > hot.cycleCounter)) return 0;
    const uint64_t gap =
        static_cast<uint64_t>(schedule.nextEvent) - static_cast<uint64_t>(hot.cycleCounter);
    return static_cast<int32_t>(std::min<uint64_t>(gap - 1u, static_cast<uint64_t>(frames)));
}

// Samples i to end - 1, all before the next event, with the operator fixed.
template <Mode kMode, int32_t kOp>
[[gnu::always_inline]] inline void runQuiet(HotFields& hot, Schedule& schedule, EngineState& state,
                                            const BlockSettings& block, Io& io, int32_t i,
                                            int32_t end) {
    for (; i < end; ++i) renderSample<kMode, false, kOp>(hot, schedule, state, block, io, i);
}

// The operator changes only at sequencer C's steps, so the samples between events run in a loop
// made for the operator in use: no dispatch per sample, nothing computed that it does not read.
template <Mode kMode>
[[gnu::always_inline]] inline void runUntilEvent(HotFields& hot, Schedule& schedule,
                                                 EngineState& state, const BlockSettings& block,
                                                 Io& io, int32_t i, int32_t end) {
#define SEQSYNTH_QUIET(op) runQuiet<kMode, op>(hot, schedule, state, block, io, i, end)
    switch (state.operatorInUse) {
        case kMean: SEQSYNTH_QUIET(kMean); break;
        case kClippedSum: SEQSYNTH_QUIET(kClippedSum); break;
        case kRing: SEQSYNTH_QUIET(kRing); break;
        case kSignAnd: SEQSYNTH_QUIET(kSignAnd); break;
        case kSignOr: SEQSYNTH_QUIET(kSignOr); break;
        case kSignXor: SEQSYNTH_QUIET(kSignXor); break;
        case kMax: SEQSYNTH_QUIET(kMax); break;
        case kCond: SEQSYNTH_QUIET(kCond); break;
        case kOnlyA: SEQSYNTH_QUIET(kOnlyA); break;
        case kOnlyB: SEQSYNTH_QUIET(kOnlyB); break;
        case kShift: SEQSYNTH_QUIET(kShift); break;
        case kRingMix: SEQSYNTH_QUIET(kRingMix); break;
        case kC64: SEQSYNTH_QUIET(kC64); break;
        case kSampleHold: SEQSYNTH_QUIET(kSampleHold); break;
        case kSetReset: SEQSYNTH_QUIET(kSetReset); break;
        case kBitAnd: SEQSYNTH_QUIET(kBitAnd); break;
        case kBitOr: SEQSYNTH_QUIET(kBitOr); break;
        case kBitXor: SEQSYNTH_QUIET(kBitXor); break;
        default: SEQSYNTH_QUIET(kHold); break;
    }
#undef SEQSYNTH_QUIET
}

// ---- One sample.

#define SEQSYNTH_STEP [[gnu::always_inline]] inline
template <bool kEvents>
SEQSYNTH_STEP void advanceCycle(HotFields& hot, Schedule& schedule, EngineState& state,
                                const BlockSettings& block);
SEQSYNTH_STEP void runOscillatorA(HotFields& hot, const Schedule& schedule,
                                  const EngineState& state, const BlockSettings& block);
template <bool kUnitPitch>
SEQSYNTH_STEP void advancePhaseB(HotFields& hot, const BlockSettings& block);
template <bool kUnitPitch>
SEQSYNTH_STEP void advanceArpeggio(const HotFields& hot, Schedule& schedule, EngineState& state,
                                   const BlockSettings& block);
SEQSYNTH_STEP void runOscillatorB(HotFields& hot, const Schedule& schedule,
                                  const EngineState& state, const BlockSettings& block);
template <bool kEvents>
SEQSYNTH_STEP void stepSequencers(const HotFields& hot, Schedule& schedule, EngineState& state,
                                  const BlockSettings& block);
SEQSYNTH_STEP void takeLiveInput(HotFields& hot, const BlockSettings& block, Io& io);
template <int32_t kOp>
SEQSYNTH_STEP void combine(HotFields& hot, const EngineState& state, const BlockSettings& block);
template <bool kAccumulate>
SEQSYNTH_STEP float outputSample(const HotFields& hot, const BlockSettings& block, float current);
#undef SEQSYNTH_STEP

// Without kEvents the sample comes before the next restart or step, so the operator is the one in
// use (kOp, or kAnyOperator to look it up). The steps are always inlined: a call taking the hot
// fields by reference would keep them in memory for the whole loop.
template <Mode kMode, bool kEvents, int32_t kOp>
[[gnu::always_inline]] inline void renderSample(HotFields& hot, Schedule& schedule,
                                                EngineState& state, const BlockSettings& block,
                                                Io& io, int32_t i) {
    constexpr bool kUnitPitch = kMode.unitPitch;
    constexpr bool kAccumulate = kMode.accumulate;
    advanceCycle<kEvents>(hot, schedule, state, block);              // 1
    runOscillatorA(hot, schedule, state, block);                     // 2-5
    advancePhaseB<kUnitPitch>(hot, block);                           // 6-7
    advanceArpeggio<kUnitPitch>(hot, schedule, state, block);        // 8
    runOscillatorB(hot, schedule, state, block);                     // 9-12
    stepSequencers<kEvents>(hot, schedule, state, block);            // 13
    takeLiveInput(hot, block, io);                                   // 14: before out[i] is written
    combine<kOp>(hot, state, block);                                 // 15
    io.out[i] = outputSample<kAccumulate>(hot, block, kAccumulate ? io.out[i] : 0.0f);  // 16
}

// ---- The steps, in their order.

// The restart is the engine reset but for what it keeps. Once per cycle, so it works on the state
// itself, and the caller reloads its copies.
void restartCycle(EngineState& state) {
    const int32_t arpIndex = state.arpIndex;
    const float arpMultiplierInUse = state.arpMultiplierInUse;
    const float readPosition = state.wave.readPosition;
    applyReset(state, resetValuesFor(state.set));
    state.arpIndex = arpIndex;
    state.arpMultiplierInUse = arpMultiplierInUse;
    state.wave.readPosition = readPosition;
    state.cycleCounter = 1;
}

// Step 1. The counter is incremented as unsigned so that even a corrupt maximum wraps defined.
template <bool kEvents>
[[gnu::always_inline]] inline void advanceCycle(HotFields& hot, Schedule& schedule,
                                                EngineState& state, const BlockSettings& block) {
    hot.cycleCounter = static_cast<int64_t>(static_cast<uint64_t>(hot.cycleCounter) + 1u);
    if constexpr (!kEvents) return;
    schedule.due = hot.cycleCounter >= schedule.nextEvent;
    if (schedule.due && hot.cycleCounter >= block.restartAt) [[unlikely]] {
        storeHot(state, hot);
        restartCycle(state);
        hot = loadHot(state);
        schedule = loadSchedule(state, block);
        schedule.due = true;  // the steps of the new cycle's first sample are still to be tested
    }
}

// Steps 2 to 5.
[[gnu::always_inline]] inline void runOscillatorA(HotFields& hot, const Schedule& schedule,
                                                  const EngineState& state,
                                                  const BlockSettings& block) {
    const double advance = static_cast<double>(hot.incrementA) * schedule.advanceFactorA;
    hot.phaseA = static_cast<float>(static_cast<double>(hot.phaseA) + advance);
    hot.wrappedA = wrapPhase(hot.phaseA);
    hot.wrapA = hot.wrappedA ? 1.0f : 0.0f;

    const bool highA = hot.phaseA > state.thresholdA;
    hot.pulseA = pulseLevel(highA);
    hot.sawA = hot.phaseA;
    hot.signalA = static_cast<float>(pulseTerm(highA, block.pulseA) +
                                     block.sawShareA * static_cast<double>(hot.sawA));

    hot.incrementA = static_cast<float>(
        static_cast<double>(hot.incrementA) +
        (schedule.targetA - static_cast<double>(hot.incrementA)) / block.glideA);
}

// Steps 6 and 7. Times a pitch scale of 1 is exact: the product is left out.
template <bool kUnitPitch>
[[gnu::always_inline]] inline void advancePhaseB(HotFields& hot, const BlockSettings& block) {
    const double increment = static_cast<double>(hot.incrementB);
    const double advance = kUnitPitch ? increment : increment * block.pitchScale;
    hot.phaseB = static_cast<float>(static_cast<double>(hot.phaseB) + advance);
    wrapPhase(hot.phaseB);
    if (hot.wrappedA) [[unlikely]] {
        hot.phaseB = static_cast<float>(
            block.syncKeep * (static_cast<double>(hot.phaseB) + kPhaseTopD) - kPhaseTopD);
    }
}

// Phase A's advance per unit of increment A: the arpeggio's multiplier where it applies (times 1
// is exact, so the sample needs no branch on "ArpOnOff"), and the pitch scale.
template <bool kUnitPitch>
[[gnu::always_inline]] inline void updateAdvanceFactor(Schedule& schedule, const EngineState& state,
                                                       const BlockSettings& block) {
    const double multiplier =
        block.arpApplies ? static_cast<double>(state.arpMultiplierInUse) : 1.0;
    schedule.advanceFactorA = kUnitPitch ? multiplier : multiplier * block.pitchScale;
}

// Step 8: the arpeggio counts oscillator A's completed cycles.
template <bool kUnitPitch>
[[gnu::always_inline]] inline void advanceArpeggio(const HotFields& hot, Schedule& schedule,
                                                   EngineState& state,
                                                   const BlockSettings& block) {
    if (!hot.wrappedA) [[likely]]
        return;
    state.arpCountdown = static_cast<float>(static_cast<double>(state.arpCountdown) - 1.0);
    if (state.arpCountdown <= 0.0f) {
        state.arpCountdown = state.arpPeriod;
        state.arpIndex = nextIndex(state.arpIndex, block.arpLength);
        state.arpMultiplierInUse = state.set.arpMultipliers[state.arpIndex];
        updateAdvanceFactor<kUnitPitch>(schedule, state, block);
        state.arpPeriod = static_cast<float>(static_cast<double>(state.arpPeriod) *
                                             static_cast<double>(state.set.arpRate));
    }
}

// Step 10: read position and table sample. An empty table advances its position and reads 0.
// Inside the table two comparisons stand for the literal steps of keepInsideTable.
[[gnu::always_inline]] inline float readTable(HotFields& hot, const Schedule& schedule,
                                              const BlockSettings& block) {
    const float advanced =
        static_cast<float>(static_cast<double>(hot.readPosition) + schedule.tableAdvance);
    if (advanced >= 0.0f && advanced < block.tableEnd) [[likely]] {
        hot.readPosition = advanced;
        return static_cast<float>(block.samples[static_cast<int32_t>(advanced)]);
    }
    const TableRead read = keepInsideTable(advanced, block.tableLength, block.tableLengthD);
    hot.readPosition = read.position;
    return read.index < 0 ? 0.0f : static_cast<float>(block.samples[read.index]);
}

// Steps 9 to 12.
[[gnu::always_inline]] inline void runOscillatorB(HotFields& hot, const Schedule& schedule,
                                                  const EngineState& state,
                                                  const BlockSettings& block) {
    const bool highB = hot.phaseB > state.thresholdB;
    hot.pulseB = pulseLevel(highB);
    const float tableSample = readTable(hot, schedule, block);
    hot.signalB = static_cast<float>(pulseTerm(highB, block.pulseB) +
                                     block.tableShareB * static_cast<double>(tableSample));
    hot.incrementB = static_cast<float>(
        static_cast<double>(hot.incrementB) +
        (schedule.targetB - static_cast<double>(hot.incrementB)) / block.glideB);
}

// A position at or beyond the written entries (or the table's end) never steps.
int64_t stepCount(const StepTimes& steps, const StepTable* older, int32_t sequencer,
                  int32_t position) {
    const int32_t written = std::min(steps.written[sequencer], kStepTableSize);
    if (position < 0 || position >= written) return kNever;
    return firstCountReaching(static_cast<double>(stepEntry(steps, older, sequencer, position)));
}

[[gnu::always_inline]] inline void updateNextEvent(Schedule& schedule, const BlockSettings& block) {
    schedule.nextEvent = std::min({block.restartAt, schedule.stepAt[kSeqA],
                                   schedule.stepAt[kSeqB], schedule.stepAt[kSeqC]});
}

[[gnu::always_inline]] inline void updateTargetA(Schedule& schedule, const EngineState& state,
                                                 const BlockSettings& block) {
    schedule.targetA = static_cast<double>(state.targetIncrementA) * block.noteFactor;
}

[[gnu::always_inline]] inline void updateTargetB(Schedule& schedule, const EngineState& state,
                                                 const BlockSettings& block) {
    schedule.targetB = static_cast<double>(state.targetIncrementB) * block.noteFactor;
    schedule.tableAdvance = tableSpeed(state.targetIncrementB) * block.noteFactor *
                            block.rateFactor * block.pitchScale;
}

// Moves a sequencer to its next step; returns the new step index.
[[gnu::always_inline]] inline int32_t takeStep(Schedule& schedule, EngineState& state,
                                               const BlockSettings& block, int32_t sequencer) {
    state.tablePosition[sequencer] += 1;
    state.stepIndex[sequencer] = nextIndex(state.stepIndex[sequencer], block.length[sequencer]);
    schedule.stepAt[sequencer] =
        stepCount(state.steps, block.olderSteps, sequencer, state.tablePosition[sequencer]);
    return state.stepIndex[sequencer];
}

// Step 13: A, then B, then C, each at most once per sample.
template <bool kEvents>
[[gnu::always_inline]] inline void stepSequencers(const HotFields& hot, Schedule& schedule,
                                                  EngineState& state,
                                                  const BlockSettings& block) {
    if (!kEvents || !schedule.due) [[likely]]
        return;
    const EngineSettings& set = state.set;
    if (hot.cycleCounter >= schedule.stepAt[kSeqA]) {
        const int32_t step = takeStep(schedule, state, block, kSeqA);
        state.targetIncrementA = noteIncrement(set.notesA[step], set.freqMultA);
        updateTargetA(schedule, state, block);
    }
    if (hot.cycleCounter >= schedule.stepAt[kSeqB]) {
        const int32_t step = takeStep(schedule, state, block, kSeqB);
        state.targetIncrementB = noteIncrement(set.notesB[step], set.freqMultB);
        updateTargetB(schedule, state, block);
    }
    if (hot.cycleCounter >= schedule.stepAt[kSeqC]) {
        const int32_t step = takeStep(schedule, state, block, kSeqC);
        state.operatorInUse = set.operatorsC[step];
    }
    updateNextEvent(schedule, block);
}

// Step 14: the input position moves only on samples that read the input.
[[gnu::always_inline]] inline void takeLiveInput(HotFields& hot, const BlockSettings& block,
                                                 Io& io) {
    if (!block.liveInput) return;
    const float x = io.in != nullptr ? io.in[io.inPos] : 0.0f;
    hot.signalA = static_cast<float>(static_cast<double>(x) * static_cast<double>(kFullScale));
    ++io.inPos;
}

// Step 15: volumes, then the operator of sequencer C's current step: kOp when the caller knows
// it, else looked up.
template <int32_t kOp>
[[gnu::always_inline]] inline void combine(HotFields& hot, const EngineState& state,
                                           const BlockSettings& block) {
    hot.signalA =
        static_cast<float>(static_cast<double>(hot.signalA) * static_cast<double>(block.volumeA));
    hot.signalB =
        static_cast<float>(static_cast<double>(hot.signalB) * static_cast<double>(block.volumeB));
    const float a = hot.signalA;
    const float b = hot.signalB;
    const double ad = static_cast<double>(a);
    const double bd = static_cast<double>(b);
    float& result = hot.combined;
    switch (kOp == kAnyOperator ? state.operatorInUse : kOp) {
        case kMean: result = static_cast<float>((ad + bd) / 2.0); break;
        case kClippedSum: {
            const double sum = ad + bd;
            const double clip = static_cast<double>(kClipLevel);
            result = static_cast<float>(sum > clip ? clip : (sum < -clip ? -clip : sum));
            break;
        }
        case kRing: result = static_cast<float>(ad * bd / static_cast<double>(kFullScale)); break;
        case kSignAnd: result = (a > 0.0f && b > 0.0f) ? kPulseLevel : -kPulseLevel; break;
        case kSignOr: result = (a > 0.0f || b > 0.0f) ? kPulseLevel : -kPulseLevel; break;
        case kSignXor: result = ((a > 0.0f) != (b > 0.0f)) ? kPulseLevel : -kPulseLevel; break;
        case kMax: result = a < b ? b : a; break;
        case kCond:
            result = std::fabs(ad) < std::fabs(bd) ? static_cast<float>((ad + bd) / 2.0) : 0.0f;
            break;
        case kOnlyA: result = a; break;
        case kOnlyB: result = b; break;
        case kShift: {
            const int32_t n = truncSignal(ad);
            const int32_t m = truncSignal(bd);
            const uint32_t count = static_cast<uint32_t>((m >> 13) + 4) & 31u;
            result = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(n) << count));
            break;
        }
        case kRingMix: result = static_cast<float>(ad * bd / 65536.0 + ad / 4.0 + bd / 4.0); break;
        case kC64: result = b > 0.0f ? -a : a; break;
        case kSampleHold:
            if (b > 0.0f) hot.latch = a;
            result = hot.latch;
            break;
        case kSetReset:
            if (a > 0.0f) hot.latch = kPulseLevel;
            if (b < 0.0f) hot.latch = -kPulseLevel;
            result = hot.latch;
            break;
        case kBitAnd: result = static_cast<float>(truncSignal(ad) & truncSignal(bd)); break;
        case kBitOr: result = static_cast<float>(truncSignal(ad) | truncSignal(bd)); break;
        case kBitXor: result = static_cast<float>(truncSignal(ad) ^ truncSignal(bd)); break;
        default: break;  // no operator: the combined value holds
    }
}

// Step 16. Replacing adds into +0.0, so a -0 result stores as +0 just as in a zeroed buffer.
// Accumulating adds nothing where the sample alone would leave the float range, so the host's
// own signal passes through; replacing mends such samples after the loop.
template <bool kAccumulate>
[[gnu::always_inline]] inline float outputSample(const HotFields& hot, const BlockSettings& block,
                                                 float current) {
    const double sample =
        static_cast<double>(hot.combined) / static_cast<double>(kFullScale) * block.volume;
    if constexpr (kAccumulate) {
        if (!std::isfinite(static_cast<float>(sample))) return current;
        return static_cast<float>(static_cast<double>(current) + sample);
    }
    return static_cast<float>(0.0 + sample);
}

// ---- Loading and storing the block's copies.

BlockSettings blockSettings(const EngineState& state, const RenderInputs& inputs) {
    const EngineSettings& set = state.set;
    BlockSettings block{};
    block.arpApplies = !(set.live[kArpOnOffSlot] > kSwitchThreshold);
    block.liveInput = liveInputOf(set);
    const double squareShareA = static_cast<double>(set.squareShareA) / 100.0;
    block.pulseA = pulseTerms(squareShareA);
    block.sawShareA = 1.0 - squareShareA;
    const double squareShareB = static_cast<double>(set.squareShareB) / 100.0;
    block.pulseB = pulseTerms(squareShareB);
    block.tableShareB = 1.0 - squareShareB;
    block.glideA = static_cast<double>(set.glideA);
    block.glideB = static_cast<double>(set.glideB);
    block.syncKeep = 1.0 - static_cast<double>(set.syncAmount) / 100.0;
    block.volume = static_cast<double>(set.volume);
    block.volumeA = set.volumeA;
    block.volumeB = set.volumeB;
    block.rateFactor = static_cast<double>(set.rateFactor);
    block.pitchScale = set.pitchScale;
    block.noteFactor = inputs.noteFactor;
    block.olderSteps = inputs.olderSteps;
    block.restartAt = firstCountReaching(static_cast<double>(set.cycleLengthSamples));
    for (int32_t x = 0; x < kNumSequencers; ++x)
        block.length[x] = usableLength(set.length[x], kNumSteps);
    block.arpLength = usableLength(set.arpLength, kArpSteps);
    const bool empty = state.wave.samples == nullptr || state.wave.length <= 0;
    block.samples = empty ? nullptr : state.wave.samples;
    block.tableLength = empty ? 0 : state.wave.length;
    block.tableLengthD = static_cast<double>(block.tableLength);
    block.tableEnd = static_cast<float>(block.tableLength);
    if (static_cast<double>(block.tableEnd) < block.tableLengthD)
        block.tableEnd = std::nextafter(block.tableEnd, std::numeric_limits<float>::infinity());
    return block;
}

bool liveInputOf(const EngineSettings& set) {
    return set.live[kOscASourceSlot] < kSwitchThreshold;
}

HotFields loadHot(const EngineState& state) {
    return {.cycleCounter = state.cycleCounter,
            .phaseA = state.phaseA,
            .phaseB = state.phaseB,
            .incrementA = state.incrementA,
            .incrementB = state.incrementB,
            .readPosition = state.wave.readPosition,
            .combined = state.combined,
            .wrapA = state.wrapA,
            .pulseA = state.pulseA,
            .sawA = state.sawA,
            .signalA = state.signalA,
            .pulseB = state.pulseB,
            .signalB = state.signalB,
            .latch = state.latch,
            .wrappedA = state.wrapA > 0.5f};
}

void storeHot(EngineState& state, const HotFields& hot) {
    state.cycleCounter = hot.cycleCounter;
    state.phaseA = hot.phaseA;
    state.phaseB = hot.phaseB;
    state.incrementA = hot.incrementA;
    state.incrementB = hot.incrementB;
    state.wave.readPosition = hot.readPosition;
    state.combined = hot.combined;
    state.wrapA = hot.wrapA;
    state.pulseA = hot.pulseA;
    state.sawA = hot.sawA;
    state.signalA = hot.signalA;
    state.pulseB = hot.pulseB;
    state.signalB = hot.signalB;
    state.latch = hot.latch;
}

Schedule loadSchedule(const EngineState& state, const BlockSettings& block) {
    Schedule schedule{};
    for (int32_t x = 0; x < kNumSequencers; ++x)
        schedule.stepAt[x] = stepCount(state.steps, block.olderSteps, x, state.tablePosition[x]);
    updateNextEvent(schedule, block);
    updateTargetA(schedule, state, block);
    updateTargetB(schedule, state, block);
    updateAdvanceFactor<false>(schedule, state, block);
    return schedule;
}

// The block runs in one fixed floating-point mode whatever the caller's: round to nearest, all
// exceptions masked, flush-to-zero and denormals-are-zero. The caller's mode returns afterwards.
class FloatModeGuard {
public:
#ifdef SEQSYNTH_HAVE_MXCSR
    FloatModeGuard() : saved_(_mm_getcsr()) {
        _mm_setcsr(_MM_MASK_MASK | _MM_ROUND_NEAREST | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
    }
    ~FloatModeGuard() {
        _mm_setcsr(saved_);
    }

private:
    unsigned saved_;
#endif
};

// ---- Which blocks can leave the float range.
//
// Only signal A can grow without a limit of its own: signal B is a pulse level and a 16-bit table
// sample scaled by settings, and phase B only meets comparisons. Phase A only ever rises when its
// increments, targets, arpeggio multipliers and the pitch scale are not negative (a glide stays
// between its value and its target), and wraps at the top, so it stays between its value at the
// block's start and one cycle. With the settings inside kSettingsBound and the running fields
// inside kRunningBound, signal A stays below 1e13, the signals after their volumes below 1e18,
// the largest thing an operator forms (a product of the two) below 1e27, and the output below
// 1e28: far inside the float range. A block reading the host's input, which has no bound, and
// any block these bounds do not cover, is looked at after rendering.
constexpr double kSettingsBound = 1.0e5;
constexpr double kRunningBound = 1.0e10;
constexpr double kPitchScaleBound = 1.0e6;  // sample rates down to 0.0441 Hz
constexpr double kNoteFactorBound = 1.0e4;  // the keys transpose by at most 2^(127/12)

bool within(double x, double bound) {
    return std::fabs(x) <= bound;  // false for NaN
}

bool withinPositive(double x, double bound) {
    return x >= 0.0 && x <= bound;  // false for NaN
}

}  // namespace

bool settingsKeepOutputFinite(const EngineSettings& set) {
    bool inside = true;
    for (int32_t note : set.notesA)
        inside &= withinPositive(static_cast<double>(note), kSettingsBound);
    for (float m : set.arpMultipliers)
        inside &= withinPositive(static_cast<double>(m), kSettingsBound);
    inside &= withinPositive(static_cast<double>(set.freqMultA), kSettingsBound);
    for (float x : {set.squareShareA, set.squareShareB, set.volume, set.volumeA, set.volumeB})
        inside &= within(static_cast<double>(x), kSettingsBound);
    return inside && set.glideA >= 1.0f && set.pitchScale > 0.0 &&
           set.pitchScale <= kPitchScaleBound && !liveInputOf(set);
}

namespace {

// Whether the block about to render is sure to stay inside the float range (see above).
bool blockStaysFinite(const EngineState& state, const RenderInputs& inputs) {
    return inputs.settingsChecked && inputs.noteFactor > 0.0 &&
           inputs.noteFactor <= kNoteFactorBound && runningFieldsKeepOutputFinite(state);
}

}  // namespace

bool runningFieldsKeepOutputFinite(const EngineState& state) {
    bool inside = within(static_cast<double>(state.phaseA), kRunningBound);
    for (float x : {state.incrementA, state.targetIncrementA, state.arpMultiplierInUse})
        inside &= withinPositive(static_cast<double>(x), kRunningBound);
    for (float x : {state.latch, state.combined})
        inside &= within(static_cast<double>(x), kRunningBound);
    return inside;
}

void render(EngineState& state, const float* in, float* out, int32_t frames, bool accumulate,
            const RenderInputs& inputs) {
    if (frames <= 0) return;
    const bool bounded = blockStaysFinite(state, inputs);
    FloatModeGuard guard;
    const bool unitPitch = state.set.pitchScale == 1.0;
    if (accumulate) {
        if (unitPitch)
            renderBlock<Mode{true, true}>(state, in, out, frames, inputs);
        else
            renderBlock<Mode{true, false}>(state, in, out, frames, inputs);
    } else {
        if (unitPitch)
            renderBlock<Mode{false, true}>(state, in, out, frames, inputs);
        else
            renderBlock<Mode{false, false}>(state, in, out, frames, inputs);
        if (!bounded) silenceNonFinite(out, frames);
    }
}

}  // namespace seqsynth
