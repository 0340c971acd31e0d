// The synthesizer, format-neutral: the parameter write path, the program bank, wave tables, the
// whole state as data, and rendering, with no plug-in format behind it. The VST 2, LV2 and CLAP
// wrappers each translate their format's calls into these.
//
// Threads. A Synth is driven through one of two paths:
// - the control side (VST 2): setParameter, setProgram, loadWaveFile ... from any thread but the
//   audio thread, serialised among themselves; heard from the start of the next block;
// - the real-time path (LV2, CLAP): changes that the audio thread itself makes, inside its block,
//   each at a sample offset (processWithChanges, takeWave). Nothing on it blocks, allocates,
//   frees, makes a system call or loops without bound.
// A wrapper of the real-time path uses the control side only while no block is being rendered
// (before activation, after deactivation, in a state restore made with processing stopped); those
// calls see every change the real-time path made.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/parameters.h"
#include "engine/play_position.h"
#include "engine/realtime_events.h"
#include "engine/wav_import.h"
#include "engine/wave_table.h"  // PreparedWave

namespace seqsynth {

class Engine;
struct SeqSynthProgram;

struct ProgramData {
    std::string name;                     // as stored ("Init" for an untouched program)
    std::array<float, kNumSlots> values;  // by parameter index 0..61
};

// Everything a session needs to bring the synthesizer back.
struct SynthState {
    std::array<float, kNumSlots> values{};  // the current settings, by parameter index 0..61
    // The play settings "Clock", "Keys", "Root" (63..65).
    std::array<float, kNumPlaySettings> play{kPlaySettingDefaults[0], kPlaySettingDefaults[1],
                                             kPlaySettingDefaults[2]};
    std::string wavePath;                   // the loaded wave file; empty when none
    int32_t program = 0;
    std::vector<ProgramData> bank;          // empty when not captured
};

// A versioned byte form of SynthState; parseState refuses empty, truncated, foreign or
// newer-versioned bytes, and bytes that hold a NaN or infinite value anywhere. Version-1 bytes
// (before the play settings) load with the play settings at their defaults.
std::vector<uint8_t> serializeState(const SynthState& state);
std::optional<SynthState> parseState(std::span<const uint8_t> bytes);

// Any thread but the audio thread: reads and decodes a wave file (a missing or bad file gives a
// PreparedWave with that outcome, for the fallback the load steps make). Null only when memory
// for the PreparedWave itself cannot be had.
std::unique_ptr<PreparedWave> prepareWave(const std::string& path);

class Synth {
public:
    explicit Synth(double sampleRate = kEngineSampleRate);
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // ---- Control side.
    // 0..61, 62 (stores nothing), kResetCommand, and the play settings 63..65 (kept outside the
    // programs; they act on the real-time path, from its next block).
    void setParameter(int32_t index, float value);
    void setProgram(int32_t program);               // 0..15; others change nothing
    int32_t currentProgram() const;
    void setProgramName(const char* name);          // keeps the first 23 characters
    std::string programName() const;                // "Init 3" for an untouched program 2
    bool hasBank() const;
    // The load steps: rate factor 1, the sine for a missing or bad file, the old table when the
    // file holds no samples, else the file's; then re-derive and reset, as the editor does.
    WavOutcome loadWaveFile(const std::string& path);
    // The load steps alone, for a wave prepared by the caller (null: as out of memory); whoever
    // calls this re-derives and resets afterwards, as VST 2's editor and vendor request do.
    WavOutcome installWave(std::unique_ptr<PreparedWave> wave);
    // Oscillator B plays built-in shape 0..9 (other numbers: a table of zeros) at its rate factor.
    void buildWaveTable(int32_t shape);
    WavOutcome lastWaveOutcome() const;
    std::string wavePath() const;                   // empty when no file is playing
    void reDeriveAndReset();
    SynthState captureState(bool withBank) const;
    // The bank when present (16 programs), the program (without replay), then the settings in
    // the bank's replay order, like a program change, so they land in the current program as
    // well, then the play settings. No reset. The wave path is the wrapper's to load: only it
    // knows its threads.
    void restoreState(const SynthState& state);
    // While no block is being rendered. 44100 keeps the fixed-rate engine bit for bit.
    void setSampleRate(double sampleRate);
    // How far (samples) the host's position may lie from the plug-in's own count before it is
    // followed as a locate: 1 unless set. A host that rounds its positions (Ardour's LV2 ones, to
    // 1/1920 beat) needs more, or exact frames in HostTime.
    void setPositionTolerance(double samples);
    // While no block is being rendered: the keys held count as released (a host that stops
    // processing sends no releases for them).
    void releaseKeys();
    double sampleRate() const;

    // Control-side calls made while a WriteBatch lives reach the audio thread together, when the
    // outermost batch ends. Holds the write lock.
    class WriteBatch {
    public:
        explicit WriteBatch(Synth& synth);
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;

    private:
        Synth& synth_;
    };
    // For a wrapper that replays a program through its own write calls (VST 2 lets subclasses
    // see each write): makes `program` current without writing anything.
    void selectProgram(int32_t program);
    // The 16 stored programs, or null when their storage could not be had. Control side.
    const SeqSynthProgram* programBank() const;
    // False only while the constructor replays the first program.
    bool ready() const;
    float rateFactor() const;
    // For tests that render on the calling thread.
    const Engine& engine() const;

    // ---- Any thread, the audio thread included: lock-free.
    float parameter(int32_t index) const;  // the stored value (0..61, 63..65); else 0
    // The sequencers' steps after the last block the audio thread rendered (for the editor).
    PlayPosition playPosition() const;

    // ---- Audio thread. `in` may be null (silence) or the same buffer as `out`.
    void process(const float* in, float* out, int32_t frames);  // replacing
    void processAccumulating(const float* in, float* out, int32_t frames);
    // The real-time path: renders the block split at each event's offset, a change applied
    // through the same write path as setParameter, the host's time and the keys through the play
    // settings. A null `out` renders into a buffer of the Synth's own, in pieces (the state runs
    // on as if the host had heard it).
    void processEvents(const float* in, float* out, int32_t frames, const BlockEvents& events);
    void processWithChanges(const float* in, float* out, int32_t frames,
                            std::span<const TimedChange> changes);
    // The real-time path's wave load, between blocks: loadWaveFile's steps (the reset included)
    // for a prepared wave. Returns what must be freed off the audio thread, or null: the table it
    // replaced, the wave itself when it brought no samples, and any file table an earlier change
    // of index 61 let go of, chained through PreparedWave::next. A null wave only hands back.
    std::unique_ptr<PreparedWave> takeWave(std::unique_ptr<PreparedWave> wave);
    // Whether takeWave(nullptr) would hand anything back: a table a change let go of.
    bool holdsReplacedWave() const;
    // The real-time path's releaseKeys, at the start of the next block: for a wrapper whose host
    // pauses and resumes processing without a control-side call between (LV2's activate).
    void resumeProcessing();
    // The real-time path's own view of the wave file playing (null when none).
    const PreparedWave* playingWave() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace seqsynth
