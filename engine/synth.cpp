// Synth: the parameter write path, program changes, wave loading, and rendering with timed changes.
#include "engine/synth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "engine/derive.h"
#include "engine/engine.h"
#include "engine/numeric.h"
#include "engine/parameters.h"
#include "engine/play_control.h"
#include "engine/program_bank.h"

namespace seqsynth {
namespace {

constexpr float kShapeRounding = 0.005f;
constexpr char kInitName[] = "Init";

}  // namespace

// Threads: the control side holds writeMutex; the real-time path is the audio thread alone
// (realTime set), by the contract in synth.h. liveView and lastWaveOutcome are read anywhere.
struct Synth::Impl {
    Engine engine;
    // Owned array of kNumPrograms records, set once in the constructor. It stays null when the
    // allocation fails, so each use checks it; the live settings work without it.
    SeqSynthProgram* programs = nullptr;
    int32_t current = 0;
    // While false, write() stores values but skips the derivation, which lets the constructor
    // replay a whole program and derive once at the end.
    bool ready = false;
    double sampleRate = kEngineSampleRate;

    // Recursive because the public calls open their own WriteBatch while a caller may already hold
    // one on the same thread; mutable so that const getters can lock it.
    mutable std::recursive_mutex writeMutex;
    int32_t batchDepth = 0;  // nesting of WriteBatches; the outermost publishes

    // The live copy and the play settings as readers on any thread see them.
    std::atomic<float> liveView[kNumSlots];
    std::atomic<float> playView[kNumPlaySettings];
    PlayControl play{engine};
    std::atomic<WavOutcome> lastWaveOutcome{WavOutcome::kNoData};

    // While the audio thread runs the write path: replaced file tables wait here for takeWave to
    // hand them back instead of being retired to a publish that frees.
    bool realTime = false;
    std::unique_ptr<PreparedWave> handBack;
    // What the real-time path renders into when the host gives no output buffer.
    static constexpr int32_t kScratchFrames = 256;
    std::array<float, kScratchFrames> scratch{};

    ~Impl() { delete[] programs; }

    // Takes a storage slot, not a parameter index; callers convert with slotOf or
    // ParameterInfo::slot. The value goes to the current program as well as the live settings, so
    // every parameter edit also changes the stored program.
    void store(int32_t slot, float value) {
        if (programs) programs[current].values[slot] = value;
        engine.settings().live[slot] = value;
        liveView[slot].store(value, std::memory_order_relaxed);
    }

    void letGo(std::unique_ptr<PreparedWave> table) {
        if (realTime)
            chainWave(handBack, std::move(table));
        else
            engine.retire(std::move(table));
    }

    // The table and its rate factor are set together, since a shape played at another table's
    // factor would run at the wrong speed. Nothing is published here; that is left to the caller.
    void buildWaveTable(int32_t shape) {
        letGo(engine.useBuiltInShape(shape));
        engine.settings().rateFactor = waveShapeRateFactor(shape);
    }

    void reDeriveAndReset() {
        engine.derive();
        engine.reset();
    }

    // The write path of every parameter change, on either side; no lock, no hand-over.
    void write(int32_t index, float value) {
        if (isPlaySetting(index)) {
            play.write(index, value);
            playView[index - kFirstPlaySetting].store(play.setting(index), std::memory_order_relaxed);
            return;
        }
        const ParameterInfo* info = parameterInfo(index);
        const bool stored = info && info->slot >= 0;
        if (stored) {
            float v = value;
            if (info->write == WriteKind::kSwitch) v = value > kSwitchThreshold ? 1.0f : 0.0f;
            if (info->write == WriteKind::kFolded) v = foldCombValue(value);
            store(info->slot, v);
            if (index == kParamSeqBType &&
                static_cast<double>(v) < static_cast<double>(kLoadedWaveValue)) {
                const double shape =
                    (static_cast<double>(v) + static_cast<double>(kShapeRounding)) *
                    static_cast<double>(kHundredthsScale);
                buildWaveTable(truncToInt32(shape));
            }
        }
        if (index == kResetCommand) reDeriveAndReset();
        if (ready) {
            engine.derive();
            // The derivation folds the operator values in the live copy.
            for (int32_t i = 0; i < kNumSteps; ++i) {
                const int32_t slot = slotOf(kParamComb0 + i);
                liveView[slot].store(engine.settings().live[slot], std::memory_order_relaxed);
            }
            if (stored && info->rebuildsStepTimes) engine.rebuildStepTimes();
        }
    }

    void replay(int32_t program) {
        // Must come before the writes: store() targets the current program, so replaying first
        // would copy the new program's values over the old one. Without a bank this assignment is
        // the only effect.
        current = program;
        if (!programs) return;
        // Each value passes through write(), so a switch or folded parameter is normalised and the
        // normalised value is written back into the program it came from.
        for (int32_t index : kReplayOrder) write(index, programs[program].values[slotOf(index)]);
    }

    // The load steps. A wave that brings no table is let go of as well.
    WavOutcome install(std::unique_ptr<PreparedWave> wave) {
        // A file table plays at factor 1. The fallback below overwrites this with the factor of
        // shape 0, so the assignment has to come first. It also applies when the old table is
        // kept.
        engine.settings().rateFactor = 1.0f;
        const WavOutcome outcome = wave ? wave->outcome : WavOutcome::kOutOfMemory;
        switch (outcome) {
        case WavOutcome::kCannotOpen:
        case WavOutcome::kBadHeader:
        case WavOutcome::kBadData:
        case WavOutcome::kUnsupported:
            buildWaveTable(0);
            break;
        case WavOutcome::kNoData:
        case WavOutcome::kOutOfMemory:
            break;
        case WavOutcome::kLoaded:
            letGo(engine.useFileTable(std::move(wave)));
            break;
        }
        // A wave still held here brought no table to the engine. On the audio thread it joins the
        // hand-back chain, as letting the pointer go out of scope would free memory there; on the
        // control side it is simply freed on return.
        if (wave && realTime) chainWave(handBack, std::move(wave));
        lastWaveOutcome.store(outcome);
        return outcome;
    }
};

Synth::WriteBatch::WriteBatch(Synth& synth) : synth_(synth) {
    // The lock is taken first because it also guards batchDepth.
    synth_.impl_->writeMutex.lock();
    ++synth_.impl_->batchDepth;
}

Synth::WriteBatch::~WriteBatch() {
    Impl& m = *synth_.impl_;
    // Only the outermost batch publishes, and does so with the lock still held. When a caller's
    // batch encloses setParameter, the inner end takes the depth from 2 to 1 and publishes
    // nothing; the outer end takes it to 0 and publishes once.
    if (--m.batchDepth == 0) m.engine.publish();
    m.writeMutex.unlock();
}

Synth::Synth(double sampleRate) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    for (auto& v : m.liveView) v.store(0.0f, std::memory_order_relaxed);
    for (int32_t i = 0; i < kNumPlaySettings; ++i)
        m.playView[i].store(kPlaySettingDefaults[i], std::memory_order_relaxed);
    if (sampleRate > 0.0 && std::isfinite(sampleRate)) m.sampleRate = sampleRate;
    m.engine.setSampleRate(static_cast<float>(m.sampleRate));
    WriteBatch batch(*this);
    m.buildWaveTable(0);
    m.ready = false;
    m.programs = new (std::nothrow) SeqSynthProgram[kNumPrograms];
    if (m.programs) m.replay(0);
    // Whatever shape the replay built, the first table plays at rate factor 1.
    m.engine.settings().rateFactor = 1.0f;
    m.reDeriveAndReset();
    m.ready = true;
}

Synth::~Synth() = default;

void Synth::setParameter(int32_t index, float value) {
    WriteBatch batch(*this);
    impl_->write(index, value);
}

void Synth::setProgram(int32_t program) {
    if (program < 0 || program >= kNumPrograms) return;
    WriteBatch batch(*this);
    impl_->replay(program);
}

void Synth::selectProgram(int32_t program) {
    if (program < 0 || program >= kNumPrograms) return;
    // A plain lock rather than a WriteBatch: only the target of later stores changes, nothing that
    // has to be published to the engine.
    std::lock_guard<std::recursive_mutex> lock(impl_->writeMutex);
    impl_->current = program;
}

int32_t Synth::currentProgram() const {
    std::lock_guard<std::recursive_mutex> lock(impl_->writeMutex);
    return impl_->current;
}

void Synth::setProgramName(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(impl_->writeMutex);
    if (!impl_->programs || !name) return;
    char* field = impl_->programs[impl_->current].name;
    // At most kProgramNameSize - 1 characters are copied and strncpy adds no terminator to a
    // longer name, hence the explicit zero in the last byte.
    std::strncpy(field, name, kProgramNameSize - 1);
    field[kProgramNameSize - 1] = 0;
}

std::string Synth::programName() const {
    std::lock_guard<std::recursive_mutex> lock(impl_->writeMutex);
    if (!impl_->programs) return {};
    const char* stored = impl_->programs[impl_->current].name;
    char text[kProgramNameSize];
    // The number is made up on reading and never stored, so a program renamed to exactly "Init" is
    // shown with its number too.
    if (std::strcmp(stored, kInitName) == 0)
        std::snprintf(text, sizeof(text), "%s %d", kInitName, impl_->current + 1);
    else
        std::snprintf(text, sizeof(text), "%s", stored);
    return text;
}

bool Synth::hasBank() const {
    // Read without the lock, since the pointer does not change between construction and
    // destruction.
    return impl_->programs != nullptr;
}

const SeqSynthProgram* Synth::programBank() const {
    return impl_->programs;
}

bool Synth::ready() const {
    return impl_->ready;
}

float Synth::rateFactor() const {
    return impl_->engine.settings().rateFactor;
}

const Engine& Synth::engine() const {
    return impl_->engine;
}

std::unique_ptr<PreparedWave> prepareWave(const std::string& path) {
    try {
        auto wave = std::make_unique<PreparedWave>();
        wave->path = path;
        WavResult result = readWaveFile(path.c_str());
        wave->outcome = result.outcome;
        wave->reason = std::move(result.reason);
        wave->samples = std::move(result.samples);
        return wave;
    } catch (const std::exception&) {
        return nullptr;  // std::bad_alloc or a length the library refuses: no memory for it
    }
}

WavOutcome Synth::loadWaveFile(const std::string& path) {
    // The file is read before taking the write lock, so a long load holds up no other writer.
    std::unique_ptr<PreparedWave> wave = prepareWave(path);
    WriteBatch batch(*this);
    const WavOutcome outcome = impl_->install(std::move(wave));
    // Runs inside the same batch as the install, so the audio thread never receives the new table
    // without the reset that belongs to it.
    impl_->reDeriveAndReset();
    return outcome;
}

WavOutcome Synth::installWave(std::unique_ptr<PreparedWave> wave) {
    WriteBatch batch(*this);
    return impl_->install(std::move(wave));
}

void Synth::buildWaveTable(int32_t shape) {
    WriteBatch batch(*this);
    impl_->buildWaveTable(shape);
}

WavOutcome Synth::lastWaveOutcome() const {
    return impl_->lastWaveOutcome.load();
}

std::string Synth::wavePath() const {
    // The path is copied under the lock because another writer could replace the table, and with
    // it the string, during the read.
    std::lock_guard<std::recursive_mutex> lock(impl_->writeMutex);
    const PreparedWave* file = impl_->engine.fileTable();
    return file ? file->path : std::string();
}

void Synth::reDeriveAndReset() {
    WriteBatch batch(*this);
    impl_->reDeriveAndReset();
}

SynthState Synth::captureState(bool withBank) const {
    std::lock_guard<std::recursive_mutex> lock(impl_->writeMutex);
    const Impl& m = *impl_;
    SynthState state;
    for (int32_t index = 0; index < kNumSlots; ++index)
        state.values[static_cast<size_t>(index)] = m.engine.settings().live[slotOf(index)];
    if (const PreparedWave* file = m.engine.fileTable()) state.wavePath = file->path;
    for (int32_t i = 0; i < kNumPlaySettings; ++i)
        state.play[static_cast<size_t>(i)] = m.play.setting(kFirstPlaySetting + i);
    state.program = m.current;
    if (withBank && m.programs) {
        state.bank.resize(kNumPrograms);
        for (int32_t p = 0; p < kNumPrograms; ++p) {
            ProgramData& data = state.bank[static_cast<size_t>(p)];
            data.name = m.programs[p].name;
            for (int32_t index = 0; index < kNumSlots; ++index)
                data.values[static_cast<size_t>(index)] = m.programs[p].values[slotOf(index)];
        }
    }
    return state;
}

void Synth::restoreState(const SynthState& state) {
    WriteBatch batch(*this);
    Impl& m = *impl_;
    if (m.programs && state.bank.size() == static_cast<size_t>(kNumPrograms)) {
        for (int32_t p = 0; p < kNumPrograms; ++p) {
            const ProgramData& data = state.bank[static_cast<size_t>(p)];
            SeqSynthProgram& record = m.programs[p];
            std::memset(record.name, 0, sizeof(record.name));
            std::strncpy(record.name, data.name.c_str(), kProgramNameSize - 1);
            for (int32_t index = 0; index < kNumSlots; ++index)
                record.values[slotOf(index)] = data.values[static_cast<size_t>(index)];
        }
    }
    if (state.program >= 0 && state.program < kNumPrograms) m.current = state.program;
    for (int32_t index : kReplayOrder) m.write(index, state.values[static_cast<size_t>(index)]);
    for (int32_t i = 0; i < kNumPlaySettings; ++i) m.write(kFirstPlaySetting + i, state.play[static_cast<size_t>(i)]);
}

void Synth::setSampleRate(double sampleRate) {
    // Written as a negated comparison so that NaN is rejected too.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return;
    WriteBatch batch(*this);
    impl_->sampleRate = sampleRate;
    impl_->engine.setSampleRate(static_cast<float>(sampleRate));
    impl_->engine.rebuildStepTimes();
}

double Synth::sampleRate() const {
    std::lock_guard<std::recursive_mutex> lock(impl_->writeMutex);
    return impl_->sampleRate;
}

float Synth::parameter(int32_t index) const {
    if (isPlaySetting(index)) return impl_->playView[index - kFirstPlaySetting].load(std::memory_order_relaxed);
    const int32_t slot = slotOf(index);
    return slot >= 0 ? impl_->liveView[slot].load(std::memory_order_relaxed) : 0.0f;
}

PlayPosition Synth::playPosition() const {
    return impl_->engine.playPosition();
}

void Synth::process(const float* in, float* out, int32_t frames) {
    impl_->engine.process(in, out, frames, false);
}

void Synth::processAccumulating(const float* in, float* out, int32_t frames) {
    impl_->engine.process(in, out, frames, true);
}

void Synth::processWithChanges(const float* in, float* out, int32_t frames,
                               std::span<const TimedChange> changes) {
    processEvents(in, out, frames, BlockEvents{changes});
}

void Synth::processEvents(const float* in, float* out, int32_t frames, const BlockEvents& events) {
    Impl& m = *impl_;
    Engine& engine = m.engine;
    const int32_t total = std::max(frames, 0);
    // Each part renders as a block of its own would: the newest set taken, then the samples.
    auto renderPart = [&](int32_t from, int32_t to) {
        if (to <= from) return;
        if (out) {
            m.play.render(in ? in + from : nullptr, out + from, to - from);
            return;
        }
        do {
            const int32_t n = std::min(to - from, Impl::kScratchFrames);
            m.play.render(in ? in + from : nullptr, m.scratch.data(), n);
            from += n;
        } while (from < to);
    };
    m.realTime = true;
    engine.writesOnTheAudioThread();
    engine.takeNewest();
    m.play.syncAudioSide();
    const auto& changes = events.changes;
    const auto& times = events.times;
    const auto& keys = events.keys;
    size_t c = 0, t = 0, k = 0;
    int32_t pos = 0;
    bool pending = false;
    // Changes, then the host's time, then keys, at each sample that has any.
    auto at = [&](int32_t offset) { return std::clamp(offset, pos, total); };
    auto settle = [&] {
        if (!pending) return;
        engine.publishAndTake();
        m.play.syncAudioSide();
        pending = false;
    };
    while (c < changes.size() || t < times.size() || k < keys.size()) {
        int32_t next = total;
        if (c < changes.size()) next = std::min(next, at(changes[c].offset));
        if (t < times.size()) next = std::min(next, at(times[t].offset));
        if (k < keys.size()) next = std::min(next, at(keys[k].offset));
        if (next > pos) {
            settle();
            renderPart(pos, next);
            pos = next;
        }
        for (; c < changes.size() && at(changes[c].offset) <= pos; ++c) {
            m.write(changes[c].index, changes[c].value);
            pending = true;
        }
        settle();
        for (; t < times.size() && at(times[t].offset) <= pos; ++t) m.play.hostTime(times[t].time);
        for (; k < keys.size() && at(keys[k].offset) <= pos; ++k) m.play.key(keys[k]);
    }
    settle();
    renderPart(pos, total);
    m.realTime = false;
}

void Synth::releaseKeys() {
    WriteBatch batch(*this);
    impl_->play.releaseKeys();
}

void Synth::resumeProcessing() {
    impl_->play.releaseKeys();
}

void Synth::setPositionTolerance(double samples) {
    WriteBatch batch(*this);
    impl_->play.setPositionTolerance(samples);
}

bool Synth::holdsReplacedWave() const {
    return impl_->handBack != nullptr;
}

std::unique_ptr<PreparedWave> Synth::takeWave(std::unique_ptr<PreparedWave> wave) {
    Impl& m = *impl_;
    if (wave) {
        m.realTime = true;
        m.engine.writesOnTheAudioThread();
        m.install(std::move(wave));
        m.reDeriveAndReset();
        m.engine.publishAndTake();
        m.realTime = false;
    }
    return std::move(m.handBack);
}

const PreparedWave* Synth::playingWave() const {
    return impl_->engine.fileTable();
}

}  // namespace seqsynth
