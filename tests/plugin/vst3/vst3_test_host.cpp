// The test host's objects: each interface a vtable of static functions over a C++ object.
#include "tests/plugin/vst3/vst3_test_host.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/shared_library.h"

namespace vst3test {
namespace {

template <typename Owner>
Owner* ownerOf(void* face) {
    return *reinterpret_cast<Owner**>(static_cast<char*>(face) + sizeof(void*));
}

// Host objects live on the test's stack: references change nothing.
uint32_t V3_API noRef(void*) {
    return 1;
}
v3_result V3_API noInterface(void*, const v3_tuid, void** object) {
    *object = nullptr;
    return V3_NO_INTERFACE;
}

// ---- Parameter changes and events for one block.

struct Queue {
    const void* vtable;
    uint32_t id;
    std::vector<std::pair<int32_t, double>> points;
    size_t capacity = 0;  // output queues: points they take without allocating
};
v3_param_id V3_API queueId(void* self) {
    return static_cast<Queue*>(self)->id;
}
int32_t V3_API queuePoints(void* self) {
    return static_cast<int32_t>(static_cast<Queue*>(self)->points.size());
}
v3_result V3_API queuePoint(void* self, int32_t index, int32_t* offset, double* value) {
    const auto& points = static_cast<Queue*>(self)->points;
    if (index < 0 || static_cast<size_t>(index) >= points.size()) return V3_INVALID_ARG;
    *offset = points[static_cast<size_t>(index)].first;
    *value = points[static_cast<size_t>(index)].second;
    return V3_OK;
}
v3_result V3_API queueAdd(void* self, int32_t offset, double value, int32_t* index) {
    auto* q = static_cast<Queue*>(self);
    if (q->points.size() >= q->capacity) return V3_NOT_IMPLEMENTED;
    if (index) *index = static_cast<int32_t>(q->points.size());
    q->points.push_back({offset, value});
    return V3_OK;
}
const v3_param_value_queue_cpp kQueue = {{noInterface, noRef, noRef}, {queueId, queuePoints, queuePoint, queueAdd}};

struct Changes {
    const void* vtable;
    std::vector<std::unique_ptr<Queue>> queues;
    size_t used = 0;  // output changes: queues handed out, from a pool made before the block
};
int32_t V3_API changesCount(void* self) {
    return static_cast<int32_t>(static_cast<Changes*>(self)->queues.size());
}
v3_param_value_queue** V3_API changesData(void* self, int32_t index) {
    auto& queues = static_cast<Changes*>(self)->queues;
    if (index < 0 || static_cast<size_t>(index) >= queues.size()) return nullptr;
    return reinterpret_cast<v3_param_value_queue**>(queues[static_cast<size_t>(index)].get());
}
// As a host's output changes: one queue per id, from the pool (nothing allocates in the block).
v3_param_value_queue** V3_API changesAdd(void* self, v3_param_id* id, int32_t* index) {
    auto* c = static_cast<Changes*>(self);
    if (!id) return nullptr;
    for (size_t i = 0; i < c->used; ++i)
        if (c->queues[i]->id == *id) {
            if (index) *index = static_cast<int32_t>(i);
            return reinterpret_cast<v3_param_value_queue**>(c->queues[i].get());
        }
    if (c->used == c->queues.size()) return nullptr;
    Queue& q = *c->queues[c->used];
    q.id = *id;
    if (index) *index = static_cast<int32_t>(c->used);
    ++c->used;
    return reinterpret_cast<v3_param_value_queue**>(&q);
}
const v3_param_changes_cpp kChanges = {{noInterface, noRef, noRef}, {changesCount, changesData, changesAdd}};

struct Events {
    const void* vtable;
    const std::vector<v3_event>* events;
};
uint32_t V3_API eventCount(void* self) {
    return static_cast<uint32_t>(static_cast<Events*>(self)->events->size());
}
v3_result V3_API eventGet(void* self, int32_t index, v3_event* event) {
    const auto& events = *static_cast<Events*>(self)->events;
    if (index < 0 || static_cast<size_t>(index) >= events.size()) return V3_INVALID_ARG;
    *event = events[static_cast<size_t>(index)];
    return V3_OK;
}
v3_result V3_API eventAdd(void*, v3_event*) {
    return V3_NOT_IMPLEMENTED;
}
const v3_event_list_cpp kEvents = {{noInterface, noRef, noRef}, {eventCount, eventGet, eventAdd}};

// ---- Streams

v3_result V3_API streamRead(void* self, void* buffer, int32_t size, int32_t* done) {
    Stream* s = ownerOf<Stream>(self);
    if (done) *done = 0;
    if (size < 0) return V3_INVALID_ARG;
    if (s->failAt && s->at >= *s->failAt) return V3_FALSE;
    const size_t n = std::min({static_cast<size_t>(size), s->chunk, s->bytes.size() - s->at});
    if (n > 0) std::memcpy(buffer, s->bytes.data() + s->at, n);  // an empty state has no data()
    s->at += n;
    if (done) *done = static_cast<int32_t>(n);
    return n > 0 || size == 0 ? V3_OK : V3_FALSE;
}
v3_result V3_API streamWrite(void* self, void* buffer, int32_t size, int32_t* done) {
    Stream* s = ownerOf<Stream>(self);
    if (done) *done = 0;
    if (size < 0) return V3_INVALID_ARG;
    if (s->failAt && s->bytes.size() >= *s->failAt) return V3_FALSE;
    const size_t n = std::min(static_cast<size_t>(size), s->chunk);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    s->bytes.insert(s->bytes.end(), bytes, bytes + n);
    if (done) *done = static_cast<int32_t>(n);
    return V3_OK;
}
v3_result V3_API streamSeek(void* self, int64_t position, int32_t mode, int64_t* result) {
    Stream* s = ownerOf<Stream>(self);
    const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? static_cast<int64_t>(s->at)
                                                                         : static_cast<int64_t>(s->bytes.size());
    const int64_t to = base + position;
    if (to < 0 || to > static_cast<int64_t>(s->bytes.size())) return V3_INVALID_ARG;
    s->at = static_cast<size_t>(to);
    if (result) *result = to;
    return V3_OK;
}
v3_result V3_API streamTell(void* self, int64_t* position) {
    *position = static_cast<int64_t>(ownerOf<Stream>(self)->at);
    return V3_OK;
}
const struct StreamTable : v3_funknown {
    v3_bstream stream;
} kStream = {{noInterface, noRef, noRef}, {streamRead, streamWrite, streamSeek, streamTell}};

// ---- The component handler and the host context

v3_result V3_API handlerQuery(void* self, const v3_tuid iid, void** object) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_component_handler_iid)) {
        *object = self;
        return V3_OK;
    }
    *object = nullptr;
    return V3_NO_INTERFACE;
}
v3_result V3_API beginEdit(void* self, v3_param_id id) {
    ownerOf<Instance>(self)->edits.push_back({Edit::kBegin, id, 0.0});
    return V3_OK;
}
v3_result V3_API performEdit(void* self, v3_param_id id, double value) {
    ownerOf<Instance>(self)->edits.push_back({Edit::kPerform, id, value});
    return V3_OK;
}
v3_result V3_API endEdit(void* self, v3_param_id id) {
    ownerOf<Instance>(self)->edits.push_back({Edit::kEnd, id, 0.0});
    return V3_OK;
}
v3_result V3_API restartComponent(void* self, int32_t flags) {
    ownerOf<Instance>(self)->edits.push_back({Edit::kRestart, static_cast<uint32_t>(flags), 0.0});
    return V3_OK;
}
const struct HandlerTable : v3_funknown {
    v3_component_handler handler;
} kHandler = {{handlerQuery, noRef, noRef}, {beginEdit, performEdit, endEdit, restartComponent}};

v3_result V3_API contextQuery(void* self, const v3_tuid iid, void** object) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid)) {
        *object = self;
        return V3_OK;
    }
    *object = nullptr;
    return V3_NO_INTERFACE;
}
v3_result V3_API hostName(void*, v3_str_128 name) {
    const std::vector<int16_t> text = toUtf16("vst3test");
    std::copy(text.begin(), text.end(), name);
    return V3_OK;
}
v3_result V3_API hostCreate(void*, v3_tuid, v3_tuid, void** object) {
    *object = nullptr;
    return V3_NOT_IMPLEMENTED;
}
const v3_host_application_cpp kContext = {{contextQuery, noRef, noRef}, {hostName, hostCreate}};

// ---- The frame and its run loop

v3_result V3_API frameQuery(void* self, const v3_tuid iid, void** object) {
    RunLoop* loop = ownerOf<RunLoop>(self);
    *object = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_frame_iid)) *object = loop->frame();
    else if (v3_tuid_match(iid, v3_run_loop_iid) && loop->offerRunLoop)
        *object = loop->loop();
    if (!*object) return V3_NO_INTERFACE;
    ++loop->refs;
    return V3_OK;
}
uint32_t V3_API frameRef(void* self) {
    return static_cast<uint32_t>(++ownerOf<RunLoop>(self)->refs);
}
uint32_t V3_API frameUnref(void* self) {
    return static_cast<uint32_t>(--ownerOf<RunLoop>(self)->refs);
}
v3_result V3_API resizeView(void* self, v3_plugin_view**, v3_view_rect* rect) {
    RunLoop* loop = ownerOf<RunLoop>(self);
    loop->resizes.push_back(*rect);
    return loop->grantResize ? V3_OK : V3_FALSE;
}
const v3_plugin_frame_cpp kFrame = {{frameQuery, frameRef, frameUnref}, {resizeView}};

v3_result V3_API registerFd(void* self, v3_event_handler** handler, int fd) {
    ownerOf<RunLoop>(self)->fds.push_back({handler, fd});
    return V3_OK;
}
v3_result V3_API unregisterFd(void* self, v3_event_handler** handler) {
    auto& fds = ownerOf<RunLoop>(self)->fds;
    const auto before = fds.size();
    std::erase_if(fds, [&](const RunLoop::Fd& f) { return f.handler == handler; });
    return fds.size() < before ? V3_OK : V3_INVALID_ARG;
}
v3_result V3_API registerTimer(void* self, v3_timer_handler** handler, uint64_t ms) {
    ownerOf<RunLoop>(self)->timers.push_back({handler, ms});
    return V3_OK;
}
v3_result V3_API unregisterTimer(void* self, v3_timer_handler** handler) {
    auto& timers = ownerOf<RunLoop>(self)->timers;
    const auto before = timers.size();
    std::erase_if(timers, [&](const RunLoop::Timer& t) { return t.handler == handler; });
    return timers.size() < before ? V3_OK : V3_INVALID_ARG;
}
const v3_run_loop_cpp kRunLoop = {{frameQuery, frameRef, frameUnref},
                                  {registerFd, unregisterFd, registerTimer, unregisterTimer}};

}  // namespace

std::string fromUtf16(const int16_t* text, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && text[i]; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

std::vector<int16_t> toUtf16(const std::string& text) {
    std::vector<int16_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

Module::~Module() {
    if (!library_) return;
#ifdef _WIN32
    if (auto exitDll = reinterpret_cast<bool (*)()>(vsthost::librarySymbol(library_, "ExitDll"))) exitDll();
#else
    if (auto exit = reinterpret_cast<bool (*)()>(vsthost::librarySymbol(library_, "ModuleExit"))) exit();
#endif
    vsthost::closeLibrary(library_);
}

bool Module::load(const std::string& path) {
    library_ = vsthost::openLibrary(path, error_);
    if (!library_) return false;
#ifdef _WIN32
    auto init = reinterpret_cast<bool (*)()>(vsthost::librarySymbol(library_, "InitDll"));
    if (!init || !init()) {
        error_ = "InitDll failed";
        return false;
    }
#else
    auto entry = reinterpret_cast<bool (*)(void*)>(vsthost::librarySymbol(library_, "ModuleEntry"));
    if (!entry || !entry(library_)) {
        error_ = "ModuleEntry failed";
        return false;
    }
#endif
    auto get = reinterpret_cast<v3_plugin_factory** (*)()>(vsthost::librarySymbol(library_, "GetPluginFactory"));
    factory_ = get ? get() : nullptr;
    if (!factory_) error_ = "no factory";
    return factory_ != nullptr;
}

Stream::Stream(size_t chunk, std::vector<uint8_t> bytes) : bytes(std::move(bytes)), chunk(chunk), face_{&kStream, this} {}

RunLoop::RunLoop() : frame_{&kFrame, this}, loop_{&kRunLoop, this} {}

void RunLoop::fire() {
    for (const Timer t : std::vector<Timer>(timers)) v3_cpp_obj(t.handler)->on_timer(t.handler);
    for (const Fd f : std::vector<Fd>(fds)) v3_cpp_obj(f.handler)->on_fd_is_set(f.handler, f.fd);
}

Instance::Instance(const Module& module) : handler_{&kHandler, this}, context_{&kContext, this} {
    v3_plugin_factory** factory = module.factory();
    if (!factory) return;
    v3_component** component = nullptr;
    if (v3_cpp_obj(factory)->create_instance(factory, kClassId, v3_component_iid,
                                              reinterpret_cast<void**>(&component)) != V3_OK ||
        !component)
        return;
    auto* context = reinterpret_cast<v3_funknown**>(&context_);
    if (v3_cpp_obj_initialize(component, context) != V3_OK ||
        v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor_) != V3_OK) {
        v3_cpp_obj_unref(component);
        return;
    }
    // A single object answers for its controller; hosts initialise it as such too.
    if (v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller_) != V3_OK ||
        v3_cpp_obj_initialize(controller_, context) != V3_OK) {
        v3_cpp_obj_unref(processor_);
        v3_cpp_obj_unref(component);
        processor_ = nullptr;
        return;
    }
    v3_cpp_obj(controller_)->set_component_handler(controller_, reinterpret_cast<v3_component_handler**>(&handler_));
    component_ = component;
}

Instance::~Instance() {
    if (!component_) return;
    stop();
    v3_cpp_obj(controller_)->set_component_handler(controller_, nullptr);
    v3_cpp_obj_terminate(controller_);
    v3_cpp_obj_unref(controller_);
    v3_cpp_obj_terminate(component_);
    v3_cpp_obj_unref(processor_);
    v3_cpp_obj_unref(component_);
}

bool Instance::start(double rate, int32_t maxBlock) {
    v3_speaker_arrangement in = V3_SPEAKER_M, out = V3_SPEAKER_L | V3_SPEAKER_R;
    if (v3_cpp_obj(processor_)->set_bus_arrangements(processor_, &in, 1, &out, 1) != V3_OK) return false;
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
    if (v3_cpp_obj(processor_)->setup_processing(processor_, &setup) != V3_OK) return false;
    if (v3_cpp_obj(component_)->set_active(component_, 1) != V3_OK) return false;
    active_ = true;
    processing_ = v3_cpp_obj(processor_)->set_processing(processor_, 1) == V3_OK;
    return processing_;
}

void Instance::stop() {
    if (processing_) v3_cpp_obj(processor_)->set_processing(processor_, 0);
    if (active_) v3_cpp_obj(component_)->set_active(component_, 0);
    processing_ = active_ = false;
}

v3_result Instance::process(const float* in, std::vector<float*> outs, int32_t frames, const std::vector<Point>& points,
                            const std::vector<v3_event>& events, v3_process_context* context) {
    Changes changes{&kChanges, {}};
    for (const Point& p : points) {
        auto queue = std::find_if(changes.queues.begin(), changes.queues.end(),
                                  [&](const auto& q) { return q->id == p.id; });
        if (queue == changes.queues.end())
            queue = changes.queues.insert(changes.queues.end(), std::make_unique<Queue>(Queue{&kQueue, p.id, {}}));
        (*queue)->points.push_back({p.offset, p.value});
    }
    Changes reported{&kChanges, {}};
    constexpr size_t kReportedQueues = 128, kReportedPoints = 64;
    for (size_t i = 0; i < kReportedQueues; ++i) {
        reported.queues.push_back(std::make_unique<Queue>(Queue{&kQueue, 0, {}, kReportedPoints}));
        reported.queues.back()->points.reserve(kReportedPoints);
    }
    Events eventList{&kEvents, &events};
    float* input = const_cast<float*>(in);
    v3_audio_bus_buffers inBus{};
    inBus.num_channels = 1;
    inBus.channel_buffers_32 = &input;
    v3_audio_bus_buffers outBus{};
    outBus.num_channels = static_cast<int32_t>(outs.size());
    outBus.channel_buffers_32 = outs.data();
    outBus.channel_silence_bitset = ~0ull;
    auto* changesFace = reinterpret_cast<v3_param_changes**>(&changes);
    auto* eventsFace = reinterpret_cast<v3_event_list**>(&eventList);
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = frames;
    data.num_input_buses = in ? 1 : 0;
    data.num_output_buses = outs.empty() ? 0 : 1;
    data.inputs = in ? &inBus : nullptr;
    data.outputs = outs.empty() ? nullptr : &outBus;
    data.input_params = changesFace;
    data.output_params = reinterpret_cast<v3_param_changes**>(&reported);
    data.input_events = eventsFace;
    data.ctx = context;
    v3_result result = V3_INTERNAL_ERR;
    const std::function<void()> call = [&] { result = v3_cpp_obj(processor_)->process(processor_, &data); };
    if (aroundProcess) aroundProcess(call);
    else call();
    for (size_t i = 0; i < reported.used; ++i)
        for (const auto& [offset, value] : reported.queues[i]->points) outputs.push_back({offset, reported.queues[i]->id, value});
    return result;
}

std::vector<float> Instance::render(int32_t frames, int32_t block, const float* in) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int32_t done = 0; done < frames; done += block) {
        const int32_t n = std::min(block, frames - done);
        process(in ? in + done : nullptr, {left.data() + done, right.data() + done}, n);
    }
    if (std::memcmp(left.data(), right.data(), sizeof(float) * left.size()) != 0) return {};
    return left;
}

double Instance::value(uint32_t id) const {
    return v3_cpp_obj(controller_)->get_parameter_normalised(controller_, id);
}

bool Instance::setValue(uint32_t id, double normalized) const {
    return v3_cpp_obj(controller_)->set_parameter_normalised(controller_, id, normalized) == V3_OK;
}

double Instance::normalizedOfPlain(uint32_t id, double plain) const {
    return v3_cpp_obj(controller_)->plain_parameter_to_normalised(controller_, id, plain);
}

std::optional<std::vector<uint8_t>> Instance::save(size_t chunk) const {
    Stream stream(chunk);
    if (v3_cpp_obj(component_)->get_state(component_, stream.face()) != V3_OK) return std::nullopt;
    return stream.bytes;
}

bool Instance::load(const std::vector<uint8_t>& bytes, size_t chunk) const {
    Stream stream(chunk, bytes);
    return v3_cpp_obj(component_)->set_state(component_, stream.face()) == V3_OK;
}

bool Instance::loadController(const std::vector<uint8_t>& bytes, size_t chunk) const {
    Stream stream(chunk, bytes);
    return v3_cpp_obj(controller_)->set_component_state(controller_, stream.face()) == V3_OK;
}

}  // namespace vst3test
