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
#include "engine/wav_import.h"

namespace seqsynth {

// One parameter change for the real-time path.
struct TimedChange {
    int32_t offset;  // sample of the block at which it takes effect; sorted, 0..frames-1
    int32_t index;   // 0..61, or kResetCommand
    float value;     // the stored value, as a VST 2 host would write it
};

// A wave file read and decoded off the audio thread, ready to hand to it. Also what a table the
// audio thread let go of comes back as, to be freed off the audio thread.
struct PreparedWave {
    std::string path;
    WavOutcome outcome = WavOutcome::kNoData;
    std::vector<int16_t> samples;
};

struct ProgramData {
    std::string name;                     // as stored ("Init" for an untouched program)
    std::array<float, kNumSlots> values;  // by parameter index 0..61
};

// Everything a session needs to bring the synthesizer back.
struct SynthState {
    std::array<float, kNumSlots> values{};  // the current settings, by parameter index 0..61
    std::string wavePath;                   // the loaded wave file; empty when none
    int32_t program = 0;
    std::vector<ProgramData> bank;          // empty when not captured
};

// A versioned byte form of SynthState; parseState refuses empty, truncated, foreign or
// newer-versioned bytes.
std::vector<uint8_t> serializeState(const SynthState& state);
std::optional<SynthState> parseState(std::span<const uint8_t> bytes);

// Any thread but the audio thread: reads and decodes a wave file (a missing or bad file gives a
// PreparedWave with that outcome, for the fallback the load steps make).
std::unique_ptr<PreparedWave> prepareWave(const std::string& path);

class Synth {
public:
    explicit Synth(double sampleRate = kEngineSampleRate);
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // ---- Control side.
    void setParameter(int32_t index, float value);  // 0..61, 62 (stores nothing), kResetCommand
    void setProgram(int32_t program);               // 0..15; others change nothing
    int32_t currentProgram() const;
    void setProgramName(const char* name);          // keeps the first 23 characters
    std::string programName() const;                // "Init 3" for an untouched program 2
    bool hasBank() const;
    // The load steps: rate factor 1, the sine for a missing or bad file, the old table when the
    // file holds no samples, else the file's; then re-derive and reset, as the editor does.
    WavOutcome loadWaveFile(const std::string& path);
    WavOutcome lastWaveOutcome() const;
    std::string wavePath() const;                   // empty when no file is playing
    void reDeriveAndReset();
    SynthState captureState(bool withBank) const;
    // Settings in the bank's replay order (like a program change), then the bank and program
    // when present. The wave path is the wrapper's to load: only it knows its threads.
    void restoreState(const SynthState& state);
    // While no block is being rendered. 44100 keeps the fixed-rate engine bit for bit.
    void setSampleRate(double sampleRate);
    double sampleRate() const;

    // ---- Any thread, the audio thread included: lock-free.
    float parameter(int32_t index) const;  // the stored value; 0 outside 0..61

    // ---- Audio thread. `in` may be null (silence) or the same buffer as `out`.
    void process(const float* in, float* out, int32_t frames);  // replacing
    void processAccumulating(const float* in, float* out, int32_t frames);
    // The real-time path: renders the block split at each change's offset, the change applied
    // through the same write path as setParameter.
    void processWithChanges(const float* in, float* out, int32_t frames,
                            std::span<const TimedChange> changes);
    // The real-time path's wave load: applies the load steps to a prepared wave between blocks
    // and returns what must be freed off the audio thread (the table it replaced, or null).
    std::unique_ptr<PreparedWave> takeWave(std::unique_ptr<PreparedWave> wave);
    // The real-time path's own view of the wave file playing (null when none).
    const PreparedWave* playingWave() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace seqsynth
