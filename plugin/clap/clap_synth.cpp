// The plug-in record's entries, its extensions, and the instance behind them.
#include "plugin/clap/clap_synth.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/output_guard.h"
#include "engine/program_bank.h"
#include "plugin/clap/gui.h"
#include "plugin/clap/state_stream.h"

namespace seqsynth::clap {
namespace {

// ---- The record's entries: each recovers the instance and forwards.

ClapSynth* self(const clap_plugin_t* plugin) {
    return ClapSynth::from(plugin);
}

// No C++ exception may unwind into the host's frames: an operation that runs out of memory
// answers as failed.
template <typename Operation>
bool failedOnThrow(Operation&& operation) noexcept {
    try {
        return operation();
    } catch (...) {
        return false;
    }
}

bool pluginInit(const clap_plugin_t* plugin) {
    return failedOnThrow([&] { return self(plugin)->init(); });
}
void pluginDestroy(const clap_plugin_t* plugin) {
    ClapSynth* s = self(plugin);
    s->checkMainThread();
    // A host that destroys an active instance still gets its memory back.
    if (s->active()) s->deactivate();
    delete s;
}
bool pluginActivate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t) {
    return failedOnThrow([&] { return self(plugin)->activate(sampleRate); });
}
void pluginDeactivate(const clap_plugin_t* plugin) {
    self(plugin)->deactivate();
}
bool pluginStartProcessing(const clap_plugin_t* plugin) {
    self(plugin)->checkAudioThread();
    return true;
}
void pluginStopProcessing(const clap_plugin_t* plugin) {
    self(plugin)->checkAudioThread();
}
void pluginReset(const clap_plugin_t* plugin) {
    self(plugin)->reset();
}
clap_process_status pluginProcess(const clap_plugin_t* plugin, const clap_process_t* process) {
    return self(plugin)->process(process);
}
void pluginOnMainThread(const clap_plugin_t* plugin) {
    self(plugin)->onMainThread();
}

// ---- clap.params

uint32_t paramsCount(const clap_plugin_t* plugin) {
    self(plugin)->checkMainThread();
    return static_cast<uint32_t>(clapParams().size());
}
bool paramsInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
    self(plugin)->checkMainThread();
    const auto params = clapParams();
    if (!info || index >= params.size()) return false;
    fillInfo(params[index], *info);
    return true;
}
bool paramsValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    return self(plugin)->paramValue(id, value);
}
bool paramsValueToText(const clap_plugin_t* plugin, clap_id id, double value, char* display,
                       uint32_t size) {
    self(plugin)->checkMainThread();
    const ClapParam* param = findParam(id);
    return param && failedOnThrow([&] { return valueToText(*param, value, display, size); });
}
bool paramsTextToValue(const clap_plugin_t* plugin, clap_id id, const char* display, double* value) {
    self(plugin)->checkMainThread();
    const ClapParam* param = findParam(id);
    if (!param || !value) return false;
    return failedOnThrow([&] {
        const std::optional<double> v = textToValue(*param, display);
        if (!v) return false;
        *value = *v;
        return true;
    });
}
void paramsFlush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
    self(plugin)->flush(in, out);
}
const clap_plugin_params_t kParams = {paramsCount, paramsInfo, paramsValue, paramsValueToText,
                                      paramsTextToValue, paramsFlush};

// ---- clap.state

bool stateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    return failedOnThrow([&] { return self(plugin)->saveState(stream); });
}
bool stateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    return failedOnThrow([&] { return self(plugin)->loadState(stream); });
}
const clap_plugin_state_t kState = {stateSave, stateLoad};

// ---- clap.audio-ports: the live input of oscillator A, and the output on two channels, the
// same signal on both, since most tracks and buses that hold an instrument are stereo.

constexpr uint32_t kOutputChannels = 2;

uint32_t portsCount(const clap_plugin_t* plugin, bool) {
    self(plugin)->checkMainThread();
    return 1;
}
bool portsGet(const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    self(plugin)->checkMainThread();
    if (index != 0 || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    std::strcpy(info->name, isInput ? "Live input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = isInput ? 1 : kOutputChannels;
    info->port_type = isInput ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports_t kAudioPorts = {portsCount, portsGet};

// ---- clap.timer-support: the main thread's turn to free what the audio thread let go of.

void timerFired(const clap_plugin_t* plugin, clap_id id) {
    self(plugin)->onTimer(id);
}
const clap_plugin_timer_support_t kTimerSupport = {timerFired};

const void* pluginGetExtension(const clap_plugin_t*, const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimerSupport;
    return guiExtension(id);
}

bool allFinite(const SynthState& state) {
    const auto finite = [](const auto& values) {
        return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
    };
    return finite(state.values) &&
           std::all_of(state.bank.begin(), state.bank.end(), [&](const ProgramData& p) { return finite(p.values); });
}

// The first channel of the first port, or null.
float* firstChannel(const clap_audio_buffer_t* buffers, uint32_t count) {
    if (!buffers || count == 0 || buffers[0].channel_count == 0 || !buffers[0].data32) return nullptr;
    return buffers[0].data32[0];
}

}  // namespace

ClapSynth::ClapSynth(const clap_host_t* host)
    : host_(host),
      plugin_{&kDescriptor,      this,        pluginInit,        pluginDestroy,
              pluginActivate,    pluginDeactivate, pluginStartProcessing, pluginStopProcessing,
              pluginReset,       pluginProcess, pluginGetExtension, pluginOnMainThread} {
    for (int32_t i = 0; i < kNumSlots; ++i) mirror_[static_cast<size_t>(i)].store(synth_.parameter(i));
}

ClapSynth::~ClapSynth() {
    gui_.reset();  // a host may destroy the plug-in with its editor open
    if (hostTimers_ && timer_ != CLAP_INVALID_ID) hostTimers_->unregister_timer(host_, timer_);
    delete pending_.exchange(nullptr);
    collectGarbage();
}

void ClapSynth::checkMainThread() const {
#ifndef NDEBUG
    assert(!threadCheck_ || threadCheck_->is_main_thread(host_));
#endif
}

void ClapSynth::checkAudioThread() const {
#ifndef NDEBUG
    assert(!threadCheck_ || threadCheck_->is_audio_thread(host_));
#endif
}

bool ClapSynth::init() {
    // Extensions may be asked for from init on, not at creation.
    if (host_->get_extension) {
        threadCheck_ = static_cast<const clap_host_thread_check_t*>(
            host_->get_extension(host_, CLAP_EXT_THREAD_CHECK));
        hostParams_ = static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
        hostTimers_ = static_cast<const clap_host_timer_support_t*>(
            host_->get_extension(host_, CLAP_EXT_TIMER_SUPPORT));
        hostLog_ = static_cast<const clap_host_log_t*>(host_->get_extension(host_, CLAP_EXT_LOG));
    }
    if (hostLog_ && !hostLog_->log) hostLog_ = nullptr;
    if (threadCheck_ && (!threadCheck_->is_main_thread || !threadCheck_->is_audio_thread))
        threadCheck_ = nullptr;
    checkMainThread();
    if (hostTimers_ && hostTimers_->register_timer && hostTimers_->unregister_timer) {
        if (!hostTimers_->register_timer(host_, kCollectPeriodMs, &timer_)) timer_ = CLAP_INVALID_ID;
    } else {
        hostTimers_ = nullptr;
    }
    return true;
}

bool ClapSynth::activate(double sampleRate) {
    checkMainThread();
    if (active_ || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) return false;
    synth_.setSampleRate(sampleRate);
    active_ = true;
    return true;
}

void ClapSynth::deactivate() {
    checkMainThread();
    if (!active_) return;
    // No block runs now: a state the audio thread did not take is applied here, as it would have.
    applyPending();
    chainWave(toFree_, synth_.takeWave(nullptr));
    toFree_.reset();
    collectGarbage();
    active_ = false;
}

bool ClapSynth::paramValue(clap_id id, double* value) const {
    checkMainThread();
    const ClapParam* param = findParam(id);
    if (!param || !value) return false;
    const float stored = param->index == kResetCommand
                             ? resetValue_.load(std::memory_order_relaxed)
                             : mirror_[static_cast<size_t>(param->index)].load(std::memory_order_relaxed);
    *value = clapFromStored(*param, stored);
    return true;
}

bool ClapSynth::saveState(const clap_ostream_t* stream) {
    checkMainThread();
    collectGarbage();
    SynthState state;
    for (size_t i = 0; i < state.values.size(); ++i) state.values[i] = mirror_[i].load(std::memory_order_relaxed);
    state.wavePath = wavePath_;
    return writeAll(stream, serializeState(state));
}

bool ClapSynth::loadState(const clap_istream_t* stream) {
    checkMainThread();
    collectGarbage();
    const std::optional<std::vector<uint8_t>> bytes = readAll(stream);
    if (!bytes) return false;
    std::optional<SynthState> state = parseState(*bytes);
    // A value no setting can hold would reach the host through get_value.
    if (!state || !allFinite(*state)) return false;
    std::unique_ptr<PreparedWave> wave;
    if (!state->wavePath.empty()) {
        wavePath_ = state->wavePath;
        wave = prepareWave(state->wavePath);
        reportWave(state->wavePath, wave.get());
    }
    if (!active_) {
        synth_.restoreState(*state);
        if (!state->wavePath.empty()) {
            synth_.installWave(std::move(wave));
            synth_.reDeriveAndReset();
        }
        refreshWholeMirror();
    } else {
        auto pending = std::make_unique<Pending>();
        pending->values = state->values;
        pending->wave = std::move(wave);
        // A state the audio thread has not taken yet is superseded, never applied.
        delete pending_.exchange(pending.release(), std::memory_order_acq_rel);
        // Read back as loaded at once; the audio thread refreshes these once it has applied them.
        for (size_t i = 0; i < state->values.size(); ++i)
            mirror_[i].store(state->values[i], std::memory_order_relaxed);
        requestCallback();
    }
    if (hostParams_ && hostParams_->rescan) hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

void ClapSynth::reportWave(const std::string& path, const PreparedWave* wave) {
    const WavOutcome outcome = wave ? wave->outcome : WavOutcome::kOutOfMemory;
    if (outcome == WavOutcome::kLoaded) return;
    waveFailure_ = outcome;
    if (!hostLog_) return;
    const bool keepsTable = outcome == WavOutcome::kNoData || outcome == WavOutcome::kOutOfMemory;
    const std::string message = "seqsynth: wave file \"" + path + "\" not loaded (" +
                                (wave ? wave->reason : std::string("not enough memory")) + "); oscillator B " +
                                (keepsTable ? "keeps its table" : "plays the sine") +
                                ", and the state saved next still names the file";
    hostLog_->log(host_, CLAP_LOG_WARNING, message.c_str());
}

void ClapSynth::onMainThread() {
    checkMainThread();
    collectGarbage();
    // Asked again until the audio thread has taken the state and given back what it replaced.
    if (active_ && pending_.load(std::memory_order_acquire)) requestCallback();
}

void ClapSynth::onTimer(clap_id id) {
    checkMainThread();
    if (id == timer_) collectGarbage();
    else guiTimer(gui_.get(), id);
}

void ClapSynth::requestCallback() {
    if (host_->request_callback) host_->request_callback(host_);
}

void ClapSynth::collectGarbage() {
    delete handedBack_.exchange(nullptr, std::memory_order_acquire);
    Pending* list = garbage_.exchange(nullptr, std::memory_order_acquire);
    while (list) {
        Pending* next = list->next;
        delete list;
        list = next;
    }
}

void ClapSynth::refreshWholeMirror() {
    for (int32_t i = 0; i < kNumSlots; ++i)
        mirror_[static_cast<size_t>(i)].store(synth_.parameter(i), std::memory_order_relaxed);
}

void ClapSynth::refreshMirror(std::span<const TimedChange> changes) {
    for (const TimedChange& c : changes)
        if (c.index >= 0 && c.index < kNumSlots)
            mirror_[static_cast<size_t>(c.index)].store(synth_.parameter(c.index), std::memory_order_relaxed);
}

void ClapSynth::applyPending() {
    // A plain load first: the usual block finds nothing and pays no locked exchange.
    if (!pending_.load(std::memory_order_relaxed)) return;
    Pending* p = pending_.exchange(nullptr, std::memory_order_acq_rel);
    if (!p) return;
    if (p->withValues) {
    // The settings in a program change's order, then the file: what restoreState and
    // loadWaveFile do on the control side.
    std::array<TimedChange, kNumSlots> replay;
    for (size_t i = 0; i < replay.size(); ++i) {
        const int32_t index = kReplayOrder[i];
        replay[i] = {0, index, p->values[static_cast<size_t>(index)]};
    }
    synth_.processWithChanges(nullptr, scratch_.data(), 0, replay);
    }
    if (p->wave) chainWave(toFree_, synth_.takeWave(std::move(p->wave)));
    for (int32_t i = 0; i < kNumSlots; ++i)
        mirror_[static_cast<size_t>(i)].store(synth_.parameter(i), std::memory_order_relaxed);
    p->next = garbage_.load(std::memory_order_relaxed);
    while (!garbage_.compare_exchange_weak(p->next, p, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

void ClapSynth::handBack() {
    if (std::unique_ptr<PreparedWave> freed = synth_.takeWave(nullptr)) chainWave(toFree_, std::move(freed));
    PreparedWave* empty = nullptr;
    if (toFree_ && handedBack_.compare_exchange_strong(empty, toFree_.get(), std::memory_order_release,
                                                       std::memory_order_relaxed))
        static_cast<void>(toFree_.release());
}

bool ClapSynth::toChange(const clap_event_header_t* event, int32_t offset, TimedChange& change) {
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE ||
        event->size < sizeof(clap_event_param_value_t))
        return false;
    const auto* e = reinterpret_cast<const clap_event_param_value_t*>(event);
    // A cookie is ours when not null, but a careless host may pair it with another id.
    const auto* param = static_cast<const ClapParam*>(e->cookie);
    if (!param || param->id != e->param_id) param = findParam(e->param_id);
    if (!param || !std::isfinite(e->value)) return false;
    const float stored = storedFromClap(*param, e->value);
    if (param->index == kResetCommand) {
        const bool was = resetValue_.exchange(stored, std::memory_order_relaxed) > 0.5f;
        if (was || stored <= 0.5f) return false;
        change = {offset, kResetCommand, 0.0f};
        return true;
    }
    change = {offset, param->index, stored};
    return true;
}

void ClapSynth::render(const float* in, float* out, int32_t frames, std::span<const TimedChange> changes) {
    if (out && changes.empty()) {
        synth_.process(in, out, frames);
    } else if (out) {
        synth_.processWithChanges(in, out, frames, changes);
    } else {
        // No output buffer: rendered into scratch in pieces, each piece with its own changes.
        int32_t done = 0;
        size_t first = 0;
        do {
            const int32_t n = std::min(frames - done, kScratchFrames);
            size_t last = first;
            while (last < changes.size() && changes[last].offset < done + n) ++last;
            std::array<TimedChange, kMaxChanges> local;
            for (size_t i = first; i < last; ++i)
                local[i - first] = {changes[i].offset - done, changes[i].index, changes[i].value};
            synth_.processWithChanges(in ? in + done : nullptr, scratch_.data(), n,
                                      std::span(local.data(), last - first));
            first = last;
            done += n;
        } while (done < frames);
    }
    refreshMirror(changes);
}

void ClapSynth::reset() {
    checkAudioThread();
    const TimedChange change{0, kResetCommand, 0.0f};
    synth_.processWithChanges(nullptr, scratch_.data(), 0, std::span(&change, 1));
    handBack();
}

clap_process_status ClapSynth::process(const clap_process_t* process) {
    checkAudioThread();
    if (!process) return CLAP_PROCESS_ERROR;
    applyPending();
    drainEdits(process->out_events);
    const int32_t frames = static_cast<int32_t>(std::min<uint32_t>(process->frames_count, INT32_MAX));
    const float* in = firstChannel(process->audio_inputs, process->audio_inputs_count);
    float* out = firstChannel(process->audio_outputs, process->audio_outputs_count);

    // The block is rendered in turns split at the events; a change at time t is heard from
    // sample t. Events past the block's end or out of order are taken at the latest sample
    // they may still have.
    const clap_input_events_t* events = process->in_events;
    const uint32_t count = events && events->size && events->get ? events->size(events) : 0;
    uint32_t next = 0;
    int32_t done = 0;
    int32_t last = 0;
    do {
        size_t n = 0;
        int32_t end = frames;
        while (next < count) {
            const clap_event_header_t* event = events->get(events, next);
            const int32_t t = event ? std::clamp(static_cast<int32_t>(std::min<uint32_t>(event->time, INT32_MAX)),
                                                 last, std::max(frames - 1, 0))
                                    : last;
            if (n == changes_.size()) {
                end = t;
                break;
            }
            last = t;
            if (toChange(event, t - done, changes_[n])) ++n;
            ++next;
        }
        // Changes at the turn's end (a full list at one sample) are applied before the next turn.
        size_t inside = n;
        while (inside > 0 && changes_[inside - 1].offset >= end - done) --inside;
        const std::span<const TimedChange> all(changes_.data(), n);
        render(in ? in + done : nullptr, out ? out + done : nullptr, end - done, all.first(inside));
        if (inside < n) {
            for (size_t i = inside; i < n; ++i) changes_[i].offset = 0;
            synth_.processWithChanges(nullptr, scratch_.data(), 0, all.subspan(inside));
            refreshMirror(all.subspan(inside));
        }
        done = end;
    } while (next < count || done < frames);

    if (out) silenceNonFinite(out, frames);
    // The same signal on every further output channel.
    if (out && process->audio_outputs_count > 0) {
        const clap_audio_buffer_t& port = process->audio_outputs[0];
        for (uint32_t c = 1; c < port.channel_count; ++c)
            if (float* copy = port.data32[c]; copy && copy != out) std::memcpy(copy, out, sizeof(float) * frames);
        process->audio_outputs[0].constant_mask = 0;
    }
    handBack();
    return CLAP_PROCESS_CONTINUE;
}

void ClapSynth::flush(const clap_input_events_t* events, const clap_output_events_t* out) {
    const uint32_t count = events && events->size && events->get ? events->size(events) : 0;
    if (!active_) {
        checkMainThread();
        drainEdits(out);
        for (uint32_t i = 0; i < count; ++i) {
            TimedChange change;
            if (!toChange(events->get(events, i), 0, change)) continue;
            synth_.setParameter(change.index, change.value);
            refreshMirror(std::span(&change, 1));
        }
        return;
    }
    checkAudioThread();
    applyPending();
    drainEdits(out);
    uint32_t next = 0;
    while (next < count) {
        size_t n = 0;
        for (; next < count && n < changes_.size(); ++next)
            if (toChange(events->get(events, next), 0, changes_[n])) ++n;
        synth_.processWithChanges(nullptr, scratch_.data(), 0, std::span(changes_.data(), n));
        refreshMirror(std::span(changes_.data(), n));
    }
    handBack();
}

float ClapSynth::storedValue(int32_t index) const {
    return index >= 0 && index < kNumSlots ? mirror_[static_cast<size_t>(index)].load(std::memory_order_relaxed)
                                           : 0.0f;
}

void ClapSynth::requestEditFlush() {
    if (hostParams_ && hostParams_->request_flush) hostParams_->request_flush(host_);
    else if (host_->request_process) host_->request_process(host_);
}

WavOutcome ClapSynth::loadWaveFile(const std::string& path) {
    checkMainThread();
    collectGarbage();
    WavOutcome outcome;
    if (!active_) {
        outcome = synth_.loadWaveFile(path);
    } else {
        std::unique_ptr<PreparedWave> wave = prepareWave(path);
        if (!wave) return WavOutcome::kOutOfMemory;
        outcome = wave->outcome;
        // A state not taken yet keeps its settings and plays this file instead of its own.
        std::unique_ptr<Pending> pending(pending_.exchange(nullptr, std::memory_order_acq_rel));
        if (!pending) {
            pending = std::unique_ptr<Pending>(new (std::nothrow) Pending);
            if (!pending) return WavOutcome::kOutOfMemory;
            pending->withValues = false;
        }
        pending->wave = std::move(wave);
        pending_.store(pending.release(), std::memory_order_release);
        requestCallback();
    }
    // What a state saved from now on names, as the playing table's file.
    switch (outcome) {
    case WavOutcome::kLoaded: wavePath_ = path; break;
    case WavOutcome::kNoData:
    case WavOutcome::kOutOfMemory: break;  // the table stays
    default: wavePath_.clear(); break;     // the sine plays
    }
    return outcome;
}

void ClapSynth::drainEdits(const clap_output_events_t* out) {
    // A plain load first: without edits the block pays nothing more.
    if (edits_.empty()) return;
    const auto params = clapParams();
    const bool sends = out && out->try_push;
    size_t n = 0;
    GuiEdit edit;
    // At most a list's worth per call; the rest waits for the next block.
    while (n < changes_.size() && edits_.pop(edit)) {
        const ClapParam* param = nullptr;
        if (edit.index >= 0 && edit.index < kNumSlots) param = &params[static_cast<size_t>(edit.index)];
        else if (edit.index == kResetCommand) param = &params.back();
        if (!param) continue;
        if (edit.kind != GuiEdit::Kind::kValue) {
            clap_event_param_gesture_t gesture{};
            gesture.header = {sizeof gesture, 0, CLAP_CORE_EVENT_SPACE_ID,
                              edit.kind == GuiEdit::Kind::kBegin ? uint16_t{CLAP_EVENT_PARAM_GESTURE_BEGIN}
                                                                 : uint16_t{CLAP_EVENT_PARAM_GESTURE_END},
                              0};
            gesture.param_id = param->id;
            if (sends) out->try_push(out, &gesture.header);
            continue;
        }
        clap_event_param_value_t value{};
        value.header = {sizeof value, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        value.param_id = param->id;
        value.cookie = const_cast<ClapParam*>(param);
        value.note_id = -1;
        value.port_index = -1;
        value.channel = -1;
        value.key = -1;
        value.value = clapFromStored(*param, edit.value);
        if (sends) out->try_push(out, &value.header);
        // The stored value itself, not its round trip through the host's units.
        if (toChange(&value.header, 0, changes_[n])) {
            if (changes_[n].index != kResetCommand) changes_[n].value = edit.value;
            ++n;
        }
    }
    const std::span<const TimedChange> changes(changes_.data(), n);
    if (active_) {
        synth_.processWithChanges(nullptr, scratch_.data(), 0, changes);
    } else {
        for (const TimedChange& c : changes) synth_.setParameter(c.index, c.value);
    }
    refreshMirror(changes);
}

}  // namespace seqsynth::clap
