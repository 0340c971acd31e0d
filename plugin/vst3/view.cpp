// IPlugView over the editor. The host's IRunLoop (asked of its IPlugFrame) drives the window: a
// timer for redraws and the values others changed, and the X connection's descriptor for input.
// No thread of our own. The host's content scale sets the editor's; a zoom the user picks asks
// the host through IPlugFrame::resizeView. The play settings are parameters here, so the editor
// shows them.
//
// Threads: the host makes every call here on its main thread, the editor's UI thread.
#include "plugin/vst3/view.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "editor/editor_host.h"
#include "editor/following_host.h"
#include "editor/gui/frame.h"
#include "editor/gui/platform.h"
#include "editor/seq_synth_editor.h"
#include "engine/parameters.h"
#include "plugin/vst3/vst3_synth.h"

namespace seqsynth::vst3 {

namespace {
constexpr uint64_t kTimerPeriodMs = 33;  // about 30 redraws a second
}

class View final : public FollowingHost {
public:
    explicit View(Vst3Synth& synth)
        : view_{&kView, this},
          scale_{&kScale, this},
          timer_{&kTimer, this},
          events_{&kEvents, this},
          synth_(synth),
          editor_(*this) {
        synth_.ref();
        lookAtAll();
    }

    ~View() override {
        removed();
        if (frame_) v3_cpp_obj_unref(frame_);
        synth_.viewClosed(this);
        synth_.unref();
    }

    v3_plugin_view** face() { return reinterpret_cast<v3_plugin_view**>(&view_); }

    // EditorHost.
    std::optional<WaveLoad> loadWaveFile(const std::string& path) override {
        StateWave file;
        const WavOutcome outcome = synth_.loadWaveFile(path, &file);
        return WaveLoad(outcome, file.reason);
    }
    std::string playingWaveFile() override { return synth_.wavePath(); }
    std::optional<PlayPosition> playPosition() override { return synth_.playPosition(); }
    bool requestEditorSize(int32_t width, int32_t height) override {
        if (!frame_) return false;
        v3_view_rect rect{0, 0, width, height};
        return v3_cpp_obj(frame_)->resize_view(frame_, face(), &rect) == V3_OK;
    }

private:
    // FollowingHost.
    void sendBegin(int32_t index) override { synth_.beginEdit(index); }
    void sendValue(int32_t index, float value) override { synth_.performEdit(index, value); }
    void sendEnd(int32_t index) override { synth_.endEdit(index); }
    float storedValue(int32_t index) override { return synth_.storedValue(index); }
    // Any file playing shows as its entry in the wave menu, not as File....
    float shownValue(int32_t index, float stored) override {
        if (index != kParamSeqBType || synth_.wavePath().empty() ||
            toEditor(kParamSeqBType, stored) != kLoadedWaveEntry)
            return stored;
        return editor_.listWaveFile(synth_.wavePath());
    }

    static View* of(void* face) { return ownerOf<View>(face); }

    // ---- IUnknown, the same for every face.
    static v3_result V3_API queryInterface(void* face, const v3_tuid iid, void** object) {
        if (!object) return V3_INVALID_ARG;
        View* v = of(face);
        void* found = nullptr;
        if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_view_iid)) found = &v->view_;
        else if (sameId(iid, v3_plugin_view_content_scale_iid)) found = &v->scale_;
        else if (sameId(iid, v3_timer_handler_iid)) found = &v->timer_;
        else if (sameId(iid, v3_event_handler_iid)) found = &v->events_;
        *object = found;
        if (!found) return V3_NO_INTERFACE;
        ref(face);
        return V3_OK;
    }
    static uint32_t V3_API ref(void* face) { return of(face)->refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    static uint32_t V3_API unref(void* face) {
        View* v = of(face);
        const uint32_t left = v->refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete v;
        return left;
    }

    // ---- IPlugView
    static v3_result V3_API platformTypeSupported(void*, const char* type) {
        return type && std::strcmp(type, V3_VIEW_PLATFORM_TYPE_X11) == 0 ? V3_OK : V3_FALSE;
    }
    static v3_result V3_API attached(void* face, void* parent, const char* type) {
        try {
            return of(face)->attach(parent, type);
        } catch (...) {
            of(face)->removed();
            return V3_NOMEM;
        }
    }
    static v3_result V3_API removedEntry(void* face) {
        of(face)->removed();
        return V3_OK;
    }
    static v3_result V3_API notHandled3(void*, int16_t, int16_t, int16_t) { return V3_FALSE; }
    static v3_result V3_API onWheel(void*, float) { return V3_FALSE; }
    // In device pixels: the layout at the editor's scale.
    static v3_result V3_API getSize(void* face, v3_view_rect* rect) {
        if (!rect) return V3_INVALID_ARG;
        const SeqSynthEditor& editor = of(face)->editor_;
        *rect = {0, 0, editor.width(), editor.height()};
        return V3_OK;
    }
    // The size follows the scale alone; the host's word on it changes nothing.
    static v3_result V3_API onSize(void*, v3_view_rect* rect) { return rect ? V3_OK : V3_INVALID_ARG; }
    static v3_result V3_API onFocus(void*, v3_bool) { return V3_OK; }
    static v3_result V3_API setFrame(void* face, v3_plugin_frame** frame) {
        View* v = of(face);
        if (frame) v3_cpp_obj_ref(frame);
        if (v->frame_) v3_cpp_obj_unref(v->frame_);
        v->frame_ = frame;
        return V3_OK;
    }
    static v3_result V3_API canResize(void*) { return V3_FALSE; }
    static v3_result V3_API checkSizeConstraint(void* face, v3_view_rect* rect) { return getSize(face, rect); }

    // ---- IPlugViewContentScaleSupport
    static v3_result V3_API setContentScale(void* face, float factor) {
        if (!(factor > 0.0f)) return V3_FALSE;
        of(face)->editor_.setHostScale(static_cast<double>(factor));
        return V3_OK;
    }

    // ---- The run loop's handlers.
    static void V3_API onTimer(void* face) { of(face)->tick(); }
    static void V3_API onFdIsSet(void* face, int) { of(face)->tick(); }

    static constexpr v3_plugin_view_cpp kView = {
        {queryInterface, ref, unref},
        {platformTypeSupported, attached, removedEntry, onWheel, notHandled3, notHandled3, getSize, onSize, onFocus,
         setFrame, canResize, checkSizeConstraint}};
    static constexpr v3_plugin_view_content_scale_cpp kScale = {{queryInterface, ref, unref}, {setContentScale}};
    static constexpr v3_timer_handler_cpp kTimer = {{queryInterface, ref, unref}, {onTimer}};
    static constexpr v3_event_handler_cpp kEvents = {{queryInterface, ref, unref}, {onFdIsSet}};

    v3_result attach(void* parent, const char* type) {
        if (platformTypeSupported(nullptr, type) != V3_OK || !parent || editor_.getFrame()) return V3_FALSE;
        // The run loop is what drives the window: without one there is no editor.
        v3_run_loop** loop = nullptr;
        if (!frame_ || v3_cpp_obj_query_interface(frame_, v3_run_loop_iid, &loop) != V3_OK || !loop) return V3_FALSE;
        runLoop_ = loop;
        if (!editor_.open(parent)) {
            removed();
            return V3_FALSE;
        }
        // A file a state or an earlier window loaded is listed in the wave menu.
        showAgain(kParamSeqBType, editor_);
        auto* timer = reinterpret_cast<v3_timer_handler**>(&timer_);
        timerOn_ = v3_cpp_obj(runLoop_)->register_timer(runLoop_, timer, kTimerPeriodMs) == V3_OK;
        const gui::PlatformWindow* window = editor_.getFrame()->getWindow();
        const int fd = window ? window->eventFd() : -1;
        auto* events = reinterpret_cast<v3_event_handler**>(&events_);
        fdOn_ = fd >= 0 && v3_cpp_obj(runLoop_)->register_event_handler(runLoop_, events, fd) == V3_OK;
        if (!timerOn_) {
            removed();
            return V3_FALSE;
        }
        return V3_OK;
    }

    void removed() {
        if (runLoop_) {
            if (timerOn_) v3_cpp_obj(runLoop_)->unregister_timer(runLoop_, reinterpret_cast<v3_timer_handler**>(&timer_));
            if (fdOn_)
                v3_cpp_obj(runLoop_)->unregister_event_handler(runLoop_, reinterpret_cast<v3_event_handler**>(&events_));
            v3_cpp_obj_unref(runLoop_);
        }
        runLoop_ = nullptr;
        timerOn_ = fdOn_ = false;
        editor_.close();
    }

    void tick() {
        synth_.collect();
        if (!editor_.getFrame()) return;
        follow(editor_);
        editor_.idle();
    }

    Face<View> view_;
    Face<View> scale_;
    Face<View> timer_;
    Face<View> events_;
    std::atomic<uint32_t> refs_{1};
    Vst3Synth& synth_;
    v3_plugin_frame** frame_ = nullptr;
    v3_run_loop** runLoop_ = nullptr;  // while attached
    bool timerOn_ = false;
    bool fdOn_ = false;
    SeqSynthEditor editor_;  // last: closed before the rest goes
};

View* makeView(Vst3Synth& synth) {
    try {
        return new View(synth);
    } catch (...) {
        return nullptr;
    }
}

v3_plugin_view** viewInterface(View* view) {
    return view ? view->face() : nullptr;
}

}  // namespace seqsynth::vst3
