// The engine's working record: settings derived from the live copy, step-time tables, oscillator
// B's wave table and the running state of sequencers, oscillators, arpeggio and combiner.
//
// Threads: the parameter path computes EngineSettings and StepTimes in its own copies and publishes
// them; the audio thread copies the newest published set into its EngineState at the start of a
// block, so within a block the renderer sees one consistent set. Running fields are written only by
// the audio thread (the renderer, and the reset values that reach it through the hand-over).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/constants.h"
#include "engine/step_times.h"

namespace seqsynth {

// Values derived from the live copy (derivation) and from the timing (step-time rebuild).
struct EngineSettings {
    float live[kNumSlots];  // the current program's values in slot order

    float tempo;         // beats per minute
    float measureCount;  // whole numbers 1..11, kept as a float
    int32_t notesA[kNumSteps];
    int32_t notesB[kNumSteps];
    int32_t operatorsC[kNumSteps];  // 1..21; 19..21 select no operator
    int32_t length[kNumSequencers];      // steps 1..10
    int32_t stepClocks[kNumSequencers];  // clocks per step 1..101
    int32_t arpLength;                   // 1..6
    float arpMultipliers[kArpSteps];
    float arpStartPeriod;  // oscillator A cycles
    float arpRate;         // period factor per arpeggio step

    float pulseWidthA;  // per cent, at least 1
    float squareShareA;  // per cent
    float glideA;        // divisor, at least 1
    float freqMultA;
    float pulseWidthB;
    float squareShareB;
    float glideB;
    float freqMultB;
    float syncAmount;  // per cent

    float volume;
    float volumeA;
    float volumeB;

    // Step-time rebuild.
    float beatsPerSecond;
    float beatsPerMeasure;
    float secondsPerMeasure;
    float cycleLengthSamples;
    float engineSampleRate;  // the rate the engine runs at: 44100 unless a host's is honoured
    // kEngineSampleRate / engineSampleRate, for the per-sample phase and table advances: pitches
    // stay those of 44100 Hz at any rate; exactly 1 at 44100, where it changes no bit.
    double pitchScale;
    float stepsPerCycle[kNumSequencers];

    float rateFactor;  // multiplier of the wave table's playing speed
};

struct WaveTable {
    const int16_t* samples;  // owned by the parameter side; kept alive while published
    int32_t length;
    float readPosition;  // fractional sample index, advanced by the renderer
};

// What the engine reset assigns to the running fields, computed by the parameter path from the
// settings of the moment the reset was asked for.
struct ResetValues {
    float arpPeriod;
    float arpMultiplierInUse;
    float thresholdA;
    float thresholdB;
    float targetIncrementA;
    float targetIncrementB;
    int32_t operatorInUse;
};

struct EngineState {
    EngineSettings set;
    WaveTable wave;
    StepTimes steps;

    int32_t arpIndex;
    float arpPeriod;
    float arpCountdown;
    float arpMultiplierInUse;

    float phaseA;
    float phaseB;
    float wrapA;  // 1.0 in a sample in which phase A completed a cycle
    float pulseA;
    float sawA;
    float signalA;
    float pulseB;
    float signalB;

    float combined;
    int32_t operatorInUse;
    float incrementA;
    float incrementB;

    int32_t stepIndex[kNumSequencers];
    int32_t tablePosition[kNumSequencers];

    float latch;
    float thresholdA;
    float thresholdB;
    float targetIncrementA;
    float targetIncrementB;

    // Samples since the cycle started. 64 bits: at tempo 0 the cycle never ends, and a 32-bit
    // counter would overflow after 13.5 hours. Last, where it needs no padding before it.
    int64_t cycleCounter;
};

// No padding anywhere (only the 8-byte fields could bring any), so records compare byte for byte.
static_assert(offsetof(EngineSettings, pitchScale) ==
              offsetof(EngineSettings, engineSampleRate) + sizeof(float));
static_assert(sizeof(EngineSettings) == offsetof(EngineSettings, rateFactor) + sizeof(float));
static_assert(sizeof(WaveTable) == offsetof(WaveTable, readPosition) + sizeof(float));
static_assert(offsetof(EngineState, wave) == sizeof(EngineSettings));
static_assert(offsetof(EngineState, steps) == offsetof(EngineState, wave) + sizeof(WaveTable));
static_assert(offsetof(EngineState, cycleCounter) ==
              offsetof(EngineState, targetIncrementB) + sizeof(float));
static_assert(sizeof(EngineState) == offsetof(EngineState, cycleCounter) + sizeof(int64_t));

}  // namespace seqsynth
