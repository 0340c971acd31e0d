// A small CLAP host of the tests' own: loads a module with dlopen(RTLD_NOW), enters it through
// clap_entry, creates instances and drives them (lifecycle, process with events, params, state
// through streams of a chosen chunk size). The thread that creates a TestHost is its main thread;
// the audio thread is whichever thread holds an AudioThreadScope.
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "plugin/clap/abi/log.h"

namespace claptest {

// The host side of every instance: counts what the plug-in asks of it.
class TestHost {
public:
    TestHost();
    const clap_host_t* clap() const { return &host_; }

    bool offerTimers = true;
    std::atomic<int> callbackRequests{0};
    std::atomic<int> valueRescans{0};
    std::atomic<int> timersRegistered{0};
    std::atomic<int> flushRequests{0};
    std::vector<clap_id> timers;              // registered and not yet unregistered
    bool offerLog = true;
    // clap.gui's request_resize: the sizes asked for, and the host's answer (none: refused).
    std::function<bool(uint32_t width, uint32_t height)> onResizeRequest;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    // What the plug-in wrote to clap.log, as "severity: message", in order; any thread.
    std::vector<std::string> logged() const;

private:
    static const void* getExtension(const clap_host_t* host, const char* id);
    static TestHost* of(const clap_host_t* host) { return static_cast<TestHost*>(host->host_data); }

    clap_host_t host_;
    clap_host_params_t params_;
    clap_host_thread_check_t threadCheck_;
    clap_host_timer_support_t timerSupport_;
    clap_host_log_t log_;
    clap_host_gui_t gui_;
    mutable std::mutex logMutex_;
    std::vector<std::string> logged_;
    std::thread::id mainThread_;
    clap_id nextTimer_ = 1;
};

// Marks the calling thread as the audio thread for the scope.
class AudioThreadScope {
public:
    AudioThreadScope();
    ~AudioThreadScope();
};
bool onAudioThread();

class Module {
public:
    ~Module();
    bool load(const std::string& path);
    const std::string& error() const { return error_; }
    const clap_plugin_entry_t* entry() const { return entry_; }
    const clap_plugin_factory_t* factory() const { return factory_; }

private:
    void* library_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
    std::string error_;
};

// One parameter change for process or flush.
struct ParamChange {
    uint32_t time;
    clap_id id;
    double value;
    uint16_t spaceId = CLAP_CORE_EVENT_SPACE_ID;
    void* cookie = nullptr;
};

// A note in CLAP's dialect: CLAP_EVENT_NOTE_ON, _OFF or _CHOKE.
struct NoteEvent {
    uint32_t time;
    uint16_t type;
    int16_t key;  // -1: every key (a choke)
    double velocity = 1.0;
    int16_t channel = 0;
    uint16_t spaceId = CLAP_CORE_EVENT_SPACE_ID;
};

// A MIDI 1 message in the MIDI dialect.
struct MidiEvent {
    uint32_t time;
    std::array<uint8_t, 3> data;
};

// A transport report inside a block; the host fills its header.
struct TransportEvent {
    uint32_t time;
    clap_event_transport_t transport;
};

using HostEvent = std::variant<ParamChange, NoteEvent, MidiEvent, TransportEvent>;

// The transport as a playing host reports it at `beats` quarter notes from the song's start,
// at `tempo`, in 4/4; `flags` say what is valid.
constexpr uint32_t kPlayingTransport =
    CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
    CLAP_TRANSPORT_IS_PLAYING;
clap_event_transport_t transportAt(double beats, double tempo, uint32_t flags = kPlayingTransport);

// What one block of a render gets: the transport at its first sample (none: a null transport),
// and events with times inside the block.
struct BlockInput {
    std::optional<clap_event_transport_t> transport;
    std::vector<HostEvent> events;
};

// An event the plug-in sent the host from process or flush.
struct SentEvent {
    uint16_t type;  // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
    clap_id id;
    double value;   // for values
    uint32_t time;
};

// Byte streams that move at most `chunk` bytes per call.
struct ChunkedOut {
    std::vector<uint8_t> bytes;
    size_t chunk;
    bool fail = false;  // every write answers -1
    clap_ostream_t stream;
    explicit ChunkedOut(size_t chunk);
};
struct ChunkedIn {
    std::vector<uint8_t> bytes;
    size_t chunk;
    size_t at = 0;
    std::optional<size_t> failAt;  // a read from here on answers -1
    clap_istream_t stream;
    ChunkedIn(std::vector<uint8_t> bytes, size_t chunk);
};

class Instance {
public:
    // Creates and initialises; plugin() is null when either failed.
    Instance(const Module& module, TestHost& host, const char* id = "org.seqsynth.synth");
    ~Instance();  // stops, deactivates and destroys as a careful host does
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_plugin_params_t* params() const { return params_; }
    const clap_plugin_state_t* state() const { return state_; }
    const clap_plugin_audio_ports_t* ports() const { return ports_; }
    const clap_plugin_timer_support_t* timerSupport() const { return timerSupport_; }
    const clap_plugin_gui_t* gui() const { return gui_; }
    const clap_plugin_note_ports_t* notePorts() const { return notePorts_; }

    bool activate(double rate = 44100.0, uint32_t minFrames = 1, uint32_t maxFrames = 4096);
    void deactivate();
    bool startProcessing();  // on the calling thread, marked as the audio thread for the call
    void stopProcessing();

    // One block: a mono input (null for none), `outs` the output port's channels (empty for no
    // output port), the changes in the order given.
    clap_process_status process(const float* in, std::vector<float*> outs, uint32_t frames,
                                const std::vector<ParamChange>& changes = {});
    // The same with any events, in the order given, and the transport (null: none).
    clap_process_status process(const float* in, std::vector<float*> outs, uint32_t frames,
                                const std::vector<HostEvent>& events, const clap_event_transport_t* transport);
    // Mono out, channel 0 of two; the right channel is checked to be a copy.
    std::vector<float> render(uint32_t frames, uint32_t block, const float* in = nullptr);
    // As render, each block with what `input` gives for its first sample and length.
    std::vector<float> render(uint32_t frames, uint32_t block,
                              const std::function<BlockInput(uint32_t start, uint32_t frames)>& input,
                              const float* in = nullptr);
    void flush(const std::vector<ParamChange>& changes);

    std::optional<double> value(clap_id id) const;
    // A parameter's id by its name as the host shows it; CLAP_INVALID_ID when none has it.
    clap_id idOf(const std::string& name) const;

    std::optional<std::vector<uint8_t>> save(size_t chunk = 1 << 20) const;
    bool load(const std::vector<uint8_t>& bytes, size_t chunk = 1 << 20) const;

    bool active() const { return active_; }
    bool processing() const { return processing_; }

    // Marks the audio thread's calls into the plug-in (and only those) for the call counters.
    bool countAudioCalls = false;
    // What process and flush sent, in order; parameter events only.
    std::vector<SentEvent> sent;

private:
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_audio_ports_t* ports_ = nullptr;
    const clap_plugin_timer_support_t* timerSupport_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_note_ports_t* notePorts_ = nullptr;
    clap_output_events_t out_;
    bool active_ = false;
    bool processing_ = false;
    int64_t steadyTime_ = 0;
};

}  // namespace claptest
