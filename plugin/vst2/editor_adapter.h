// The VST 2 side of the editor: the AEffEditor the host sees, and the EditorHost through which
// the format-neutral editor reaches SeqSynth (automation, gestures, the host's file dialog, wave
// loads).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "editor/editor_host.h"
#include "editor/seq_synth_editor.h"
#include "plugin/vst2/audio_effect.h"
#include "plugin/vst2/file_selector.h"

class SeqSynth;

class Vst2EditorAdapter : public AEffEditor, public seqsynth::EditorHost {
public:
    // Attaches itself to synth, which owns it from then on (and announces an editor).
    explicit Vst2EditorAdapter(SeqSynth* synth);
    ~Vst2EditorAdapter() override;

    // UI thread: the editor's size at its scale, before open as after.
    bool getRect(vst2::ERect** rect) override;
    // UI thread. Running out of memory while the window is built answers false.
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    // Any thread.
    void postUpdate() override;
    // Any thread: the plug-in calls this after every parameter write.
    void parameterWritten(int32_t index);

    SeqSynthEditor& editor() { return *editor_; }

    // EditorHost, UI thread.
    float parameter(int32_t index) override;
    void beginEdit(int32_t index) override;
    void performEdit(int32_t index, float value) override;
    void endEdit(int32_t index) override;
    FileChoice chooseWaveFile(std::string& path, size_t pathLimit) override;
    std::optional<seqsynth::WaveLoad> loadWaveFile(const std::string& path) override;
    std::optional<seqsynth::PlayPosition> playPosition() override;
    std::string playingWaveFile() override;
    bool requestEditorSize(int32_t width, int32_t height) override;

private:
    SeqSynth* synth_;
    CFileSelector fileSelector_;
    vst2::ERect rect_{};
    std::unique_ptr<SeqSynthEditor> editor_;
};
