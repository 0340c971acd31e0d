// The engine behind the synthesizer: the parameter side's master copy of settings, step-time
// tables and wave table, and their hand-over to the audio thread.
//
// Threads: every operation above "Audio thread" runs on the parameter side, which the caller
// serialises (Synth holds its write lock, or is the audio thread itself on the real-time path).
// publish() makes everything done so far visible to the audio thread at the start of its next
// block, as one consistent set; resets and read-position restarts reach it once each, in the order
// they were made. process() never blocks, allocates or frees. A replaced file table is retired
// and freed by a later publish(), on the parameter side, once no published set can still hand it
// to the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/constants.h"
#include "engine/engine_state.h"
#include "engine/play_position.h"
#include "engine/wave_table.h"

namespace seqsynth {

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The master settings; settings().live is the live copy.
    EngineSettings& settings() { return master_; }
    const EngineSettings& settings() const { return master_; }
    // The step-time tables: the layers, over what older rebuilds left (see StepTimes).
    const StepTimes& stepTimes() const { return masterSteps_; }
    const StepTable& olderStepTimes() const { return older_->table; }

    // The rate the step-time rebuild counts samples at; used from the next rebuild on.
    void setSampleRate(float sampleRate) { sampleRate_ = sampleRate; }
    float sampleRate() const { return sampleRate_; }

    void derive();
    // A stored BPM value the derivation takes in place of the live copy's (the host's tempo as a
    // BPM write would store it), or none; used from the next derive() on. The live copy keeps
    // the user's own.
    void setTempoOverride(std::optional<float> storedBpm) { tempoOverride_ = storedBpm; }
    std::optional<float> tempoOverride() const { return tempoOverride_; }
    // Rebuilds the step-time tables and restarts the wave table's read position.
    void rebuildStepTimes();
    // The engine reset: the rebuild, then the running fields back to the start of a cycle.
    void reset();

    // Oscillator B plays the built-in table of a shape number (builtInTable); the read position
    // restarts. Returns the file table it replaced, or null: the caller retires or hands it back.
    std::unique_ptr<PreparedWave> useBuiltInShape(int32_t shape);
    // Oscillator B plays the wave's samples (the read position restarts); as useBuiltInShape.
    std::unique_ptr<PreparedWave> useFileTable(std::unique_ptr<PreparedWave> wave);
    // Keeps a replaced table (and its chain) until a publish() finds it unreachable.
    void retire(std::unique_ptr<PreparedWave> table);
    // The file table playing, or null while a built-in one plays.
    const PreparedWave* fileTable() const { return file_.get(); }
    int32_t waveTableLength() const { return length_; }
    const int16_t* waveTableSamples() const { return samples_; }
    // Retired tables not yet freed.
    int32_t retiredTables() const;

    // Parameter side on its own thread: hands the set over and frees what has become unreachable.
    void publish();
    // The audio thread as the only writer (between two parts of a block): hands the set over and
    // takes it at once. Frees nothing.
    void publishAndTake();
    // Said by the real-time path before its first write: from then on the parameter side never
    // runs while a block renders (it runs on the audio thread itself, or while no block runs), so
    // what the copies of the step-time tables share may change in place and nothing allocates.
    void writesOnTheAudioThread() { audioThreadWrites_ = true; }

    // Audio thread: takes the newest published set, then renders.
    void process(const float* in, float* out, int32_t frames, bool accumulate);
    // Audio thread: what process does before it renders (the newest set taken), alone.
    void takeNewest();

    // Audio thread, the real-time path between two parts of a block (after publishAndTake):
    // The cycle counter at `samples` into the cycle and every sequencer where a play from the
    // cycle's start would have brought it: table position, step index, target or operator. With
    // `restart` the engine reset's running fields first (as at a start), and the increments at
    // their targets unless at the cycle's start; without it only what the position moves.
    void locate(int64_t samples, bool restart);
    // The factor on every frequency a note sequence sets (targets, table speed): 2^(semitones/12).
    void setTranspose(int32_t semitones);

    // The audio thread's record, for tests that render on the calling thread, and what its
    // step-time layers do not cover.
    const EngineState& audioState() const { return audio_; }
    const StepTable* audioOlderStepTimes() const { return audioOlder_; }
    // Older step-time tables replaced and not yet freed.
    int32_t retiredStepTables() const;

    // Any thread, lock-free: published by process() after each block, in one store.
    PlayPosition playPosition() const;

private:
    // The entries of step-time layers folded away. Shared by the copies of the tables; see
    // makeRoomForRebuild for when it may change in place.
    struct OlderSteps {
        StepTable table{};
        std::unique_ptr<OlderSteps> next;  // the retired ones' chain
    };

    struct Snapshot {
        EngineSettings set{};
        StepTimes steps{};
        const StepTable* olderSteps = nullptr;
        const int16_t* samples = nullptr;
        int32_t length = 0;
        uint64_t resetSequence = 0;
        ResetValues reset{};
        uint64_t readRestartSequence = 0;
        bool settingsChecked = false;  // settingsKeepOutputFinite(set)
    };

    void setTable(const int16_t* samples, int32_t length);
    void makeRoomForRebuild();
    bool olderStepsWritable(int32_t sequencer) const;
    void handOver();
    void freeUnreachableTables();
    void acquire();

    // Parameter side.
    EngineSettings master_{};
    std::optional<float> tempoOverride_;
    StepTimes masterSteps_{};
    std::unique_ptr<OlderSteps> older_;
    std::unique_ptr<OlderSteps> retiredOlder_;
    bool audioThreadWrites_ = false;  // see writesOnTheAudioThread
    float sampleRate_ = kEngineSampleRate;
    const int16_t* samples_ = nullptr;  // the table playing: built-in, or file_'s samples
    int32_t length_ = 0;
    std::unique_ptr<PreparedWave> file_;
    std::unique_ptr<PreparedWave> retired_;  // a chain through PreparedWave::next
    uint64_t eventSequence_ = 0;
    uint64_t resetSequence_ = 0;
    ResetValues resetValues_{};
    uint64_t readRestartSequence_ = 0;

    // Triple buffer: the writer fills slots_[back_], then swaps it with the middle slot; the
    // reader swaps the middle slot with its front when the fresh bit is set.
    static constexpr uint32_t kFresh = 4;
    static constexpr uint32_t kIndexMask = 3;
    Snapshot slots_[3];
    uint32_t back_ = 0;
    std::atomic<uint32_t> middle_{1};
    uint32_t front_ = 2;

    // Audio side.
    EngineState audio_{};
    const StepTable* audioOlder_ = nullptr;
    bool settingsChecked_ = false;
    uint64_t appliedSequence_ = 0;
    uint64_t renderedSamples_ = 0;
    double noteFactor_ = 1.0;
    // The three step indices (8 bits each, from bit 40) over the rendered samples (low 40 bits:
    // 290 days at 44100 Hz before they wrap).
    std::atomic<uint64_t> position_{0};
};

}  // namespace seqsynth
