// One VST 3 instance: a single object that is both the audio processor (IComponent,
// IAudioProcessor) and its edit controller (IEditController), over a Synth.
//
// One object rather than a processor with a separate controller class: hosts (Ardour among them)
// ask the component for IEditController first and use it when it answers; the editor then
// reaches the synth in-process (a wave file to load, what plays) instead of through messages,
// and the controller's values are the processor's, so a state saved before any audio ran holds
// every setting made.
//
// Threads, as VST 3 names them. Main (UI) thread: initialize/terminate, setActive, the states,
// bus and setup calls, every controller call, the editor. Audio thread: process, setProcessing.
// The core's real-time half carries states and files between them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/realtime_synth.h"
#include "plugin/vst3/binding.h"
#include "plugin/vst3/params.h"

namespace seqsynth::vst3 {

class View;

class Vst3Synth {
public:
    Vst3Synth();
    ~Vst3Synth();
    Vst3Synth(const Vst3Synth&) = delete;
    Vst3Synth& operator=(const Vst3Synth&) = delete;

    // IUnknown for every face: the interface asked for, referenced, or V3_NO_INTERFACE.
    v3_result queryInterface(const v3_tuid iid, void** object);
    uint32_t ref();
    uint32_t unref();

    // IPluginBase, called once for the component and once more for the controller.
    v3_result initialize(v3_funknown** context);
    v3_result terminate();

    // IComponent.
    int32_t busCount(int32_t type, int32_t direction) const;
    v3_result busInfo(int32_t type, int32_t direction, int32_t index, v3_bus_info* info) const;
    v3_result activateBus(int32_t type, int32_t direction, int32_t index, bool state) const;
    v3_result setActive(bool state);
    v3_result setState(v3_bstream** stream);
    v3_result getState(v3_bstream** stream);

    // IAudioProcessor.
    v3_result setBusArrangements(const v3_speaker_arrangement* inputs, int32_t numInputs,
                                 const v3_speaker_arrangement* outputs, int32_t numOutputs);
    v3_result busArrangement(int32_t direction, int32_t index, v3_speaker_arrangement* arrangement) const;
    v3_result setupProcessing(const v3_process_setup* setup);
    v3_result setProcessing(bool state);
    v3_result process(v3_process_data* data);

    // IEditController.
    v3_result setComponentState(v3_bstream** stream);
    double parameterNormalized(v3_param_id id) const;
    v3_result setParameterNormalized(v3_param_id id, double normalized);
    v3_result setComponentHandler(v3_component_handler** handler);
    v3_plugin_view** createView(const char* name);

    // For the editor, main thread. The stored value of 0..61 or a play setting as the host reads
    // it (any thread).
    float storedValue(int32_t index) const;
    // A user's edit: to the host through the component handler, to the values read back at once,
    // and to the synth itself while no block runs (the host brings it to process otherwise).
    void beginEdit(int32_t index);
    void performEdit(int32_t index, float stored);
    void endEdit(int32_t index);
    // Reads the file here and hands it to the audio thread as a state's file is; the reader's
    // reason comes with an outcome that gave no table.
    WavOutcome loadWaveFile(const std::string& path, StateWave* file);
    PlayPosition playPosition() const { return synth_.playPosition(); }
    std::string wavePath() const { return synth_.statePath(); }
    // Frees what the audio thread let go of (the editor's timer calls it too).
    void collect() { synth_.collect(); }
    void viewClosed(View* view);

private:
    static constexpr size_t kMaxChanges = 1024;  // per render call; more are rendered in turns
    static constexpr size_t kMaxQueues = 256;    // parameter queues read per block

    // Main thread.
    void applyControlSide(const Vst3Param& param, float stored);
    void refreshValues();
    // Audio thread: the steps of process.
    struct Cursor;
    size_t readPoints(v3_param_changes** params, int32_t queueCount, int32_t frames, size_t& releases);
    size_t readTime(const v3_process_context* ctx);
    size_t readKeys(v3_event_list** events, uint32_t eventCount, int32_t frames, size_t releases);
    Cursor* nextCursor(size_t queues);
    void renderTurns(const float* in, float* out, int32_t frames, size_t queues, size_t times, size_t keys,
                     v3_param_changes** outputs);
    void reportProgram(v3_param_changes** outputs, int32_t offset);
    // The changes a point gives (none, one, or a program's), written from `changes` on.
    size_t toChanges(const Vst3Param& param, double normalized, int32_t offset, TimedChange* changes);

    Face<Vst3Synth> component_;
    Face<Vst3Synth> processor_;
    Face<Vst3Synth> controller_;
    Face<Vst3Synth> contextRequirements_;
    Face<Vst3Synth> midiMapping_;
    Face<Vst3Synth> unitInfo_;
    std::atomic<uint32_t> refs_{1};

    RealtimeSynth synth_;
    int32_t initialized_ = 0;  // initialize calls not yet terminated
    v3_funknown** hostContext_ = nullptr;
    v3_component_handler** handler_ = nullptr;
    double sampleRate_ = kEngineSampleRate;  // from setupProcessing, applied on activation
    bool active_ = false;  // main thread

    // The settings as the host reads them back and a state saves them: the latest of what the
    // host, the editor or a state set and what the audio thread applied (the core's own view
    // knows only the last two).
    // By parameter index: 0..61 and the play settings 63..65 (62 holds nothing).
    static constexpr int32_t kValues = kFirstPlaySetting + kNumPlaySettings;
    static constexpr bool hasValue(int32_t index) { return (index >= 0 && index < kNumSlots) || isPlaySetting(index); }
    std::array<std::atomic<float>, kValues> values_;
    std::atomic<float> resetValue_{0.0f};  // the reset parameter; its rising edge resets
    std::atomic<float> programValue_{0.0f};  // the program last chosen, as the host reads it back

    // Audio thread.
    static constexpr size_t kMaxKeys = 1024;  // per block; more are dropped
    std::array<TimedChange, kMaxChanges> changes_{};
    std::array<TimedHostTime, 1> times_{};
    std::array<TimedKey, kMaxKeys> keys_{};
    std::array<int32_t, kMaxKeys> releases_{};  // offsets of all-notes-off points
    struct Cursor {
        v3_param_value_queue** queue;
        const Vst3Param* param;
        int32_t count;
        int32_t next;
        int32_t offset;  // of the next point
        double value;
    };
    std::array<Cursor, kMaxQueues> cursors_{};

    View* view_ = nullptr;  // main thread: the open editor, not owned (the host holds it)
};

}  // namespace seqsynth::vst3
