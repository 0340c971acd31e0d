// The real plug-in with its editor, as the entry point creates it, on a logging host: the
// editor's wave loads and engine resets appear in the host's log in their real order.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/gui/platform.h"
#include "editor/seq_synth_editor.h"
#include "plugin/vst2/seq_synth_edit.h"
#include "tests/editor/fake_effect.h"

class FakeSynth : public SeqSynthEdit, public FakeHost {
public:
    // The editor draws through platform (a headless one, say), or the native one when null.
    explicit FakeSynth(gui::Platform* platform = nullptr) : SeqSynthEdit(&FakeHost::callback) {
        if (platform) editor()->setPlatform(platform);
    }

    // A value for every control, none of them the default program's, written while the
    // window is closed.
    void loadTestValues() {
        for (int i = 0; i < 20; ++i) write(i, 0.05f + static_cast<float>(i % 10) / 10.0f);
        for (int i = 20; i < 30; ++i) write(i, 0.08f);
        for (int i : {30, 31, 32}) write(i, 0.3f);
        for (int i : {33, 34, 35}) write(i, 0.05f);
        write(36, 0.5f);
        write(37, 0.5f);
        for (int i : {38, 39, 40, 41, 47}) write(i, 0.0f);
        write(42, 0.2f);
        write(43, 0.5f);
        write(44, 0.5f);
        write(45, 0.1f);
        write(46, 0.1f);
        write(48, 0.12f);
        for (int i = 49; i < 55; ++i) write(i, 0.1f + 0.1f * static_cast<float>(i - 49));
        write(55, 0.4f);
        write(56, 0.5f);
        write(57, 0.2f);
        write(58, 0.0f);
        write(59, 1.0f);
        write(60, 0.0f);
        write(61, 0.0f);
    }

    // The reset command resets the engine inside the write: the log shows it there.
    void setParameter(int32_t index, float value) override {
        if (index == seqsynth::kResetCommand) note("reset");
        SeqSynthEdit::setParameter(index, value);
    }

    float getParameter(int32_t index) override {
        reads.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(mutex);
            readers.push_back(std::this_thread::get_id());
        }
        return SeqSynthEdit::getParameter(index);
    }

    void loadWaveFile(const char* path) override {
        note(std::string("load ") + (path ? path : "(null)"));
        SeqSynthEdit::loadWaveFile(path);
    }

    void reDeriveAndReset() override {
        note("reset");
        SeqSynthEdit::reDeriveAndReset();
    }

    // The open window's control tagged tag, or null.
    CControl* control(int32_t tag) {
        if (!editor()->getFrame()) return nullptr;
        for (CControl* c : editor()->getFrame()->getViews())
            if (c->getTag() == tag) return c;
        return nullptr;
    }

    std::atomic<int> reads{0};
    std::vector<std::thread::id> readers;

private:
    void write(int32_t index, float value) { SeqSynthEdit::setParameter(index, value); }
};
