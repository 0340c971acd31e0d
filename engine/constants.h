// Named numbers of the engine: sizes, timing units and signal levels.
#pragma once

#include <cstdint>

namespace seqsynth {

constexpr int32_t kNumPrograms = 16;
constexpr int32_t kNumParams = 63;      // announced; 0..61 stored, 62 holds nothing
constexpr int32_t kNumSlots = 62;       // stored values per program and in the live copy
constexpr int32_t kResetCommand = 650;  // parameter index that resets the engine
constexpr int32_t kNumSteps = 10;       // steps of each note/operator sequence
constexpr int32_t kArpSteps = 6;
constexpr int32_t kNumSequencers = 3;   // A, B, C
constexpr int32_t kStepTableSize = 960;
constexpr int32_t kProgramNameSize = 24;  // 23 characters and the zero

constexpr int32_t kClocksPerMeasure = 96;
constexpr float kBeatsPerMeasure = 4.0f;
constexpr float kEngineSampleRate = 44100.0f;
constexpr float kSecondsPerMinute = 60.0f;

// Phase in 16-bit units: one cycle is 65536, running from -32768 to 32768.
constexpr float kPhaseUnitsPerCycle = 65536.0f;
constexpr float kPhaseTop = 32768.0f;
constexpr float kFullScale = 32768.0f;
constexpr float kPulseLevel = 32000.0f;  // pulses and logic results, slightly inside full scale
constexpr float kClipLevel = 32767.0f;

constexpr int32_t kWaveShapes = 10;
constexpr int32_t kWaveShapeLength = 256;

// Sequencer numbering in the three-element arrays.
enum Sequencer : int32_t { kSeqA = 0, kSeqB = 1, kSeqC = 2 };

}  // namespace seqsynth
