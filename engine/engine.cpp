// The parameter side of the engine and its lock-free hand-over to the audio thread.
#include "engine/engine.h"

#include <algorithm>
#include <cmath>

#include "engine/derive.h"
#include "engine/render.h"

namespace seqsynth {
namespace {

constexpr int kPositionSampleBits = 40;
constexpr uint64_t kPositionSampleMask = (uint64_t{1} << kPositionSampleBits) - 1;

}  // namespace

Engine::Engine() {
    // The built-in tables are made here, off the audio thread, before anything can ask for one.
    builtInTable(0);
}

Engine::~Engine() = default;

void Engine::derive() {
    deriveSettings(master_);
}

void Engine::rebuildStepTimes() {
    seqsynth::rebuildStepTimes(master_, masterSteps_, sampleRate_);
    ++stepsGeneration_;
    readRestartSequence_ = ++eventSequence_;
}

void Engine::reset() {
    rebuildStepTimes();
    resetValues_ = resetValuesFor(master_);
    resetSequence_ = ++eventSequence_;
}

void Engine::setTable(const int16_t* samples, int32_t length) {
    samples_ = samples;
    length_ = length;
    readRestartSequence_ = ++eventSequence_;
}

std::unique_ptr<PreparedWave> Engine::useBuiltInShape(int32_t shape) {
    setTable(builtInTable(shape), kWaveShapeLength);
    return std::move(file_);
}

std::unique_ptr<PreparedWave> Engine::useFileTable(std::unique_ptr<PreparedWave> wave) {
    setTable(wave->samples.data(), static_cast<int32_t>(wave->samples.size()));
    std::swap(file_, wave);
    return wave;
}

void Engine::retire(std::unique_ptr<PreparedWave> table) {
    chainWave(retired_, std::move(table));
}

int32_t Engine::retiredTables() const {
    int32_t n = 0;
    for (const PreparedWave* t = retired_.get(); t; t = t->next.get()) ++n;
    return n;
}

void Engine::freeUnreachableTables() {
    // Only the middle and front slots can still hand a table to the audio thread (the back slot
    // is the writer's alone); the reader writes no slot, so reading their pointers here is safe.
    auto reachable = [this](const PreparedWave& t) {
        for (uint32_t i = 0; i < 3; ++i) {
            const Snapshot& slot = slots_[i];
            if (i != back_ && slot.samples != nullptr && slot.samples == t.samples.data())
                return true;
        }
        return false;
    };
    std::unique_ptr<PreparedWave>* link = &retired_;
    while (*link) {
        if (reachable(**link)) {
            link = &(*link)->next;
        } else {
            std::unique_ptr<PreparedWave> dead = std::move(*link);
            *link = std::move(dead->next);
        }
    }
}

void Engine::handOver() {
    Snapshot& slot = slots_[back_];
    slot.set = master_;
    if (slot.stepsGeneration != stepsGeneration_) {
        slot.steps = masterSteps_;
        slot.stepsGeneration = stepsGeneration_;
    }
    slot.samples = samples_;
    slot.length = length_;
    slot.resetSequence = resetSequence_;
    slot.reset = resetValues_;
    slot.readRestartSequence = readRestartSequence_;
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndexMask;
}

void Engine::publish() {
    handOver();
    freeUnreachableTables();
}

void Engine::publishAndTake() {
    handOver();
    acquire();
}

void Engine::acquire() {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return;
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndexMask;
    const Snapshot& slot = slots_[front_];
    audio_.set = slot.set;
    if (slot.stepsGeneration != appliedStepsGeneration_) {
        audio_.steps = slot.steps;
        appliedStepsGeneration_ = slot.stepsGeneration;
    }
    audio_.wave.samples = slot.samples;
    audio_.wave.length = slot.length;
    // Each event applies once; a later restart or reset carries every earlier one's effect.
    if (slot.resetSequence > appliedSequence_) applyReset(audio_, slot.reset);
    if (slot.readRestartSequence > appliedSequence_) audio_.wave.readPosition = 0.0f;
    appliedSequence_ = std::max({appliedSequence_, slot.resetSequence, slot.readRestartSequence});
}

void Engine::process(const float* in, float* out, int32_t frames, bool accumulate) {
    acquire();
    // Nothing but the renderer moves the phases, not even a reset, so a phase made non-finite by
    // a hostile parameter value would silence the oscillator for good: restart it instead.
    if (!std::isfinite(audio_.phaseA)) audio_.phaseA = 0.0f;
    if (!std::isfinite(audio_.phaseB)) audio_.phaseB = 0.0f;
    if (frames <= 0 || !out) return;
    render(audio_, in, out, frames, accumulate);
    renderedSamples_ += static_cast<uint64_t>(frames);
    uint64_t packed = renderedSamples_ & kPositionSampleMask;
    for (int32_t x = 0; x < kNumSequencers; ++x)
        packed |= static_cast<uint64_t>(static_cast<uint8_t>(std::clamp(audio_.stepIndex[x], 0, 255)))
                  << (kPositionSampleBits + 8 * x);
    position_.store(packed, std::memory_order_release);
}

PlayPosition Engine::playPosition() const {
    const uint64_t packed = position_.load(std::memory_order_acquire);
    PlayPosition p;
    for (int32_t x = 0; x < kNumSequencers; ++x)
        p.step[x] = static_cast<int32_t>((packed >> (kPositionSampleBits + 8 * x)) & 0xffu);
    p.samples = packed & kPositionSampleMask;
    return p;
}

}  // namespace seqsynth
