// clap.gui: the plug-in's editor embedded in the host's X11 window, served from the host's
// timer. Edits go to the host as gesture and value events through the wrapper's edit queue;
// values the host or a state changed reach the editor from the values the host reads back.
//
// Threads: the host makes every call here on its main thread, which is the editor's UI thread;
// nothing here runs on the audio thread.
#include "plugin/clap/gui.h"

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "editor/editor_host.h"
#include "editor/following_host.h"
#include "editor/gui/scale.h"
#include "editor/seq_synth_editor.h"
#include "engine/parameters.h"
#include "plugin/clap/clap_synth.h"

namespace seqsynth::clap {

namespace {
constexpr uint32_t kTimerPeriodMs = 33;  // about 30 redraws a second
constexpr int32_t kFrameWatchTicks = 30;  // about a second after the window opens
}

class Gui final : public FollowingHost {
public:
    Gui(ClapSynth& synth, const clap_host_timer_support_t* timers, const clap_host_gui_t* hostGui)
        : synth_(synth), timers_(timers), hostGui_(hostGui), editor_(*this) {
        lookAtAll();
    }

    ~Gui() override {
        editor_.close();
        if (timer_ != CLAP_INVALID_ID) timers_->unregister_timer(synth_.host(), timer_);
    }

    bool startTimer() {
        return timers_->register_timer(synth_.host(), kTimerPeriodMs, &timer_) && timer_ != CLAP_INVALID_ID;
    }
    clap_id timer() const { return timer_; }

    bool setParent(void* parent) {
        parent_ = parent;
        return open();
    }

    // The host's factor: the window's size in physical pixels follows it, now if open. A host
    // that gives one counts in physical pixels.
    void setScale(double factor) {
        hostUnit_ = 1.0;
        editor_.setHostScale(factor);
    }
    // The size to report, in the host's units.
    uint32_t width() const { return toHost(editor_.width()); }
    uint32_t height() const { return toHost(editor_.height()); }

    // The window exists from set_parent on; hide takes it down and show puts it back.
    bool show() { return editor_.getFrame() != nullptr || open(); }
    bool hide() {
        editor_.close();
        return true;
    }

    void tick() {
        flushBacklog();
        if (!editor_.getFrame()) return;
        watchHostFrame();
        follow(editor_);
        // A state whose file gave no table says so once, in the first window there to show it.
        if (const std::optional<StateWave> failure = synth_.takeWaveFailure())
            editor_.waveLoaded(WaveLoad{failure->outcome, failure->reason});
        editor_.idle();
    }

    // EditorHost.
    std::optional<WaveLoad> loadWaveFile(const std::string& path) override {
        const StateWave file = synth_.loadWaveFile(path);
        return WaveLoad{file.outcome, file.reason};
    }
    std::string playingWaveFile() override { return synth_.wavePath(); }
    std::optional<PlayPosition> playPosition() override { return synth_.playPosition(); }
    // The user's zoom: the host makes room, or the window stays as it is.
    bool requestEditorSize(int32_t width, int32_t height) override {
        return width > 0 && height > 0 && requestSize(toHost(width), toHost(height));
    }

private:
    // FollowingHost: edits go to the audio side through the queue.
    void sendBegin(int32_t index) override { send({GuiEdit::Kind::kBegin, index, 0.0f}); }
    void sendValue(int32_t index, float value) override { send({GuiEdit::Kind::kValue, index, value}); }
    void sendEnd(int32_t index) override { send({GuiEdit::Kind::kEnd, index, 0.0f}); }
    float storedValue(int32_t index) override { return synth_.storedValue(index); }

    bool open() {
        if (!parent_) return false;
        try {
            if (!editor_.open(parent_)) return false;
        } catch (const std::bad_alloc&) {
            editor_.close();
            return false;
        }
        frameWatchTicks_ = kFrameWatchTicks;
        return true;
    }

    uint32_t toHost(int32_t devicePixels) const {
        return static_cast<uint32_t>(std::lround(devicePixels / hostUnit_));
    }
    bool requestSize(uint32_t width, uint32_t height) {
        return hostGui_ && hostGui_->request_resize && hostGui_->request_resize(synth_.host(), width, height);
    }

    // Qtractor 0.9.31 under Qt's high-DPI scaling makes its frame the size we report in its own
    // logical pixels, where CLAP has physical pixels on X11: the frame comes out its device ratio
    // times our window, which fills a corner of it. Seen in the ticks after the window opens, with
    // no set_scale from the host: a frame that many times our size both ways. From then on sizes
    // go to the host in its units, and it is asked for the size that fits.
    void watchHostFrame() {
        if (frameWatchTicks_ == 0) return;
        --frameWatchTicks_;
        const CRect frame = editor_.parentArea();
        const int32_t width = editor_.width(), height = editor_.height();
        if (frame.width() == width && frame.height() == height) frameWatchTicks_ = 0;
        if (frameWatchTicks_ == 0 || editor_.hostScale() > 0.0 || hostUnit_ != 1.0 || width <= 0) return;
        const double ratio = static_cast<double>(frame.width()) / width;
        if (ratio < 1.2 || ratio > 4.0 || std::abs(frame.height() - ratio * height) > 1.5) return;
        frameWatchTicks_ = 0;
        hostUnit_ = ratio;  // before asking: the host may read the size while it answers
        if (!requestSize(toHost(width), toHost(height))) hostUnit_ = 1.0;
    }

    // Edits wait here, in order, while the queue is full (a host that has stopped processing).
    void send(const GuiEdit& edit) {
        backlog_.push_back(edit);
        flushBacklog();
    }
    void flushBacklog() {
        if (backlog_.empty()) return;
        size_t sent = 0;
        while (sent < backlog_.size() && synth_.edits().push(backlog_[sent])) ++sent;
        backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(sent));
        if (sent > 0) synth_.requestEditFlush();
    }

    ClapSynth& synth_;
    const clap_host_timer_support_t* timers_;
    const clap_host_gui_t* hostGui_;  // null: a host that cannot resize its window for us
    clap_id timer_ = CLAP_INVALID_ID;
    void* parent_ = nullptr;
    double hostUnit_ = 1.0;  // our device pixels to one of the host's size units
    int32_t frameWatchTicks_ = 0;
    std::vector<GuiEdit> backlog_;
    SeqSynthEditor editor_;  // last: closed before the rest goes
};

void GuiDeleter::operator()(Gui* gui) const {
    delete gui;
}

bool guiTimer(Gui* gui, clap_id id) {
    if (!gui || id != gui->timer()) return false;
    gui->tick();
    return true;
}

namespace {

ClapSynth* self(const clap_plugin_t* plugin) {
    return ClapSynth::from(plugin);
}
Gui* guiOf(const clap_plugin_t* plugin) {
    return self(plugin)->gui().get();
}

// Embedded X11 only: the toolkit has no top-level window of its own.
bool isApiSupported(const clap_plugin_t*, const char* api, bool floating) {
    return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
}
bool preferredApi(const clap_plugin_t*, const char** api, bool* floating) {
    if (!api || !floating) return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}

bool create(const clap_plugin_t* plugin, const char* api, bool floating) {
    ClapSynth* s = self(plugin);
    s->checkMainThread();
    if (!isApiSupported(plugin, api, floating) || s->gui()) return false;
    // The timer is what drives the window: without one there is no editor.
    const clap_host_t* host = s->host();
    const auto* timers = host->get_extension
                             ? static_cast<const clap_host_timer_support_t*>(
                                   host->get_extension(host, CLAP_EXT_TIMER_SUPPORT))
                             : nullptr;
    if (!timers || !timers->register_timer || !timers->unregister_timer) return false;
    // No C++ exception may unwind into the host's frames: out of memory is no editor.
    try {
        const auto* hostGui =
            static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
        std::unique_ptr<Gui, GuiDeleter> gui(new Gui(*s, timers, hostGui));
        if (!gui->startTimer()) return false;
        s->gui() = std::move(gui);
        return true;
    } catch (...) {
        return false;
    }
}
void destroy(const clap_plugin_t* plugin) {
    self(plugin)->checkMainThread();
    self(plugin)->gui().reset();
}

// On X11 sizes are physical pixels: the editor draws itself at the host's factor (1 to 3; other
// factors are refused and the editor keeps finding its own).
bool setScale(const clap_plugin_t* plugin, double factor) {
    self(plugin)->checkMainThread();
    Gui* gui = guiOf(plugin);
    if (!gui || !(factor >= gui::kMinScale && factor <= gui::kMaxScale)) return false;
    gui->setScale(factor);
    return true;
}
bool getSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    const Gui* gui = guiOf(plugin);
    if (!gui || !width || !height) return false;
    *width = gui->width();
    *height = gui->height();
    return true;
}
// The size follows the scale, not the host's frame; the user's zoom asks the host.
bool canResize(const clap_plugin_t*) {
    return false;
}
bool resizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    if (!hints) return false;
    *hints = {false, false, true, static_cast<uint32_t>(layout::kWindowWidth),
              static_cast<uint32_t>(layout::kWindowHeight)};
    return true;
}
// Every size comes out as the one size there is at the scale.
bool adjustSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    return getSize(plugin, width, height);
}
bool setSize(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    const Gui* gui = guiOf(plugin);
    return gui && width == gui->width() && height == gui->height();
}

bool setParent(const clap_plugin_t* plugin, const clap_window_t* window) {
    self(plugin)->checkMainThread();
    Gui* gui = guiOf(plugin);
    if (!gui || !window || !window->api || std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0 || window->x11 == 0)
        return false;
    try {
        return gui->setParent(reinterpret_cast<void*>(static_cast<uintptr_t>(window->x11)));
    } catch (...) {
        return false;
    }
}
bool setTransient(const clap_plugin_t*, const clap_window_t*) {
    return false;
}
void suggestTitle(const clap_plugin_t*, const char*) {}
bool show(const clap_plugin_t* plugin) {
    self(plugin)->checkMainThread();
    Gui* gui = guiOf(plugin);
    try {
        return gui && gui->show();
    } catch (...) {
        return false;
    }
}
bool hide(const clap_plugin_t* plugin) {
    self(plugin)->checkMainThread();
    Gui* gui = guiOf(plugin);
    return gui && gui->hide();
}

const clap_plugin_gui_t kGui = {isApiSupported, preferredApi, create,    destroy,      setScale,
                                getSize,        canResize,    resizeHints, adjustSize, setSize,
                                setParent,      setTransient, suggestTitle, show,      hide};

}  // namespace

const void* guiExtension(const char* id) {
    return id && std::strcmp(id, CLAP_EXT_GUI) == 0 ? &kGui : nullptr;
}

}  // namespace seqsynth::clap
