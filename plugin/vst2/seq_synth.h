// The synthesizer as a VST 2 effect, without its editor: parameters, programs, rendering.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/program_bank.h"
#include "engine/wav_import.h"
#include "plugin/vst2/audio_effect.h"

class SeqSynth : public AudioEffectX {
public:
    explicit SeqSynth(vst2::HostCallback audioMaster);
    ~SeqSynth() override;

    // Any thread but the audio thread; writers are serialised among themselves.
    void setParameter(int32_t index, float value) override;
    // Any thread, the audio thread included: lock-free.
    float getParameter(int32_t index) override;

    // Audio thread.
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;

    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

    // The derivation, then the engine reset.
    virtual void reDeriveAndReset();
    // Fills oscillator B's table from a wave file; lastWaveOutcome() tells what happened.
    virtual void loadWaveFile(const char* path);
    // Fills oscillator B's table with built-in shape 0..9 (other numbers leave it unwritten).
    virtual void buildWaveTable(int32_t shape);

    seqsynth::WavOutcome lastWaveOutcome() const { return lastWaveOutcome_.load(); }
    float rateFactor() const { return engine_.settings().rateFactor; }
    // For tests that render on the calling thread.
    const seqsynth::Engine& engine() const { return engine_; }
    const seqsynth::SeqSynthProgram* programBank() const { return programs_; }
    bool ready() const { return ready_ != 0; }

private:
    class WriteScope;
    void store(int32_t slot, float value);

    int32_t ready_ = 0;
    seqsynth::Engine engine_;
    seqsynth::SeqSynthProgram* programs_ = nullptr;

    // Serialises the writers (host automation threads, the editor, program changes); the audio
    // thread never takes it.
    std::recursive_mutex writeMutex_;
    int32_t batchDepth_ = 0;  // nesting of WriteScopes; the outermost publishes
    // The live copy as readers on any thread see it.
    std::atomic<float> liveView_[seqsynth::kNumSlots];
    std::atomic<seqsynth::WavOutcome> lastWaveOutcome_{seqsynth::WavOutcome::kNoData};
};
