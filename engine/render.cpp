// The per-sample rendering loop: timing cycle, sequencers, oscillators, combiner and output.
//
// Arithmetic: each formula is evaluated in double from its float operands and rounded to float only
// where the result is stored in a float (a state field, the read position, an output sample).
// Within a block the settings and step tables do not change (the hand-over copies them between
// blocks), so values that depend only on them are computed once per block; the hot running fields
// live in locals for the block, because stores to `out` could otherwise alias them.
#include "engine/render.h"

#include <algorithm>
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
    kMean = 1, kClippedSum, kRing, kSignAnd, kSignOr, kSignXor, kMax, kCond, kOnlyA, kOnlyB,
    kShift, kRingMix, kC64, kSampleHold, kSetReset, kBitAnd, kBitOr, kBitXor
};

// The first counter value c with c >= t (for counters below 2^53 this is the exact double test).
inline int64_t firstCountReaching(double t) {
    if (t != t || t > 9.0e18) return kNever;
    if (t < -9.0e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::ceil(t));
}

// (index + 1) modulo length, never negative; length raised to 1 and limited to `limit`.
inline int32_t nextIndex(int32_t index, int32_t length, int32_t limit) {
    const int64_t n = std::clamp(length, 1, limit);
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
inline bool wrapPhase(float& phase) {
    if (!(phase > kPhaseTop)) return false;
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

float noteIncrement(int32_t note, float freqMult) {
    return static_cast<float>(static_cast<double>(note) * static_cast<double>(freqMult));
}

// Settings as the loop uses them, fixed for the block.
struct BlockSettings {
    bool arpApplies;  // "ArpOnOff" at 0
    bool liveInput;   // "OSCA Src" at 0
    double squareShareA;  // square share / 100
    double squareShareB;
    double glideA;
    double glideB;
    double syncKeep;  // 1 - sync amount / 100
    double volume;
    double volumeA;
    double volumeB;
    double rateFactor;
    int64_t restartAt;  // first counter value that restarts the cycle
    int32_t length[kNumSequencers];
    int32_t arpLength;
    const int16_t* samples;
    int32_t tableLength;  // 0 when there are no samples
};

// The running fields of EngineState for the block, plus values cached from them.
struct Running {
    int64_t cycleCounter;
    float phaseA, phaseB, wrapA, pulseA, sawA, signalA, pulseB, signalB;
    float incrementA, incrementB, targetIncrementA, targetIncrementB;
    float thresholdA, thresholdB;
    int32_t arpIndex;
    float arpPeriod, arpCountdown, arpMultiplierInUse;
    float readPosition;
    float combined, latch;
    int32_t operatorInUse;
    int32_t stepIndex[kNumSequencers];
    int32_t tablePosition[kNumSequencers];

    int64_t stepAt[kNumSequencers];  // first counter value of each sequencer's next step
    double tableAdvance;             // read-position advance per sample for the current target B
};

BlockSettings blockSettings(const EngineState& s) {
    const EngineSettings& set = s.set;
    BlockSettings b{};
    b.arpApplies = !(set.live[kSlotArpOff] > 0.5f);
    b.liveInput = set.live[kSlotLiveSource] < 0.5f;
    b.squareShareA = static_cast<double>(set.squareShareA) / 100.0;
    b.squareShareB = static_cast<double>(set.squareShareB) / 100.0;
    b.glideA = static_cast<double>(set.glideA);
    b.glideB = static_cast<double>(set.glideB);
    b.syncKeep = 1.0 - static_cast<double>(set.syncAmount) / 100.0;
    b.volume = static_cast<double>(set.volume);
    b.volumeA = static_cast<double>(set.volumeA);
    b.volumeB = static_cast<double>(set.volumeB);
    b.rateFactor = static_cast<double>(set.rateFactor);
    b.restartAt = firstCountReaching(static_cast<double>(set.cycleLengthSamples));
    for (int32_t x = 0; x < kNumSequencers; ++x) b.length[x] = set.length[x];
    b.arpLength = set.arpLength;
    const bool empty = s.wave.samples == nullptr || s.wave.length <= 0;
    b.samples = empty ? nullptr : s.wave.samples;
    b.tableLength = empty ? 0 : s.wave.length;
    return b;
}

// A position at or beyond the written entries (or the table's end) never steps.
int64_t stepCount(const StepTimes& steps, int32_t x, int32_t position) {
    const int32_t written = std::min(steps.written[x], kStepTableSize);
    if (position < 0 || position >= written) return kNever;
    return firstCountReaching(static_cast<double>(steps.entry[x][position]));
}

void updateTableAdvance(Running& r, const BlockSettings& b) {
    r.tableAdvance = tableSpeed(r.targetIncrementB) * b.rateFactor;
}

Running loadRunning(const EngineState& s, const BlockSettings& b) {
    Running r{};
    r.cycleCounter = s.cycleCounter;
    r.phaseA = s.phaseA;
    r.phaseB = s.phaseB;
    r.wrapA = s.wrapA;
    r.pulseA = s.pulseA;
    r.sawA = s.sawA;
    r.signalA = s.signalA;
    r.pulseB = s.pulseB;
    r.signalB = s.signalB;
    r.incrementA = s.incrementA;
    r.incrementB = s.incrementB;
    r.targetIncrementA = s.targetIncrementA;
    r.targetIncrementB = s.targetIncrementB;
    r.thresholdA = s.thresholdA;
    r.thresholdB = s.thresholdB;
    r.arpIndex = s.arpIndex;
    r.arpPeriod = s.arpPeriod;
    r.arpCountdown = s.arpCountdown;
    r.arpMultiplierInUse = s.arpMultiplierInUse;
    r.readPosition = s.wave.readPosition;
    r.combined = s.combined;
    r.latch = s.latch;
    r.operatorInUse = s.operatorInUse;
    for (int32_t x = 0; x < kNumSequencers; ++x) {
        r.stepIndex[x] = s.stepIndex[x];
        r.tablePosition[x] = s.tablePosition[x];
        r.stepAt[x] = stepCount(s.steps, x, r.tablePosition[x]);
    }
    updateTableAdvance(r, b);
    return r;
}

void storeRunning(EngineState& s, const Running& r) {
    s.cycleCounter = r.cycleCounter;
    s.phaseA = r.phaseA;
    s.phaseB = r.phaseB;
    s.wrapA = r.wrapA;
    s.pulseA = r.pulseA;
    s.sawA = r.sawA;
    s.signalA = r.signalA;
    s.pulseB = r.pulseB;
    s.signalB = r.signalB;
    s.incrementA = r.incrementA;
    s.incrementB = r.incrementB;
    s.targetIncrementA = r.targetIncrementA;
    s.targetIncrementB = r.targetIncrementB;
    s.thresholdA = r.thresholdA;
    s.thresholdB = r.thresholdB;
    s.arpIndex = r.arpIndex;
    s.arpPeriod = r.arpPeriod;
    s.arpCountdown = r.arpCountdown;
    s.arpMultiplierInUse = r.arpMultiplierInUse;
    s.wave.readPosition = r.readPosition;
    s.combined = r.combined;
    s.latch = r.latch;
    s.operatorInUse = r.operatorInUse;
    for (int32_t x = 0; x < kNumSequencers; ++x) {
        s.stepIndex[x] = r.stepIndex[x];
        s.tablePosition[x] = r.tablePosition[x];
    }
}

// Rare: once per cycle.
[[gnu::noinline]] void restartCycle(Running& r, const EngineState& s, const BlockSettings& b) {
    const EngineSettings& set = s.set;
    r.cycleCounter = 0;
    for (int32_t x = 0; x < kNumSequencers; ++x) {
        r.stepIndex[x] = 0;
        r.tablePosition[x] = 0;
    }
    r.latch = kLatchStart;
    r.thresholdA = thresholdFor(set.pulseWidthA);
    r.thresholdB = thresholdFor(set.pulseWidthB);
    r.incrementA = 0.0f;
    r.incrementB = 0.0f;
    r.combined = 0.0f;
    r.targetIncrementA = noteIncrement(set.notesA[0], set.freqMultA);
    r.targetIncrementB = noteIncrement(set.notesB[0], set.freqMultB);
    r.operatorInUse = set.operatorsC[0];
    r.arpCountdown = set.arpStartPeriod;
    r.arpPeriod = set.arpStartPeriod;
    r.cycleCounter = 1;  // the restart sample is the first of the new cycle
    for (int32_t x = 0; x < kNumSequencers; ++x) r.stepAt[x] = stepCount(s.steps, x, 0);
    updateTableAdvance(r, b);
}

// Step 1. The counter is incremented as unsigned so that even a corrupt maximum wraps defined.
inline void advanceCycle(Running& r, const EngineState& s, const BlockSettings& b) {
    r.cycleCounter = static_cast<int64_t>(static_cast<uint64_t>(r.cycleCounter) + 1u);
    if (r.cycleCounter >= b.restartAt) restartCycle(r, s, b);
}

// Steps 2 to 5.
inline void runOscillatorA(Running& r, const BlockSettings& b) {
    const double advance = b.arpApplies ? static_cast<double>(r.incrementA) *
                                              static_cast<double>(r.arpMultiplierInUse)
                                        : static_cast<double>(r.incrementA);
    r.phaseA = static_cast<float>(static_cast<double>(r.phaseA) + advance);
    r.wrapA = wrapPhase(r.phaseA) ? 1.0f : 0.0f;

    r.pulseA = r.phaseA > r.thresholdA ? kPulseLevel : -kPulseLevel;
    r.sawA = r.phaseA;
    const double q = b.squareShareA;
    r.signalA = static_cast<float>(q * static_cast<double>(r.pulseA) +
                                   (1.0 - q) * static_cast<double>(r.sawA));

    r.incrementA = static_cast<float>(
        static_cast<double>(r.incrementA) +
        (static_cast<double>(r.targetIncrementA) - static_cast<double>(r.incrementA)) / b.glideA);
}

// Steps 6 and 7.
inline void advancePhaseB(Running& r, const BlockSettings& b) {
    r.phaseB = static_cast<float>(static_cast<double>(r.phaseB) + static_cast<double>(r.incrementB));
    wrapPhase(r.phaseB);
    if (r.wrapA > 0.5f) {
        r.phaseB = static_cast<float>(b.syncKeep * (static_cast<double>(r.phaseB) + kPhaseTopD) -
                                      kPhaseTopD);
    }
}

// Step 8: the arpeggio counts oscillator A's completed cycles.
inline void advanceArpeggio(Running& r, const EngineSettings& set, const BlockSettings& b) {
    if (!(r.wrapA > 0.5f)) return;
    r.arpCountdown = static_cast<float>(static_cast<double>(r.arpCountdown) - 1.0);
    if (r.arpCountdown <= 0.0f) {
        r.arpCountdown = r.arpPeriod;
        r.arpIndex = nextIndex(r.arpIndex, b.arpLength, kArpSteps);
        r.arpMultiplierInUse = set.arpMultipliers[r.arpIndex];
        r.arpPeriod = static_cast<float>(static_cast<double>(r.arpPeriod) *
                                         static_cast<double>(set.arpRate));
    }
}

// Rare: a table shorter than one sample's advance, a huge or a NaN position. Returns the index.
[[gnu::noinline]] int32_t refoldReadPosition(Running& r, const BlockSettings& b) {
    if (r.readPosition != r.readPosition) return 0;  // NaN truncates to 0
    const double length = static_cast<double>(b.tableLength);
    r.readPosition = static_cast<float>(std::fmod(static_cast<double>(r.readPosition), length));
    // Rounding to float can land on the length itself, and infinity gives NaN.
    if (!(static_cast<double>(r.readPosition) < length) || !(r.readPosition >= 0.0f)) {
        r.readPosition = 0.0f;
    }
    return static_cast<int32_t>(r.readPosition);
}

// Step 10: read position and table sample. An empty table advances its position and reads 0.
inline float readTable(Running& r, const BlockSettings& b) {
    r.readPosition = static_cast<float>(static_cast<double>(r.readPosition) + r.tableAdvance);
    if (b.tableLength == 0) {
        if (r.readPosition < 0.0f) r.readPosition = 0.0f;
        return 0.0f;
    }
    // For a positive length, trunc(position) >= length exactly when position >= length.
    const double length = static_cast<double>(b.tableLength);
    if (static_cast<double>(r.readPosition) >= length) {
        r.readPosition = static_cast<float>(static_cast<double>(r.readPosition) - length);
    }
    if (r.readPosition < 0.0f) r.readPosition = 0.0f;
    const int32_t index = static_cast<double>(r.readPosition) < length
                              ? static_cast<int32_t>(r.readPosition)
                              : refoldReadPosition(r, b);
    return static_cast<float>(b.samples[index]);
}

// Steps 9 to 12.
inline void runOscillatorB(Running& r, const BlockSettings& b) {
    r.pulseB = r.phaseB > r.thresholdB ? kPulseLevel : -kPulseLevel;
    const float tableSample = readTable(r, b);
    const double q = b.squareShareB;
    r.signalB = static_cast<float>(q * static_cast<double>(r.pulseB) +
                                   (1.0 - q) * static_cast<double>(tableSample));
    r.incrementB = static_cast<float>(
        static_cast<double>(r.incrementB) +
        (static_cast<double>(r.targetIncrementB) - static_cast<double>(r.incrementB)) / b.glideB);
}

// Moves sequencer x to its next step; returns the new step index.
inline int32_t takeStep(Running& r, const StepTimes& steps, const BlockSettings& b, int32_t x) {
    r.tablePosition[x] += 1;
    r.stepIndex[x] = nextIndex(r.stepIndex[x], b.length[x], kNumSteps);
    r.stepAt[x] = stepCount(steps, x, r.tablePosition[x]);
    return r.stepIndex[x];
}

// Step 13: A, then B, then C, each at most once per sample.
inline void stepSequencers(Running& r, const EngineState& s, const BlockSettings& b) {
    const EngineSettings& set = s.set;
    if (r.cycleCounter >= r.stepAt[kSeqA]) {
        const int32_t i = takeStep(r, s.steps, b, kSeqA);
        r.targetIncrementA = noteIncrement(set.notesA[i], set.freqMultA);
    }
    if (r.cycleCounter >= r.stepAt[kSeqB]) {
        const int32_t i = takeStep(r, s.steps, b, kSeqB);
        r.targetIncrementB = noteIncrement(set.notesB[i], set.freqMultB);
        updateTableAdvance(r, b);
    }
    if (r.cycleCounter >= r.stepAt[kSeqC]) {
        const int32_t i = takeStep(r, s.steps, b, kSeqC);
        r.operatorInUse = set.operatorsC[i];
    }
}

// Step 14: the input position moves only on samples that read the input.
inline void takeLiveInput(Running& r, const BlockSettings& b, const float* in, int32_t& inPos) {
    if (!b.liveInput) return;
    const float x = in != nullptr ? in[inPos] : 0.0f;
    r.signalA = static_cast<float>(static_cast<double>(x) * static_cast<double>(kFullScale));
    ++inPos;
}

// Step 15: volumes, then the operator of sequencer C's current step.
inline void combine(Running& r, const BlockSettings& b) {
    r.signalA = static_cast<float>(static_cast<double>(r.signalA) * b.volumeA);
    r.signalB = static_cast<float>(static_cast<double>(r.signalB) * b.volumeB);
    const float a = r.signalA;
    const float bs = r.signalB;
    const double ad = static_cast<double>(a);
    const double bd = static_cast<double>(bs);
    switch (r.operatorInUse) {
        case kMean:
            r.combined = static_cast<float>((ad + bd) / 2.0);
            break;
        case kClippedSum: {
            const double sum = ad + bd;
            const double clip = static_cast<double>(kClipLevel);
            r.combined = static_cast<float>(sum > clip ? clip : (sum < -clip ? -clip : sum));
            break;
        }
        case kRing:
            r.combined = static_cast<float>(ad * bd / static_cast<double>(kFullScale));
            break;
        case kSignAnd:
            r.combined = (a > 0.0f && bs > 0.0f) ? kPulseLevel : -kPulseLevel;
            break;
        case kSignOr:
            r.combined = (a > 0.0f || bs > 0.0f) ? kPulseLevel : -kPulseLevel;
            break;
        case kSignXor:
            r.combined = ((a > 0.0f) != (bs > 0.0f)) ? kPulseLevel : -kPulseLevel;
            break;
        case kMax:
            r.combined = a < bs ? bs : a;
            break;
        case kCond:
            r.combined = std::fabs(ad) < std::fabs(bd) ? static_cast<float>((ad + bd) / 2.0) : 0.0f;
            break;
        case kOnlyA:
            r.combined = a;
            break;
        case kOnlyB:
            r.combined = bs;
            break;
        case kShift: {
            const int32_t n = truncToInt32(ad);
            const int32_t m = truncToInt32(bd);
            const uint32_t count = static_cast<uint32_t>((m >> 13) + 4) & 31u;
            r.combined = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(n) << count));
            break;
        }
        case kRingMix:
            r.combined = static_cast<float>(ad * bd / 65536.0 + ad / 4.0 + bd / 4.0);
            break;
        case kC64:
            r.combined = bs > 0.0f ? -a : a;
            break;
        case kSampleHold:
            if (bs > 0.0f) r.latch = a;
            r.combined = r.latch;
            break;
        case kSetReset:
            if (a > 0.0f) r.latch = kPulseLevel;
            if (bs < 0.0f) r.latch = -kPulseLevel;
            r.combined = r.latch;
            break;
        case kBitAnd:
            r.combined = static_cast<float>(truncToInt32(ad) & truncToInt32(bd));
            break;
        case kBitOr:
            r.combined = static_cast<float>(truncToInt32(ad) | truncToInt32(bd));
            break;
        case kBitXor:
            r.combined = static_cast<float>(truncToInt32(ad) ^ truncToInt32(bd));
            break;
        default:
            break;  // no operator: the combined value holds
    }
}

// Step 16. Replacing adds into +0.0, so a -0 result stores as +0 just as in a zeroed buffer.
template <bool kAccumulate>
inline float outputSample(const Running& r, const BlockSettings& b, float current) {
    const double base = kAccumulate ? static_cast<double>(current) : 0.0;
    return static_cast<float>(
        base + static_cast<double>(r.combined) / static_cast<double>(kFullScale) * b.volume);
}

template <bool kAccumulate>
void renderBlock(EngineState& s, const float* in, float* out, int32_t frames) {
    const BlockSettings b = blockSettings(s);
    Running r = loadRunning(s, b);
    int32_t inPos = 0;
    for (int32_t i = 0; i < frames; ++i) {
        advanceCycle(r, s, b);         // 1: counter, restart at the cycle's end
        runOscillatorA(r, b);          // 2-5: phase, wrap, pulse/saw, glide
        advancePhaseB(r, b);           // 6-7: phase, wrap, sync
        advanceArpeggio(r, s.set, b);  // 8
        runOscillatorB(r, b);          // 9-12: pulse, table, signal, glide
        stepSequencers(r, s, b);       // 13: A, then B, then C
        takeLiveInput(r, b, in, inPos);  // 14: read before out[i] is written
        combine(r, b);                 // 15
        out[i] = outputSample<kAccumulate>(r, b, kAccumulate ? out[i] : 0.0f);  // 16
    }
    storeRunning(s, r);
}

// The block runs in one fixed floating-point mode whatever the caller's: round to nearest, all
// exceptions masked, flush-to-zero and denormals-are-zero. The caller's mode returns afterwards.
class FloatModeGuard {
public:
#ifdef SEQSYNTH_HAVE_MXCSR
    FloatModeGuard() : saved_(_mm_getcsr()) {
        _mm_setcsr(_MM_MASK_MASK | _MM_ROUND_NEAREST | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
    }
    ~FloatModeGuard() { _mm_setcsr(saved_); }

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
