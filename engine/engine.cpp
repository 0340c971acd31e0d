// The parameter side of the engine and its lock-free hand-over to the audio thread.
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/derive.h"
#include "engine/parameters.h"
#include "engine/render.h"
#include "engine/render_math.h"

namespace seqsynth {
namespace {

// A phase this far from its cycle is past saving by wraps (a float that size no longer moves by an
// increment): hostile parameter values put it there.
constexpr float kRunawayPhase = 1099511627776.0f;  // 2^40
constexpr int kPositionSampleBits = 40;
constexpr uint64_t kPositionSampleMask = (uint64_t{1} << kPositionSampleBits) - 1;

// Frees each table of a retired chain that `reachable` does not hold on to.
template <class Table, class Reachable>
void freeUnreachable(std::unique_ptr<Table>& chain, Reachable reachable) {
    std::unique_ptr<Table>* link = &chain;
    while (*link) {
        if (reachable(**link)) {
            link = &(*link)->next;
        } else {
            std::unique_ptr<Table> dead = std::move(*link);
            *link = std::move(dead->next);
        }
    }
}

}  // namespace

Engine::Engine() : older_(std::make_unique<OlderSteps>()) {
    // The built-in tables are made here, off the audio thread, before anything can ask for one.
    builtInTable(0);
}

Engine::~Engine() = default;

void Engine::derive() {
    if (!tempoOverride_) {
        deriveSettings(master_);
        return;
    }
    // The derivation itself, from the value a BPM write of the host's tempo would store, so the
    // host's tempo T and a BPM setting of T are the same bit for bit.
    float& bpm = master_.live[slotOf(kParamBpm)];
    const float own = bpm;
    bpm = *tempoOverride_;
    deriveSettings(master_);
    bpm = own;
}

void Engine::rebuildStepTimes() {
    makeRoomForRebuild();
    seqsynth::rebuildStepTimes(master_, masterSteps_, sampleRate_, &older_->table);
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

int32_t Engine::retiredStepTables() const {
    int32_t n = 0;
    for (const OlderSteps* t = retiredOlder_.get(); t; t = t->next.get()) ++n;
    return n;
}

void Engine::freeUnreachableTables() {
    // Only the middle and front slots can still hand a table to the audio thread (the back slot
    // is the writer's alone); the reader writes no slot, so reading their pointers here is safe.
    auto inSlots = [this](auto holds) {
        for (uint32_t i = 0; i < 3; ++i)
            if (i != back_ && holds(slots_[i])) return true;
        return false;
    };
    freeUnreachable(retired_, [&](const PreparedWave& t) {
        return inSlots([&](const Snapshot& slot) {
            return slot.samples != nullptr && slot.samples == t.samples.data();
        });
    });
    freeUnreachable(retiredOlder_, [&](const OlderSteps& t) {
        return inSlots([&](const Snapshot& slot) { return slot.olderSteps == &t.table; });
    });
}

// A rebuild adds a layer to each table; where all kStepLayers are in use, the oldest is folded
// into the older entries first. They change in place when no copy the audio thread may read
// lacks that layer (such a copy would read the entries changed); else the fold goes into a fresh
// copy and the old one waits until unreachable. Without memory for a copy the oldest layer is
// dropped unfolded, and the entries only it wrote keep what older rebuilds left.
void Engine::makeRoomForRebuild() {
    for (int32_t x = 0; x < kNumSequencers; ++x) {
        if (masterSteps_.depth[x] < kStepLayers) continue;
        if (!olderStepsWritable(x)) {
            std::unique_ptr<OlderSteps> copy(new (std::nothrow) OlderSteps);
            if (!copy) {
                foldOldestLayer(masterSteps_, nullptr, x);
                continue;
            }
            copy->table = older_->table;
            older_->next = std::move(retiredOlder_);
            retiredOlder_ = std::move(older_);
            older_ = std::move(copy);
        }
        foldOldestLayer(masterSteps_, &older_->table, x);
    }
}

// A copy that holds the oldest layer reads none of the entries that layer covers from the older
// table (a newer layer of its own covers each), so writing them cannot change what it reads.
bool Engine::olderStepsWritable(int32_t x) const {
    if (audioThreadWrites_) return true;
    const uint32_t serial = masterSteps_.layers[x][0].serial;
    for (uint32_t i = 0; i < 3; ++i) {
        const Snapshot& slot = slots_[i];
        if (i == back_ || slot.olderSteps != &older_->table) continue;
        bool holdsLayer = false;
        for (int32_t d = 0; d < slot.steps.depth[x]; ++d)
            holdsLayer |= slot.steps.layers[x][d].serial == serial;
        if (!holdsLayer) return false;
    }
    return true;
}

void Engine::handOver() {
    Snapshot& slot = slots_[back_];
    slot.set = master_;
    slot.steps = masterSteps_;
    slot.olderSteps = &older_->table;
    slot.samples = samples_;
    slot.length = length_;
    slot.resetSequence = resetSequence_;
    slot.reset = resetValues_;
    slot.readRestartSequence = readRestartSequence_;
    slot.settingsChecked = settingsKeepOutputFinite(master_);
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndexMask;
}

void Engine::publish() {
    handOver();
    freeUnreachableTables();
}

void Engine::publishAndTake() {
    writesOnTheAudioThread();
    handOver();
    acquire();
}

void Engine::acquire() {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return;
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndexMask;
    const Snapshot& slot = slots_[front_];
    audio_.set = slot.set;
    audio_.steps = slot.steps;
    audioOlder_ = slot.olderSteps;
    audio_.wave.samples = slot.samples;
    audio_.wave.length = slot.length;
    settingsChecked_ = slot.settingsChecked;
    // Each event applies once; a later restart or reset carries every earlier one's effect.
    if (slot.resetSequence > appliedSequence_) applyReset(audio_, slot.reset);
    if (slot.readRestartSequence > appliedSequence_) audio_.wave.readPosition = 0.0f;
    appliedSequence_ = std::max({appliedSequence_, slot.resetSequence, slot.readRestartSequence});
}

void Engine::takeNewest() {
    acquire();
    // Nothing but the renderer moves the phases, not even a reset, so a phase made non-finite or
    // runaway by a hostile parameter value would silence the oscillator for good: restart it.
    if (!(std::fabs(audio_.phaseA) <= kRunawayPhase)) audio_.phaseA = 0.0f;
    if (!(std::fabs(audio_.phaseB) <= kRunawayPhase)) audio_.phaseB = 0.0f;
}

void Engine::process(const float* in, float* out, int32_t frames, bool accumulate) {
    takeNewest();
    if (frames <= 0 || !out) return;
    render(audio_, in, out, frames, accumulate,
           {.noteFactor = noteFactor_,
            .settingsChecked = settingsChecked_,
            .olderSteps = audioOlder_});
    renderedSamples_ += static_cast<uint64_t>(frames);
    uint64_t packed = renderedSamples_ & kPositionSampleMask;
    for (int32_t x = 0; x < kNumSequencers; ++x)
        packed |= static_cast<uint64_t>(static_cast<uint8_t>(std::clamp(audio_.stepIndex[x], 0, 255)))
                  << (kPositionSampleBits + 8 * x);
    position_.store(packed, std::memory_order_release);
}

void Engine::locate(int64_t samples, bool restart) {
    using render_math::firstCountReaching;
    EngineState& s = audio_;
    const EngineSettings& set = s.set;
    if (restart) applyReset(s, resetValuesFor(set));
    s.cycleCounter = std::max<int64_t>(samples, 0);
    for (int32_t x = 0; x < kNumSequencers; ++x) {
        // Entries beyond those written never step, as in the renderer.
        const int32_t written = std::clamp(s.steps.written[x], 0, kStepTableSize);
        int32_t position = 0;
        auto stepsAt = [&](int32_t p) {
            return firstCountReaching(static_cast<double>(stepEntry(s.steps, audioOlder_, x, p)));
        };
        while (position < written && stepsAt(position) <= s.cycleCounter) ++position;
        if (!restart && position == s.tablePosition[x]) continue;
        s.tablePosition[x] = position;
        s.stepIndex[x] = position % std::clamp(set.length[x], 1, kNumSteps);
        const int32_t step = s.stepIndex[x];
        if (x == kSeqA) s.targetIncrementA = render_math::noteIncrement(set.notesA[step], set.freqMultA);
        if (x == kSeqB) s.targetIncrementB = render_math::noteIncrement(set.notesB[step], set.freqMultB);
        if (x == kSeqC) s.operatorInUse = set.operatorsC[step];
    }
    if (restart && s.cycleCounter > 0) {
        s.incrementA = static_cast<float>(static_cast<double>(s.targetIncrementA) * noteFactor_);
        s.incrementB = static_cast<float>(static_cast<double>(s.targetIncrementB) * noteFactor_);
    }
}

void Engine::setTranspose(int32_t semitones) {
    noteFactor_ = semitones == 0 ? 1.0 : std::exp2(static_cast<double>(semitones) / 12.0);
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
