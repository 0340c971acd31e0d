// The plug-in's editor: the 525 × 244 window with its 63 controls, kept in step with the
// plug-in's parameters, and the listener that turns the user's changes into parameter writes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "editor/gui/bitmap.h"
#include "editor/gui/buttons.h"
#include "editor/gui/control.h"
#include "editor/gui/file_selector.h"
#include "editor/gui/frame.h"
#include "editor/gui/gui_editor.h"
#include "editor/gui/option_menu.h"
#include "editor/gui/slider.h"
#include "editor/gui/text_edit.h"

class SeqSynth;

class SeqSynthEditor : public AEffGUIEditor, public CControlListener {
public:
    // The editor loads wave files and resets the engine through the plug-in's own operations.
    explicit SeqSynthEditor(SeqSynth* synth);
    ~SeqSynthEditor() override;

    // UI thread. False when the window cannot be made (no X server, a bad parent).
    bool open(void* parentWindow) override;
    void close() override;
    // Any thread; see the threads note in the source.
    void setParameter(int32_t index, float value) override;

    // UI thread, from the toolkit.
    void valueChanged(CDrawContext* context, CControl* control) override;

    static constexpr int32_t kParameterCount = 62;  // indices with a control: 0..61
    // How long the "File Bad!" picture and the missing-dialog message stay up.
    static constexpr std::chrono::milliseconds kBadFileNoticeTime{2000};
    static constexpr std::chrono::milliseconds kNoDialogNoticeTime{4000};
    static constexpr const char* kNoDialogMessage = "No file dialog: install zenity or kdialog";

protected:
    void onIdle() override;

private:
    // UI thread: shows the plug-in's current value of index in its control.
    void display(int32_t index);
    void releasePictures();
    CBitmap* picture(int32_t id) const;
    void createControls();
    // Tag 61: the wave menu's steps; returns the value to send.
    float waveMenuChanged(CDrawContext* context, COptionMenu* menu);
    // Runs the file dialog; the chosen path, or an empty text when nothing usable was chosen.
    std::string chooseWaveFile();
    // Loads path into oscillator B's table, resets the engine, and tells the user when the
    // file could not be used.
    void loadWave(const char* path);
    void showNotice(std::unique_ptr<CNoticeView> notice);

    SeqSynth* synth_;

    CHorizontalSlider* sliders_[12] = {};     // parameters 36 37 38 39 40 41 45 46 47 42 43 44
    CTextEdit* noteFields_[20] = {};          // parameters 0..19
    CTextEdit* fields_[6] = {};               // parameters 33 34 35 48 55 57
    CTextEdit* arpeggioFields_[6] = {};       // parameters 49..54
    CFileSelector fileSelector_;
    COptionMenu* operatorMenus_[10] = {};     // parameters 20..29
    COptionMenu* menus_[6] = {};              // parameters 30 31 61 32 56 60
    COnOffButton* switches_[2] = {};          // parameters 58 59
    CKickButton* resetButton_ = nullptr;
    CBitmap* background_ = nullptr;           // picture 128, for the editor's whole life
    CBitmap* pictures_[14] = {};              // pictures 129..142, while the window is open
    int32_t waveIndex_ = 0;                   // the wave-menu entry oscillator B last received

    // Writes from other threads wait here for the UI thread's next idle.
    std::atomic<bool> pending_[kParameterCount] = {};
    // Mirrors frame_ for other threads.
    std::atomic<bool> windowOpen_{false};
    std::atomic<std::thread::id> uiThread_{};
};
