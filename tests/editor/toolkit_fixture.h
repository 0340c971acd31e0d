// A frame on the headless platform with a listener that logs into the fake host's log, so
// a test sees listener calls and gesture notices in their real order.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/gui/draw_context.h"
#include "editor/gui/frame.h"
#include "editor/gui/gui_editor.h"
#include "editor/gui/headless/headless_platform.h"
#include "tests/editor/fake_effect.h"

class FrameEditor : public AEffGUIEditor {
public:
    explicit FrameEditor(AudioEffectX* effect) : AEffGUIEditor(effect) {
        rect_ = vst2::ERect{0, 0, 100, 200};
    }
    bool open(void* parent) override {
        AEffGUIEditor::open(parent);
        frame_ = new CFrame(CRect{0, 0, 200, 100}, parent, this);
        return frame_->isOpen();
    }
};

class LoggingListener : public CControlListener {
public:
    explicit LoggingListener(FakeEffect& effect) : effect_(effect) {}
    void valueChanged(CDrawContext* context, CControl* control) override {
        char line[64];
        std::snprintf(line, sizeof line, "changed %d %.9g", control->getTag(),
                      static_cast<double>(control->getValue()));
        effect_.note(line);
        if (context) control->update(context);
    }

private:
    FakeEffect& effect_;
};

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor = new FrameEditor(&effect);  // the effect owns it
        editor->setPlatform(&platform);
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(uintptr_t{0x1234})));
        frame = editor->getFrame();
        window = platform.window();
        ASSERT_NE(window, nullptr);
        editor->idle();  // the first paint
        window->clearInvalidations();
    }

    template <class T>
    T* add(T* control) {
        frame->addView(control);
        return control;
    }

    // Runs one idle call: the injected events, then the requested redraw.
    void idle() { editor->idle(); }

    gui::HeadlessPlatform platform;  // declared first: outlives the effect and its editor
    FakeEffect effect;
    LoggingListener listener{effect};
    FrameEditor* editor = nullptr;
    CFrame* frame = nullptr;
    gui::HeadlessWindow* window = nullptr;
};
