// SeqSynth: VST 2's requests translated into the Synth's; nothing here may throw into a host.
#include "plugin/vst2/seq_synth.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "engine/parameters.h"

using namespace seqsynth;

namespace {

constexpr int32_t kProvisionalId = vst2::fourCC('S', 'q', 'S', 'y');

}  // namespace

SeqSynth::SeqSynth(vst2::HostCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    setNumInputs(1);
    setNumOutputs(1);
    setUniqueID(kProvisionalId);
    // Current Linux hosts render only through processReplacing: without it we would be silent.
    canProcessReplacing(true);
}

SeqSynth::~SeqSynth() = default;

void SeqSynth::setParameter(int32_t index, float value) {
    // A host that sends NaN or an infinity changes nothing: no stored value may be one.
    if (!std::isfinite(value) && slotOf(index) >= 0) return;
    // The play settings are not VST 2 parameters: to a VST 2 host 63 and up hold nothing.
    if (isPlaySetting(index)) return;
    synth_.setParameter(index, value);
    if (editor_) editor_->postUpdate();
}

float SeqSynth::getParameter(int32_t index) {
    return isPlaySetting(index) ? 0.0f : synth_.parameter(index);
}

void SeqSynth::process(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!outputs || !outputs[0]) return;
    synth_.processAccumulating(inputs ? inputs[0] : nullptr, outputs[0], sampleFrames);
}

void SeqSynth::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!outputs || !outputs[0]) return;
    synth_.process(inputs ? inputs[0] : nullptr, outputs[0], sampleFrames);
}

void SeqSynth::setProgram(int32_t program) {
    // Any caller may pass any number; only the bank's own programs exist.
    if (program < 0 || program >= kNumPrograms) return;
    // The replay goes through our own setParameter, so a subclass (the editor's) sees each write;
    // the batch makes the audio thread hear the whole program at once.
    Synth::WriteBatch batch(synth_);
    curProgram_ = program;
    synth_.selectProgram(program);
    const SeqSynthProgram* bank = synth_.programBank();
    if (!bank) return;
    for (int32_t index : kReplayOrder) setParameter(index, bank[program].values[slotOf(index)]);
}

void SeqSynth::setProgramName(char* name) {
    synth_.setProgramName(name);
}

void SeqSynth::getProgramName(char* name) {
    try {
        std::snprintf(name, kProgramNameSize, "%s", synth_.programName().c_str());
    } catch (const std::exception&) {
        *name = 0;
    }
}

void SeqSynth::getParameterLabel(int32_t index, char* label) {
    const ParameterInfo* info = parameterInfo(index);
    std::snprintf(label, vst2::kVstMaxParamStrLen + 1, "%s",
                  info ? info->label : parameterInfo(kParamNone)->label);
}

void SeqSynth::getParameterDisplay(int32_t index, char* text) {
    if (slotOf(index) < 0) return;
    float2string(synth_.parameter(index), text);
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
    synth_.reDeriveAndReset();
}

void SeqSynth::loadWaveFile(const char* path) {
    // Without memory for the wave the load reports kOutOfMemory and the table stays.
    std::unique_ptr<PreparedWave> wave;
    try {
        if (path) {
            wave = prepareWave(path);
        } else {
            wave = std::make_unique<PreparedWave>();
            wave->outcome = WavOutcome::kCannotOpen;
        }
    } catch (const std::exception&) {
        wave.reset();
    }
    synth_.installWave(std::move(wave));
}

void SeqSynth::buildWaveTable(int32_t shape) {
    synth_.buildWaveTable(shape);
}
