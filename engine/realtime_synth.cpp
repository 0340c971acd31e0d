// The real-time half: hand-over of states and files to the audio thread, hand-back of what it
// lets go of, and the host's view of the values.
#include "engine/realtime_synth.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/parameters.h"
#include "engine/program_bank.h"

namespace seqsynth {
namespace {

// The path a state saves after a user's load with this outcome: the load steps keep the old
// table when the file holds no samples, and fall back to the sine (no file) when it is bad.
std::string pathAfter(WavOutcome outcome, const std::string& requested, const std::string& previous) {
    switch (outcome) {
    case WavOutcome::kLoaded: return requested;
    case WavOutcome::kNoData:
    case WavOutcome::kOutOfMemory: return previous;
    default: return {};
    }
}

// The events of a block at or before its first sample, and the rest.
struct SplitEvents {
    BlockEvents first;
    BlockEvents rest;
};

template <typename Event>
size_t atFirstSample(std::span<const Event> events) {
    return static_cast<size_t>(
        std::find_if(events.begin(), events.end(), [](const Event& e) { return e.offset > 0; }) - events.begin());
}

SplitEvents splitAtFirstSample(const BlockEvents& e) {
    const size_t c = atFirstSample(e.changes), t = atFirstSample(e.times), k = atFirstSample(e.keys);
    return {{e.changes.first(c), e.times.first(t), e.keys.first(k)},
            {e.changes.subspan(c), e.times.subspan(t), e.keys.subspan(k)}};
}

// The places of the stored values the host reads back: 0..61 and the play settings.
bool mirrored(int32_t index) {
    return (index >= 0 && index < kNumSlots) || isPlaySetting(index);
}

}  // namespace

// A state or file for the audio thread. Made on a control thread, applied and handed back by the
// audio thread, freed on a control thread.
struct RealtimeSynth::Pending {
    std::array<float, kNumSlots> values{};  // by parameter index
    std::array<float, kNumPlaySettings> play{};
    bool withValues = false;                // false: a file alone
    std::unique_ptr<PreparedWave> wave;     // null: the table playing stays
    Pending* next = nullptr;                // the hand-back chain
};

RealtimeSynth::RealtimeSynth(double sampleRate) : synth_(sampleRate) {
    refreshMirror();
}

RealtimeSynth::~RealtimeSynth() {
    delete incoming_.exchange(nullptr, std::memory_order_acquire);
    collect();
    while (statesToHand_) delete std::exchange(statesToHand_, statesToHand_->next);
}

void RealtimeSynth::activate(double sampleRate) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (active_.load(std::memory_order_relaxed)) return;
    synth_.setSampleRate(sampleRate);
    synth_.releaseKeys();
    active_.store(true, std::memory_order_release);
}

void RealtimeSynth::deactivate() {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (!active_.load(std::memory_order_relaxed)) return;
    // No audio call runs now, so the audio thread's steps may run here.
    takePending(BlockEvents{}, 0, nullptr, nullptr);
    handBack();
    active_.store(false, std::memory_order_release);
    collect();
}

bool RealtimeSynth::setPositionTolerance(double samples) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (active_.load(std::memory_order_relaxed)) return false;
    synth_.setPositionTolerance(samples);
    return true;
}

bool RealtimeSynth::loadState(std::span<const uint8_t> bytes, StateWave* file) {
    try {
        const std::optional<SynthState> state = parseState(bytes);
        return state && loadState(*state, file);
    } catch (const std::exception&) {
        return false;
    }
}

bool RealtimeSynth::loadState(const SynthState& state, StateWave* file) {
    try {
        std::lock_guard<std::mutex> lock(controlMutex_);
        const auto tell = [&](const PreparedWave& wave) {
            if (file) *file = {wave.outcome, wave.reason};
        };
        if (!active_.load(std::memory_order_relaxed)) {
            SynthState values;  // the bank stays the control side's
            values.values = state.values;
            values.play = state.play;
            values.program = -1;
            std::unique_ptr<PreparedWave> wave;
            if (!state.wavePath.empty() && !(wave = prepareWave(state.wavePath))) return false;
            if (wave) tell(*wave);
            Synth::WriteBatch batch(synth_);
            synth_.restoreState(values);
            if (wave) {
                synth_.installWave(std::move(wave));
                synth_.reDeriveAndReset();
            }
        } else {
            auto pending = std::make_unique<Pending>();
            pending->values = state.values;
            pending->play = state.play;
            pending->withValues = true;
            if (!state.wavePath.empty() && !(pending->wave = prepareWave(state.wavePath))) return false;
            if (pending->wave) tell(*pending->wave);
            for (size_t i = 0; i < state.values.size(); ++i) mirror_[i].store(state.values[i], std::memory_order_relaxed);
            for (size_t i = 0; i < state.play.size(); ++i)
                mirror_[kFirstPlaySetting + i].store(state.play[i], std::memory_order_relaxed);
            queue(std::move(pending));
        }
        if (!state.wavePath.empty()) statePath_ = state.wavePath;
        if (!active_.load(std::memory_order_relaxed)) refreshMirror();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<uint8_t> RealtimeSynth::saveState() const {
    try {
        SynthState state;
        for (size_t i = 0; i < state.values.size(); ++i) state.values[i] = mirror_[i].load(std::memory_order_relaxed);
        for (size_t i = 0; i < state.play.size(); ++i)
            state.play[i] = mirror_[kFirstPlaySetting + i].load(std::memory_order_relaxed);
        state.wavePath = statePath();
        return serializeState(state);
    } catch (const std::exception&) {
        return {};
    }
}

WavOutcome RealtimeSynth::loadWaveFile(const std::string& path, StateWave* file) {
    return loadWave(path, false, file);
}

WavOutcome RealtimeSynth::loadStateWave(const std::string& path, StateWave* file) {
    return loadWave(path, true, file);
}

WavOutcome RealtimeSynth::loadWave(const std::string& path, bool fromState, StateWave* file) {
    try {
        std::unique_ptr<PreparedWave> wave = prepareWave(path);
        if (!wave) return WavOutcome::kOutOfMemory;
        const WavOutcome outcome = wave->outcome;
        if (file) *file = {outcome, wave->reason};
        std::lock_guard<std::mutex> lock(controlMutex_);
        std::string after = fromState ? path : pathAfter(outcome, path, statePath_);
        if (!active_.load(std::memory_order_relaxed)) {
            Synth::WriteBatch batch(synth_);
            synth_.installWave(std::move(wave));
            synth_.reDeriveAndReset();
        } else {
            auto pending = std::make_unique<Pending>();
            pending->wave = std::move(wave);
            queue(std::move(pending));
        }
        statePath_ = std::move(after);
        return outcome;
    } catch (const std::exception&) {
        return WavOutcome::kOutOfMemory;
    }
}

// Under controlMutex_. What a queued state not yet taken would have done stays, as if the two had
// been applied in turn: the newer one's values and file where it has them, else the older one's.
void RealtimeSynth::queue(std::unique_ptr<Pending> pending) {
    std::unique_ptr<Pending> older(incoming_.exchange(nullptr, std::memory_order_acq_rel));
    if (older) {
        if (!pending->withValues && older->withValues) {
            pending->values = older->values;
            pending->play = older->play;
            pending->withValues = true;
        }
        // A file without samples leaves the table as it was: the older file still plays.
        const bool bringsTable = pending->wave && pending->wave->outcome != WavOutcome::kNoData &&
                                 pending->wave->outcome != WavOutcome::kOutOfMemory;
        if (!bringsTable && older->wave) pending->wave = std::move(older->wave);
    }
    // Only the audio thread takes from the slot, and only control threads (serialised here) fill
    // it, so it is empty now.
    delete incoming_.exchange(pending.release(), std::memory_order_acq_rel);
}

bool RealtimeSynth::setParameter(int32_t index, float value) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (active_.load(std::memory_order_relaxed)) return false;
    synth_.setParameter(index, value);
    refreshMirror();
    return true;
}

std::string RealtimeSynth::statePath() const {
    std::lock_guard<std::mutex> lock(controlMutex_);
    return statePath_;
}

void RealtimeSynth::collect() {
    std::unique_ptr<PreparedWave> waves(wavesBack_.exchange(nullptr, std::memory_order_acquire));
    Pending* states = statesBack_.exchange(nullptr, std::memory_order_acquire);
    while (states) delete std::exchange(states, states->next);
}

float RealtimeSynth::value(int32_t index) const {
    return mirrored(index) ? mirror_[static_cast<size_t>(index)].load(std::memory_order_relaxed) : 0.0f;
}

bool RealtimeSynth::statePending() const {
    return incoming_.load(std::memory_order_acquire) != nullptr;
}

bool RealtimeSynth::hasGarbage() const {
    return wavesBack_.load(std::memory_order_acquire) != nullptr ||
           statesBack_.load(std::memory_order_acquire) != nullptr;
}

void RealtimeSynth::process(const float* in, float* out, int32_t frames, const BlockEvents& events) {
    frames = std::max(frames, 0);
    if (incoming_.load(std::memory_order_relaxed)) {
        takePending(events, frames, in, out);
    } else {
        synth_.processEvents(in, out, frames, events);
        if (!events.changes.empty()) refreshMirror(events.changes);
    }
    // The render itself keeps every sample finite (its output guard), and what the play
    // control does to it (fades, silence) keeps it so.
    // Most blocks have nothing to hand back: they pay for the look alone.
    if (wavesToHand_ || statesToHand_ || synth_.holdsReplacedWave()) handBack();
}

void RealtimeSynth::applyChanges(const BlockEvents& events) {
    if (!active_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(controlMutex_);
        Synth::WriteBatch batch(synth_);
        for (const TimedChange& c : events.changes) synth_.setParameter(c.index, c.value);
        refreshMirror(events.changes);
        return;
    }
    process(nullptr, nullptr, 0, events);
}

void RealtimeSynth::reset() {
    const TimedChange change{0, kResetCommand, 0.0f};
    applyChanges(BlockEvents{std::span(&change, 1)});
}

// The audio thread (or deactivate, with none running): a queued state's values, the block's
// first events, the queued file, then the block.
void RealtimeSynth::takePending(const BlockEvents& events, int32_t frames, const float* in, float* out) {
    Pending* p = incoming_.exchange(nullptr, std::memory_order_acq_rel);
    if (!p) {
        synth_.processEvents(in, out, frames, events);
        refreshMirror(events.changes);
        return;
    }
    if (p->withValues) {
        // restoreState's order: the settings as a program change replays them, then the play
        // settings.
        std::array<TimedChange, kNumSlots + kNumPlaySettings> replay;
        for (size_t i = 0; i < static_cast<size_t>(kNumSlots); ++i) {
            const int32_t index = kReplayOrder[i];
            replay[i] = {0, index, p->values[static_cast<size_t>(index)]};
        }
        for (size_t i = 0; i < p->play.size(); ++i)
            replay[kNumSlots + i] = {0, kFirstPlaySetting + static_cast<int32_t>(i), p->play[i]};
        synth_.processEvents(nullptr, nullptr, 0, BlockEvents{replay});
    }
    const SplitEvents split = splitAtFirstSample(events);
    synth_.processEvents(nullptr, nullptr, 0, split.first);
    if (p->wave) chainWave(wavesToHand_, synth_.takeWave(std::move(p->wave)));
    synth_.processEvents(in, out, frames, split.rest);
    refreshMirror();
    p->next = statesToHand_;
    statesToHand_ = p;
}

void RealtimeSynth::refreshMirror() {
    for (int32_t i = 0; i < static_cast<int32_t>(mirror_.size()); ++i)
        if (mirrored(i)) mirror_[static_cast<size_t>(i)].store(synth_.parameter(i), std::memory_order_relaxed);
}

void RealtimeSynth::refreshMirror(std::span<const TimedChange> changes) {
    for (const TimedChange& c : changes)
        if (mirrored(c.index))
            mirror_[static_cast<size_t>(c.index)].store(synth_.parameter(c.index), std::memory_order_relaxed);
}

// What the Synth let go of joins what waits; each slot is filled only when empty, so the audio
// thread never waits for the collector.
void RealtimeSynth::handBack() {
    chainWave(wavesToHand_, synth_.takeWave(nullptr));
    if (wavesToHand_) {
        PreparedWave* empty = nullptr;
        if (wavesBack_.compare_exchange_strong(empty, wavesToHand_.get(), std::memory_order_release,
                                               std::memory_order_relaxed))
            static_cast<void>(wavesToHand_.release());
    }
    if (statesToHand_) {
        Pending* empty = nullptr;
        if (statesBack_.compare_exchange_strong(empty, statesToHand_, std::memory_order_release,
                                                std::memory_order_relaxed))
            statesToHand_ = nullptr;
    }
}

}  // namespace seqsynth
