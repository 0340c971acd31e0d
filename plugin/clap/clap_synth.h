// One CLAP plug-in instance: the clap_plugin record over a Synth, its parameters, state and
// audio ports.
//
// Threads, as CLAP names them. Main thread: init, activate/deactivate, state, parameter queries,
// flush while inactive, on_main_thread. Audio thread: start/stop_processing, reset, process, and
// flush while active. The core's real-time half carries states and files between the two.
#pragma once

#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "engine/realtime_synth.h"
#include "plugin/clap/abi/log.h"
#include "plugin/clap/gui.h"
#include "plugin/clap/params.h"

namespace seqsynth::clap {

extern const clap_plugin_descriptor_t kDescriptor;

class ClapSynth {
public:
    explicit ClapSynth(const clap_host_t* host);
    ~ClapSynth();
    ClapSynth(const ClapSynth&) = delete;
    ClapSynth& operator=(const ClapSynth&) = delete;

    const clap_plugin_t* plugin() const { return &plugin_; }
    static ClapSynth* from(const clap_plugin_t* plugin) {
        return static_cast<ClapSynth*>(plugin->plugin_data);
    }
    const clap_host_t* host() const { return host_; }

    // Main thread.
    bool init();
    bool activate(double sampleRate);
    void deactivate();
    bool active() const { return synth_.active(); }
    bool paramValue(clap_id id, double* value) const;
    bool saveState(const clap_ostream_t* stream);
    bool loadState(const clap_istream_t* stream);
    void onMainThread();
    void onTimer(clap_id id);

    // Audio thread.
    void reset();
    clap_process_status process(const clap_process_t* process);
    // The audio thread while active, else the main thread.
    void flush(const clap_input_events_t* events, const clap_output_events_t* out);

    // For the editor. Any thread, lock-free: the stored value of 0..61 as the host reads it.
    float storedValue(int32_t index) const { return synth_.value(index); }
    EditQueue& edits() { return edits_; }
    // Main thread: asks the host for the process or flush that carries the queued edits.
    void requestEditFlush();
    // Main thread: reads the file here and hands it to the audio thread as a state's file is;
    // what it gave, with the reader's reason.
    StateWave loadWaveFile(const std::string& path);
    // Main thread: the file a state saved now names.
    std::string wavePath() const { return synth_.statePath(); }
    // Main thread: what the last state's file that gave no table gave, once, for the editor to
    // show.
    std::optional<StateWave> takeWaveFailure() { return std::exchange(waveFailure_, std::nullopt); }
    // Any thread: where the sequencers are, after the last block.
    PlayPosition playPosition() const { return synth_.playPosition(); }
    std::unique_ptr<Gui, GuiDeleter>& gui() { return gui_; }

    // Debug builds assert, where the host offers thread-check, that a call comes on its thread.
    void checkMainThread() const;
    void checkAudioThread() const;

private:
    static constexpr uint32_t kCollectPeriodMs = 250;  // how often the main thread frees tables
    // Per render call; more are rendered in turns.
    static constexpr size_t kMaxChanges = 1024;
    static constexpr size_t kMaxTimes = 64;
    static constexpr size_t kMaxKeys = 256;

    bool toChange(const clap_event_header_t* event, int32_t offset, TimedChange& change);
    bool toKey(const clap_event_header_t* event, int32_t offset, TimedKey& key);
    HostTime toHostTime(const clap_event_transport_t& transport) const;
    // The editor's edits: to the host as output events, to the synth as changes at sample 0.
    void drainEdits(const clap_output_events_t* out);
    // Main thread.
    void requestCallback();
    // A state's file that gave no table is told to the host's log and the editor; the state
    // keeps naming it.
    void reportWave(const std::string& path, const StateWave& wave);

    const clap_host_t* host_;
    const clap_host_thread_check_t* threadCheck_ = nullptr;  // set in init
    const clap_host_params_t* hostParams_ = nullptr;
    const clap_host_timer_support_t* hostTimers_ = nullptr;
    const clap_host_log_t* hostLog_ = nullptr;
    clap_id timer_ = CLAP_INVALID_ID;
    clap_plugin_t plugin_;
    RealtimeSynth synth_;

    std::atomic<float> resetValue_{0.0f};  // the reset parameter; its rising edge resets
    std::optional<StateWave> waveFailure_;  // main thread: not shown yet

    double sampleRate_ = kEngineSampleRate;  // written in activate, before the audio thread runs

    // Audio thread (the main thread while inactive).
    std::array<TimedChange, kMaxChanges> changes_{};
    std::array<TimedHostTime, kMaxTimes> times_{};
    std::array<TimedKey, kMaxKeys> keys_{};

    EditQueue edits_;  // the editor pushes (main thread), process or flush drains
    std::unique_ptr<Gui, GuiDeleter> gui_;  // main thread; last, so it goes first
};

}  // namespace seqsynth::clap
