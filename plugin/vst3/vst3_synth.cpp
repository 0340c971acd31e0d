// The instance's interfaces: one trampoline per vtable entry recovers the instance and forwards.
#include "plugin/vst3/vst3_synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "engine/program_bank.h"
#include "plugin/vst3/programs.h"
#include "plugin/vst3/state_stream.h"
#include "plugin/vst3/view.h"

namespace seqsynth::vst3 {
namespace {

// No C++ exception may unwind into the host's frames: an operation that runs out of memory
// answers as failed.
template <typename Operation>
v3_result failedOnThrow(Operation&& operation) noexcept {
    try {
        return operation();
    } catch (...) {
        return V3_NOMEM;
    }
}

Vst3Synth* self(void* face) {
    return ownerOf<Vst3Synth>(face);
}

constexpr int32_t kEventChannels = 16;  // the keys' bus: one MIDI port's channels
constexpr int32_t kOutputChannels = 2;  // the same signal on both, as most instrument tracks are stereo
constexpr v3_speaker_arrangement kMono = V3_SPEAKER_M;
constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;

// ---- IUnknown and IPluginBase, the same for every face.

v3_result V3_API queryInterface(void* face, const v3_tuid iid, void** object) {
    return self(face)->queryInterface(iid, object);
}
uint32_t V3_API ref(void* face) {
    return self(face)->ref();
}
uint32_t V3_API unref(void* face) {
    return self(face)->unref();
}
v3_result V3_API initialize(void* face, v3_funknown** context) {
    return self(face)->initialize(context);
}
v3_result V3_API terminate(void* face) {
    return self(face)->terminate();
}

// ---- IComponent

v3_result V3_API controllerClassId(void*, v3_tuid) {
    return V3_NOT_IMPLEMENTED;  // this object is its own controller
}
v3_result V3_API setIoMode(void*, int32_t) {
    return V3_NOT_IMPLEMENTED;
}
int32_t V3_API busCount(void* face, int32_t type, int32_t direction) {
    return self(face)->busCount(type, direction);
}
v3_result V3_API busInfo(void* face, int32_t type, int32_t direction, int32_t index, v3_bus_info* info) {
    return self(face)->busInfo(type, direction, index, info);
}
v3_result V3_API routingInfo(void*, v3_routing_info*, v3_routing_info*) {
    return V3_NOT_IMPLEMENTED;
}
v3_result V3_API activateBus(void* face, int32_t type, int32_t direction, int32_t index, v3_bool state) {
    return self(face)->activateBus(type, direction, index, state != 0);
}
v3_result V3_API setActive(void* face, v3_bool state) {
    return failedOnThrow([&] { return self(face)->setActive(state != 0); });
}
v3_result V3_API setState(void* face, v3_bstream** stream) {
    return failedOnThrow([&] { return self(face)->setState(stream); });
}
v3_result V3_API getState(void* face, v3_bstream** stream) {
    return failedOnThrow([&] { return self(face)->getState(stream); });
}

const v3_component_cpp kComponent = {
    {queryInterface, ref, unref},
    {initialize, terminate},
    {controllerClassId, setIoMode, busCount, busInfo, routingInfo, activateBus, setActive, setState, getState}};

// ---- IAudioProcessor

v3_result V3_API setBusArrangements(void* face, v3_speaker_arrangement* inputs, int32_t numInputs,
                                    v3_speaker_arrangement* outputs, int32_t numOutputs) {
    return self(face)->setBusArrangements(inputs, numInputs, outputs, numOutputs);
}
v3_result V3_API busArrangement(void* face, int32_t direction, int32_t index, v3_speaker_arrangement* arrangement) {
    return self(face)->busArrangement(direction, index, arrangement);
}
v3_result V3_API canProcessSampleSize(void*, int32_t size) {
    return size == V3_SAMPLE_32 ? V3_OK : V3_FALSE;
}
uint32_t V3_API latencySamples(void*) {
    return 0;
}
v3_result V3_API setupProcessing(void* face, v3_process_setup* setup) {
    return self(face)->setupProcessing(setup);
}
v3_result V3_API setProcessing(void* face, v3_bool state) {
    return self(face)->setProcessing(state != 0);
}
v3_result V3_API process(void* face, v3_process_data* data) {
    return self(face)->process(data);
}
uint32_t V3_API tailSamples(void*) {
    return static_cast<uint32_t>(kInfiniteTail);
}

const v3_audio_processor_cpp kProcessor = {
    {queryInterface, ref, unref},
    {setBusArrangements, busArrangement, canProcessSampleSize, latencySamples, setupProcessing, setProcessing,
     process, tailSamples}};

// ---- IEditController

v3_result V3_API setComponentState(void* face, v3_bstream** stream) {
    return failedOnThrow([&] { return self(face)->setComponentState(stream); });
}
// The controller keeps nothing of its own: everything is in the component's state.
v3_result V3_API setControllerState(void*, v3_bstream**) {
    return V3_OK;
}
v3_result V3_API getControllerState(void*, v3_bstream**) {
    return V3_OK;
}
int32_t V3_API parameterCount(void*) {
    return static_cast<int32_t>(vst3Params().size());
}
v3_result V3_API parameterInfo(void*, int32_t index, v3_param_info* info) {
    const auto params = vst3Params();
    if (!info || index < 0 || static_cast<size_t>(index) >= params.size()) return V3_INVALID_ARG;
    fillInfo(params[static_cast<size_t>(index)], *info);
    return V3_OK;
}
v3_result V3_API stringForValue(void*, v3_param_id id, double normalized, v3_str_128 output) {
    const Vst3Param* param = findParam(id);
    if (!param || !output) return V3_INVALID_ARG;
    return failedOnThrow([&] {
        toUtf16(textOf(*param, normalized), output, 128);
        return V3_OK;
    });
}
v3_result V3_API valueForString(void*, v3_param_id id, int16_t* input, double* output) {
    const Vst3Param* param = findParam(id);
    if (!param || !input || !output) return V3_INVALID_ARG;
    return failedOnThrow([&] {
        const std::optional<double> value = normalizedOfText(*param, fromUtf16(input, 128));
        if (!value) return V3_FALSE;
        *output = *value;
        return V3_OK;
    });
}
double V3_API normalizedToPlain(void*, v3_param_id id, double normalized) {
    const Vst3Param* param = findParam(id);
    return param ? plainOf(*param, normalized) : 0.0;
}
double V3_API plainToNormalized(void*, v3_param_id id, double plain) {
    const Vst3Param* param = findParam(id);
    return param ? normalizedOf(*param, plain) : 0.0;
}
double V3_API parameterNormalized(void* face, v3_param_id id) {
    return self(face)->parameterNormalized(id);
}
v3_result V3_API setParameterNormalized(void* face, v3_param_id id, double normalized) {
    return failedOnThrow([&] { return self(face)->setParameterNormalized(id, normalized); });
}
v3_result V3_API setComponentHandler(void* face, v3_component_handler** handler) {
    return self(face)->setComponentHandler(handler);
}
v3_plugin_view** V3_API createView(void* face, const char* name) {
    try {
        return self(face)->createView(name);
    } catch (...) {
        return nullptr;
    }
}

const v3_edit_controller_cpp kController = {
    {queryInterface, ref, unref},
    {initialize, terminate},
    {setComponentState, setControllerState, getControllerState, parameterCount, parameterInfo, stringForValue,
     valueForString, normalizedToPlain, plainToNormalized, parameterNormalized, setParameterNormalized,
     setComponentHandler, createView}};

// ---- IMidiMapping: the controllers that release every key, on any channel of the keys' bus.

v3_result V3_API midiControllerAssignment(void*, int32_t bus, int16_t channel, int16_t controller, v3_param_id* id) {
    if (!id || bus != 0 || channel < 0 || channel >= kEventChannels ||
        (controller != kAllNotesOffController && controller != kAllSoundOffController))
        return V3_FALSE;
    *id = paramOfIndex(kAllNotesOff)->id;
    return V3_OK;
}

const v3_midi_mapping_cpp kMidiMapping = {{queryInterface, ref, unref}, {midiControllerAssignment}};

// ---- IUnitInfo: the root unit alone, with the factory presets as its program list.

constexpr int32_t kRootUnit = 0;
constexpr int32_t kNoParentUnit = -1;

int32_t V3_API unitCount(void*) {
    return 1;
}
v3_result V3_API unitInfo(void*, int32_t index, v3_unit_info* info) {
    if (index != 0 || !info) return V3_INVALID_ARG;
    *info = {};
    info->id = kRootUnit;
    info->parent_unit_id = kNoParentUnit;
    toUtf16("seqsynth", info->name, 128);
    info->program_list_id = kProgramListId;
    return V3_OK;
}
int32_t V3_API programListCount(void*) {
    return 1;
}
v3_result V3_API programListInfo(void*, int32_t index, v3_program_list_info* info) {
    if (index != 0 || !info) return V3_INVALID_ARG;
    *info = {};
    info->id = kProgramListId;
    toUtf16("Factory presets", info->name, 128);
    info->programCount = static_cast<int32_t>(programs().size());
    return V3_OK;
}
v3_result V3_API programName(void*, int32_t list, int32_t index, v3_str_128 name) {
    const auto all = programs();
    if (list != kProgramListId || index < 0 || static_cast<size_t>(index) >= all.size() || !name) return V3_INVALID_ARG;
    toUtf16(all[static_cast<size_t>(index)].label, name, 128);
    return V3_OK;
}
v3_result V3_API programInfo(void*, int32_t, int32_t, const char*, v3_str_128) {
    return V3_FALSE;
}
v3_result V3_API hasPitchNames(void*, int32_t, int32_t) {
    return V3_FALSE;
}
v3_result V3_API pitchName(void*, int32_t, int32_t, int16_t, v3_str_128) {
    return V3_FALSE;
}
int32_t V3_API selectedUnit(void*) {
    return kRootUnit;
}
v3_result V3_API selectUnit(void*, int32_t unit) {
    return unit == kRootUnit ? V3_OK : V3_FALSE;
}
v3_result V3_API unitByBus(void*, int32_t, int32_t, int32_t, int32_t, int32_t* unit) {
    if (!unit) return V3_INVALID_ARG;
    *unit = kRootUnit;
    return V3_OK;
}
v3_result V3_API unitProgramData(void*, int32_t, int32_t, v3_bstream**) {
    return V3_NOT_IMPLEMENTED;
}

const v3_unit_information_cpp kUnitInfo = {
    {queryInterface, ref, unref},
    {unitCount, unitInfo, programListCount, programListInfo, programName, programInfo, hasPitchNames, pitchName,
     selectedUnit, selectUnit, unitByBus, unitProgramData}};

// ---- IProcessContextRequirements: what the host's time will be read for.

uint32_t V3_API contextRequirements(void*) {
    return V3_PROCESS_CTX_NEED_TEMPO | V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_TRANSPORT_STATE;
}

const v3_process_context_requirements_cpp kContextRequirements = {{queryInterface, ref, unref},
                                                                  {contextRequirements}};

// The first channel of the first bus, or null.
float* firstChannel(const v3_audio_bus_buffers* buses, int32_t count) {
    if (!buses || count <= 0 || buses[0].num_channels <= 0 || !buses[0].channel_buffers_32) return nullptr;
    return buses[0].channel_buffers_32[0];
}

}  // namespace

Vst3Synth::Vst3Synth()
    : component_{&kComponent, this},
      processor_{&kProcessor, this},
      controller_{&kController, this},
      contextRequirements_{&kContextRequirements, this},
      midiMapping_{&kMidiMapping, this},
      unitInfo_{&kUnitInfo, this} {
    refreshValues();
}

Vst3Synth::~Vst3Synth() {
    if (handler_) v3_cpp_obj_unref(handler_);
    if (hostContext_) v3_cpp_obj_unref(hostContext_);
}

v3_result Vst3Synth::queryInterface(const v3_tuid iid, void** object) {
    if (!object) return V3_INVALID_ARG;
    void* face = nullptr;
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_base_iid) || sameId(iid, v3_component_iid))
        face = &component_;
    else if (sameId(iid, v3_audio_processor_iid))
        face = &processor_;
    else if (sameId(iid, v3_edit_controller_iid))
        face = &controller_;
    else if (sameId(iid, v3_process_context_requirements_iid))
        face = &contextRequirements_;
    else if (sameId(iid, v3_midi_mapping_iid))
        face = &midiMapping_;
    else if (sameId(iid, v3_unit_information_iid))
        face = &unitInfo_;
    *object = face;
    if (!face) return V3_NO_INTERFACE;
    ref();
    return V3_OK;
}

uint32_t Vst3Synth::ref() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Vst3Synth::unref() {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // A host that lets go of an active instance still gets its memory back.
        if (active_) setActive(false);
        delete this;
    }
    return left;
}

v3_result Vst3Synth::initialize(v3_funknown** context) {
    // The first call keeps the host's context; the second (as controller) only counts.
    if (initialized_++ == 0 && context) {
        hostContext_ = context;
        v3_cpp_obj_ref(hostContext_);
    }
    return V3_OK;
}

v3_result Vst3Synth::terminate() {
    if (initialized_ == 0) return V3_FALSE;
    if (--initialized_ == 0) {
        if (handler_) v3_cpp_obj_unref(handler_);
        handler_ = nullptr;
        if (hostContext_) v3_cpp_obj_unref(hostContext_);
        hostContext_ = nullptr;
    }
    return V3_OK;
}

int32_t Vst3Synth::busCount(int32_t type, int32_t direction) const {
    if (type == V3_AUDIO) return 1;  // the live input; the output
    if (type == V3_EVENT && direction == V3_INPUT) return 1;
    return 0;
}

v3_result Vst3Synth::busInfo(int32_t type, int32_t direction, int32_t index, v3_bus_info* info) const {
    if (!info || index != 0 || index >= busCount(type, direction)) return V3_INVALID_ARG;
    *info = {};
    info->media_type = type;
    info->direction = direction;
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    const char* name = "Keys";
    if (type == V3_AUDIO) {
        name = direction == V3_INPUT ? "Live input" : "Output";
        info->channel_count = direction == V3_INPUT ? 1 : kOutputChannels;
    } else {
        info->channel_count = kEventChannels;
    }
    toUtf16(name, info->bus_name, 128);
    return V3_OK;
}

v3_result Vst3Synth::activateBus(int32_t type, int32_t direction, int32_t index, bool) const {
    return index == 0 && index < busCount(type, direction) ? V3_OK : V3_INVALID_ARG;
}

v3_result Vst3Synth::setActive(bool state) {
    if (state == active_) return V3_OK;
    if (state) synth_.activate(sampleRate_);
    else synth_.deactivate();
    active_ = state;
    return V3_OK;
}

v3_result Vst3Synth::setState(v3_bstream** stream) {
    synth_.collect();
    const std::optional<std::vector<uint8_t>> bytes = readAll(stream);
    if (!bytes || !synth_.loadState(*bytes)) return V3_FALSE;
    // Read back as loaded at once, also while the audio thread has yet to take it.
    refreshValues();
    return V3_OK;
}

v3_result Vst3Synth::getState(v3_bstream** stream) {
    synth_.collect();
    SynthState state;
    for (size_t i = 0; i < state.values.size(); ++i) state.values[i] = values_[i].load(std::memory_order_relaxed);
    for (size_t i = 0; i < state.play.size(); ++i)
        state.play[i] = values_[static_cast<size_t>(kFirstPlaySetting) + i].load(std::memory_order_relaxed);
    state.wavePath = synth_.statePath();
    return writeAll(stream, serializeState(state)) ? V3_OK : V3_FALSE;
}

v3_result Vst3Synth::setBusArrangements(const v3_speaker_arrangement* inputs, int32_t numInputs,
                                        const v3_speaker_arrangement* outputs, int32_t numOutputs) {
    // One layout is served: the mono live input and the stereo output.
    if (numInputs != 1 || numOutputs != 1 || !inputs || !outputs) return V3_FALSE;
    return inputs[0] == kMono && outputs[0] == kStereo ? V3_OK : V3_FALSE;
}

v3_result Vst3Synth::busArrangement(int32_t direction, int32_t index, v3_speaker_arrangement* arrangement) const {
    if (!arrangement || index != 0 || (direction != V3_INPUT && direction != V3_OUTPUT)) return V3_INVALID_ARG;
    *arrangement = direction == V3_INPUT ? kMono : kStereo;
    return V3_OK;
}

v3_result Vst3Synth::setupProcessing(const v3_process_setup* setup) {
    if (!setup || setup->symbolic_sample_size != V3_SAMPLE_32 || !(setup->sample_rate > 0.0) ||
        !std::isfinite(setup->sample_rate))
        return V3_FALSE;
    // The rate takes effect on activation, when no block runs.
    sampleRate_ = setup->sample_rate;
    return V3_OK;
}

v3_result Vst3Synth::setProcessing(bool) {
    return V3_OK;
}

void Vst3Synth::refreshValues() {
    for (int32_t i = 0; i < kValues; ++i)
        if (hasValue(i)) values_[static_cast<size_t>(i)].store(synth_.value(i), std::memory_order_relaxed);
}

size_t Vst3Synth::toChanges(const Vst3Param& param, double normalized, int32_t offset, TimedChange* changes) {
    if (!std::isfinite(normalized)) return 0;
    if (param.index == kResetCommand) {
        const float stored = storedOf(param, normalized);
        const bool was = resetValue_.exchange(stored, std::memory_order_relaxed) > 0.5f;
        if (was || stored <= 0.5f) return 0;
        changes[0] = {offset, kResetCommand, 0.0f};
        return 1;
    }
    if (param.index == kProgramChange) {
        const float stored = storedOf(param, normalized);
        if (static_cast<size_t>(stored) >= programs().size()) return 0;
        programValue_.store(stored, std::memory_order_relaxed);
        const Program& program = programs()[static_cast<size_t>(stored)];
        for (size_t i = 0; i < program.values.size(); ++i)
            changes[i] = {offset, kReplayOrder[i], program.values[static_cast<size_t>(kReplayOrder[i])]};
        return program.values.size();
    }
    // The value the host read back comes back as the stored value it stands for, not as its
    // round trip through the host's units.
    const float stored = storedOf(param, normalized, values_[static_cast<size_t>(param.index)].load(std::memory_order_relaxed));
    changes[0] = {offset, param.index, stored};
    return 1;
}

// Every point of every queue, merged in time order (a tie keeps the queues' order) through the
// cursors; the points of all-notes-off become releases, kept apart for the keys. Returns the
// cursors that have a point.
size_t Vst3Synth::readPoints(v3_param_changes** params, int32_t queueCount, int32_t frames, size_t& releases) {
    size_t queues = 0;
    int32_t lastRelease = 0;
    for (int32_t i = 0; i < queueCount && queues < cursors_.size(); ++i) {
        v3_param_value_queue** queue = v3_cpp_obj(params)->get_param_data(params, i);
        if (!queue || !*queue) continue;
        const Vst3Param* param = findParam(v3_cpp_obj(queue)->get_param_id(queue));
        if (param && param->index == kAllNotesOff) {
            const int32_t points = v3_cpp_obj(queue)->get_point_count(queue);
            for (int32_t p = 0; p < points && releases < releases_.size(); ++p) {
                int32_t offset = 0;
                double value = 0.0;
                if (v3_cpp_obj(queue)->get_point(queue, p, &offset, &value) != V3_OK) continue;
                lastRelease = std::clamp(offset, lastRelease, std::max(frames - 1, 0));
                releases_[releases++] = lastRelease;
            }
            continue;
        }
        const int32_t points = param ? v3_cpp_obj(queue)->get_point_count(queue) : 0;
        Cursor& c = cursors_[queues];
        c = {queue, param, points, 0, 0, 0.0};
        while (c.next < c.count && v3_cpp_obj(queue)->get_point(queue, c.next, &c.offset, &c.value) != V3_OK)
            ++c.next;
        if (c.next < c.count) ++queues;
    }
    return queues;
}

// The host's time at the block's first sample; without a context the host is free-running.
inline size_t Vst3Synth::readTime(const v3_process_context* ctx) {
    if (!ctx) return 0;
    HostTime& t = times_[0].time;
    times_[0].offset = 0;
    t = {};
    if (ctx->state & V3_PROCESS_CTX_TEMPO_VALID) t.tempo = ctx->bpm;
    if (ctx->state & V3_PROCESS_CTX_PROJECT_TIME_VALID) t.position = ctx->project_time_quarters;
    t.playing = (ctx->state & V3_PROCESS_CTX_PLAYING) != 0;
    // Always given: the host's exact sample count judges its jumps.
    t.frame = ctx->project_time_in_samples;
    return 1;
}

// The keys, in time order as the event list has them; a note-on of velocity 0 releases. A
// release of all comes before a key at its sample, so a key the host plays at once holds.
size_t Vst3Synth::readKeys(v3_event_list** events, uint32_t eventCount, int32_t frames, size_t releases) {
    size_t keys = 0;
    size_t release = 0;
    auto releaseUpTo = [&](int32_t offset) {
        for (; release < releases && releases_[release] <= offset && keys < keys_.size(); ++release)
            keys_[keys++] = {releases_[release], KeyAction::kReleaseAll, 0};
    };
    int32_t lastKey = 0;
    for (uint32_t i = 0; i < eventCount && keys < keys_.size(); ++i) {
        v3_event e{};
        if (v3_cpp_obj(events)->get_event(events, static_cast<int32_t>(i), &e) != V3_OK) continue;
        KeyAction action;
        int32_t key;
        if (e.type == V3_EVENT_NOTE_ON) {
            action = e.note_on.velocity > 0.0f ? KeyAction::kPress : KeyAction::kRelease;
            key = e.note_on.pitch;
        } else if (e.type == V3_EVENT_NOTE_OFF) {
            action = KeyAction::kRelease;
            key = e.note_off.pitch;
        } else {
            continue;
        }
        lastKey = std::clamp(e.sample_offset, lastKey, std::max(frames - 1, 0));
        releaseUpTo(lastKey);
        if (keys < keys_.size()) keys_[keys++] = {lastKey, action, key};
    }
    releaseUpTo(std::numeric_limits<int32_t>::max());
    return keys;
}

Vst3Synth::Cursor* Vst3Synth::nextCursor(size_t queues) {
    Cursor* best = nullptr;
    for (size_t q = 0; q < queues; ++q)
        if (cursors_[q].next < cursors_[q].count && (!best || cursors_[q].offset < best->offset)) best = &cursors_[q];
    return best;
}

// A block with points is rendered in turns, each with as many points as the list holds; a point
// at offset t is heard from sample t. Points past the block's end or out of order are taken at
// the latest sample they may still have.
// The values a program change set, to the host at its sample.
void Vst3Synth::reportProgram(v3_param_changes** outputs, int32_t offset) {
    if (!outputs || !*outputs) return;
    const auto values = programValues(static_cast<size_t>(programValue_.load(std::memory_order_relaxed)));
    for (int32_t index = 0; index < kNumSlots; ++index) {
        v3_param_id id = paramOfIndex(index)->id;
        int32_t queueIndex = 0;
        v3_param_value_queue** queue = v3_cpp_obj(outputs)->add_param_data(outputs, &id, &queueIndex);
        int32_t pointIndex = 0;
        if (queue && *queue)
            v3_cpp_obj(queue)->add_point(queue, offset, values[static_cast<size_t>(index)], &pointIndex);
    }
}

void Vst3Synth::renderTurns(const float* in, float* out, int32_t frames, size_t queues, size_t times, size_t keys,
                            v3_param_changes** outputs) {
    auto advance = [](Cursor& c) {
        for (++c.next; c.next < c.count; ++c.next)
            if (v3_cpp_obj(c.queue)->get_point(c.queue, c.next, &c.offset, &c.value) == V3_OK) return;
    };
    int32_t done = 0;
    int32_t last = 0;
    size_t key = 0;
    Cursor* next = nextCursor(queues);
    do {
        size_t n = 0;
        int32_t end = frames;
        for (; next; next = nextCursor(queues)) {
            const int32_t t = std::clamp(next->offset, last, std::max(frames - 1, 0));
            const size_t room = next->param->index == kProgramChange ? static_cast<size_t>(kNumSlots) : 1;
            if (n + room > changes_.size()) {
                end = t;
                break;
            }
            last = t;
            const size_t made = toChanges(*next->param, next->value, t - done, changes_.data() + n);
            if (next->param->index == kProgramChange && made > 0) reportProgram(outputs, t);
            n += made;
            advance(*next);
        }
        // The host's time in the first turn; the keys of this turn, from its start.
        const size_t firstKey = key;
        while (key < keys && (keys_[key].offset < end || (!next && end == frames))) keys_[key++].offset -= done;
        // A turn ending where its last points lie applies them at its end.
        const BlockEvents turn{std::span<const TimedChange>(changes_.data(), n),
                               std::span<const TimedHostTime>(times_.data(), std::exchange(times, 0)),
                               std::span<const TimedKey>(keys_.data() + firstKey, key - firstKey)};
        if (end > done) synth_.process(in ? in + done : nullptr, out ? out + done : nullptr, end - done, turn);
        else synth_.applyChanges(turn);
        for (const TimedChange& c : turn.changes)
            if (hasValue(c.index))
                values_[static_cast<size_t>(c.index)].store(synth_.value(c.index), std::memory_order_relaxed);
        done = end;
    } while (next || done < frames);
}

v3_result Vst3Synth::process(v3_process_data* data) {
    if (!data) return V3_INVALID_ARG;
    if (data->symbolic_sample_size != V3_SAMPLE_32) return V3_INVALID_ARG;
    const int32_t frames = std::max(data->nframes, 0);
    const float* in = firstChannel(data->inputs, data->num_input_buses);
    float* out = firstChannel(data->outputs, data->num_output_buses);

    // Most blocks have no points and no keys: they pay for the counts alone.
    v3_param_changes** params = data->input_params;
    const int32_t queueCount = params && *params ? v3_cpp_obj(params)->get_param_count(params) : 0;
    size_t releases = 0;
    const size_t queues = queueCount > 0 ? readPoints(params, queueCount, frames, releases) : 0;
    const size_t times = readTime(data->ctx);
    v3_event_list** events = data->input_events;
    const uint32_t eventCount = events && *events ? v3_cpp_obj(events)->get_event_count(events) : 0;
    const size_t keys = eventCount > 0 || releases > 0 ? readKeys(events, eventCount, frames, releases) : 0;
    if (queues > 0) {
        renderTurns(in, out, frames, queues, times, keys, data->output_params);
    } else {
        // The usual block: no points, one turn.
        const BlockEvents all{{}, std::span<const TimedHostTime>(times_.data(), times),
                              std::span<const TimedKey>(keys_.data(), keys)};
        if (frames > 0) synth_.process(in, out, frames, all);
        else synth_.applyChanges(all);
    }

    // The same signal on every further output channel.
    if (out) {
        const v3_audio_bus_buffers& bus = data->outputs[0];
        for (int32_t c = 1; c < bus.num_channels; ++c)
            if (float* copy = bus.channel_buffers_32[c]; copy && copy != out)
                std::memcpy(copy, out, sizeof(float) * static_cast<size_t>(frames));
        data->outputs[0].channel_silence_bitset = 0;
    }
    return V3_OK;
}

v3_result Vst3Synth::setComponentState(v3_bstream** stream) {
    const std::optional<std::vector<uint8_t>> bytes = readAll(stream);
    if (!bytes) return V3_FALSE;
    const std::optional<SynthState> state = parseState(*bytes);
    if (!state) return V3_FALSE;
    // The controller's values are the component's: they hold this state already when the host
    // set it there first, and show it otherwise.
    for (size_t i = 0; i < state->values.size(); ++i) values_[i].store(state->values[i], std::memory_order_relaxed);
    for (size_t i = 0; i < state->play.size(); ++i)
        values_[static_cast<size_t>(kFirstPlaySetting) + i].store(state->play[i], std::memory_order_relaxed);
    return V3_OK;
}

float Vst3Synth::storedValue(int32_t index) const {
    return hasValue(index) ? values_[static_cast<size_t>(index)].load(std::memory_order_relaxed)
                                           : 0.0f;
}

double Vst3Synth::parameterNormalized(v3_param_id id) const {
    const Vst3Param* param = findParam(id);
    if (!param) return 0.0;
    float stored = storedValue(param->index);
    if (param->index == kResetCommand) stored = resetValue_.load(std::memory_order_relaxed);
    if (param->index == kProgramChange) stored = programValue_.load(std::memory_order_relaxed);
    return normalizedOfStored(*param, stored);
}

void Vst3Synth::applyControlSide(const Vst3Param& param, float stored) {
    // The keys are the audio thread's; no block runs here to release them in.
    if (param.index == kAllNotesOff) return;
    if (param.index == kProgramChange) {
        if (static_cast<size_t>(stored) >= programs().size()) return;
        programValue_.store(stored, std::memory_order_relaxed);
        const Program& program = programs()[static_cast<size_t>(stored)];
        for (int32_t index : kReplayOrder) applyControlSide(*paramOfIndex(index), program.values[static_cast<size_t>(index)]);
        // No restartComponent here: Ardour makes this call where that one never returns. The
        // audio thread tells the host what the program set, as output parameter changes.
        return;
    }
    if (param.index == kResetCommand) {
        const bool was = resetValue_.exchange(stored, std::memory_order_relaxed) > 0.5f;
        if (!was && stored > 0.5f) synth_.setParameter(kResetCommand, 0.0f);
        return;
    }
    // No block runs: the synth takes it now, so a state saved before any audio holds it.
    // While active it waits for the host to bring it to process.
    const auto slot = static_cast<size_t>(param.index);
    values_[slot].store(synth_.setParameter(param.index, stored) ? synth_.value(param.index) : stored,
                        std::memory_order_relaxed);
}

v3_result Vst3Synth::setParameterNormalized(v3_param_id id, double normalized) {
    const Vst3Param* param = findParam(id);
    if (!param || !std::isfinite(normalized)) return V3_INVALID_ARG;
    const bool command = param->index == kResetCommand || param->index == kProgramChange;
    const float stored =
        command ? storedOf(*param, normalized) : storedOf(*param, normalized, storedValue(param->index));
    applyControlSide(*param, stored);
    return V3_OK;
}

v3_result Vst3Synth::setComponentHandler(v3_component_handler** handler) {
    if (handler) v3_cpp_obj_ref(handler);
    if (handler_) v3_cpp_obj_unref(handler_);
    handler_ = handler;
    return V3_OK;
}

void Vst3Synth::beginEdit(int32_t index) {
    const Vst3Param* param = paramOfIndex(index);
    if (param && handler_) v3_cpp_obj(handler_)->begin_edit(handler_, param->id);
}

void Vst3Synth::performEdit(int32_t index, float stored) {
    const Vst3Param* param = paramOfIndex(index);
    if (!param) return;
    applyControlSide(*param, stored);
    if (handler_) v3_cpp_obj(handler_)->perform_edit(handler_, param->id, normalizedOfStored(*param, stored));
}

void Vst3Synth::endEdit(int32_t index) {
    const Vst3Param* param = paramOfIndex(index);
    if (param && handler_) v3_cpp_obj(handler_)->end_edit(handler_, param->id);
}

WavOutcome Vst3Synth::loadWaveFile(const std::string& path, StateWave* file) {
    synth_.collect();
    const WavOutcome outcome = synth_.loadWaveFile(path, file);
    refreshValues();
    return outcome;
}

v3_plugin_view** Vst3Synth::createView(const char* name) {
    if (!name || std::strcmp(name, "editor") != 0 || view_) return nullptr;
    view_ = makeView(*this);
    return view_ ? viewInterface(view_) : nullptr;
}

void Vst3Synth::viewClosed(View* view) {
    if (view == view_) view_ = nullptr;
}

}  // namespace seqsynth::vst3
