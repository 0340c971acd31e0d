// seqsynth's LV2 UI: the plug-in's editor embedded in the host's window (ui:X11UI). It reaches
// the plug-in only through ports and messages, so it also works in another process: control
// ports carry editor units, the wave file goes out as a patch:Set on the control port, and the
// plug-in's notify port tells what a load came to and which file plays.
//
// Threads: the host calls everything here on its UI thread.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "editor/editor_host.h"
#include "editor/gui/frame.h"
#include "editor/gui/platform.h"
#include "editor/seq_synth_editor.h"
#include "engine/parameters.h"
#include "plugin/lv2/ui_ports.h"
#include "plugin/lv2/uris.h"

namespace seqsynth::lv2 {
namespace {

// Hosts' feature arrays may hold an entry with a null URI before the terminator.
const void* findFeature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (features[i]->URI != nullptr && std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
    return nullptr;
}

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

class Ui final : public EditorHost {
public:
    Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2_Feature* const* features)
        : write_(write), controller_(controller), editor_(*this) {
        map_ = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
        touch_ = static_cast<const LV2UI_Touch*>(findFeature(features, LV2_UI__touch));
        requestValue_ = static_cast<const LV2UI_Request_Value*>(findFeature(features, LV2_UI__requestValue));
        resize_ = static_cast<const LV2UI_Resize*>(findFeature(features, LV2_UI__resize));
        parent_ = const_cast<void*>(findFeature(features, LV2_UI__parent));
        if (map_ != nullptr) {
            auto m = [this](const char* uri) { return map_->map(map_->handle, uri); };
            uris_ = mapNoticeUris(*map_);
            eventTransfer_ = m(LV2_ATOM__eventTransfer);
            patchGet_ = m(LV2_PATCH__Get);
            // The host's scale is an option (ui:scaleFactor), not a feature of its own.
            const auto* options = static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
            const LV2_URID scaleFactor = m(LV2_UI__scaleFactor), atomFloat = m(LV2_ATOM__Float);
            for (int i = 0; options != nullptr && (options[i].key != 0 || options[i].value != nullptr); ++i) {
                if (options[i].key == scaleFactor && options[i].type == atomFloat &&
                    options[i].size == sizeof(float) && options[i].value != nullptr) {
                    float factor;
                    std::memcpy(&factor, options[i].value, sizeof factor);
                    if (std::isfinite(factor)) editor_.setHostScale(factor);
                }
            }
        }
        // Until the host tells the ports' values: the default program's.
        for (int32_t i = 0; i < kIndices; ++i) {
            if (portOfIndex(i) == 0) continue;
            stored_[i] = toStored(i, describeParameter(i)->defaultValue);
            port_[i] = portValueFor(i, stored_[i]);
        }
    }

    ~Ui() override { editor_.close(); }

    // The editor's window inside the host's, or null when there is no parent or no window.
    void* open() {
        if (parent_ == nullptr || !editor_.open(parent_) || editor_.getFrame() == nullptr) return nullptr;
        void* window = editor_.getFrame()->getWindow()->nativeHandle();
        if (window == nullptr) return nullptr;
        if (resize_ != nullptr) resize_->ui_resize(resize_->handle, editor_.width(), editor_.height());
        if (map_ != nullptr) sendPatch(patchGet_, nullptr);  // which file plays: for the wave menu
        return window;
    }

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        if (buffer == nullptr) return;
        const int32_t index = indexOfPort(port);
        if (format == 0 && size == sizeof(float) && index >= 0) {
            float value;
            std::memcpy(&value, buffer, sizeof value);
            if (sameBits(value, port_[index])) return;  // the value this UI wrote, coming back
            port_[index] = value;
            // While a file plays the wave port still holds a shape; the plug-in says when the
            // file stops.
            if (index == kParamSeqBType && !playing_.empty()) return;
            stored_[index] = toStored(index, static_cast<double>(value));
            editor_.parameterChanged(index);
        } else if (port == kPortNotify && map_ != nullptr && format == eventTransfer_) {
            if (const std::optional<PluginNotice> notice = readNotice(uris_, size, buffer)) notified(*notice);
        }
    }

    int idle() {
        if (resetReleasePending_) {
            resetReleasePending_ = false;
            writePort(kPortReset, 0.0f);
        }
        editor_.idle();
        return 0;
    }

    // EditorHost.
    float parameter(int32_t index) override {
        return portOfIndex(index) != 0 ? stored_[static_cast<size_t>(index)] : 0.0f;
    }

    void beginEdit(int32_t index) override {
        if (touch_ != nullptr && portOf(index) != 0) touch_->touch(touch_->handle, portOf(index), true);
    }

    void endEdit(int32_t index) override {
        if (touch_ != nullptr && portOf(index) != 0) touch_->touch(touch_->handle, portOf(index), false);
    }

    void performEdit(int32_t index, float value) override {
        if (index == kResetCommand) {
            // A trigger port: the plug-in resets on the rise. A release in the same idle as the
            // press would reach the plug-in with it and hide it, so it waits for the next idle.
            if (value > 0.5f) {
                resetReleasePending_ = false;
                writePort(kPortReset, 1.0f);
            } else {
                resetReleasePending_ = true;
            }
            return;
        }
        if (portOfIndex(index) == 0) return;
        const bool shownBefore = sameBits(stored_[index], value);
        stored_[index] = value;
        editor_.parameterChanged(index);
        if (index == kParamSeqBType && toEditor(index, value) == kLoadedWaveEntry) {
            // A file's entry: the editor has asked for its load, and the port keeps its shape
            // (the file belongs in the state, not in the port's range).
            return;
        }
        const float port = portValueFor(index, value);
        if (index == kParamSeqBType && sameBits(port, port_[index])) {
            // The port holds this shape already, so writing it would change nothing. In place
            // of a file the plug-in builds the port's shape again on an empty path.
            if (!shownBefore || !playing_.empty()) {
                const std::string none;
                sendPatch(uris_.patchSet, &none);
            }
            return;
        }
        port_[index] = port;
        writePort(portOf(index), port);
    }

    FileChoice chooseWaveFile(std::string& path, size_t pathLimit) override {
        (void)pathLimit;
        path.clear();
        if (map_ == nullptr) return FileChoice::kCancelled;  // no way to send a file: nothing to choose
        if (requestValue_ == nullptr) return FileChoice::kNotOffered;
        switch (requestValue_->request(requestValue_->handle, uris_.wave, uris_.atomPath, nullptr)) {
        case LV2UI_REQUEST_VALUE_SUCCESS:
            // The host's dialog sets the file on the plug-in itself, if the user chooses one;
            // the notify port tells this window when it plays.
            return FileChoice::kCancelled;
        case LV2UI_REQUEST_VALUE_BUSY:
            return FileChoice::kCancelled;  // its dialog is up already
        default:
            return FileChoice::kNotOffered;
        }
    }

    // The user's zoom: the host resizes its own window to fit, or refuses (the editor then
    // stays at its size).
    bool requestEditorSize(int32_t width, int32_t height) override {
        return resize_ != nullptr && resize_->ui_resize(resize_->handle, width, height) == 0;
    }

    // "Clock", "Keys" and "Root" are ports of their own here.
    bool offersPlaySettings() override { return true; }

    std::string playingWaveFile() override { return playing_; }
    std::optional<PlayPosition> playPosition() override { return position_; }

    std::optional<WaveLoad> loadWaveFile(const std::string& path) override {
        if (map_ == nullptr || path.empty() || path.size() > kMaxPathBytes) return WavOutcome::kCannotOpen;
        sendPatch(uris_.patchSet, &path);
        return std::nullopt;  // the plug-in's worker loads it; the notify port answers
    }

private:
    // Stored indices 0..61 and the play settings 63..65.
    static constexpr int32_t kIndices = kFirstPlaySetting + kNumPlaySettings;

    static uint32_t portOf(int32_t index) { return index == kResetCommand ? kPortReset : portOfIndex(index); }

    // The index a control port carries, or -1.
    static int32_t indexOfPort(uint32_t port) {
        if (port >= kPortFirstParameter && port < kPortReset) return static_cast<int32_t>(port - kPortFirstParameter);
        if (port >= kPortFirstPlaySetting && port < kPortCount)
            return kFirstPlaySetting + static_cast<int32_t>(port - kPortFirstPlaySetting);
        return -1;
    }

    void writePort(uint32_t port, float value) { write_(controller_, port, sizeof value, 0, &value); }

    // A patch:Get or patch:Set of the wave file on the plug-in's control port.
    void sendPatch(LV2_URID kind, const std::string* path) {
        std::vector<uint8_t> buffer(256 + (path != nullptr ? path->size() : 0));
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(map_));
        lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
        LV2_Atom_Forge_Frame frame;
        auto* message = reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&forge, &frame, 0, kind));
        lv2_atom_forge_key(&forge, uris_.patchProperty);
        lv2_atom_forge_urid(&forge, uris_.wave);
        if (path != nullptr) {
            lv2_atom_forge_key(&forge, uris_.patchValue);
            lv2_atom_forge_path(&forge, path->c_str(), static_cast<uint32_t>(path->size()));
        }
        lv2_atom_forge_pop(&forge, &frame);
        if (message == nullptr) return;
        write_(controller_, kPortControl, lv2_atom_total_size(message), eventTransfer_, message);
    }

    // The plug-in's messages: a load's outcome, and the file that plays after every load (also
    // its answer to patch:Get), whoever asked for it: a state, the host, this window.
    void notified(const PluginNotice& notice) {
        if (notice.kind == PluginNotice::Kind::kPosition) {
            position_ = notice.position;
            return;
        }
        if (notice.kind == PluginNotice::Kind::kStatus) {
            // A refusal that is no reader's (no worker, a path too long) says why in its outcome.
            constexpr std::string_view kRefused = "refused: ";
            std::string reason = notice.reason;
            if (reason.empty() && notice.outcome.starts_with(kRefused)) reason = notice.outcome.substr(kRefused.size());
            editor_.waveLoaded(WaveLoad{outcomeFromText(notice.outcome), reason});
            return;
        }
        playing_ = notice.path;
        if (!playing_.empty()) {
            stored_[kParamSeqBType] = editor_.listWaveFile(notice.path);
        } else if (toEditor(kParamSeqBType, stored_[kParamSeqBType]) == kLoadedWaveEntry) {
            stored_[kParamSeqBType] = toStored(kParamSeqBType, static_cast<double>(port_[kParamSeqBType]));
        } else {
            return;
        }
        editor_.parameterChanged(kParamSeqBType);
    }

    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    const LV2_URID_Map* map_ = nullptr;
    const LV2UI_Touch* touch_ = nullptr;
    const LV2UI_Request_Value* requestValue_ = nullptr;
    const LV2UI_Resize* resize_ = nullptr;
    void* parent_ = nullptr;
    NoticeUris uris_{};
    LV2_URID eventTransfer_ = 0, patchGet_ = 0;

    std::array<float, kIndices> stored_{};  // what the editor shows and last stored, by index
    std::array<float, kIndices> port_{};    // each port's value as last written or told
    bool resetReleasePending_ = false;
    std::string playing_;           // the file that plays, as the plug-in last told; empty: a shape
    std::optional<PlayPosition> position_;  // where the sequencers were, as it last told
    SeqSynthEditor editor_;         // last: closed before the rest goes
};

Ui* self(LV2UI_Handle handle) { return static_cast<Ui*>(handle); }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (pluginUri == nullptr || std::strcmp(pluginUri, kPluginUri) != 0 || write == nullptr || widget == nullptr)
        return nullptr;
    try {
        auto ui = std::make_unique<Ui>(write, controller, features);
        void* window = ui->open();
        if (window == nullptr) return nullptr;
        *widget = window;
        return ui.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) { delete self(handle); }

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    self(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) { return self(handle)->idle(); }

const void* extensionData(const char* uri) {
    static const LV2UI_Idle_Interface kIdle{idle};
    if (uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor{kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace
}  // namespace seqsynth::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &seqsynth::lv2::kDescriptor : nullptr;
}
