// The real-time half of the synthesizer, shared by the formats whose host delivers parameter
// changes on the audio thread (LV2, CLAP, VST 3): states and wave files prepared off the audio
// thread and handed to it lock-free, replaced tables handed back to be freed elsewhere, the path
// a saved state names, the host's view of the values, the output guard and the policy on missing
// buffers. A wrapper only translates its format's calls into these.
//
// Threads. Three roles:
// - the audio thread: process, applyChanges, reset. One call at a time; none blocks, allocates,
//   frees, makes a system call or loops without bound. Between activate and deactivate only.
// - control threads (main, worker, UI: any thread but the audio thread): everything under
//   "Control side". They may run concurrently with each other and with the audio thread; they
//   serialise among themselves on a lock the audio thread never takes. They may allocate, read
//   files and block. While active they reach the audio thread only through the hand-over: what
//   they load is prepared on the calling thread and taken by the next audio call, before its
//   block. A state queued and not yet taken is superseded by the next one and never applied on
//   its own (it is freed on the control thread that replaced it); only what the newer one leaves
//   out (a file, or the values when it is a file alone) is kept from it, so the outcome is that
//   of applying both in turn.
// - any thread: value, statePending, hasGarbage, playPosition (lock-free reads).
// Before activate and after deactivate no audio call may run; control calls then apply at once,
// on the calling thread, through the Synth's control side. A host that runs its worker on the
// audio thread between two audio calls (an LV2 host working synchronously) may make control
// calls there: they queue as usual, and the allocation is that host's choice.
//
// Freeing. What the audio thread lets go of (a replaced wave table, a taken state) waits in a
// hand-back slot; collect() frees it on a control thread. Call collect() from a timer or any
// control call that comes regularly (CLAP's timer and on_main_thread, an LV2 worker job
// scheduled when hasGarbage() says so, or restore/save where a host offers no worker). Nothing
// is ever dropped: what has not been collected is freed at the latest by the destructor.
//
// Failure policy. No call throws. A control call that cannot get memory answers as failed
// (false, or WavOutcome::kOutOfMemory) and changes nothing. process with a null `out` still
// renders (into a buffer of its own, in pieces), so the state runs on; a null `in` is silence.
// Every sample that leaves process is finite.
//
// Wave path. statePath() is the file a saved state names: after loadWaveFile the file when it
// loaded, the previous one when it brought no samples (the table stays), none when it could not
// be read (the sine plays); after a state or loadStateWave the state's file whatever the outcome,
// so that saving again keeps a reference to a file that is missing for now.
//
// How the formats map onto it:
// - LV2: instantiate → constructor and activate (active for good); LV2's activate →
//   resumeProcessing before the next run; run → process, port changes and the reset port as
//   TimedChanges at 0, time:Position objects as HostTime (tempo, bar and beat as quarter notes
//   by time:beatUnit, speed ≠ 0 as playing, time:frame as frame), MIDI events through
//   keyFromMidi; the worker's load job → loadWaveFile; restore → loadStateWave
//   (the values come through the ports); a worker job scheduled from run while hasGarbage(), and
//   restore/save, → collect. Without a worker, restore and save collect.
// - CLAP: activate/deactivate → the same; process → process (param events as TimedChanges,
//   process->transport at 0 and transport events as HostTime with playing = IS_PLAYING and not
//   IS_WITHIN_PRE_ROLL, notes and MIDI as TimedKeys, choke as kReleaseAll); params.flush →
//   applyChanges (either thread, by activity); reset → reset; params.get_value → value;
//   state.save/load → saveState/loadState; the timer and on_main_thread → collect, and
//   request_callback again while statePending().
// - VST 3: setActive → activate/deactivate; process → process (inputParameterChanges as
//   TimedChanges, processContext as HostTime, note events as TimedKeys; a call of 0 samples,
//   parameters only → applyChanges); setState/getState → loadState/saveState on whatever thread
//   the host uses; collect from those and setActive.
// The play settings ("Clock", "Keys", "Root", 63..65) are parameters like the others here: in
// TimedChanges, value(), the saved state. Velocity is not used.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/synth.h"

namespace seqsynth {

// What the file a state names gave, for a wrapper that tells the user about a file it could not
// use.
struct StateWave {
    WavOutcome outcome = WavOutcome::kLoaded;
    std::string reason;  // the reader's words; empty when loaded
};

class RealtimeSynth {
public:
    explicit RealtimeSynth(double sampleRate = kEngineSampleRate);
    ~RealtimeSynth();
    RealtimeSynth(const RealtimeSynth&) = delete;
    RealtimeSynth& operator=(const RealtimeSynth&) = delete;

    // ---- Lifecycle, on a control thread.
    // From here on the audio thread may call; `sampleRate` as Synth::setSampleRate (an invalid
    // rate keeps the one before). Keys held before count as released. Does nothing while active.
    void activate(double sampleRate);
    // The audio thread has made its last call: a state or file it did not take is applied here,
    // as it would have been, and everything handed back is freed.
    void deactivate();
    bool active() const { return active_.load(std::memory_order_acquire); }
    // Synth::setPositionTolerance, while inactive (false and nothing changes while active).
    bool setPositionTolerance(double samples);

    // ---- Control side.
    // A saved state's bytes (parseState): false, and nothing changes, for bytes it refuses.
    // Values replayed in a program change's order, the play settings, then the file the state
    // names (none: the table playing stays). The bank and program are the control side's (VST 2)
    // and are ignored. `file`, when given, learns what the state's file gave; untouched when it
    // names none.
    bool loadState(std::span<const uint8_t> bytes, StateWave* file = nullptr);
    bool loadState(const SynthState& state, StateWave* file = nullptr);
    // The bytes of the state a host saves: the values and play settings as value() reads them,
    // and statePath().
    // Empty only when memory for them cannot be had.
    std::vector<uint8_t> saveState() const;
    // A file the user picked: the load steps (re-derivation and reset included). The outcome is
    // known at once, since the file is read here; `file`, when given, learns the reader's reason.
    WavOutcome loadWaveFile(const std::string& path, StateWave* file = nullptr);
    // The file of a state whose values the host restores through its own ports (LV2): as the
    // file part of loadState.
    WavOutcome loadStateWave(const std::string& path, StateWave* file = nullptr);
    // Stored values (0..61, kResetCommand, the play settings), outside processing only: through the
    // Synth's control side. While active they belong in the audio thread's events; false then,
    // and nothing changes.
    bool setParameter(int32_t index, float value);
    std::string statePath() const;
    // Frees what the audio thread handed back.
    void collect();
    // The control side of the Synth, for what is not the real-time half's (descriptions, program
    // names for a host that shows them); its write calls only while inactive.
    Synth& synth() { return synth_; }
    const Synth& synth() const { return synth_; }

    // ---- Any thread, lock-free.
    // The stored value as the host should read it back: what the last applied change left, or
    // a queued state's value from the moment it was queued. 0 outside 0..61 and 63..65.
    float value(int32_t index) const;
    // A state or file waits for the audio thread (CLAP asks for on_main_thread until it is taken).
    bool statePending() const;
    // Something waits for collect().
    bool hasGarbage() const;
    PlayPosition playPosition() const { return synth_.playPosition(); }

    // ---- Audio thread, while active (or a control thread while inactive, where it applies
    // through the control side).
    // One block: a queued state's values first, then the events at the block's first sample,
    // then a queued file (its reset sees both), then the samples split at the later events
    // (changes, host time and keys, each at its sample).
    void process(const float* in, float* out, int32_t frames, const BlockEvents& events);
    // Events without samples ("apply changes": CLAP's flush, a host's parameter-only call);
    // offsets do not matter. Inactive, only the changes count (through the control side).
    void applyChanges(const BlockEvents& events);
    // The engine reset (CLAP reset), as a change of kResetCommand.
    void reset();
    // The host resumes processing after a pause this half was not told of (LV2's activate, for a
    // wrapper active for good): from the next block on, as after activate, keys held count as
    // released and a block with nothing to be heard is silent from its first sample.
    void resumeProcessing() { synth_.resumeProcessing(); }

private:
    struct Pending;

    void queue(std::unique_ptr<Pending> pending);
    WavOutcome loadWave(const std::string& path, bool fromState, StateWave* file);
    void takePending(const BlockEvents& events, int32_t frames, const float* in, float* out);
    void refreshMirror();
    void refreshMirror(std::span<const TimedChange> changes);
    void handBack();

    Synth synth_;
    std::atomic<bool> active_{false};

    // Control side.
    mutable std::mutex controlMutex_;
    std::string statePath_;

    // The values the host reads back (0..61, the play settings), written by the thread that
    // applied or queued them.
    std::array<std::atomic<float>, kFirstPlaySetting + kNumPlaySettings> mirror_;

    std::atomic<Pending*> incoming_{nullptr};  // control side queues, audio thread takes
    // Hand-back slots: the audio thread fills an empty one, collect() empties it.
    std::atomic<PreparedWave*> wavesBack_{nullptr};
    std::atomic<Pending*> statesBack_{nullptr};

    // Audio thread: what waits for an empty hand-back slot.
    std::unique_ptr<PreparedWave> wavesToHand_;
    Pending* statesToHand_ = nullptr;
};

}  // namespace seqsynth
