// A small VST 3 host of the tests' own, over the same pure-C interface headers: loads a bundle's
// module, enters it (ModuleEntry or InitDll), creates instances from its factory and drives them
// as careful hosts do (initialize, handler, bus arrangement, setupProcessing, setActive,
// setProcessing, process with parameter queues and events, states through streams of a chosen
// chunk size). Builds for Linux and, with mingw, for Windows.
#pragma once

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/events.h>
#include <travesty/factory.h>
#include <travesty/host.h>
#include <travesty/unit.h>
#include <travesty/view.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vst3test {

// The class seqsynth's factory offers, written out here so that a change of it shows.
inline constexpr v3_tuid kClassId = V3_ID(0x5E95A7F1, 0x2C3B4D1E, 0x9A0B5C6D, 0x73796E74);

// The parameter id of a symbol: 32-bit FNV-1a with the top bit cleared, written again here.
inline uint32_t idOf(const std::string& symbol) {
    uint32_t h = 0x811c9dc5u;
    for (unsigned char c : symbol) h = (h ^ c) * 0x01000193u;
    return h & 0x7FFFFFFFu;
}

std::string fromUtf16(const int16_t* text, size_t size);
std::vector<int16_t> toUtf16(const std::string& text);

class Module {
public:
    ~Module();  // ModuleExit or ExitDll, then unloads
    bool load(const std::string& path);
    const std::string& error() const { return error_; }
    v3_plugin_factory** factory() const { return factory_; }

private:
    void* library_ = nullptr;
    v3_plugin_factory** factory_ = nullptr;
    std::string error_;
};

// One parameter point for process: normalised value at a sample offset.
struct Point {
    int32_t offset;
    uint32_t id;
    double value;
};

// What the plug-in told the host through IComponentHandler.
struct Edit {
    enum Kind { kBegin, kPerform, kEnd, kRestart } kind;
    uint32_t id;
    double value;
};

// A byte stream that moves at most `chunk` bytes per call.
class Stream {
public:
    explicit Stream(size_t chunk, std::vector<uint8_t> bytes = {});
    v3_bstream** face() { return reinterpret_cast<v3_bstream**>(&face_); }
    std::vector<uint8_t> bytes;
    size_t at = 0;
    std::optional<size_t> failAt;  // reads and writes from this position on fail
    size_t chunk;

private:
    struct Face {
        const void* vtable;
        Stream* owner;
    } face_;
};

// The host's run loop as an IPlugFrame offers it: timers and descriptors registered, run when
// the test says.
class RunLoop {
public:
    RunLoop();
    v3_plugin_frame** frame() { return reinterpret_cast<v3_plugin_frame**>(&frame_); }
    v3_run_loop** loop() { return reinterpret_cast<v3_run_loop**>(&loop_); }
    bool offerRunLoop = true;  // false: the frame answers no IRunLoop
    bool grantResize = true;   // resizeView's answer
    struct Timer {
        v3_timer_handler** handler;
        uint64_t ms;
    };
    struct Fd {
        v3_event_handler** handler;
        int fd;
    };
    std::vector<Timer> timers;
    std::vector<Fd> fds;
    std::vector<v3_view_rect> resizes;
    int refs = 0;  // references the plug-in holds
    void fire();   // every timer once and every descriptor once

private:
    struct Face {
        const void* vtable;
        RunLoop* owner;
    } frame_, loop_;
};

class Instance {
public:
    // Created from the factory as a component; every interface asked of it; initialised with a
    // host context and given a component handler. component() is null when any of that failed.
    explicit Instance(const Module& module);
    ~Instance();  // stops, deactivates, terminates and lets go, as a careful host does
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    v3_component** component() const { return component_; }
    v3_audio_processor** processor() const { return processor_; }
    v3_edit_controller** controller() const { return controller_; }

    // setBusArrangements (mono in, stereo out), setupProcessing, setActive and setProcessing.
    bool start(double rate = 44100.0, int32_t maxBlock = 4096);
    void stop();

    // One block: a mono input (null: no input bus), the output bus's channels (empty: no output
    // bus), the points in the order given (grouped into one queue per id, in first-seen order),
    // and note events.
    v3_result process(const float* in, std::vector<float*> outs, int32_t frames, const std::vector<Point>& points = {},
                      const std::vector<v3_event>& events = {}, v3_process_context* context = nullptr);
    // Mono out, channel 0 of two; the right channel is checked to be a copy (empty result if not).
    std::vector<float> render(int32_t frames, int32_t block, const float* in = nullptr);

    double value(uint32_t id) const;  // getParamNormalized
    bool setValue(uint32_t id, double normalized) const;
    double normalizedOfPlain(uint32_t id, double plain) const;

    std::optional<std::vector<uint8_t>> save(size_t chunk = 1 << 20) const;
    bool load(const std::vector<uint8_t>& bytes, size_t chunk = 1 << 20) const;
    bool loadController(const std::vector<uint8_t>& bytes, size_t chunk = 1 << 20) const;

    std::vector<Edit> edits;
    // What the plug-in told the host as output parameter changes, block after block, each
    // block's in the order of its queues.
    std::vector<Point> outputs;
    // Runs the plug-in's process call (and nothing of the host's) when set: a test marks it.
    std::function<void(const std::function<void()>&)> aroundProcess;

private:
    struct Face {
        const void* vtable;
        Instance* owner;
    } handler_, context_;
    v3_component** component_ = nullptr;
    v3_audio_processor** processor_ = nullptr;
    v3_edit_controller** controller_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
};

}  // namespace vst3test
