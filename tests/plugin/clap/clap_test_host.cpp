// The tests' CLAP host.
#include "tests/plugin/clap/clap_test_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "host/shared_library.h"
#include "tests/support/audio_thread_counters.h"

namespace claptest {
namespace {

// Plays the host side of CLAP for the tests: Module opens the library and takes its factory,
// Instance creates a plug-in from that against a TestHost and drives it, and the chunked streams
// carry its state. The C callbacks find their C++ object again through host_data or ctx, so those
// objects must keep their address while the plug-in can call them. Calls that belong to the audio
// thread run inside an AudioThreadScope, which sets this per-thread flag for the thread check to
// read. Module and TestHost must outlive the instances made with them.
thread_local bool tAudioThread = false;

// The events of one call, in the order given, each as the CLAP record of its kind.
struct EventList {
    using Record = std::variant<clap_event_param_value_t, clap_event_note_t, clap_event_midi_t, clap_event_transport_t>;
    std::vector<Record> events;
    clap_input_events_t list;

    explicit EventList(const std::vector<HostEvent>& input) {
        for (const HostEvent& in : input) events.push_back(std::visit([](const auto& e) { return record(e); }, in));
        list.ctx = this;
        list.size = [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<EventList*>(l->ctx)->events.size());
        };
        list.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            auto& events = static_cast<EventList*>(l->ctx)->events;
            if (i >= events.size()) return nullptr;
            return std::visit([](const auto& e) { return &e.header; }, events[i]);
        };
    }

    static clap_event_header_t header(uint32_t size, uint32_t time, uint16_t type, uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
        clap_event_header_t h{};
        h.size = size;
        h.time = time;
        h.space_id = space;
        h.type = type;
        return h;
    }
    static Record record(const ParamChange& c) {
        clap_event_param_value_t e{};
        e.header = header(sizeof e, c.time, CLAP_EVENT_PARAM_VALUE, c.spaceId);
        e.param_id = c.id;
        e.cookie = c.cookie;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = c.value;
        return e;
    }
    static Record record(const NoteEvent& n) {
        clap_event_note_t e{};
        e.header = header(sizeof e, n.time, n.type, n.spaceId);
        e.note_id = -1;
        e.port_index = 0;
        e.channel = n.channel;
        e.key = n.key;
        e.velocity = n.velocity;
        return e;
    }
    static Record record(const MidiEvent& m) {
        clap_event_midi_t e{};
        e.header = header(sizeof e, m.time, CLAP_EVENT_MIDI);
        e.port_index = 0;
        std::copy(m.data.begin(), m.data.end(), e.data);
        return e;
    }
    static Record record(const TransportEvent& t) {
        clap_event_transport_t e = t.transport;
        e.header = header(sizeof e, t.time, CLAP_EVENT_TRANSPORT);
        return e;
    }
};

std::vector<HostEvent> asEvents(const std::vector<ParamChange>& changes) {
    return {changes.begin(), changes.end()};
}

// Parameter events are kept; the list refuses none.
bool keepSent(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto& sent = *static_cast<std::vector<SentEvent>*>(list->ctx);
    // Type numbers have their meaning only within an event space, so events of other spaces are
    // passed over, yet still answered as accepted.
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    // The size is checked before the cast, so that a shorter event is not read past its end.
    if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value_t)) {
        const auto* e = reinterpret_cast<const clap_event_param_value_t*>(event);
        sent.push_back({event->type, e->param_id, e->value, event->time});
    } else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               event->size >= sizeof(clap_event_param_gesture_t)) {
        const auto* e = reinterpret_cast<const clap_event_param_gesture_t*>(event);
        sent.push_back({event->type, e->param_id, 0.0, event->time});
    }
    return true;
}

}  // namespace

TestHost::TestHost() : mainThread_(std::this_thread::get_id()) {
    host_ = {CLAP_VERSION_INIT, this, "seqsynth tests", "seqsynth", "", "1.0",
             getExtension,
             [](const clap_host_t*) {},
             [](const clap_host_t*) {},
             [](const clap_host_t* h) { of(h)->callbackRequests.fetch_add(1); }};
    params_.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
        if (flags & CLAP_PARAM_RESCAN_VALUES) of(h)->valueRescans.fetch_add(1);
    };
    params_.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params_.request_flush = [](const clap_host_t* h) { of(h)->flushRequests.fetch_add(1); };
    threadCheck_.is_main_thread = [](const clap_host_t* h) {
        return std::this_thread::get_id() == of(h)->mainThread_;
    };
    threadCheck_.is_audio_thread = [](const clap_host_t*) { return tAudioThread; };
    timerSupport_.register_timer = [](const clap_host_t* h, uint32_t, clap_id* id) {
        TestHost* self = of(h);
        *id = self->nextTimer_++;
        self->timers.push_back(*id);
        self->timersRegistered.fetch_add(1);
        return true;
    };
    log_.log = [](const clap_host_t* h, clap_log_severity severity, const char* message) {
        TestHost* self = of(h);
        std::lock_guard<std::mutex> lock(self->logMutex_);
        self->logged_.push_back(std::to_string(severity) + ": " + (message ? message : "(null)"));
    };
    gui_.resize_hints_changed = [](const clap_host_t*) {};
    gui_.request_resize = [](const clap_host_t* h, uint32_t width, uint32_t height) {
        TestHost* self = of(h);
        self->resizeRequests.emplace_back(width, height);
        return self->onResizeRequest && self->onResizeRequest(width, height);
    };
    gui_.request_show = [](const clap_host_t*) { return false; };
    gui_.request_hide = [](const clap_host_t*) { return false; };
    gui_.closed = [](const clap_host_t*, bool) {};
    timerSupport_.unregister_timer = [](const clap_host_t* h, clap_id id) {
        auto& timers = of(h)->timers;
        const auto at = std::find(timers.begin(), timers.end(), id);
        if (at == timers.end()) return false;
        timers.erase(at);
        return true;
    };
}

const void* TestHost::getExtension(const clap_host_t* host, const char* id) {
    TestHost* self = of(host);
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params_;
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &self->threadCheck_;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && self->offerTimers) return &self->timerSupport_;
    if (std::strcmp(id, CLAP_EXT_LOG) == 0 && self->offerLog) return &self->log_;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &self->gui_;
    return nullptr;
}

std::vector<std::string> TestHost::logged() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return logged_;
}

AudioThreadScope::AudioThreadScope() {
    tAudioThread = true;
}
AudioThreadScope::~AudioThreadScope() {
    // The flag is a plain bool and not a depth, so scopes must not be nested: the end of an inner
    // one also ends the outer.
    tAudioThread = false;
}
bool onAudioThread() {
    return tAudioThread;
}

Module::~Module() {
    if (entry_) entry_->deinit();
    if (library_) vsthost::closeLibrary(library_);
}

bool Module::load(const std::string& path) {
    // The platform's loader, so that this host runs under Wine as well.
    library_ = vsthost::openLibrary(path, error_);
    if (!library_) return false;
    const auto* entry = static_cast<const clap_plugin_entry_t*>(vsthost::librarySymbol(library_, "clap_entry"));
    if (!entry) {
        error_ = "no clap_entry";
        return false;
    }
    if (!clap_version_is_compatible(entry->clap_version) || !entry->init(path.c_str())) {
        error_ = "clap_entry refused";
        return false;
    }
    entry_ = entry;
    factory_ = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory_) error_ = "no plug-in factory";
    return factory_ != nullptr;
}

ChunkedOut::ChunkedOut(size_t c) : chunk(c) {
    stream.ctx = this;
    stream.write = [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
        auto* self = static_cast<ChunkedOut*>(s->ctx);
        if (self->fail) return -1;
        // A short write makes the plug-in loop: with chunk 3, 8 bytes go out as 3, 3 and 2.
        const size_t n = std::min<uint64_t>(size, self->chunk);
        const auto* bytes = static_cast<const uint8_t*>(data);
        self->bytes.insert(self->bytes.end(), bytes, bytes + n);
        return static_cast<int64_t>(n);
    };
}

ChunkedIn::ChunkedIn(std::vector<uint8_t> b, size_t c) : bytes(std::move(b)), chunk(c) {
    stream.ctx = this;
    stream.read = [](const clap_istream_t* s, void* data, uint64_t size) -> int64_t {
        auto* self = static_cast<ChunkedIn*>(s->ctx);
        // Tested where a read starts, so a read may run past failAt: with failAt 10, chunk 8 and
        // 20 bytes, the reads at 0 and 8 deliver and the one at 16 fails.
        if (self->failAt && self->at >= *self->failAt) return -1;
        // With nothing left this is 0, which CLAP reads as the end of the stream.
        const size_t n = std::min<uint64_t>({size, self->chunk, self->bytes.size() - self->at});
        if (n > 0) std::memcpy(data, self->bytes.data() + self->at, n);
        self->at += n;
        return static_cast<int64_t>(n);
    };
}

Instance::Instance(const Module& module, TestHost& host, const char* id) {
    out_ = {&sent, keepSent};
    if (!module.factory()) return;
    const clap_plugin_t* plugin = module.factory()->create_plugin(module.factory(), host.clap(), id);
    if (!plugin) return;
    if (!plugin->init(plugin)) {
        plugin->destroy(plugin);
        return;
    }
    plugin_ = plugin;
    params_ = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    ports_ = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    timerSupport_ =
        static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    gui_ = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    notePorts_ = static_cast<const clap_plugin_note_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_NOTE_PORTS));
}

Instance::~Instance() {
    if (!plugin_) return;
    // CLAP fixes this order: processing stops before deactivation, and deactivation comes before
    // destroy.
    if (processing_) stopProcessing();
    if (active_) deactivate();
    plugin_->destroy(plugin_);
}

bool Instance::activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
    // A refused activation leaves active_ false, so the destructor does not deactivate.
    active_ = plugin_->activate(plugin_, rate, minFrames, maxFrames);
    return active_;
}

void Instance::deactivate() {
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool Instance::startProcessing() {
    AudioThreadScope audio;
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void Instance::stopProcessing() {
    AudioThreadScope audio;
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

clap_process_status Instance::process(const float* in, std::vector<float*> outs, uint32_t frames,
                                      const std::vector<ParamChange>& changes) {
    return process(in, std::move(outs), frames, asEvents(changes), nullptr);
}

clap_process_status Instance::process(const float* in, std::vector<float*> outs, uint32_t frames,
                                      const std::vector<HostEvent>& input, const clap_event_transport_t* transport) {
    EventList events(input);
    float* inChannels[] = {const_cast<float*>(in)};
    clap_audio_buffer_t inputPort{inChannels, nullptr, 1, 0, 0};
    clap_audio_buffer_t output{outs.data(), nullptr, static_cast<uint32_t>(outs.size()), 0, 0};
    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = in ? &inputPort : nullptr;
    p.audio_inputs_count = in ? 1 : 0;
    p.audio_outputs = outs.empty() ? nullptr : &output;
    p.audio_outputs_count = outs.empty() ? 0 : 1;
    p.in_events = &events.list;
    p.out_events = &out_;
    steadyTime_ += frames;
    AudioThreadScope audio;
    std::optional<testsupport::MarkedThread> marked;
    if (countAudioCalls) marked.emplace();
    return plugin_->process(plugin_, &p);
}

std::vector<float> Instance::render(uint32_t frames, uint32_t block, const float* in) {
    return render(frames, block, [&](uint32_t, uint32_t) { return BlockInput{}; }, in);
}

std::vector<float> Instance::render(uint32_t frames, uint32_t block,
                                    const std::function<BlockInput(uint32_t start, uint32_t frames)>& input,
                                    const float* in) {
    std::vector<float> left(frames), right(frames);
    for (uint32_t done = 0; done < frames; done += block) {
        const uint32_t n = std::min(block, frames - done);
        BlockInput b = input(done, n);
        process(in ? in + done : nullptr, {left.data() + done, right.data() + done}, n, b.events,
                b.transport ? &*b.transport : nullptr);
    }
    if (std::memcmp(left.data(), right.data(), sizeof(float) * frames) != 0) left.clear();
    return left;
}

clap_event_transport_t transportAt(double beats, double tempo, uint32_t flags) {
    clap_event_transport_t t{};
    t.header.size = sizeof t;
    t.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    t.header.type = CLAP_EVENT_TRANSPORT;
    t.flags = flags;
    t.song_pos_beats = static_cast<clap_beattime>(std::llround(beats * static_cast<double>(CLAP_BEATTIME_FACTOR)));
    t.song_pos_seconds = static_cast<clap_sectime>(
        std::llround(beats * 60.0 / tempo * static_cast<double>(CLAP_SECTIME_FACTOR)));
    t.tempo = tempo;
    t.bar_number = static_cast<int32_t>(std::floor(beats / 4.0));
    t.bar_start = static_cast<clap_beattime>(t.bar_number) * 4 * CLAP_BEATTIME_FACTOR;
    t.tsig_num = 4;
    t.tsig_denom = 4;
    return t;
}

void Instance::flush(const std::vector<ParamChange>& changes) {
    EventList events(asEvents(changes));
    if (active_) {
        AudioThreadScope audio;
        std::optional<testsupport::MarkedThread> marked;
        if (countAudioCalls) marked.emplace();
        params_->flush(plugin_, &events.list, &out_);
    } else {
        params_->flush(plugin_, &events.list, &out_);
    }
}

std::optional<double> Instance::value(clap_id id) const {
    double v = 0.0;
    if (!params_->get_value(plugin_, id, &v)) return std::nullopt;
    return v;
}

clap_id Instance::idOf(const std::string& name) const {
    for (uint32_t i = 0; i < params_->count(plugin_); ++i) {
        clap_param_info_t info{};
        // An index whose info is refused is skipped; of equal names the first wins.
        if (params_->get_info(plugin_, i, &info) && name == info.name) return info.id;
    }
    return CLAP_INVALID_ID;
}

std::optional<std::vector<uint8_t>> Instance::save(size_t chunk) const {
    ChunkedOut out(chunk);
    // The plug-in's own answer decides; bytes written before a failure are dropped.
    if (!state_->save(plugin_, &out.stream)) return std::nullopt;
    return out.bytes;
}

bool Instance::load(const std::vector<uint8_t>& bytes, size_t chunk) const {
    ChunkedIn in(bytes, chunk);
    return state_->load(plugin_, &in.stream);
}

}  // namespace claptest
