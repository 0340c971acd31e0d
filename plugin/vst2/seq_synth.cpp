// SeqSynth: the parameter write path, program changes, wave tables and rendering entries.
#include "plugin/vst2/seq_synth.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "engine/derive.h"
#include "engine/numeric.h"
#include "engine/parameters.h"
#include "engine/wave_table.h"

using namespace seqsynth;

namespace {

constexpr int32_t kProvisionalId = vst2::fourCC('S', 'q', 'S', 'y');
constexpr float kSwitchThreshold = 0.5f;
constexpr float kBuiltInShapeLimit = 0.1f;  // SeqBType below this selects a built-in shape
constexpr float kShapeRounding = 0.005f;
constexpr float kShapeScale = 100.0f;
constexpr char kInitName[] = "Init";

}  // namespace

// Holds the write lock for one operation and publishes once, when the outermost one ends, so the
// audio thread never sees half of an operation.
class SeqSynth::WriteScope {
public:
    explicit WriteScope(SeqSynth& synth) : synth_(synth), lock_(synth.writeMutex_) {
        ++synth_.batchDepth_;
    }
    ~WriteScope() {
        if (--synth_.batchDepth_ == 0) synth_.engine_.publish();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    SeqSynth& synth_;
    std::lock_guard<std::recursive_mutex> lock_;
};

SeqSynth::SeqSynth(vst2::HostCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    for (auto& v : liveView_) v.store(0.0f, std::memory_order_relaxed);
    WriteScope scope(*this);
    buildWaveTable(0);
    ready_ = 0;
    programs_ = new (std::nothrow) SeqSynthProgram[kNumPrograms];
    if (programs_) setProgram(0);
    // Whatever shape the replay built, the first table plays at rate factor 1.
    engine_.settings().rateFactor = 1.0f;
    engine_.derive();
    engine_.reset();
    ready_ = 1;
    setNumInputs(1);
    setNumOutputs(1);
    setUniqueID(kProvisionalId);
    // Current Linux hosts render only through processReplacing: without it we would be silent.
    canProcessReplacing(true);
}

SeqSynth::~SeqSynth() {
    delete[] programs_;
}

void SeqSynth::store(int32_t slot, float value) {
    if (programs_) programs_[curProgram_].values[slot] = value;
    engine_.settings().live[slot] = value;
    liveView_[slot].store(value, std::memory_order_relaxed);
}

void SeqSynth::setParameter(int32_t index, float value) {
    WriteScope scope(*this);
    const ParameterInfo* info = parameterInfo(index);
    const bool stored = info && info->slot >= 0;
    if (stored) {
        float v = value;
        if (info->write == WriteKind::kSwitch) v = value > kSwitchThreshold ? 1.0f : 0.0f;
        if (info->write == WriteKind::kFolded) v = foldCombValue(value);
        store(info->slot, v);
        if (index == kParamSeqBType &&
            static_cast<double>(v) < static_cast<double>(kBuiltInShapeLimit)) {
            const double shape = (static_cast<double>(v) + static_cast<double>(kShapeRounding)) *
                                 static_cast<double>(kShapeScale);
            buildWaveTable(truncToInt32(shape));
        }
    }
    if (index == kResetCommand) reDeriveAndReset();
    if (ready_) {
        engine_.derive();
        for (int32_t i = 0; i < kNumSteps; ++i) {
            const int32_t slot = slotOf(kParamComb0 + i);
            liveView_[slot].store(engine_.settings().live[slot], std::memory_order_relaxed);
        }
        if (stored && info->rebuildsStepTimes) engine_.rebuildStepTimes();
    }
    if (editor_) editor_->postUpdate();
}

float SeqSynth::getParameter(int32_t index) {
    const int32_t slot = slotOf(index);
    return slot >= 0 ? liveView_[slot].load(std::memory_order_relaxed) : 0.0f;
}

void SeqSynth::process(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!outputs || !outputs[0]) return;
    engine_.process(inputs ? inputs[0] : nullptr, outputs[0], sampleFrames, true);
}

void SeqSynth::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!outputs || !outputs[0]) return;
    engine_.process(inputs ? inputs[0] : nullptr, outputs[0], sampleFrames, false);
}

void SeqSynth::setProgram(int32_t program) {
    // Any caller may pass any number; only the bank's own programs exist.
    if (program < 0 || program >= kNumPrograms) return;
    WriteScope scope(*this);
    curProgram_ = program;
    if (!programs_) return;
    for (int32_t index : kReplayOrder) {
        setParameter(index, programs_[program].values[slotOf(index)]);
    }
}

void SeqSynth::setProgramName(char* name) {
    std::lock_guard<std::recursive_mutex> lock(writeMutex_);
    if (!programs_) return;
    char* field = programs_[curProgram_].name;
    std::strncpy(field, name, kProgramNameSize - 1);
    field[kProgramNameSize - 1] = 0;
}

void SeqSynth::getProgramName(char* name) {
    std::lock_guard<std::recursive_mutex> lock(writeMutex_);
    if (!programs_) {
        *name = 0;
        return;
    }
    const char* stored = programs_[curProgram_].name;
    if (std::strcmp(stored, kInitName) == 0)
        std::snprintf(name, kProgramNameSize, "%s %d", kInitName, curProgram_ + 1);
    else
        std::snprintf(name, kProgramNameSize, "%s", stored);
}

void SeqSynth::getParameterLabel(int32_t index, char* label) {
    const ParameterInfo* info = parameterInfo(index);
    std::snprintf(label, vst2::kVstMaxParamStrLen + 1, "%s",
                  info ? info->label : parameterInfo(kParamNone)->label);
}

void SeqSynth::getParameterDisplay(int32_t index, char* text) {
    const int32_t slot = slotOf(index);
    if (slot < 0) return;
    float2string(liveView_[slot].load(std::memory_order_relaxed), text);
}

void SeqSynth::getParameterName(int32_t index, char* text) {
    const ParameterInfo* info = parameterInfo(index);
    if (!info || info->slot < 0) return;
    if (info->numberBase >= 0)
        std::snprintf(text, vst2::kVstMaxParamStrLen + 1, info->name, index - info->numberBase);
    else
        std::snprintf(text, vst2::kVstMaxParamStrLen + 1, "%s", info->name);
}

intptr_t SeqSynth::vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
    if (index != vst2::kSeqSynthLoadWaveIndex || !ptr)
        return AudioEffectX::vendorSpecific(index, value, ptr, opt);
    // The same steps as choosing a file in the editor: load, then re-derive and reset.
    loadWaveFile(static_cast<const char*>(ptr));
    reDeriveAndReset();
    return lastWaveOutcome() == WavOutcome::kLoaded ? 1 : 0;
}

void SeqSynth::reDeriveAndReset() {
    WriteScope scope(*this);
    engine_.derive();
    engine_.reset();
}

void SeqSynth::loadWaveFile(const char* path) {
    // The file is read before taking the write lock, so a long load holds up no other writer.
    WavResult result = path ? readWaveFile(path) : WavResult{};
    WriteScope scope(*this);
    engine_.settings().rateFactor = 1.0f;
    switch (result.outcome) {
    case WavOutcome::kCannotOpen:
    case WavOutcome::kBadHeader:
    case WavOutcome::kBadData:
        buildWaveTable(0);
        break;
    case WavOutcome::kNoData:
    case WavOutcome::kOutOfMemory:
        break;
    case WavOutcome::kLoaded:
        try {
            engine_.installWaveTable(std::move(result.samples));
        } catch (const std::bad_alloc&) {
            result.outcome = WavOutcome::kOutOfMemory;
        }
        break;
    }
    lastWaveOutcome_.store(result.outcome);
}

void SeqSynth::buildWaveTable(int32_t shape) {
    WriteScope scope(*this);
    // Without storage for a new table the old one keeps playing.
    if (engine_.buildWaveShape(shape)) engine_.settings().rateFactor = waveShapeRateFactor(shape);
}
