// The three step-time tables, kept as the rebuilds that wrote them rather than as 3 × 960 entries.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/constants.h"

namespace seqsynth {

// One rebuild's writing of one table: entries 0..count-1, entry i being the step length (cycle
// length / steps per cycle, in double) × (i + 1), rounded to float. The double is kept as its
// bytes, so that the record needs no 8-byte alignment and the engine's record stays free of
// padding.
struct StepLayer {
    unsigned char stepLength[sizeof(double)];
    int32_t count;
    uint32_t serial;  // tells rebuilds apart
};

constexpr int32_t kStepLayers = 8;

// Entry i of a table: the cycle-counter value at which step i + 1 begins. A rebuild writes
// entries 0..count-1 and leaves the rest as they were, so a table is its rebuilds laid over one
// another: entry i is that of the newest layer whose count exceeds i, else what an older table
// holds (a StepTable kept beside, into which layers beyond kStepLayers are folded). Layers run
// from the oldest, which writes the most entries, to the newest, which writes the fewest; a
// rebuild that writes all of a layer's entries replaces it.
struct StepTimes {
    StepLayer layers[kNumSequencers][kStepLayers];
    int32_t depth[kNumSequencers];
    // Entries 0..written-1 have been written by some rebuild; a table position at or beyond it
    // stands still until the cycle restarts.
    int32_t written[kNumSequencers];
    uint32_t nextSerial;
};

// The entries of the layers folded away.
struct StepTable {
    float entry[kNumSequencers][kStepTableSize];
};

inline double stepLengthOf(const StepLayer& layer) {
    double length;
    std::memcpy(&length, layer.stepLength, sizeof length);
    return length;
}

inline float layerEntry(const StepLayer& layer, int32_t i) {
    return static_cast<float>(stepLengthOf(layer) * static_cast<double>(i + 1));
}

// Entry i (0 <= i < written) of table x. Without an older table, an entry no layer covers
// is never reached (infinity).
inline float stepEntry(const StepTimes& steps, const StepTable* older, int32_t sequencer,
                       int32_t i) {
    for (int32_t d = steps.depth[sequencer] - 1; d >= 0; --d)
        if (i < steps.layers[sequencer][d].count) return layerEntry(steps.layers[sequencer][d], i);
    return older ? older->entry[sequencer][i] : std::numeric_limits<float>::infinity();
}

// Writes the oldest layer of table x into `older` (when there is one) and drops it.
void foldOldestLayer(StepTimes& steps, StepTable* older, int32_t sequencer);

// A rebuild's layer for table x: it replaces the layers whose entries it all writes; with
// kStepLayers left, the oldest is folded into `older` first.
void addStepLayer(StepTimes& steps, StepTable* older, int32_t sequencer, float cycleLength,
                  float stepsPerCycle);

}  // namespace seqsynth
