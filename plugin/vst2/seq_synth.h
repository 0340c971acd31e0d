// The synthesizer as a VST 2 effect, without its editor: each host request forwarded to the
// format-neutral Synth, and the names, labels and display texts VST 2 asks for.
#pragma once

#include <cstdint>
#include <string>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/program_bank.h"
#include "engine/synth.h"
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
    // Fills oscillator B's table with built-in shape 0..9 (other numbers: a table of zeros).
    virtual void buildWaveTable(int32_t shape);

    seqsynth::WavOutcome lastWaveOutcome() const { return synth_.lastWaveOutcome(); }
    // The wave file oscillator B plays; empty for a built-in shape.
    std::string wavePath() const { return synth_.wavePath(); }
    // Any thread: where the sequencers are, as the last block left them.
    seqsynth::PlayPosition playPosition() const { return synth_.playPosition(); }
    float rateFactor() const { return synth_.rateFactor(); }
    // For tests that render on the calling thread.
    const seqsynth::Engine& engine() const { return synth_.engine(); }
    const seqsynth::SeqSynthProgram* programBank() const { return synth_.programBank(); }
    bool ready() const { return synth_.ready(); }

private:
    seqsynth::Synth synth_;
};
