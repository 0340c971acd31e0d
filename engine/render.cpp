// The per-sample rendering loop: timing cycle, sequencers, oscillators, combiner and output.
//
// Arithmetic: each formula is evaluated in double from its float operands and rounded to float only
// where the result is stored in a float (a state field, the read position, an output sample).
// Within a block the settings and step tables do not change (the hand-over copies them between
// blocks), so values that depend only on them are computed once per block; the hot running fields
// live in locals for the block, because stores to `out` could otherwise alias them. Between two
// events (a restart or a sequencer step) the operator cannot change, so those samples run in a
// loop made for it; the event's own sample takes the general path.
#include "engine/render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/numeric.h"

#if defined(__x86_64__) || defined(__i386__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define SEQSYNTH_HAVE_MXCSR 1
#endif

namespace seqsynth {
namespace {

constexpr int32_t kSlotArpOff = 53;      // "ArpOnOff": 1.0 leaves the arpeggio out of phase A
constexpr int32_t kSlotLiveSource = 54;  // "OSCA Src": 0.0 takes signal A from the host input

constexpr double kPhaseCycle = static_cast<double>(kPhaseUnitsPerCycle);
constexpr double kPhaseTopD = static_cast<double>(kPhaseTop);
constexpr float kLatchStart = kPulseLevel;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Table speed: below this target the speed rises linearly from kSlowestSpeed, above it up to 10.
constexpr double kSpeedKnee = 2500.0;
constexpr double kSpeedSpan = 7500.0;
constexpr double kFastestSpeed = 10.0;
constexpr float kSlowestSpeed = 0.1f;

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
constexpr int32_t kHold = 0;          // stands for every number without an operator
constexpr int32_t kAnyOperator = -1;  // the operator is looked up per sample

// The first counter value c with c >= t (for counters below 2^53 this is the exact double test).
// The ceiling by hand: without SSE4.1 std::ceil is a library call, several per block.
inline int64_t firstCountReaching(double t) {
    if (t != t || t > 9.0e18) return kNever;
    if (t < -9.0e18) return std::numeric_limits<int64_t>::min();
    const int64_t truncated = static_cast<int64_t>(t);  // exact in double: beyond 2^53 t is whole
    return static_cast<double>(truncated) < t ? truncated + 1 : truncated;
}

// truncToInt32 with the usual case first: the hardware conversion answers 0x80000000 for NaN and
// for values outside the range, and only then do the saturating rules need looking at.
[[gnu::always_inline]] inline int32_t truncSignal(double x) {
#ifdef SEQSYNTH_HAVE_MXCSR
    const int32_t t = _mm_cvttsd_si32(_mm_set_sd(x));
    if (t != std::numeric_limits<int32_t>::min()) [[likely]]
        return t;
#endif
    return truncToInt32(x);
}

// (index + 1) modulo length, never negative; length raised to 1 and limited to `limit`.
inline int32_t nextIndex(int32_t index, int32_t length, int32_t limit) {
    const int32_t n32 = std::clamp(length, 1, limit);
    if (index >= 0 && index < n32) return index + 1 < n32 ? index + 1 : 0;
    const int64_t n = n32;  // an index left beyond a shortened length
    int64_t next = (static_cast<int64_t>(index) + 1) % n;
    if (next < 0) next += n;
    return static_cast<int32_t>(next);
}

// Phase reduced into (-32768, 32768] by whole cycles: the literal repeated subtraction's result
// (exact for phases below 2^40, where every subtraction is exact); beyond that the exact residue,
// where repeated float subtraction would never finish. Infinity gives NaN.
float wrapManyCycles(float phase) {
    const double r = std::fmod(static_cast<double>(phase), kPhaseCycle);  // 0 <= r < 65536, exact
    return static_cast<float>(r <= kPhaseTopD ? r : r - kPhaseCycle);
}

// One sample's wrap of a phase already advanced; returns whether at least one cycle completed.
[[gnu::always_inline]] inline bool wrapPhase(float& phase) {
    if (!(phase > kPhaseTop)) [[likely]]
        return false;
    const float once = static_cast<float>(static_cast<double>(phase) - kPhaseCycle);
    phase = once > kPhaseTop ? wrapManyCycles(phase) : once;
    return true;
}

double tableSpeed(float targetIncrementB) {
    const double t = static_cast<double>(targetIncrementB);
    if (t < kSpeedKnee) {
        const double r = t / kSpeedKnee + static_cast<double>(kSlowestSpeed);
        return r > 1.0 ? 1.0 : r;
    }
    const double r = (t - kSpeedKnee) / kSpeedSpan * kFastestSpeed;
    return r < 1.0 ? 1.0 : r;
}

// +32000 or -32000 without a branch: the comparison flips twice a cycle, too often to predict,
// and the two levels differ only in the sign bit.
[[gnu::always_inline]] inline float pulseLevel(bool high) {
    return std::bit_cast<float>(std::bit_cast<uint32_t>(-kPulseLevel) ^
                                (static_cast<uint32_t>(high) << 31));
}

// A pulse's part in its signal, square share / 100 × pulse, for both levels, once per block: the
// products the sample would form, each computed in its own right (not negated), so that even a
// NaN share keeps its bits.
struct PulseTerms {
    double high;
    double low;
};

PulseTerms pulseTerms(double squareShare) {
    return {squareShare * static_cast<double>(kPulseLevel),
            squareShare * static_cast<double>(-kPulseLevel)};
}

// One of the two picked without a branch, by the same comparison as the pulse itself.
[[gnu::always_inline]] inline double pulseTerm(bool high, const PulseTerms& t) {
    const uint64_t up = std::bit_cast<uint64_t>(t.high);
    const uint64_t down = std::bit_cast<uint64_t>(t.low);
    return std::bit_cast<double>(down ^ ((up ^ down) & (0u - static_cast<uint64_t>(high))));
}

float noteIncrement(int32_t note, float freqMult) {
    return static_cast<float>(static_cast<double>(note) * static_cast<double>(freqMult));
}

// Settings as the loop uses them, fixed for the block.
struct BlockSettings {
    bool arpApplies;      // "ArpOnOff" at 0
    bool liveInput;       // "OSCA Src" at 0
    PulseTerms pulseA;  // square share / 100 × the pulse levels
    double sawShareA;   // 1 - square share / 100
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
    int64_t restartAt;  // first counter value that restarts the cycle
    int32_t length[kNumSequencers];
    int32_t arpLength;
    const int16_t* samples;
    int32_t tableLength;  // 0 when there are no samples
    double tableLengthD;
    float tableEnd;  // the least float >= the length: position < tableEnd exactly when inside
};

// Fields that change every sample, held in locals for the block; the others are read and written
// in the state itself.
struct Hot {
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
    double advanceFactorA;           // factor of phase A's advance: the arpeggio's, or 1
};

BlockSettings blockSettings(const EngineState& s) {
    const EngineSettings& set = s.set;
    BlockSettings b{};
    b.arpApplies = !(set.live[kSlotArpOff] > 0.5f);
    b.liveInput = set.live[kSlotLiveSource] < 0.5f;
    const double squareShareA = static_cast<double>(set.squareShareA) / 100.0;
    b.pulseA = pulseTerms(squareShareA);
    b.sawShareA = 1.0 - squareShareA;
    const double squareShareB = static_cast<double>(set.squareShareB) / 100.0;
    b.pulseB = pulseTerms(squareShareB);
    b.tableShareB = 1.0 - squareShareB;
    b.glideA = static_cast<double>(set.glideA);
    b.glideB = static_cast<double>(set.glideB);
    b.syncKeep = 1.0 - static_cast<double>(set.syncAmount) / 100.0;
    b.volume = static_cast<double>(set.volume);
    b.volumeA = set.volumeA;
    b.volumeB = set.volumeB;
    b.rateFactor = static_cast<double>(set.rateFactor);
    b.restartAt = firstCountReaching(static_cast<double>(set.cycleLengthSamples));
    for (int32_t x = 0; x < kNumSequencers; ++x) b.length[x] = set.length[x];
    b.arpLength = set.arpLength;
    const bool empty = s.wave.samples == nullptr || s.wave.length <= 0;
    b.samples = empty ? nullptr : s.wave.samples;
    b.tableLength = empty ? 0 : s.wave.length;
    b.tableLengthD = static_cast<double>(b.tableLength);
    b.tableEnd = static_cast<float>(b.tableLength);
    if (static_cast<double>(b.tableEnd) < b.tableLengthD)
        b.tableEnd = std::nextafter(b.tableEnd, std::numeric_limits<float>::infinity());
    return b;
}

// A position at or beyond the written entries (or the table's end) never steps.
int64_t stepCount(const StepTimes& steps, int32_t x, int32_t position) {
    const int32_t written = std::min(steps.written[x], kStepTableSize);
    if (position < 0 || position >= written) return kNever;
    return firstCountReaching(static_cast<double>(steps.entry[x][position]));
}

[[gnu::always_inline]] inline void updateNextEvent(Schedule& c, const BlockSettings& b) {
    c.nextEvent = std::min({b.restartAt, c.stepAt[kSeqA], c.stepAt[kSeqB], c.stepAt[kSeqC]});
}

[[gnu::always_inline]] inline void updateTargetA(Schedule& c, const EngineState& s) {
    c.targetA = static_cast<double>(s.targetIncrementA);
}

[[gnu::always_inline]] inline void updateTargetB(Schedule& c, const EngineState& s,
                                                 const BlockSettings& b) {
    c.targetB = static_cast<double>(s.targetIncrementB);
    c.tableAdvance = tableSpeed(s.targetIncrementB) * b.rateFactor;
}

// Multiplying by 1 is exact, so phase A's advance needs no branch on "ArpOnOff".
[[gnu::always_inline]] inline void updateAdvanceFactor(Schedule& c, const EngineState& s,
                                                       const BlockSettings& b) {
    c.advanceFactorA = b.arpApplies ? static_cast<double>(s.arpMultiplierInUse) : 1.0;
}

Hot loadHot(const EngineState& s) {
    return {s.cycleCounter,      s.phaseA,   s.phaseB,  s.incrementA,  s.incrementB,
            s.wave.readPosition, s.combined, s.wrapA,   s.pulseA,      s.sawA,
            s.signalA,           s.pulseB,   s.signalB, s.latch,       s.wrapA > 0.5f};
}

void storeHot(EngineState& s, const Hot& h) {
    s.cycleCounter = h.cycleCounter;
    s.phaseA = h.phaseA;
    s.phaseB = h.phaseB;
    s.incrementA = h.incrementA;
    s.incrementB = h.incrementB;
    s.wave.readPosition = h.readPosition;
    s.combined = h.combined;
    s.wrapA = h.wrapA;
    s.pulseA = h.pulseA;
    s.sawA = h.sawA;
    s.signalA = h.signalA;
    s.pulseB = h.pulseB;
    s.signalB = h.signalB;
    s.latch = h.latch;
}

Schedule loadSchedule(const EngineState& s, const BlockSettings& b) {
    Schedule c{};
    for (int32_t x = 0; x < kNumSequencers; ++x)
        c.stepAt[x] = stepCount(s.steps, x, s.tablePosition[x]);
    updateNextEvent(c, b);
    updateTargetA(c, s);
    updateTargetB(c, s, b);
    updateAdvanceFactor(c, s, b);
    return c;
}

// Once per cycle, inlined all the same (see the steps below).
[[gnu::always_inline]] inline void restartCycle(Hot& h, Schedule& c, EngineState& s,
                                                const BlockSettings& b) {
    const EngineSettings& set = s.set;
    h.cycleCounter = 0;
    for (int32_t x = 0; x < kNumSequencers; ++x) {
        s.stepIndex[x] = 0;
        s.tablePosition[x] = 0;
    }
    h.latch = kLatchStart;
    s.thresholdA = thresholdFor(set.pulseWidthA);
    s.thresholdB = thresholdFor(set.pulseWidthB);
    h.incrementA = 0.0f;
    h.incrementB = 0.0f;
    h.combined = 0.0f;
    s.targetIncrementA = noteIncrement(set.notesA[0], set.freqMultA);
    s.targetIncrementB = noteIncrement(set.notesB[0], set.freqMultB);
    s.operatorInUse = set.operatorsC[0];
    s.arpCountdown = set.arpStartPeriod;
    s.arpPeriod = set.arpStartPeriod;
    h.cycleCounter = 1;  // the restart sample is the first of the new cycle
    for (int32_t x = 0; x < kNumSequencers; ++x) c.stepAt[x] = stepCount(s.steps, x, 0);
    updateNextEvent(c, b);
    updateTargetA(c, s);
    updateTargetB(c, s, b);
}

// Step 1. The counter is incremented as unsigned so that even a corrupt maximum wraps defined.
// Without kEvents the sample is known to come before the next event.
template <bool kEvents>
[[gnu::always_inline]] inline void advanceCycle(Hot& h, Schedule& c, EngineState& s,
                                                const BlockSettings& b) {
    h.cycleCounter = static_cast<int64_t>(static_cast<uint64_t>(h.cycleCounter) + 1u);
    if constexpr (!kEvents) return;
    c.due = h.cycleCounter >= c.nextEvent;
    if (c.due && h.cycleCounter >= b.restartAt) [[unlikely]]
        restartCycle(h, c, s, b);
}

// The steps of one sample are always inlined: a call taking the hot fields by reference would
// keep them in memory for the whole loop. The hints mark what happens at most once per cycle of
// an oscillator, the table or a sequencer step, so the usual sample runs without a taken jump.

// Steps 2 to 5.
[[gnu::always_inline]] inline void runOscillatorA(Hot& h, const Schedule& c, const EngineState& s,
                                                  const BlockSettings& b) {
    const double advance = static_cast<double>(h.incrementA) * c.advanceFactorA;
    h.phaseA = static_cast<float>(static_cast<double>(h.phaseA) + advance);
    h.wrappedA = wrapPhase(h.phaseA);
    h.wrapA = h.wrappedA ? 1.0f : 0.0f;

    const bool highA = h.phaseA > s.thresholdA;
    h.pulseA = pulseLevel(highA);
    h.sawA = h.phaseA;
    h.signalA = static_cast<float>(pulseTerm(highA, b.pulseA) +
                                   b.sawShareA * static_cast<double>(h.sawA));

    h.incrementA = static_cast<float>(static_cast<double>(h.incrementA) +
                                      (c.targetA - static_cast<double>(h.incrementA)) / b.glideA);
}

// Steps 6 and 7.
[[gnu::always_inline]] inline void advancePhaseB(Hot& h, const BlockSettings& b) {
    h.phaseB =
        static_cast<float>(static_cast<double>(h.phaseB) + static_cast<double>(h.incrementB));
    wrapPhase(h.phaseB);
    if (h.wrappedA) [[unlikely]] {
        h.phaseB = static_cast<float>(b.syncKeep * (static_cast<double>(h.phaseB) + kPhaseTopD) -
                                      kPhaseTopD);
    }
}

// Step 8: the arpeggio counts oscillator A's completed cycles.
[[gnu::always_inline]] inline void advanceArpeggio(const Hot& h, Schedule& c, EngineState& s,
                                                   const BlockSettings& b) {
    if (!h.wrappedA) [[likely]]
        return;
    s.arpCountdown = static_cast<float>(static_cast<double>(s.arpCountdown) - 1.0);
    if (s.arpCountdown <= 0.0f) {
        s.arpCountdown = s.arpPeriod;
        s.arpIndex = nextIndex(s.arpIndex, b.arpLength, kArpSteps);
        s.arpMultiplierInUse = s.set.arpMultipliers[s.arpIndex];
        updateAdvanceFactor(c, s, b);
        s.arpPeriod = static_cast<float>(static_cast<double>(s.arpPeriod) *
                                         static_cast<double>(s.set.arpRate));
    }
}

// A position outside [0, length) after the advance: once per pass through the table, or on
// every sample for an empty table or one shorter than the advance. The literal steps (one
// subtraction, then a clamp at 0), and where they do not bring the index inside, a refold.
struct TableRead {
    float position;
    int32_t index;  // -1: no samples
};

[[gnu::noinline]] TableRead refoldReadPosition(float position, double length) {
    if (position != position) return {position, 0};  // NaN truncates to 0
    float folded = static_cast<float>(std::fmod(static_cast<double>(position), length));
    // Rounding to float can land on the length itself, and infinity gives NaN.
    if (!(static_cast<double>(folded) < length) || !(folded >= 0.0f)) folded = 0.0f;
    return {folded, static_cast<int32_t>(folded)};
}

[[gnu::always_inline]] inline TableRead leaveTableEdge(float position, const BlockSettings& b) {
    if (b.tableLength == 0) return {position < 0.0f ? 0.0f : position, -1};
    // For a positive length, trunc(position) >= length exactly when position >= length.
    if (static_cast<double>(position) >= b.tableLengthD) {
        position = static_cast<float>(static_cast<double>(position) - b.tableLengthD);
    }
    if (position < 0.0f) position = 0.0f;
    if (static_cast<double>(position) < b.tableLengthD)
        return {position, static_cast<int32_t>(position)};
    return refoldReadPosition(position, b.tableLengthD);
}

// Step 10: read position and table sample. An empty table advances its position and reads 0.
[[gnu::always_inline]] inline float readTable(Hot& h, const Schedule& c, const BlockSettings& b) {
    const float position =
        static_cast<float>(static_cast<double>(h.readPosition) + c.tableAdvance);
    if (position >= 0.0f && position < b.tableEnd) [[likely]] {
        h.readPosition = position;
        return static_cast<float>(b.samples[static_cast<int32_t>(position)]);
    }
    const TableRead edge = leaveTableEdge(position, b);
    h.readPosition = edge.position;
    return edge.index < 0 ? 0.0f : static_cast<float>(b.samples[edge.index]);
}

// Steps 9 to 12.
[[gnu::always_inline]] inline void runOscillatorB(Hot& h, const Schedule& c, const EngineState& s,
                                                  const BlockSettings& b) {
    const bool highB = h.phaseB > s.thresholdB;
    h.pulseB = pulseLevel(highB);
    const float tableSample = readTable(h, c, b);
    h.signalB = static_cast<float>(pulseTerm(highB, b.pulseB) +
                                   b.tableShareB * static_cast<double>(tableSample));
    h.incrementB = static_cast<float>(static_cast<double>(h.incrementB) +
                                      (c.targetB - static_cast<double>(h.incrementB)) / b.glideB);
}

// Moves sequencer x to its next step; returns the new step index.
[[gnu::always_inline]] inline int32_t takeStep(Schedule& c, EngineState& s, const BlockSettings& b,
                                               int32_t x) {
    s.tablePosition[x] += 1;
    s.stepIndex[x] = nextIndex(s.stepIndex[x], b.length[x], kNumSteps);
    c.stepAt[x] = stepCount(s.steps, x, s.tablePosition[x]);
    return s.stepIndex[x];
}

// Step 13: A, then B, then C, each at most once per sample.
template <bool kEvents>
[[gnu::always_inline]] inline void stepSequencers(const Hot& h, Schedule& c, EngineState& s,
                                                  const BlockSettings& b) {
    if (!kEvents || !c.due) [[likely]]
        return;
    const EngineSettings& set = s.set;
    if (h.cycleCounter >= c.stepAt[kSeqA]) {
        const int32_t i = takeStep(c, s, b, kSeqA);
        s.targetIncrementA = noteIncrement(set.notesA[i], set.freqMultA);
        updateTargetA(c, s);
    }
    if (h.cycleCounter >= c.stepAt[kSeqB]) {
        const int32_t i = takeStep(c, s, b, kSeqB);
        s.targetIncrementB = noteIncrement(set.notesB[i], set.freqMultB);
        updateTargetB(c, s, b);
    }
    if (h.cycleCounter >= c.stepAt[kSeqC]) {
        const int32_t i = takeStep(c, s, b, kSeqC);
        s.operatorInUse = set.operatorsC[i];
    }
    updateNextEvent(c, b);
}

// Step 14: the input position moves only on samples that read the input.
[[gnu::always_inline]] inline void takeLiveInput(Hot& h, const BlockSettings& b, const float* in,
                                                 int32_t& inPos) {
    if (!b.liveInput) return;
    const float x = in != nullptr ? in[inPos] : 0.0f;
    h.signalA = static_cast<float>(static_cast<double>(x) * static_cast<double>(kFullScale));
    ++inPos;
}

// Step 15: volumes, then the operator of sequencer C's current step: kOp when the caller knows
// it, else looked up.
template <int32_t kOp>
[[gnu::always_inline]] inline void combine(Hot& h, const EngineState& s, const BlockSettings& b) {
    h.signalA =
        static_cast<float>(static_cast<double>(h.signalA) * static_cast<double>(b.volumeA));
    h.signalB =
        static_cast<float>(static_cast<double>(h.signalB) * static_cast<double>(b.volumeB));
    const float a = h.signalA;
    const float bs = h.signalB;
    const double ad = static_cast<double>(a);
    const double bd = static_cast<double>(bs);
    switch (kOp == kAnyOperator ? s.operatorInUse : kOp) {
        case kMean: h.combined = static_cast<float>((ad + bd) / 2.0); break;
        case kClippedSum: {
            const double sum = ad + bd;
            const double clip = static_cast<double>(kClipLevel);
            h.combined = static_cast<float>(sum > clip ? clip : (sum < -clip ? -clip : sum));
            break;
        }
        case kRing:
            h.combined = static_cast<float>(ad * bd / static_cast<double>(kFullScale));
            break;
        case kSignAnd: h.combined = (a > 0.0f && bs > 0.0f) ? kPulseLevel : -kPulseLevel; break;
        case kSignOr: h.combined = (a > 0.0f || bs > 0.0f) ? kPulseLevel : -kPulseLevel; break;
        case kSignXor: h.combined = ((a > 0.0f) != (bs > 0.0f)) ? kPulseLevel : -kPulseLevel; break;
        case kMax: h.combined = a < bs ? bs : a; break;
        case kCond:
            h.combined = std::fabs(ad) < std::fabs(bd) ? static_cast<float>((ad + bd) / 2.0) : 0.0f;
            break;
        case kOnlyA: h.combined = a; break;
        case kOnlyB: h.combined = bs; break;
        case kShift: {
            const int32_t n = truncSignal(ad);
            const int32_t m = truncSignal(bd);
            const uint32_t count = static_cast<uint32_t>((m >> 13) + 4) & 31u;
            h.combined =
                static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(n) << count));
            break;
        }
        case kRingMix:
            h.combined = static_cast<float>(ad * bd / 65536.0 + ad / 4.0 + bd / 4.0);
            break;
        case kC64: h.combined = bs > 0.0f ? -a : a; break;
        case kSampleHold:
            if (bs > 0.0f) h.latch = a;
            h.combined = h.latch;
            break;
        case kSetReset:
            if (a > 0.0f) h.latch = kPulseLevel;
            if (bs < 0.0f) h.latch = -kPulseLevel;
            h.combined = h.latch;
            break;
        case kBitAnd: h.combined = static_cast<float>(truncSignal(ad) & truncSignal(bd)); break;
        case kBitOr: h.combined = static_cast<float>(truncSignal(ad) | truncSignal(bd)); break;
        case kBitXor: h.combined = static_cast<float>(truncSignal(ad) ^ truncSignal(bd)); break;
        default: break;  // no operator: the combined value holds
    }
}

// Step 16. Replacing adds into +0.0, so a -0 result stores as +0 just as in a zeroed buffer.
template <bool kAccumulate>
[[gnu::always_inline]] inline float outputSample(const Hot& h, const BlockSettings& b,
                                                 float current) {
    const double base = kAccumulate ? static_cast<double>(current) : 0.0;
    return static_cast<float>(base + static_cast<double>(h.combined) /
                                         static_cast<double>(kFullScale) * b.volume);
}

// The buffers and the input position of a block.
struct Io {
    const float* in;
    float* out;
    int32_t inPos;
};

// One sample, steps 1 to 16. Without kEvents the sample comes before the next restart or step,
// so the operator is the one in use (kOp, or kAnyOperator to look it up).
template <bool kAccumulate, bool kEvents, int32_t kOp>
[[gnu::always_inline]] inline void renderSample(Hot& h, Schedule& c, EngineState& s,
                                                const BlockSettings& b, Io& io, int32_t i) {
    advanceCycle<kEvents>(h, c, s, b);     // 1: counter, restart at the cycle's end
    runOscillatorA(h, c, s, b);            // 2-5: phase, wrap, pulse/saw, glide
    advancePhaseB(h, b);                   // 6-7: phase, wrap, sync
    advanceArpeggio(h, c, s, b);           // 8
    runOscillatorB(h, c, s, b);            // 9-12: pulse, table, signal, glide
    stepSequencers<kEvents>(h, c, s, b);   // 13: A, then B, then C
    takeLiveInput(h, b, io.in, io.inPos);  // 14: read before out[i] is written
    combine<kOp>(h, s, b);                 // 15
    io.out[i] = outputSample<kAccumulate>(h, b, kAccumulate ? io.out[i] : 0.0f);  // 16
}

// Samples i to end - 1, all before the next event, with the operator fixed.
template <bool kAccumulate, int32_t kOp>
[[gnu::always_inline]] inline void runQuiet(Hot& h, Schedule& c, EngineState& s,
                                            const BlockSettings& b, Io& io, int32_t i,
                                            int32_t end) {
    for (; i < end; ++i) renderSample<kAccumulate, false, kOp>(h, c, s, b, io, i);
}

// How many of the next `frames` samples come before the next event: their counters stay below it.
int32_t quietSamples(const Hot& h, const Schedule& c, int32_t frames) {
    if (!(c.nextEvent > h.cycleCounter)) return 0;
    const uint64_t gap = static_cast<uint64_t>(c.nextEvent) - static_cast<uint64_t>(h.cycleCounter);
    return static_cast<int32_t>(std::min<uint64_t>(gap - 1u, static_cast<uint64_t>(frames)));
}

// The operator changes only at sequencer C's steps, so the samples between events run in a loop
// made for the operator in use: no dispatch per sample, nothing computed that it does not read.
template <bool kAccumulate>
[[gnu::always_inline]] inline void runUntilEvent(Hot& h, Schedule& c, EngineState& s,
                                                 const BlockSettings& b, Io& io, int32_t i,
                                                 int32_t end) {
    switch (s.operatorInUse) {
        case kMean: runQuiet<kAccumulate, kMean>(h, c, s, b, io, i, end); break;
        case kClippedSum: runQuiet<kAccumulate, kClippedSum>(h, c, s, b, io, i, end); break;
        case kRing: runQuiet<kAccumulate, kRing>(h, c, s, b, io, i, end); break;
        case kSignAnd: runQuiet<kAccumulate, kSignAnd>(h, c, s, b, io, i, end); break;
        case kSignOr: runQuiet<kAccumulate, kSignOr>(h, c, s, b, io, i, end); break;
        case kSignXor: runQuiet<kAccumulate, kSignXor>(h, c, s, b, io, i, end); break;
        case kMax: runQuiet<kAccumulate, kMax>(h, c, s, b, io, i, end); break;
        case kCond: runQuiet<kAccumulate, kCond>(h, c, s, b, io, i, end); break;
        case kOnlyA: runQuiet<kAccumulate, kOnlyA>(h, c, s, b, io, i, end); break;
        case kOnlyB: runQuiet<kAccumulate, kOnlyB>(h, c, s, b, io, i, end); break;
        case kShift: runQuiet<kAccumulate, kShift>(h, c, s, b, io, i, end); break;
        case kRingMix: runQuiet<kAccumulate, kRingMix>(h, c, s, b, io, i, end); break;
        case kC64: runQuiet<kAccumulate, kC64>(h, c, s, b, io, i, end); break;
        case kSampleHold: runQuiet<kAccumulate, kSampleHold>(h, c, s, b, io, i, end); break;
        case kSetReset: runQuiet<kAccumulate, kSetReset>(h, c, s, b, io, i, end); break;
        case kBitAnd: runQuiet<kAccumulate, kBitAnd>(h, c, s, b, io, i, end); break;
        case kBitOr: runQuiet<kAccumulate, kBitOr>(h, c, s, b, io, i, end); break;
        case kBitXor: runQuiet<kAccumulate, kBitXor>(h, c, s, b, io, i, end); break;
        default: runQuiet<kAccumulate, kHold>(h, c, s, b, io, i, end); break;
    }
}

template <bool kAccumulate>
void renderBlock(EngineState& s, const float* in, float* out, int32_t frames) {
    const BlockSettings b = blockSettings(s);
    Hot h = loadHot(s);
    Schedule c = loadSchedule(s, b);
    Io io{in, out, 0};
    for (int32_t i = 0; i < frames;) {
        const int32_t end = i + quietSamples(h, c, frames - i);
        runUntilEvent<kAccumulate>(h, c, s, b, io, i, end);
        i = end;
        if (i < frames) {
            renderSample<kAccumulate, true, kAnyOperator>(h, c, s, b, io, i);
            ++i;
        }
    }
    storeHot(s, h);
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

}  // namespace

void render(EngineState& state, const float* in, float* out, int32_t frames, bool accumulate) {
    if (frames <= 0) return;
    FloatModeGuard guard;
    if (accumulate) {
        renderBlock<true>(state, in, out, frames);
    } else {
        renderBlock<false>(state, in, out, frames);
    }
}

}  // namespace seqsynth
