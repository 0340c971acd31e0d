// The tests' lilv host. The threaded worker's queues are fixed rings, so the audio side of
// schedule_work and of delivering responses neither allocates nor locks.
#include "tests/plugin/lv2/lilv_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "plugin/lv2/uris.h"

namespace lv2test {
namespace {

namespace uris = seqsynth::lv2;

// Loads the built plug-in through lilv and drives it block by block. An Instance keeps its state
// in Impl: the features and options given at instantiation, a control array that the parameter
// ports point into, and two atom buffers. Patch messages collect in the control buffer until run()
// closes it, runs the plug-in, delivers worker responses and turns the notify buffer into notices.
// Work goes from scheduleWork straight to work(), or through the request ring to workerLoop;
// either way respond() queues the answers for run(). Saving and restoring need an instance that
// was created successfully.
class UridMap {
public:
    LV2_URID map(const char* uri) {
        std::lock_guard<std::mutex> lock(mutex_);
        // An ID is the position plus one, so the first URI gets 1 and 0 stays free as LV2's "no
        // URID". Entries are never removed or reordered, which keeps an ID valid for the whole
        // process.
        for (size_t i = 0; i < uris_.size(); ++i)
            if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
        uris_.emplace_back(uri);
        return static_cast<LV2_URID>(uris_.size());
    }
    const char* unmap(LV2_URID urid) {
        std::lock_guard<std::mutex> lock(mutex_);
        return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> uris_;
};

// One map for the process, so instances agree on IDs; the map and unmap callbacks ignore their
// handle and come here.
UridMap& uridMap() {
    static UridMap map;
    return map;
}

LilvWorld* world() {
    // Built on first use and shared by later instances. It is never freed, so plug-in pointers
    // taken from it stay valid until exit.
    static LilvWorld* w = [] {
        LilvWorld* created = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(created, nullptr, bundleDir().c_str());
        lilv_world_load_bundle(created, bundle);
        lilv_node_free(bundle);
        return created;
    }();
    return w;
}

// Single producer, single consumer; messages up to a path's size.
class Ring {
public:
    bool push(uint32_t size, const void* data) {
        // head_ and tail_ count up without being reduced to a slot number. Their unsigned
        // difference is the fill level: head 18 and tail 2 give 16, a full ring, and the next push
        // fails. Wrapping past 2^32 does no harm, because kSlots divides it.
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == kSlots || size > kSlotBytes) return false;
        Slot& slot = slots_[head % kSlots];
        slot.size = size;
        std::memcpy(slot.data.data(), data, size);
        // Published last with release order, so a consumer that sees the new head also sees the
        // slot's size and bytes.
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    template <class F>
    bool pop(F&& use) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        Slot& slot = slots_[tail % kSlots];
        use(slot.size, slot.data.data());
        // The slot is handed back only after use() returns; moving tail_ earlier would let the
        // producer overwrite data still being read.
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool empty() const { return tail_.load(std::memory_order_acquire) == head_.load(std::memory_order_acquire); }

private:
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kSlotBytes = uris::kMaxPathBytes + 64;
    struct Slot {
        uint32_t size = 0;
        std::array<uint8_t, kSlotBytes> data{};
    };
    std::array<Slot, kSlots> slots_;
    std::atomic<uint32_t> head_{0}, tail_{0};
};

constexpr uint32_t kAtomBytes = 16384;

}  // namespace

std::string bundleDir() { return SEQSYNTH_LV2_BUNDLE "/"; }

struct Instance::Impl {
    HostOptions options;
    std::string error;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false;
    const LV2_Worker_Interface* workerInterface = nullptr;

    LV2_URID_Map map{this, [](LV2_URID_Map_Handle, const char* uri) { return uridMap().map(uri); }};
    LV2_URID_Unmap unmap{this, [](LV2_URID_Unmap_Handle, LV2_URID u) { return uridMap().unmap(u); }};
    LV2_Worker_Schedule schedule{this, &Impl::scheduleWork};
    LV2_Log_Log log{this, &Impl::logPrintf, &Impl::logVprintf};
    // The option list points at these members instead of copying them, so they have to live as
    // long as the instance.
    int32_t blockMin = 1, blockMax = 8192, sequenceSize = static_cast<int32_t>(kAtomBytes);
    float rateOption = 0.0f;
    std::array<LV2_Options_Option, 5> optionList{};
    // These hold addresses of sibling members. That works because Impl sits on the heap behind a
    // unique_ptr and is not moved.
    LV2_Feature mapFeature{LV2_URID__map, &map}, unmapFeature{LV2_URID__unmap, &unmap},
        scheduleFeature{LV2_WORKER__schedule, &schedule}, logFeature{LV2_LOG__log, &log},
        optionsFeature{LV2_OPTIONS__options, optionList.data()};
    std::vector<const LV2_Feature*> features;

    std::map<std::string, uint32_t> portIndex;
    // Parameter ports are connected to the addresses of these elements, so the vector must not be
    // resized after the constructor has connected them.
    std::vector<float> controls;  // by port index
    // Atoms need 64-bit alignment, which a plain byte array would not promise.
    alignas(8) std::array<uint8_t, kAtomBytes> controlBuffer{};
    alignas(8) std::array<uint8_t, kAtomBytes> notifyBuffer{};
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequenceFrame{};
    bool sequenceOpen = false;

    Ring requests, responses;
    std::atomic<int> busy{0};  // requests not yet answered (threaded worker)
    std::thread workerThread;
    std::atomic<bool> stopWorker{false};

    mutable std::mutex logMutex;
    std::vector<std::string> logs;
    std::vector<Notice> notices;
    std::vector<Notice> positions;

    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
        auto* self = static_cast<Impl*>(h);
        // The synchronous worker does the job inside the plug-in's own call. Its answers still go
        // through the responses ring, so work_response() is not entered from within run().
        if (self->options.worker == Worker::kSynchronous) {
            return self->workerInterface->work(lilv_instance_get_handle(self->instance), &Impl::respond, self, size,
                                               data);
        }
        // Counted before the push, because the worker may take and finish the request at once;
        // counting afterwards would let busy drop below zero. A full ring takes the count back and
        // reports no space.
        self->busy.fetch_add(1);
        if (!self->requests.push(size, data)) {
            self->busy.fetch_sub(1);
            return LV2_WORKER_ERR_NO_SPACE;
        }
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
        return static_cast<Impl*>(h)->responses.push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
    }
    static int logVprintf(LV2_Log_Handle h, LV2_URID, const char* fmt, va_list ap) {
        char text[1024];
        // Text beyond 1023 characters is cut off, while the returned n is the full length, as with
        // printf.
        const int n = std::vsnprintf(text, sizeof text, fmt, ap);
        auto* self = static_cast<Impl*>(h);
        std::lock_guard<std::mutex> lock(self->logMutex);
        self->logs.emplace_back(text);
        return n;
    }
    static int logPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        const int n = logVprintf(h, type, fmt, ap);
        va_end(ap);
        return n;
    }

    void workerLoop() {
        while (!stopWorker.load()) {
            bool did = requests.pop([&](uint32_t size, const uint8_t* data) {
                workerInterface->work(lilv_instance_get_handle(instance), &Impl::respond, this, size, data);
            });
            // Lowered only after work() has returned and queued its responses, so settle() cannot
            // see busy at 0 while an answer is still to come.
            if (did) busy.fetch_sub(1);
            else std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    void openControl() {
        // Setting the buffer rewinds the forge, so the events of the previous block are dropped.
        // The sequence then stays open for further messages until run() pops its frame.
        lv2_atom_forge_set_buffer(&forge, controlBuffer.data(), controlBuffer.size());
        lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
        sequenceOpen = true;
    }

    void position(int64_t frame, const Position& p) {
        if (!options.map) return;
        if (!sequenceOpen) openControl();
        auto m = [this](const char* uri) { return map.map(this, uri); };
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, frame);
        lv2_atom_forge_object(&forge, &object, 0, m(LV2_TIME__Position));
        auto field = [&](const char* key, const std::optional<double>& v) {
            if (!v) return;
            lv2_atom_forge_key(&forge, m(key));
            switch (p.type) {
            case Position::Type::kInt: lv2_atom_forge_int(&forge, static_cast<int32_t>(*v)); break;
            case Position::Type::kLong: lv2_atom_forge_long(&forge, static_cast<int64_t>(*v)); break;
            case Position::Type::kFloat: lv2_atom_forge_float(&forge, static_cast<float>(*v)); break;
            case Position::Type::kDouble: lv2_atom_forge_double(&forge, *v); break;
            }
        };
        field(LV2_TIME__speed, p.speed);
        field(LV2_TIME__bar, p.bar);
        field(LV2_TIME__barBeat, p.barBeat);
        field(LV2_TIME__beat, p.beat);
        field(LV2_TIME__beatUnit, p.beatUnit);
        field(LV2_TIME__beatsPerBar, p.beatsPerBar);
        field(LV2_TIME__beatsPerMinute, p.beatsPerMinute);
        field(LV2_TIME__frame, p.frame);
        lv2_atom_forge_pop(&forge, &object);
    }

    void midi(int64_t frame, const std::vector<uint8_t>& bytes) {
        if (!options.map) return;
        if (!sequenceOpen) openControl();
        lv2_atom_forge_frame_time(&forge, frame);
        lv2_atom_forge_atom(&forge, static_cast<uint32_t>(bytes.size()), map.map(this, LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    // Appends one patch object at frame 0 of the next block. Several calls before a run() land in
    // the same sequence in call order. A null path leaves out the value property, as
    // patchGetWave() needs.
    void patchMessage(LV2_URID otype, const std::string* path) {
        if (!options.map) return;
        if (!sequenceOpen) openControl();
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &frame, 0, otype);
        lv2_atom_forge_key(&forge, map.map(this, LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, map.map(this, uris::kWaveUri));
        if (path != nullptr) {
            lv2_atom_forge_key(&forge, map.map(this, LV2_PATCH__value));
            lv2_atom_forge_path(&forge, path->c_str(), static_cast<uint32_t>(path->size()));
        }
        // The object's frame has to be popped before the sequence's, since the forge keeps open
        // frames as a nested stack.
        lv2_atom_forge_pop(&forge, &frame);
    }

    void runBlock(const void* control, const float* in, float* out, uint32_t frames);

    void readNotify() {
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer.data());
        auto m = [this](const char* uri) { return map.map(this, uri); };
        const LV2_URID object = m(LV2_ATOM__Object);
        LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
            if (ev->body.type != object) continue;
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            const LV2_Atom* outcome = nullptr;
            const LV2_Atom* wave = nullptr;
            const LV2_Atom* value = nullptr;
            const LV2_Atom* reason = nullptr;
            const LV2_Atom* steps = nullptr;
            const LV2_Atom* samples = nullptr;
            lv2_atom_object_get(obj, m(uris::kOutcomeUri), &outcome, m(uris::kWaveUri), &wave, m(LV2_PATCH__value),
                                &value, m(uris::kReasonUri), &reason, m(uris::kStepsUri), &steps, m(uris::kSamplesUri),
                                &samples, 0);
            auto text = [](const LV2_Atom* a) {
                return a ? std::string(static_cast<const char*>(LV2_ATOM_BODY_CONST(a))) : std::string();
            };
            const LV2_URID otype = obj->body.otype;
            Notice n;
            if (otype == m(uris::kWaveStatusUri)) {
                n.kind = "status";
                n.outcome = text(outcome);
                n.path = text(wave);
                n.reason = text(reason);
            } else if (otype == m(LV2_PATCH__Set)) {
                n.kind = "set";
                n.path = text(value);
            } else if (otype == m(uris::kPlayPositionUri) && steps != nullptr && samples != nullptr &&
                       steps->type == m(LV2_ATOM__Vector) && samples->type == m(LV2_ATOM__Long)) {
                const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(steps);
                const auto* first = static_cast<const int32_t*>(LV2_ATOM_CONTENTS_CONST(LV2_Atom_Vector, vector));
                n.kind = "position";
                n.steps.assign(first, first + (vector->atom.size - sizeof(LV2_Atom_Vector_Body)) / sizeof(int32_t));
                n.samples = reinterpret_cast<const LV2_Atom_Long*>(samples)->body;
                positions.push_back(n);
                continue;
            } else {
                n.kind = "unknown";
            }
            notices.push_back(n);
        }
    }
};

Instance::Instance(const HostOptions& options) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.options = options;
    if (!options.map) m.options.worker = Worker::kNone;
    LilvWorld* w = world();
    LilvNode* uri = lilv_new_uri(w, uris::kPluginUri);
    m.plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), uri);
    lilv_node_free(uri);
    if (m.plugin == nullptr) {
        m.error = "the plug-in is not in " + bundleDir();
        return;
    }
    m.rateOption = static_cast<float>(options.rate);
    const LV2_URID intType = m.map.map(&m, LV2_ATOM__Int), floatType = m.map.map(&m, LV2_ATOM__Float);
    m.optionList[0] = {LV2_OPTIONS_INSTANCE, 0, m.map.map(&m, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType,
                       &m.blockMin};
    m.optionList[1] = {LV2_OPTIONS_INSTANCE, 0, m.map.map(&m, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
                       &m.blockMax};
    m.optionList[2] = {LV2_OPTIONS_INSTANCE, 0, m.map.map(&m, LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), intType,
                       &m.sequenceSize};
    m.optionList[3] = {LV2_OPTIONS_INSTANCE, 0, m.map.map(&m, "http://lv2plug.in/ns/lv2core#sampleRate"),
                       sizeof(float), floatType, &m.rateOption};
    m.optionList[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    if (options.map) {
        m.features = {&m.mapFeature, &m.unmapFeature, &m.logFeature, &m.optionsFeature};
        if (m.options.worker != Worker::kNone) m.features.push_back(&m.scheduleFeature);
    }
    m.features.push_back(nullptr);
    m.instance = lilv_plugin_instantiate(m.plugin, options.rate, m.features.data());
    if (m.instance == nullptr) {
        m.error = "instantiate failed";
        return;
    }
    m.workerInterface =
        static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(m.instance, LV2_WORKER__interface));
    const uint32_t count = lilv_plugin_get_num_ports(m.plugin);
    m.controls.assign(count, 0.0f);
    std::vector<float> defaults(count, 0.0f);
    lilv_plugin_get_port_ranges_float(m.plugin, nullptr, nullptr, defaults.data());
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(m.plugin, i);
        m.portIndex[lilv_node_as_string(lilv_port_get_symbol(m.plugin, port))] = i;
        if (i >= uris::kPortFirstParameter) {
            m.controls[i] = defaults[i];
            lilv_instance_connect_port(m.instance, i, &m.controls[i]);
        }
    }
    lv2_atom_forge_init(&m.forge, &m.map);
    if (m.options.worker == Worker::kThreaded) m.workerThread = std::thread([&m] { m.workerLoop(); });
    if (options.activate) activate();
}

void Instance::activate() {
    if (impl_->instance == nullptr || impl_->active) return;
    lilv_instance_activate(impl_->instance);
    impl_->active = true;
}

Instance::~Instance() {
    Impl& m = *impl_;
    if (m.workerThread.joinable()) {
        m.stopWorker.store(true);
        m.workerThread.join();
    }
    if (m.instance != nullptr) {
        if (m.active) lilv_instance_deactivate(m.instance);
        lilv_instance_free(m.instance);
    }
}

bool Instance::ok() const { return impl_->instance != nullptr; }
const std::string& Instance::error() const { return impl_->error; }

// The plug-in reads the value through its connected port at the next run(). No range is applied
// here, and an unknown symbol throws std::out_of_range.
void Instance::set(const std::string& symbol, float value) { impl_->controls.at(impl_->portIndex.at(symbol)) = value; }
float Instance::get(const std::string& symbol) const { return impl_->controls.at(impl_->portIndex.at(symbol)); }

void Instance::patchSetWave(const std::string& path) {
    impl_->patchMessage(impl_->map.map(impl_.get(), LV2_PATCH__Set), &path);
}
void Instance::patchGetWave() { impl_->patchMessage(impl_->map.map(impl_.get(), LV2_PATCH__Get), nullptr); }
void Instance::position(int64_t frame, const Position& position) { impl_->position(frame, position); }
void Instance::midi(int64_t frame, std::vector<uint8_t> bytes) { impl_->midi(frame, bytes); }

void Instance::run(const float* in, float* out, uint32_t frames) {
    Impl& m = *impl_;
    if (m.options.map) {
        if (!m.sequenceOpen) m.openControl();
        lv2_atom_forge_pop(&m.forge, &m.sequenceFrame);
        m.sequenceOpen = false;
    }
    m.runBlock(m.controlBuffer.data(), in, out, frames);
}

void Instance::runWithControl(const void* sequence, float* out, uint32_t frames) {
    impl_->runBlock(sequence, nullptr, out, frames);
}

LV2_URID_Map* Instance::urids() { return &impl_->map; }

void Instance::Impl::runBlock(const void* control, const float* in, float* out, uint32_t frames) {
    Impl& m = *this;
    if (m.options.map) {
        auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(m.notifyBuffer.data());
        notify->atom.type = 0;
        notify->atom.size = static_cast<uint32_t>(m.notifyBuffer.size() - sizeof(LV2_Atom));
        lilv_instance_connect_port(m.instance, uris::kPortControl, const_cast<void*>(control));
        lilv_instance_connect_port(m.instance, uris::kPortNotify, m.notifyBuffer.data());
    }
    lilv_instance_connect_port(m.instance, uris::kPortAudioIn, const_cast<float*>(in));
    lilv_instance_connect_port(m.instance, uris::kPortAudioOut, out);
    if (m.options.aroundAudio) m.options.aroundAudio(true);
    lilv_instance_run(m.instance, frames);
    if (m.workerInterface != nullptr) {
        while (m.responses.pop([&](uint32_t size, const uint8_t* data) {
            m.workerInterface->work_response(lilv_instance_get_handle(m.instance), size, data);
        })) {
        }
    }
    if (m.options.aroundAudio) m.options.aroundAudio(false);
    // The host's idea of a trigger port: back to its default after the block that saw it.
    m.controls[uris::kPortReset] = 0.0f;
    if (m.options.map) m.readNotify();
}

void Instance::settle() {
    Impl& m = *impl_;
    float scratch = 0.0f;
    for (int i = 0; i < 10000; ++i) {
        run(nullptr, &scratch, 0);
        // busy has to be read before the ring. In the other order the worker could queue an answer
        // and lower busy between the two checks, and the answer would be missed.
        if (m.busy.load() == 0 && m.responses.empty()) {
            run(nullptr, &scratch, 0);  // the plug-in reports a response in the block after it
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::vector<Notice> Instance::takeNotices() { return std::exchange(impl_->notices, {}); }
std::vector<Notice> Instance::takePositions() { return std::exchange(impl_->positions, {}); }

std::vector<std::string> Instance::logMessages() const {
    std::lock_guard<std::mutex> lock(impl_->logMutex);
    return impl_->logs;
}

namespace {
const void* getPortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
    auto* m = static_cast<Instance::Impl*>(user);
    auto found = m->portIndex.find(symbol);
    // A null result gives lilv no value to save, which keeps audio and atom ports out of the
    // state.
    if (found == m->portIndex.end() || found->second < uris::kPortFirstParameter) return nullptr;
    *size = sizeof(float);
    *type = m->map.map(m, LV2_ATOM__Float);
    return &m->controls[found->second];
}
// Changes only the host's copy, which the plug-in sees at its next run(). Unknown symbols and
// values that are not floats are ignored.
void setPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
    auto* m = static_cast<Instance::Impl*>(user);
    auto found = m->portIndex.find(symbol);
    if (found == m->portIndex.end() || size != sizeof(float) || type != m->map.map(m, LV2_ATOM__Float)) return;
    std::memcpy(&m->controls[found->second], value, sizeof(float));
}
}  // namespace

bool Instance::saveState(const std::string& dir, const std::string& linkDir) {
    Impl& m = *impl_;
    std::error_code ignored;
    std::filesystem::create_directories(linkDir, ignored);
    LilvState* state = lilv_state_new_from_instance(m.plugin, m.instance, &m.map, nullptr, nullptr, linkDir.c_str(),
                                                    dir.c_str(), getPortValue, &m,
                                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, m.features.data());
    if (state == nullptr) return false;
    const int status = lilv_state_save(world(), &m.map, &m.unmap, state, nullptr, dir.c_str(), "state.ttl");
    lilv_state_free(state);
    return status == 0;
}

// Takes ownership of state and frees it. True means the state could be read, not that the plug-in
// accepted its contents.
static bool restore(Instance::Impl& m, LilvState* state, bool withWorker) {
    if (state == nullptr) return false;
    std::vector<const LV2_Feature*> features;
    // The stored list's null is skipped here and a new one appended, so the filtered list still
    // ends correctly.
    for (const LV2_Feature* f : m.features)
        if (f != nullptr && (withWorker || f != &m.scheduleFeature)) features.push_back(f);
    features.push_back(nullptr);
    lilv_state_restore(state, m.instance, setPortValue, &m, 0, features.data());
    lilv_state_free(state);
    return true;
}

bool Instance::restoreState(const std::string& dir, bool withWorker) {
    Impl& m = *impl_;
    return restore(m, lilv_state_new_from_file(world(), &m.map, nullptr, (dir + "/state.ttl").c_str()), withWorker);
}

bool Instance::restoreStateText(const std::string& turtle, bool withWorker) {
    Impl& m = *impl_;
    return restore(m, lilv_state_new_from_string(world(), &m.map, turtle.c_str()), withWorker);
}

}  // namespace lv2test
