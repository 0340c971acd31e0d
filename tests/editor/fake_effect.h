// A stand-in plug-in for editor tests: 63 stored values, a host that logs what the editor
// tells it, and the forwarding of every write to the editor as the real plug-in does.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/gui/gui_editor.h"
#include "plugin/audio_effect.h"

class FakeEffect : public AudioEffectX {
public:
    FakeEffect() : AudioEffectX(&FakeEffect::host, 16, 63) {
        for (auto& v : values) v.store(0.0f);
    }

    // The default program's values that the window shows first.
    void loadDefaultProgram() {
        for (int i = 0; i < 20; ++i) values[i] = 0.05f + static_cast<float>(i % 10) / 10.0f;
        for (int i = 20; i < 30; ++i) values[i] = 0.08f;
        values[30] = values[31] = values[32] = 0.3f;
        values[33] = values[34] = values[35] = 0.05f;
        values[36] = values[37] = 0.5f;
        values[38] = values[39] = 0.0f;
        values[40] = values[41] = 0.0f;
        values[42] = 0.2f;
        values[43] = values[44] = 0.5f;
        values[45] = values[46] = 0.1f;
        values[47] = 0.0f;
        values[48] = 0.12f;
        for (int i = 49; i < 55; ++i) values[i] = 0.1f + 0.1f * static_cast<float>(i - 49);
        values[55] = 0.4f;
        values[56] = 0.5f;
        values[57] = 0.2f;
        values[58] = 0.0f;
        values[59] = 1.0f;
        values[60] = 0.0f;
        values[61] = 0.0f;
    }

    void setParameter(int32_t index, float value) override {
        if (index >= 0 && index < 63) values[index] = value;
        // As SeqSynthEdit does: every write reaches the editor's display.
        if (editor_) static_cast<AEffGUIEditor*>(editor_)->setParameter(index, value);
    }

    float getParameter(int32_t index) override {
        reads.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(mutex);
            readers.push_back(std::this_thread::get_id());
        }
        return index >= 0 && index < 63 ? values[index].load() : 0.0f;
    }

    std::vector<std::string> takeLog() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    void note(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(line);
    }

    // Written by whichever thread writes the parameter, read by the editor's UI thread.
    std::atomic<float> values[63];
    std::atomic<int> reads{0};
    std::vector<std::thread::id> readers;
    std::mutex mutex;
    std::vector<std::string> log;

    bool hostHasFileSelector = false;
    // The host's dialog: gets the request, answers like openFileSelector.
    std::function<intptr_t(vst2::VstFileSelect*)> hostDialog;
    int closeFileSelectorCalls = 0;

private:
    static intptr_t host(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                         void* ptr, float opt) {
        (void)value;
        auto* self = effect ? static_cast<FakeEffect*>(static_cast<AudioEffect*>(effect->object))
                            : nullptr;
        if (!self) return 0;
        char line[96];
        switch (opcode) {
        case vst2::audioMasterAutomate:
            std::snprintf(line, sizeof line, "automate %d %.9g", index, static_cast<double>(opt));
            self->note(line);
            return 1;
        case vst2::audioMasterBeginEdit:
            std::snprintf(line, sizeof line, "begin %d", index);
            self->note(line);
            return 1;
        case vst2::audioMasterEndEdit:
            std::snprintf(line, sizeof line, "end %d", index);
            self->note(line);
            return 1;
        case vst2::audioMasterCanDo:
            return ptr && std::strcmp(static_cast<const char*>(ptr), "openFileSelector") == 0 &&
                           self->hostHasFileSelector
                       ? 1
                       : 0;
        case vst2::audioMasterOpenFileSelector:
            return self->hostDialog ? self->hostDialog(static_cast<vst2::VstFileSelect*>(ptr)) : 0;
        case vst2::audioMasterCloseFileSelector:
            ++self->closeFileSelectorCalls;
            return 1;
        default:
            return 0;
        }
    }
};
