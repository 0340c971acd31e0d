// Stand-in plug-ins for the VST 2 editor tests. FakeHost is the host side: it logs what the
// editor tells it and plays the host's file dialog. FakeEffect is a bare effect with 63 stored
// values for the host file-dialog protocol's tests; FakeSynth (fake_synth.h) is the real plug-in
// behind the seqsynth editor.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/vst2/audio_effect.h"

class FakeHost {
public:
    virtual ~FakeHost() = default;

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

    std::mutex mutex;
    std::vector<std::string> log;

    bool hostHasFileSelector = false;
    // The host's dialog: gets the request, answers like openFileSelector.
    std::function<intptr_t(vst2::VstFileSelect*)> hostDialog;
    int closeFileSelectorCalls = 0;
    // Whether the host makes the window the size the editor asks for.
    bool hostResizes = true;

    // The effect's host callback; the effect must derive from FakeHost too.
    static intptr_t callback(vst2::AEffect* effect, int32_t opcode, int32_t index,
                             intptr_t value, void* ptr, float opt) {
        (void)value;
        // Null while the effect's own bases are still being built.
        auto* self = effect && effect->object
                         ? dynamic_cast<FakeHost*>(static_cast<AudioEffect*>(effect->object))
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
        case vst2::audioMasterSizeWindow:
            std::snprintf(line, sizeof line, "size %d %d", index, static_cast<int>(value));
            self->note(line);
            return self->hostResizes ? 1 : 0;
        default:
            return 0;
        }
    }
};

class FakeEffect : public AudioEffectX, public FakeHost {
public:
    FakeEffect() : AudioEffectX(&FakeHost::callback, 16, 63) {
        for (auto& v : values) v.store(0.0f);
    }

    void setParameter(int32_t index, float value) override {
        if (index >= 0 && index < 63) values[index] = value;
    }

    float getParameter(int32_t index) override {
        return index >= 0 && index < 63 ? values[index].load() : 0.0f;
    }

    std::atomic<float> values[63];
};
