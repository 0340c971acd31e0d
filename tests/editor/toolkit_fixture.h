// A frame on the headless platform with a listener that logs its calls and the gesture notices
// of the controls, so a test sees them in their real order.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "editor/gui/draw_context.h"
#include "editor/gui/frame.h"
#include "editor/gui/gui_editor.h"
#include "editor/gui/headless/headless_platform.h"

class ToolkitLog {
public:
    std::vector<std::string> takeLog() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        out.swap(lines_);
        return out;
    }
    void note(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class FrameEditor : public CGuiEditor {
public:
    FrameEditor() : CGuiEditor(200, 100) {}
    bool open(void* parent) override {
        CGuiEditor::open(parent);
        frame_ = new CFrame(CRect{0, 0, 200, 100}, parent, platform());
        return frame_->isOpen();
    }
};

class LoggingListener : public CControlListener {
public:
    explicit LoggingListener(ToolkitLog& log) : log_(log) {}
    void valueChanged(CDrawContext* context, CControl* control) override {
        char line[64];
        std::snprintf(line, sizeof line, "changed %d %.9g", control->getTag(),
                      static_cast<double>(control->getValue()));
        log_.note(line);
        if (context) control->update(context);
    }
    void beginEdit(int32_t tag) override { log_.note("begin " + std::to_string(tag)); }
    void endEdit(int32_t tag) override { log_.note("end " + std::to_string(tag)); }

private:
    ToolkitLog& log_;
};

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor = std::make_unique<FrameEditor>();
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

    gui::HeadlessPlatform platform;  // declared first: outlives the editor
    ToolkitLog calls;
    LoggingListener listener{calls};
    std::unique_ptr<FrameEditor> editor;
    CFrame* frame = nullptr;
    gui::HeadlessWindow* window = nullptr;
};
