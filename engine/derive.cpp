// Derivation, step-time rebuild and engine reset. Every formula is evaluated in double from its
// single-precision operands; a float field stores the rounded result, an integer field the
// truncation of the unrounded one.
#include "engine/derive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/numeric.h"
#include "engine/parameters.h"

namespace seqsynth {
namespace {

// A value is folded while it exceeds the double 0.2; each step subtracts the float 0.2f, which is
// slightly more, so 0.2f itself folds to 0.
constexpr double kFoldLimit = 0.2;
constexpr float kFoldStep = 0.2f;
constexpr float kLengthFactor = 10.01f;
constexpr float kOperatorFactor = 100.01f;
constexpr float kPercent = 100.0f;  // the sliders' 0..1 as the engine's per cent
constexpr float kGlideFactor = 10000.0f;
constexpr float kMinimumDivisor = 1.0f;
constexpr int32_t kMaxSequenceLength = 10;
constexpr float kResetLatch = 32000.0f;

double d(float x) {
    return static_cast<double>(x);
}

float P(const EngineSettings& s, int32_t index) {
    return paramValue(s.live, index);
}

// Above this the subtraction of 0.2f no longer changes a float, so the literal loop never ends.
constexpr float kFoldStuck = 4194304.0f;  // 2^22
constexpr float kFoldRunFloor = 0.5f;

}  // namespace

float foldCombValue(float value) {
    // NaN and values at or below the limit are not folded (the comparison is false).
    if (!(d(value) > kFoldLimit)) return value;
    if (value >= kFoldStuck) {
        // Out of reach of the literal loop: fold arithmetically instead.
        const double folded = std::fmod(d(value), d(kFoldStep));
        return std::isfinite(folded) ? static_cast<float>(folded) : 0.0f;
    }
    float v = value;
    // Within one binade the rounded difference steps by the same amount, so whole runs of
    // subtractions are taken at once; the last steps into a lower binade are taken one by one.
    while (d(v) > kFoldLimit) {
        int exponent = 0;
        std::frexp(v, &exponent);  // v in [2^(exponent-1), 2^exponent)
        const double binadeBottom = std::ldexp(1.0, exponent - 1);
        const float next = static_cast<float>(d(v) - d(kFoldStep));
        const double step = d(v) - d(next);
        // Below 0.5 a difference can fall exactly between two floats and the step alternates.
        if (v >= kFoldRunFloor && step > 0.0) {
            const double room = (d(v) - binadeBottom) / step;
            const double runs = std::floor(room) - 1.0;
            if (runs >= 1.0) {
                const double target = d(v) - runs * step;
                if (target > kFoldLimit && target >= binadeBottom) {
                    v = static_cast<float>(target);
                    continue;
                }
            }
        }
        v = next;
    }
    return v;
}

void deriveSettings(EngineSettings& s) {
    s.tempo = static_cast<float>(d(P(s, kParamBpm)) * d(kTempoScale));

    s.freqMultA = static_cast<float>(d(P(s, kParamSeqAFrMu)) * d(kPercent));
    s.pulseWidthA = static_cast<float>(d(P(s, kParamSeqAPW)) * d(kPercent));
    s.squareShareA = static_cast<float>(d(P(s, kParamSeqASqSa)) * d(kPercent));
    s.glideA = static_cast<float>(d(P(s, kParamSeqAPm)) * d(kGlideFactor));

    s.freqMultB = static_cast<float>(d(P(s, kParamSeqBFrMu)) * d(kPercent));
    s.pulseWidthB = static_cast<float>(d(P(s, kParamSeqBPW)) * d(kPercent));
    s.squareShareB = static_cast<float>(d(P(s, kParamSeqBSqSa)) * d(kPercent));
    s.glideB = static_cast<float>(d(P(s, kParamSeqBPm)) * d(kGlideFactor));

    s.syncAmount = static_cast<float>(d(P(s, kParamSeqSync)) * d(kPercent));

    s.volume = P(s, kParamVolume);
    s.volumeA = P(s, kParamAVolume);
    s.volumeB = P(s, kParamBVolume);

    // Lengths and step clocks divide and wrap in the renderer: at least 1 whatever was stored.
    for (int32_t x = 0; x < kNumSequencers; ++x) {
        const double len = d(P(s, kParamSeqALen + x)) * d(kLengthFactor);
        s.length[x] = std::clamp(truncPlusOne(len), 1, kMaxSequenceLength);
        const double clocks = d(P(s, kParamSeqAClks + x)) * d(kHundredthsScale);
        s.stepClocks[x] = std::max(truncPlusOne(clocks), 1);
    }

    for (int32_t i = 0; i < kNumSteps; ++i) {
        s.notesA[i] = truncToInt32(d(P(s, kParamNoteA0 + i)) * d(kHundredthsScale));
        s.notesB[i] = truncToInt32(d(P(s, kParamNoteB0 + i)) * d(kHundredthsScale));
        float& comb = s.live[slotOf(kParamComb0 + i)];
        comb = foldCombValue(comb);
        s.operatorsC[i] = truncPlusOne(d(comb) * d(kOperatorFactor));
    }

    for (int32_t i = 0; i < kArpSteps; ++i) {
        s.arpMultipliers[i] = static_cast<float>(d(P(s, kParamArp0 + i)) * d(kArpMultiplierScale));
    }
    s.arpLength = truncPlusOne(d(P(s, kParamArpLen)) * d(kTenthsScale));
    s.measureCount = static_cast<float>(truncPlusOne(d(P(s, kParamMeasures)) * d(kTenthsScale)));
    s.arpStartPeriod = static_cast<float>(d(P(s, kParamArpPer)) * d(kHundredthsScale));
    s.arpRate = static_cast<float>(d(P(s, kParamArpRate)) * d(kArpRateScale));
    s.arpLength = std::clamp(s.arpLength, 1, kArpSteps);

    if (s.glideA < kMinimumDivisor) s.glideA = kMinimumDivisor;
    if (s.glideB < kMinimumDivisor) s.glideB = kMinimumDivisor;
    if (s.pulseWidthA < kMinimumDivisor) s.pulseWidthA = kMinimumDivisor;
    if (s.pulseWidthB < kMinimumDivisor) s.pulseWidthB = kMinimumDivisor;
}

void foldOldestLayer(StepTimes& t, StepTable* older, int32_t x) {
    if (t.depth[x] <= 0) return;
    const StepLayer& oldest = t.layers[x][0];
    if (older)
        for (int32_t i = 0; i < oldest.count; ++i) older->entry[x][i] = layerEntry(oldest, i);
    for (int32_t d = 1; d < t.depth[x]; ++d) t.layers[x][d - 1] = t.layers[x][d];
    --t.depth[x];
    t.layers[x][t.depth[x]] = StepLayer{};
}

void addStepLayer(StepTimes& t, StepTable* older, int32_t x, float cycleLength,
                  float stepsPerCycle) {
    // As many entries as i < steps per cycle allows, compared in double; a cycle of 11 measures
    // in one-clock steps asks for 1056, the table holds 960, and positions beyond stand still
    // until the cycle restarts.
    const double steps = d(stepsPerCycle);
    const double table = static_cast<double>(kStepTableSize);
    const int32_t count = steps > 0.0 ? static_cast<int32_t>(std::min(std::ceil(steps), table)) : 0;
    if (count == 0) return;  // writes nothing
    while (t.depth[x] > 0 && t.layers[x][t.depth[x] - 1].count <= count) {
        --t.depth[x];
        t.layers[x][t.depth[x]] = StepLayer{};
    }
    if (t.depth[x] == kStepLayers) foldOldestLayer(t, older, x);
    StepLayer& layer = t.layers[x][t.depth[x]++];
    const double stepLength = d(cycleLength) / d(stepsPerCycle);
    std::memcpy(layer.stepLength, &stepLength, sizeof stepLength);
    layer.count = count;
    layer.serial = t.nextSerial++;
    t.written[x] = std::max(t.written[x], count);
}

void rebuildStepTimes(EngineSettings& s, StepTimes& t, float sampleRate, StepTable* older) {
    s.beatsPerSecond = static_cast<float>(d(s.tempo) / d(kSecondsPerMinute));
    s.beatsPerMeasure = kBeatsPerMeasure;
    s.secondsPerMeasure = static_cast<float>(d(s.beatsPerMeasure) / d(s.beatsPerSecond));
    s.engineSampleRate = sampleRate;
    s.pitchScale = d(kEngineSampleRate) / d(s.engineSampleRate);
    s.cycleLengthSamples =
        static_cast<float>(d(s.measureCount) * d(s.engineSampleRate) * d(s.secondsPerMeasure));
    for (int32_t x = 0; x < kNumSequencers; ++x) {
        s.stepsPerCycle[x] = static_cast<float>(d(s.measureCount) * d(kClocksPerMeasure) /
                                                static_cast<double>(s.stepClocks[x]));
        addStepLayer(t, older, x, s.cycleLengthSamples, s.stepsPerCycle[x]);
    }
}

ResetValues resetValuesFor(const EngineSettings& s) {
    ResetValues r{};
    r.arpPeriod = s.arpStartPeriod;
    r.arpMultiplierInUse = s.arpMultipliers[0];
    r.thresholdA = thresholdFor(s.pulseWidthA);
    r.thresholdB = thresholdFor(s.pulseWidthB);
    r.targetIncrementA = static_cast<float>(static_cast<double>(s.notesA[0]) * d(s.freqMultA));
    r.targetIncrementB = static_cast<float>(static_cast<double>(s.notesB[0]) * d(s.freqMultB));
    r.operatorInUse = s.operatorsC[0];
    return r;
}

void applyReset(EngineState& st, const ResetValues& r) {
    st.incrementA = 0.0f;
    st.incrementB = 0.0f;
    st.arpIndex = 0;
    st.arpPeriod = r.arpPeriod;
    st.arpCountdown = st.arpPeriod;
    st.arpMultiplierInUse = r.arpMultiplierInUse;
    for (int32_t x = 0; x < kNumSequencers; ++x) {
        st.stepIndex[x] = 0;
        st.tablePosition[x] = 0;
    }
    st.latch = kResetLatch;
    st.thresholdA = r.thresholdA;
    st.thresholdB = r.thresholdB;
    st.wave.readPosition = 0.0f;
    st.cycleCounter = 0;
    st.combined = 0.0f;
    st.targetIncrementA = r.targetIncrementA;
    st.targetIncrementB = r.targetIncrementB;
    st.operatorInUse = r.operatorInUse;
}

}  // namespace seqsynth
