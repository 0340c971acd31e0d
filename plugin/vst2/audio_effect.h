// Our own VST 2 effect base: the record the host sees, its trampolines, and the default answers
// that a plug-in overrides where it has something of its own to say.
#pragma once

#include <cstdint>

#include "plugin/vst2/vst2_abi.h"

class AudioEffect;

// The editor as the effect base sees it. The toolkit's editor base derives from it.
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect) : effect_(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // User-interface thread: the host's window requests.
    virtual bool getRect(vst2::ERect** rect) {
        (void)rect;
        return false;
    }
    virtual bool open(void* parentWindow) {
        (void)parentWindow;
        return false;
    }
    virtual void close() {}
    virtual void idle() {}
    // Any thread: asks for a redraw at the next idle call.
    virtual void postUpdate() {}

    AudioEffect* getEffect() const { return effect_; }

protected:
    AudioEffect* effect_;
};

class AudioEffect {
public:
    AudioEffect(vst2::HostCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    vst2::AEffect* getAeffect() { return &cEffect_; }

    // Every request from the host arrives here first (user-interface thread, mostly).
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float sampleRate) { sampleRate_ = sampleRate; }
    virtual void setBlockSize(int32_t blockSize) { blockSize_ = blockSize; }

    // Audio thread.
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames);
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);

    // Any thread the host chooses.
    virtual void setParameter(int32_t index, float value);
    virtual float getParameter(int32_t index);
    // Stores the value through setParameter, then reports it to the host as automation.
    virtual void setParameterAutomated(int32_t index, float value);

    virtual int32_t getProgram() { return curProgram_; }
    virtual void setProgram(int32_t program) { curProgram_ = program; }
    virtual void setProgramName(char* name) { (void)name; }
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(int32_t index, char* label);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);

    virtual int32_t getChunk(void** data, bool isPreset);
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset);

    virtual bool canParameterBeAutomated(int32_t index);
    virtual bool string2parameter(int32_t index, char* text);

    void setEditor(AEffEditor* editor);
    AEffEditor* getEditor() const { return editor_; }

    void setUniqueID(int32_t id) { cEffect_.uniqueID = id; }
    void setNumInputs(int32_t inputs) { cEffect_.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { cEffect_.numOutputs = outputs; }
    void canProcessReplacing(bool state);
    void programsAreChunks(bool state);

    float getSampleRate() const { return sampleRate_; }
    int32_t getBlockSize() const { return blockSize_; }

    // Writes value in exactly 8 characters (sign, integer part, point, truncated fraction).
    static void float2string(float value, char* text);

protected:
    intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    vst2::HostCallback audioMaster_;
    vst2::AEffect cEffect_;
    AEffEditor* editor_ = nullptr;
    float sampleRate_ = 44100.0f;
    int32_t blockSize_ = 1024;
    int32_t numPrograms_;
    int32_t numParams_;
    int32_t curProgram_ = 0;
};

// The 2.x extensions: host notices for edit gestures and file dialogs, and the newer defaults.
class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(vst2::HostCallback audioMaster, int32_t numPrograms, int32_t numParams);

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) override;

    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text);
    virtual bool copyProgram(int32_t destination);
    virtual int32_t canDo(char* text);
    virtual int32_t getVstVersion() { return 2100; }
    virtual int32_t getPlugCategory() { return vst2::kPlugCategUnknown; }
    virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);

    // User-interface thread: gestures and the host's file dialog.
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);
    bool canHostDo(const char* text);
    bool openFileSelector(vst2::VstFileSelect* request);
    bool closeFileSelector(vst2::VstFileSelect* request);
    // The editor asks the host to make its window width × height; true when the host did.
    bool sizeWindow(int32_t width, int32_t height);
};
