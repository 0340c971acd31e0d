// The parameter side of the engine and its lock-free hand-over to the audio thread.
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/derive.h"
#include "engine/render.h"
#include "engine/wave_table.h"

namespace seqsynth {

// Tables are retired one at a time and freed at the next publication, so a few places suffice;
// reserving them keeps the retirement itself from allocating.
Engine::Engine() {
    retired_.reserve(16);
}

Engine::~Engine() = default;

void Engine::derive() {
    deriveSettings(master_);
}

void Engine::rebuildStepTimes() {
    seqsynth::rebuildStepTimes(master_, masterSteps_);
    ++stepsGeneration_;
    readRestartSequence_ = ++eventSequence_;
}

void Engine::reset() {
    rebuildStepTimes();
    resetValues_ = resetValuesFor(master_);
    resetSequence_ = ++eventSequence_;
}

bool Engine::buildWaveShape(int32_t shape) {
    std::unique_ptr<TableStorage> table;
    try {
        table = std::make_unique<TableStorage>();
        table->samples.assign(kWaveShapeLength, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    fillWaveShape(shape, table->samples.data());
    replaceTable(std::move(table));
    return true;
}

void Engine::installWaveTable(std::vector<int16_t>&& samples) {
    auto table = std::make_unique<TableStorage>();
    table->samples = std::move(samples);
    replaceTable(std::move(table));
}

void Engine::replaceTable(std::unique_ptr<TableStorage> table) {
    if (current_) retired_.push_back(std::move(current_));
    current_ = std::move(table);
    readRestartSequence_ = ++eventSequence_;
}

void Engine::freeUnreachableTables() {
    // Only the slots can still hand a table to the audio thread; none of them is being written
    // by the reader, so reading their pointers here is safe.
    auto reachable = [this](const TableStorage& t) {
        for (const Snapshot& slot : slots_) {
            if (slot.samples != nullptr && slot.samples == t.samples.data()) return true;
        }
        return false;
    };
    std::erase_if(retired_, [&](const std::unique_ptr<TableStorage>& t) { return !reachable(*t); });
}

void Engine::publish() {
    Snapshot& slot = slots_[back_];
    slot.set = master_;
    if (slot.stepsGeneration != stepsGeneration_) {
        slot.steps = masterSteps_;
        slot.stepsGeneration = stepsGeneration_;
    }
    slot.samples = waveTableSamples();
    slot.length = waveTableLength();
    slot.resetSequence = resetSequence_;
    slot.reset = resetValues_;
    slot.readRestartSequence = readRestartSequence_;
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndexMask;
    freeUnreachableTables();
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
}

}  // namespace seqsynth
