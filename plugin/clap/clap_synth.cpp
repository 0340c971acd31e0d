// The plug-in record's entries, its extensions, and the instance behind them.
#include "plugin/clap/clap_synth.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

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
    // The record the host holds is a member of the instance, so the plugin pointer is dead after
    // this.
    delete s;
}
// The host's smallest and largest block sizes go unused, as nothing here is sized by them:
// process() splits its work by events and by the scratch buffer.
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
    // The index is a position in the parameter table, unlike the ids that the other entries look
    // up with findParam().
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
    // The host's variable is written only on success, so a text that does not parse leaves it as
    // it was.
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
// The host keeps pointers to this table and the ones below, so they are static and shared by all
// instances.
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
    // Clears the fields and the rest of the name that the lines below do not set.
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    std::strcpy(info->name, isInput ? "Live input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = isInput ? 1 : kOutputChannels;
    info->port_type = isInput ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    // No in-place pair: the host is told not to use one buffer for both input and output.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports_t kAudioPorts = {portsCount, portsGet};

// ---- clap.note-ports: one input for the player's keys, in either dialect.

uint32_t notePortsCount(const clap_plugin_t* plugin, bool isInput) {
    self(plugin)->checkMainThread();
    return isInput ? 1 : 0;
}
bool notePortsGet(const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_note_port_info_t* info) {
    self(plugin)->checkMainThread();
    if (index != 0 || !isInput || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    std::strcpy(info->name, "Keys");
    return true;
}
const clap_plugin_note_ports_t kNotePorts = {notePortsCount, notePortsGet};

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
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &kNotePorts;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimerSupport;
    return guiExtension(id);
}

// The first channel of the first port, or null.
float* firstChannel(const clap_audio_buffer_t* buffers, uint32_t count) {
    // A port with just 64-bit samples has a null data32 and counts as having no buffer.
    if (!buffers || count == 0 || buffers[0].channel_count == 0 || !buffers[0].data32) return nullptr;
    return buffers[0].data32[0];
}

}  // namespace

ClapSynth::ClapSynth(const clap_host_t* host)
    : host_(host),
      plugin_{&kDescriptor,      this,        pluginInit,        pluginDestroy,
              pluginActivate,    pluginDeactivate, pluginStartProcessing, pluginStopProcessing,
              pluginReset,       pluginProcess, pluginGetExtension, pluginOnMainThread} {}

ClapSynth::~ClapSynth() {
    gui_.reset();  // a host may destroy the plug-in with its editor open
    if (hostTimers_ && timer_ != CLAP_INVALID_ID) hostTimers_->unregister_timer(host_, timer_);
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
    if (active() || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) return false;
    sampleRate_ = sampleRate;
    synth_.activate(sampleRate);
    return true;
}

void ClapSynth::deactivate() {
    checkMainThread();
    synth_.deactivate();
}

bool ClapSynth::paramValue(clap_id id, double* value) const {
    checkMainThread();
    const ClapParam* param = findParam(id);
    if (!param || !value) return false;
    const float stored = param->index == kResetCommand ? resetValue_.load(std::memory_order_relaxed)
                                                       : synth_.value(param->index);
    *value = clapFromStored(*param, stored);
    return true;
}

bool ClapSynth::saveState(const clap_ostream_t* stream) {
    checkMainThread();
    synth_.collect();
    const std::vector<uint8_t> bytes = synth_.saveState();
    return !bytes.empty() && writeAll(stream, bytes);
}

bool ClapSynth::loadState(const clap_istream_t* stream) {
    checkMainThread();
    synth_.collect();
    const std::optional<std::vector<uint8_t>> bytes = readAll(stream);
    if (!bytes) return false;
    const std::optional<SynthState> state = parseState(*bytes);
    if (!state) return false;
    StateWave file;
    if (!synth_.loadState(*state, &file)) return false;
    if (!state->wavePath.empty()) reportWave(state->wavePath, file);
    // Asked again from on_main_thread until the audio thread has taken it.
    if (synth_.statePending()) requestCallback();
    if (hostParams_ && hostParams_->rescan) hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

void ClapSynth::reportWave(const std::string& path, const StateWave& wave) {
    if (wave.outcome == WavOutcome::kLoaded) return;
    waveFailure_ = wave;
    if (!hostLog_) return;
    const bool keepsTable = wave.outcome == WavOutcome::kNoData || wave.outcome == WavOutcome::kOutOfMemory;
    const std::string message = "seqsynth: wave file \"" + path + "\" not loaded (" + wave.reason + "); oscillator B " +
                                (keepsTable ? "keeps its table" : "plays the sine") +
                                ", and the state saved next still names the file";
    hostLog_->log(host_, CLAP_LOG_WARNING, message.c_str());
}

void ClapSynth::onMainThread() {
    checkMainThread();
    synth_.collect();
    if (active() && synth_.statePending()) requestCallback();
}

void ClapSynth::onTimer(clap_id id) {
    checkMainThread();
    if (id == timer_) synth_.collect();
    else guiTimer(gui_.get(), id);
}

void ClapSynth::requestCallback() {
    if (host_->request_callback) host_->request_callback(host_);
}

// Turns a host event into a change at the given offset. It returns false for what is to be
// ignored: other event types, events that are too short, unknown ids and values that are not
// finite. The change is then left untouched, so callers can reuse its slot for the next event.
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
        // The reset fires on the way up only. Going from 0 to 1 gives a change, a second 1 gives
        // none, and going back to 0 just arms it again. The exchange stores the new position and
        // returns the old in one step.
        const bool was = resetValue_.exchange(stored, std::memory_order_relaxed) > 0.5f;
        if (was || stored <= 0.5f) return false;
        change = {offset, kResetCommand, 0.0f};
        return true;
    }
    change = {offset, param->index, stored};
    return true;
}

// A transport record as the core's host time: each part where the flags say it is valid; the
// seconds timeline, exact in the hosts seen, as the host's frame count, which judges a locate.
HostTime ClapSynth::toHostTime(const clap_event_transport_t& transport) const {
    HostTime time;
    if (transport.flags & CLAP_TRANSPORT_HAS_TEMPO) time.tempo = transport.tempo;
    if (transport.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
        time.position = static_cast<double>(transport.song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
    if (transport.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) {
        const double frame = static_cast<double>(transport.song_pos_seconds) /
                             static_cast<double>(CLAP_SECTIME_FACTOR) * sampleRate_;
        if (std::isfinite(frame) && std::fabs(frame) < 9.0e15) time.frame = std::llround(frame);
    }
    time.playing = (transport.flags & CLAP_TRANSPORT_IS_PLAYING) && !(transport.flags & CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL);
    return time;
}

// Notes on the one note port, in either dialect. Velocity is not used: a CLAP note-on presses
// its key whatever its velocity. A choke, or a note-off for every key (-1), releases them all.
bool ClapSynth::toKey(const clap_event_header_t* event, int32_t offset, TimedKey& key) {
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    switch (event->type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE: {
        if (event->size < sizeof(clap_event_note_t)) return false;
        const auto* e = reinterpret_cast<const clap_event_note_t*>(event);
        if (e->port_index > 0) return false;
        if (event->type == CLAP_EVENT_NOTE_CHOKE || (event->type == CLAP_EVENT_NOTE_OFF && e->key < 0)) {
            key = {offset, KeyAction::kReleaseAll, 0};
            return true;
        }
        if (e->key < 0 || e->key > kMaxKey) return false;
        key = {offset, event->type == CLAP_EVENT_NOTE_ON ? KeyAction::kPress : KeyAction::kRelease, e->key};
        return true;
    }
    case CLAP_EVENT_MIDI: {
        if (event->size < sizeof(clap_event_midi_t)) return false;
        const auto* e = reinterpret_cast<const clap_event_midi_t*>(event);
        if (e->port_index != 0) return false;
        const std::optional<TimedKey> k = keyFromMidi(offset, e->data);
        if (k) key = *k;
        return k.has_value();
    }
    default:
        return false;
    }
}

void ClapSynth::reset() {
    checkAudioThread();
    synth_.reset();
}

clap_process_status ClapSynth::process(const clap_process_t* process) {
    checkAudioThread();
    if (!process) return CLAP_PROCESS_ERROR;
    drainEdits(process->out_events);
    const int32_t frames = static_cast<int32_t>(std::min<uint32_t>(process->frames_count, INT32_MAX));
    const float* in = firstChannel(process->audio_inputs, process->audio_inputs_count);
    float* out = firstChannel(process->audio_outputs, process->audio_outputs_count);

    // The block is rendered in turns, each until one of the lists is full; an event at time t
    // is heard from sample t. Events past the block's end or out of order are taken at the
    // latest sample they may still have. The transport at the block's start comes first.
    const clap_input_events_t* events = process->in_events;
    const uint32_t count = events && events->size && events->get ? events->size(events) : 0;
    uint32_t next = 0;
    int32_t done = 0;
    int32_t last = 0;
    size_t nTimes = 0;
    if (process->transport) times_[nTimes++] = {0, toHostTime(*process->transport)};
    do {
        size_t nChanges = 0, nKeys = 0;
        int32_t end = frames;
        while (next < count) {
            const clap_event_header_t* event = events->get(events, next);
            const int32_t t = event ? std::clamp(static_cast<int32_t>(std::min<uint32_t>(event->time, INT32_MAX)),
                                                 last, std::max(frames - 1, 0))
                                    : last;
            // A full list ends the turn at this sample; what it holds there applies at the turn's end.
            if (nChanges == changes_.size() || nTimes == times_.size() || nKeys == keys_.size()) {
                end = t;
                break;
            }
            last = t;
            ++next;
            if (!event) continue;
            if (toChange(event, t - done, changes_[nChanges])) {
                ++nChanges;
            } else if (toKey(event, t - done, keys_[nKeys])) {
                ++nKeys;
            } else if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_TRANSPORT &&
                       event->size >= sizeof(clap_event_transport_t)) {
                times_[nTimes++] = {t - done, toHostTime(*reinterpret_cast<const clap_event_transport_t*>(event))};
            }
        }
        const BlockEvents turn{std::span<const TimedChange>(changes_.data(), nChanges),
                               std::span<const TimedHostTime>(times_.data(), nTimes),
                               std::span<const TimedKey>(keys_.data(), nKeys)};
        synth_.process(in ? in + done : nullptr, out ? out + done : nullptr, end - done, turn);
        done = end;
        nTimes = 0;
    } while (next < count || done < frames);

    // The same signal on every further output channel.
    if (out && process->audio_outputs_count > 0) {
        const clap_audio_buffer_t& port = process->audio_outputs[0];
        for (uint32_t c = 1; c < port.channel_count; ++c)
            if (float* copy = port.data32[c]; copy && copy != out) std::memcpy(copy, out, sizeof(float) * frames);
        process->audio_outputs[0].constant_mask = 0;
    }
    return CLAP_PROCESS_CONTINUE;
}

void ClapSynth::flush(const clap_input_events_t* events, const clap_output_events_t* out) {
    if (active()) checkAudioThread();
    else checkMainThread();
    drainEdits(out);
    const uint32_t count = events && events->size && events->get ? events->size(events) : 0;
    uint32_t next = 0;
    while (next < count) {
        size_t n = 0;
        for (; next < count && n < changes_.size(); ++next)
            if (toChange(events->get(events, next), 0, changes_[n])) ++n;
        synth_.applyChanges(BlockEvents{std::span<const TimedChange>(changes_.data(), n)});
    }
}

// Edits are taken from the queue by process() and flush() alone, so the host is asked for a flush
// or, if it offers none, for processing.
void ClapSynth::requestEditFlush() {
    if (hostParams_ && hostParams_->request_flush) hostParams_->request_flush(host_);
    else if (host_->request_process) host_->request_process(host_);
}

StateWave ClapSynth::loadWaveFile(const std::string& path) {
    checkMainThread();
    synth_.collect();
    StateWave file;
    file.outcome = synth_.loadWaveFile(path, &file);
    if (synth_.statePending()) requestCallback();
    return file;
}

void ClapSynth::drainEdits(const clap_output_events_t* out) {
    // A plain load first: without edits the block pays nothing more.
    if (edits_.empty()) return;
    const bool sends = out && out->try_push;
    size_t n = 0;
    GuiEdit edit;
    // At most a list's worth per call; the rest waits for the next block.
    while (n < changes_.size() && edits_.pop(edit)) {
        const ClapParam* param = paramOfIndex(edit.index);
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
    synth_.applyChanges(BlockEvents{std::span<const TimedChange>(changes_.data(), n)});
}

}  // namespace seqsynth::clap
