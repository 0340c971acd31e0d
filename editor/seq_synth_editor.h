// The plug-in's editor: the 525 × 244 window with its 63 controls, kept in step with the
// plug-in's parameters, and the listener that turns the user's changes into edits. It reaches
// the plug-in only through an EditorHost, so every format wrapper can show it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "editor/editor_host.h"
#include "editor/gui/bitmap.h"
#include "editor/gui/buttons.h"
#include "editor/gui/control.h"
#include "editor/gui/frame.h"
#include "editor/gui/gui_editor.h"
#include "editor/gui/option_menu.h"
#include "editor/gui/slider.h"
#include "editor/gui/text_edit.h"
#include "editor/layout.h"
#include "editor/tooltip.h"
#include "engine/parameters.h"
#include "engine/wav_import.h"

// A note field or operator cell that is lit while its sequencer plays its step.
class StepLight {
public:
    virtual ~StepLight() = default;
    virtual void setLit(bool lit) = 0;
    virtual bool isLit() const = 0;
};

class SeqSynthEditor : public CGuiEditor, public CControlListener {
public:
    // Cheap: no window, no picture until open.
    explicit SeqSynthEditor(seqsynth::EditorHost& host);
    ~SeqSynthEditor() override;

    // UI thread. False when the window cannot be made (no window system, a bad parent).
    bool open(void* parentWindow) override;
    void close() override;
    // Any thread: index (any number) was written. The control shows the value read back from
    // the host; see the threads note in the source.
    void parameterChanged(int32_t index);
    // UI thread: the outcome of a wave load the host answered later; an unusable file shows
    // "File Bad!", with the reason under it when there is one.
    void waveLoaded(const seqsynth::WaveLoad& load);
    // UI thread: a wave file the plug-in plays that a host or a state loaded, not this
    // window's File... entry. Lists it in the wave menu unless it is listed, and answers the
    // value that selects its entry.
    float listWaveFile(const std::string& path);

    // What the tooltip says for control: its parameter's name and the value it shows.
    std::string tooltipText(const CControl& control) const;
    // The window's sense of time (the tooltip's delay); tests put in their own. UI thread.
    void setClock(Tooltip::Now now) { now_ = std::move(now); }
    // While the window is open.
    Tooltip* tooltip() const { return tooltip_.get(); }

    // UI thread, from the toolkit.
    void valueChanged(CDrawContext* context, CControl* control) override;
    void beginEdit(int32_t tag) override { host_.beginEdit(tag); }
    void endEdit(int32_t tag) override { host_.endEdit(tag); }

    // Indices that may have a control: 0..61, and the play settings after 62.
    static constexpr int32_t kParameterCount = seqsynth::kFirstPlaySetting + seqsynth::kNumPlaySettings;
    // The sequencers' current steps are lit while the host's play position moves; this long
    // without a move, audio is taken to have stopped and they go dark.
    static constexpr std::chrono::milliseconds kStillTime{500};
    // How long the "File Bad!" picture and the missing-dialog message stay up.
    static constexpr std::chrono::milliseconds kBadFileNoticeTime{2000};
    static constexpr std::chrono::milliseconds kNoDialogNoticeTime{4000};
    static constexpr const char* kNoDialogMessage = "No file dialog: install zenity or kdialog";
    // A chosen path must be shorter than this, its zero included.
    static constexpr size_t kPathLimit = 255;

protected:
    void onIdle() override;
    bool requestResize(int32_t width, int32_t height) override {
        return host_.requestEditorSize(width, height);
    }

private:
    // UI thread: shows the plug-in's current value of index in its control.
    void display(int32_t index);
    void showEntry(COptionMenu* menu, int32_t index, float value);
    // The wave menu's entry for path (the latest with it), listed at the end if it has none.
    int32_t waveFileEntry(COptionMenu* menu, const std::string& path);
    void releasePictures();
    CBitmap* picture(int32_t id) const;
    void createControls();
    // One control of a layout row, added to the frame and shown.
    void createControl(const seqsynth::layout::ControlRow& row);
    // The wave menu's steps; returns the value to send.
    float waveMenuChanged(CDrawContext* context, COptionMenu* menu);
    // The host's dialog, else the desktop's; the chosen path, or an empty text.
    std::string chooseWaveFile();
    // Loads path into oscillator B's table through the host, which also resets the engine.
    void loadWave(const std::string& path);
    void showNotice(std::unique_ptr<CNoticeView> notice);
    // UI thread, at every idle: lights the step each sequencer plays, if audio runs.
    void followPlayPosition();

    seqsynth::EditorHost& host_;

    // While the window is open: each parameter's control and its layout row.
    CControl* controls_[kParameterCount] = {};
    const seqsynth::layout::ControlRow* rows_[kParameterCount] = {};
    CBitmap* background_ = nullptr;           // picture 128, from the first open on
    CBitmap* pictures_[seqsynth::layout::kPictureCount] = {};  // 129..142, while open
    int32_t waveIndex_ = 0;                   // the wave-menu entry oscillator B last received
    Tooltip::Now now_ = Tooltip::Clock::now;
    // While the window is open: each sequencer's step controls (A's notes, B's, the operators),
    // the step lit in each (-1: none), and the play position's last sample count with when it
    // last moved.
    StepLight* stepLights_[seqsynth::kNumSequencers][seqsynth::kNumSteps] = {};
    int32_t litStep_[seqsynth::kNumSequencers] = {-1, -1, -1};
    std::optional<uint64_t> heardSamples_;
    std::optional<Tooltip::Clock::time_point> movedAt_;
    std::unique_ptr<Tooltip> tooltip_;        // while the window is open

    // Writes from other threads wait here for the UI thread's next idle.
    std::atomic<bool> pending_[kParameterCount] = {};
    // Mirrors frame_ for other threads.
    std::atomic<bool> windowOpen_{false};
    std::atomic<std::thread::id> uiThread_{};
};
