// Program defaults and the replay order of a program change.
#include "engine/program_bank.h"

#include <cstring>

namespace seqsynth {
namespace {

// Slots 30..61 in slot order; the two sequences of ten and the arpeggio are computed below.
constexpr float kFixedDefaults[] = {
    0.7f,  0.7f, 0.7f,             // 30..32 sequence lengths
    0.0f,                          // 33 oscillator B wave shape
    0.12f, 0.06f, 0.12f,           // 34..36 step clocks
    0.5f,  0.5f,                   // 37, 38 pulse widths
    0.1f,  0.1f,                   // 39, 40 portamento
    0.5f,  0.5f,                   // 41, 42 square/saw mix
    0.5f,  0.5f,                   // 43, 44 frequency multipliers
    0.2f,  0.5f, 0.5f,             // 45..47 volumes
    0.12f,                         // 48 tempo
    0.0f,                          // 49 sync
    0.3f,  0.03f, 0.1f,            // 50..52 arpeggio length, period, rate
    0.0f,  1.0f,                   // 53, 54 arpeggio switch, oscillator A source
    0.0f,                          // 55 measures
};
constexpr int32_t kFirstFixedSlot = 30;
constexpr int32_t kFirstArpSlot = 56;
constexpr float kDefaultComb = 0.08f;

}  // namespace

// Each default is the single-precision value nearest its decimal (0.35 is 0.34999999...).
void fillDefaultProgram(float (&slots)[kNumSlots]) {
    for (int32_t i = 0; i < kNumSteps; ++i) {
        slots[i] = static_cast<float>(0.05 + i / 10.0);
        slots[kNumSteps + i] = static_cast<float>(0.03 + i / 20.0);
        slots[2 * kNumSteps + i] = kDefaultComb;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof(kFixedDefaults) / sizeof(float)); ++i) {
        slots[kFirstFixedSlot + i] = kFixedDefaults[i];
    }
    for (int32_t i = 0; i < kArpSteps; ++i) {
        slots[kFirstArpSlot + i] = static_cast<float>(0.1 + 0.1 * i);
    }
}

SeqSynthProgram::SeqSynthProgram() {
    fillDefaultProgram(values);
    std::memset(name, 0, sizeof(name));
    std::strcpy(name, "Init");
}

// Timing first, so that the tables rebuilt by the last timing write ("Measures") already reflect
// the new tempo and clocks; the wave shape third, so a new table is built at the start.
const int32_t kReplayOrder[kNumSlots] = {
    30, 31, 61, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 45, 46, 42, 43, 44, 48, 47, 56, 60, 57, 55,
    58, 59, 0,  10, 20, 1,  11, 21, 2,  12, 22, 3,  13, 23, 4,  14, 24, 5,  15, 25, 6,  16, 26, 7,
    17, 27, 8,  18, 28, 9,  19, 29, 49, 50, 51, 52, 53, 54,
};

}  // namespace seqsynth
