// The parameter table: for each index its record slot, name, unit label and how a write stores.
#pragma once

#include <cstdint>

#include "engine/constants.h"

namespace seqsynth {

enum class WriteKind : int32_t {
    kAsIs,
    kFolded,   // combining operators: folded into 0..0.2
    kSwitch,   // 1.0 above 0.5, else 0.0
    kNothing,  // index 62: announced, stores nothing
};

struct ParameterInfo {
    int32_t slot;        // place in a program record and in the live copy; -1 for none
    const char* name;    // a printf format with one %d where numberBase >= 0
    int32_t numberBase;  // the number shown is index - numberBase; -1 for a plain name
    const char* label;
    WriteKind write;
    bool rebuildsStepTimes;
};

// Null outside 0..62.
const ParameterInfo* parameterInfo(int32_t index);

// The record slot of a stored index, or -1.
int32_t slotOf(int32_t index);

// Live-copy value of parameter `index` (0..61) in a slot-ordered array.
inline float paramValue(const float* slots, int32_t index) {
    return slots[slotOf(index)];
}

// Parameter indices by name, where the code needs them.
enum ParamIndex : int32_t {
    kParamNoteA0 = 0,
    kParamNoteB0 = 10,
    kParamComb0 = 20,
    kParamSeqALen = 30,
    kParamSeqBLen = 31,
    kParamSeqCLen = 32,
    kParamSeqAClks = 33,
    kParamSeqBClks = 34,
    kParamSeqCClks = 35,
    kParamSeqAPW = 36,
    kParamSeqBPW = 37,
    kParamSeqAPm = 38,
    kParamSeqBPm = 39,
    kParamSeqASqSa = 40,
    kParamSeqBSqSa = 41,
    kParamVolume = 42,
    kParamAVolume = 43,
    kParamBVolume = 44,
    kParamSeqAFrMu = 45,
    kParamSeqBFrMu = 46,
    kParamSeqSync = 47,
    kParamBpm = 48,
    kParamArp0 = 49,
    kParamArpPer = 55,
    kParamArpLen = 56,
    kParamArpRate = 57,
    kParamArpOnOff = 58,
    kParamOscASrc = 59,
    kParamMeasures = 60,
    kParamSeqBType = 61,
    kParamNone = 62,
};

}  // namespace seqsynth
