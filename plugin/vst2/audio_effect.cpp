// The effect base: record set-up, one trampoline per record entry, and the dispatcher.
#include "plugin/vst2/audio_effect.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Bridges the C record a VST2 host holds and the C++ effect object behind it. The constructor
// fills the record with plain functions and a pointer to the object; each function recovers the
// object from that pointer and forwards the call. Requests arrive as opcodes: the extended
// dispatcher answers its own and hands the rest to the base one, which calls the matching method.
// Most methods here are neutral defaults for a concrete effect to replace. Calls the other way,
// from effect to host, go through callHost with the same record.
AudioEffect* objectOf(vst2::AEffect* effect) {
    return effect ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

intptr_t dispatchTrampoline(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                            void* ptr, float opt) {
    AudioEffect* object = objectOf(effect);
    if (!object) return 0;
    // The result is kept in a local because on a close request the object is gone by the time it
    // is returned.
    const intptr_t result = object->dispatcher(opcode, index, value, ptr, opt);
    // The host never touches the record again after its close request.
    if (opcode == vst2::effClose) delete object;
    return result;
}

void processTrampoline(vst2::AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (AudioEffect* object = objectOf(effect)) object->process(inputs, outputs, frames);
}

void processReplacingTrampoline(vst2::AEffect* effect, float** inputs, float** outputs,
                                int32_t frames) {
    if (AudioEffect* object = objectOf(effect)) object->processReplacing(inputs, outputs, frames);
}

void setParameterTrampoline(vst2::AEffect* effect, int32_t index, float value) {
    if (AudioEffect* object = objectOf(effect)) object->setParameter(index, value);
}

float getParameterTrampoline(vst2::AEffect* effect, int32_t index) {
    AudioEffect* object = objectOf(effect);
    return object ? object->getParameter(index) : 0.0f;
}

}  // namespace

// The record is a member of the object, so its address, which the host keeps and callHost passes
// back, is valid only as long as the object lives.
AudioEffect::AudioEffect(vst2::HostCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : audioMaster_(audioMaster), numPrograms_(numPrograms), numParams_(numParams) {
    // Clears the flags too, which setEditor, canProcessReplacing and programsAreChunks later
    // change bit by bit, and leaves null any entry not set below.
    std::memset(&cEffect_, 0, sizeof(cEffect_));
    cEffect_.magic = vst2::kEffectMagic;
    cEffect_.dispatcher = dispatchTrampoline;
    cEffect_.process = processTrampoline;
    cEffect_.setParameter = setParameterTrampoline;
    cEffect_.getParameter = getParameterTrampoline;
    cEffect_.processReplacing = processReplacingTrampoline;
    cEffect_.numPrograms = numPrograms;
    cEffect_.numParams = numParams;
    cEffect_.numInputs = 1;
    cEffect_.numOutputs = 2;
    cEffect_.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, the exact type objectOf casts back to; storing another
    // class's pointer through this void* could shift the address.
    cEffect_.object = this;
    cEffect_.uniqueID = vst2::fourCC('N', 'o', 'E', 'f');
    cEffect_.version = 1;
}

// The effect owns the editor given to setEditor, so nobody else may delete it.
AudioEffect::~AudioEffect() {
    delete editor_;
}

// Without a host callback every request yields 0, which the bool wrappers below turn into false.
intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt) {
    return audioMaster_ ? audioMaster_(&cEffect_, opcode, index, value, ptr, opt) : 0;
}

// What index, value, ptr and opt mean depends on the opcode: the sample rate comes in opt, the
// block size in value, a parameter number in index. Parameter numbers are passed on unchecked, so
// overrides must do their own range check. Unknown opcodes return 0.
intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case vst2::effOpen:
        open();
        return 0;
    case vst2::effClose:
        close();
        return 0;
    // The range is tested on the full intptr_t before narrowing: on a 64-bit host 4294967296 would
    // otherwise become 0 and select the first program.
    case vst2::effSetProgram:
        // Hosts may send anything; only existing program numbers are taken.
        if (value >= 0 && value < numPrograms_) setProgram(static_cast<int32_t>(value));
        return 0;
    case vst2::effGetProgram:
        return getProgram();
    case vst2::effSetProgramName:
        if (text) setProgramName(text);
        return 0;
    case vst2::effGetProgramName:
        if (text) getProgramName(text);
        return 0;
    case vst2::effGetParamLabel:
        if (text) getParameterLabel(index, text);
        return 0;
    case vst2::effGetParamDisplay:
        if (text) getParameterDisplay(index, text);
        return 0;
    case vst2::effGetParamName:
        if (text) getParameterName(index, text);
        return 0;
    case vst2::effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case vst2::effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case vst2::effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case vst2::effEditGetRect:
        // The editor writes a rectangle pointer through ptr, so ptr must be the address of a
        // pointer, not of a rectangle.
        if (editor_ && ptr) return editor_->getRect(static_cast<vst2::ERect**>(ptr)) ? 1 : 0;
        return 0;
    case vst2::effEditOpen:
        // Building the window allocates; running out of memory must not unwind into the host.
        try {
            if (editor_) return editor_->open(ptr) ? 1 : 0;
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return 0;
    case vst2::effEditClose:
        if (editor_) editor_->close();
        return 0;
    case vst2::effEditIdle:
        if (editor_) editor_->idle();
        return 0;
    // The chunk's byte count is the return value, and its address goes out through ptr. A nonzero
    // index asks for the current program alone, zero for the whole bank.
    case vst2::effGetChunk:
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    // Here ptr is the data itself, not the address of a pointer as in effGetChunk, and value is
    // its size in bytes.
    case vst2::effSetChunk:
        return ptr ? setChunk(ptr, static_cast<int32_t>(value), index != 0) : 0;
    default:
        return 0;
    }
}

// The default leaves the output buffers untouched; it does not write silence.
void AudioEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    (void)inputs;
    (void)outputs;
    (void)sampleFrames;
}

void AudioEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    (void)inputs;
    (void)outputs;
    (void)sampleFrames;
}

void AudioEffect::setParameter(int32_t index, float value) {
    (void)index;
    (void)value;
}

float AudioEffect::getParameter(int32_t index) {
    (void)index;
    return 0.0f;
}

// The value is set before the host is told, so a host that reads the parameter back from within
// the callback already gets the new one.
void AudioEffect::setParameterAutomated(int32_t index, float value) {
    setParameter(index, value);
    callHost(vst2::audioMasterAutomate, index, 0, nullptr, value);
}

// The name defaults write an empty string without testing the pointer; the dispatcher has already
// dropped null buffers, and direct callers must do the same.
void AudioEffect::getProgramName(char* name) {
    *name = 0;
}

void AudioEffect::getParameterLabel(int32_t index, char* label) {
    (void)index;
    *label = 0;
}

void AudioEffect::getParameterDisplay(int32_t index, char* text) {
    (void)index;
    *text = 0;
}

void AudioEffect::getParameterName(int32_t index, char* text) {
    (void)index;
    *text = 0;
}

// Zero bytes means there is no chunk, and data is left unset, so a caller must look at the size
// first.
int32_t AudioEffect::getChunk(void** data, bool isPreset) {
    (void)data;
    (void)isPreset;
    return 0;
}

int32_t AudioEffect::setChunk(void* data, int32_t byteSize, bool isPreset) {
    (void)data;
    (void)byteSize;
    (void)isPreset;
    return 0;
}

bool AudioEffect::canParameterBeAutomated(int32_t index) {
    (void)index;
    return true;
}

bool AudioEffect::string2parameter(int32_t index, char* text) {
    (void)index;
    (void)text;
    return false;
}

// Keeps the editor flag in step with the pointer: null clears the flag, so the host is not told of
// an editor that effEditOpen could not open.
void AudioEffect::setEditor(AEffEditor* editor) {
    editor_ = editor;
    if (editor)
        cEffect_.flags |= vst2::effFlagsHasEditor;
    else
        cEffect_.flags &= ~vst2::effFlagsHasEditor;
}

void AudioEffect::canProcessReplacing(bool state) {
    if (state)
        cEffect_.flags |= vst2::effFlagsCanReplacing;
    else
        cEffect_.flags &= ~vst2::effFlagsCanReplacing;
}

void AudioEffect::programsAreChunks(bool state) {
    if (state)
        cEffect_.flags |= vst2::effFlagsProgramChunks;
    else
        cEffect_.flags &= ~vst2::effFlagsProgramChunks;
}

// The buffer needs kVstMaxParamStrLen characters plus one for the terminator. Two thirds prints as
// 0.666666, not 0.666667, and -12345.678 as -12345.6. The largest float takes 39 digits before the
// point, so with sign, point and 60 decimals it fits easily in the 512 bytes.
void AudioEffect::float2string(float value, char* text) {
    // Printed with more digits than any float's fraction has, so the cut below truncates instead
    // of rounding. Large values and non-numbers are simply cut to the 8 characters.
    char wide[512];
    std::snprintf(wide, sizeof(wide), "%.60f", static_cast<double>(value));
    std::memcpy(text, wide, vst2::kVstMaxParamStrLen);
    text[vst2::kVstMaxParamStrLen] = 0;
}

AudioEffectX::AudioEffectX(vst2::HostCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

// Opcodes not listed here must reach the base dispatcher through the default branch, or opening,
// closing, programs and the editor would stop working.
intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
    switch (opcode) {
    case vst2::effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case vst2::effString2Parameter:
        // The null test binds before the conditional, so a null string gives 0 without calling
        // string2parameter.
        return ptr && string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case vst2::effGetProgramNameIndexed:
        // The two numbers swap places: value carries the category and index the program.
        return ptr && getProgramNameIndexed(static_cast<int32_t>(value), index,
                                            static_cast<char*>(ptr))
                   ? 1
                   : 0;
    case vst2::effCopyProgram:
        return copyProgram(index) ? 1 : 0;
    case vst2::effGetPlugCategory:
        return getPlugCategory();
    case vst2::effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case vst2::effCanDo:
        return ptr ? canDo(static_cast<char*>(ptr)) : 0;
    case vst2::effGetVstVersion:
        return getVstVersion();
    case vst2::effGetNumProgramCategories:
        return 1;
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

bool AudioEffectX::getProgramNameIndexed(int32_t category, int32_t index, char* text) {
    (void)category;
    (void)index;
    (void)text;
    return false;
}

bool AudioEffectX::copyProgram(int32_t destination) {
    (void)destination;
    return false;
}

// In VST2 0 means "don't know", 1 means yes and -1 no.
int32_t AudioEffectX::canDo(char* text) {
    (void)text;
    return 0;
}

intptr_t AudioEffectX::vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
    (void)index;
    (void)value;
    (void)ptr;
    (void)opt;
    return 0;
}

// Goes before a run of setParameterAutomated calls for one parameter, with endEdit after it, so
// the host can treat the whole gesture as one edit.
bool AudioEffectX::beginEdit(int32_t index) {
    return callHost(vst2::audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::endEdit(int32_t index) {
    return callHost(vst2::audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::canHostDo(const char* text) {
    return callHost(vst2::audioMasterCanDo, 0, 0, const_cast<char*>(text), 0.0f) != 0;
}

bool AudioEffectX::openFileSelector(vst2::VstFileSelect* request) {
    return request && callHost(vst2::audioMasterOpenFileSelector, 0, 0, request, 0.0f) != 0;
}

// Pairs with a successful openFileSelector and needs the same request, since the host may free
// there what it allocated for the answer; copy the chosen paths first.
bool AudioEffectX::closeFileSelector(vst2::VstFileSelect* request) {
    return request && callHost(vst2::audioMasterCloseFileSelector, 0, 0, request, 0.0f) != 0;
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
    return callHost(vst2::audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0;
}
