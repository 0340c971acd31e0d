// Stored programs: 62 values in slot order and a name, their defaults and the replay order.
#pragma once

#include <cstdint>

#include "engine/constants.h"

namespace seqsynth {

struct SeqSynthProgram {
    SeqSynthProgram();

    float values[kNumSlots];
    char name[kProgramNameSize];
};

// The default program's values in slot order.
void fillDefaultProgram(float (&slots)[kNumSlots]);

// The order in which a program change writes its 62 parameter indices.
extern const int32_t kReplayOrder[kNumSlots];

}  // namespace seqsynth
