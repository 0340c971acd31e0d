// The engine behind the plug-in: the parameter side's master copy of settings, step-time tables
// and wave table, and their hand-over to the audio thread.
//
// Threads: every operation above "Audio thread" runs on a non-audio thread, and the caller
// serialises them (SeqSynth holds its write lock). publish() makes everything done so far visible
// to the audio thread at the start of its next block, as one consistent set; resets and read-
// position restarts reach it in the order they were made. process() never blocks, allocates or
// frees. A replaced wave table is freed here, on the parameter side, once no published set can
// still hand it to the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine_state.h"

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
    const StepTimes& stepTimes() const { return masterSteps_; }

    void derive();
    // Rebuilds the step-time tables and restarts the wave table's read position.
    void rebuildStepTimes();
    // The engine reset: the rebuild, then the running fields back to the start of a cycle.
    void reset();

    // Replaces the wave table with 256 samples of a built-in shape (numbers outside 0..9 leave
    // the samples unwritten). Returns false, keeping the old table, if storage cannot be had.
    bool buildWaveShape(int32_t shape);
    // Replaces the wave table with the given samples (read position restarts).
    void installWaveTable(std::vector<int16_t>&& samples);
    int32_t waveTableLength() const {
        return current_ ? static_cast<int32_t>(current_->samples.size()) : 0;
    }
    const int16_t* waveTableSamples() const { return current_ ? current_->samples.data() : nullptr; }

    void publish();

    // Audio thread: takes the newest published set, then renders.
    void process(const float* in, float* out, int32_t frames, bool accumulate);

    // The audio thread's record, for tests that render on the calling thread.
    const EngineState& audioState() const { return audio_; }

private:
    struct TableStorage {
        std::vector<int16_t> samples;
    };

    struct Snapshot {
        EngineSettings set{};
        StepTimes steps{};
        uint64_t stepsGeneration = 0;
        const int16_t* samples = nullptr;
        int32_t length = 0;
        uint64_t resetSequence = 0;
        ResetValues reset{};
        uint64_t readRestartSequence = 0;
    };

    void replaceTable(std::unique_ptr<TableStorage> table);
    void freeUnreachableTables();
    void acquire();

    // Parameter side.
    EngineSettings master_{};
    StepTimes masterSteps_{};
    uint64_t stepsGeneration_ = 1;
    std::unique_ptr<TableStorage> current_;
    std::vector<std::unique_ptr<TableStorage>> retired_;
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
    uint64_t appliedStepsGeneration_ = 0;
    uint64_t appliedSequence_ = 0;
};

}  // namespace seqsynth
