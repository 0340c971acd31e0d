// Where the sequencers are, as the audio thread last left them: for an editor that lights each
// sequencer's current step.
#pragma once

#include <cstdint>

#include "engine/constants.h"

namespace seqsynth {

struct PlayPosition {
    int32_t step[kNumSequencers] = {};  // step index of A, B and C, 0..9
    // Samples rendered since the Synth was made; while it stands still the sequencers do too.
    uint64_t samples = 0;
};

}  // namespace seqsynth
