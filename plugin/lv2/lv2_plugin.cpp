// seqsynth as an LV2 plug-in: ports, the host's time and MIDI keys into timed events for the
// core's real-time half, the wave file as a patch:writable parameter loaded on the host's worker,
// and the file's path as the state.
// Requires no host feature: without urid:map it is a plain generator with control ports.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/parameters.h"
#include "engine/realtime_events.h"
#include "engine/realtime_synth.h"
#include "plugin/lv2/atom_reader.h"
#include "plugin/lv2/host_time.h"
#include "plugin/lv2/port_watch.h"
#include "plugin/lv2/uris.h"

namespace seqsynth::lv2 {
namespace {

struct Uris {
    LV2_URID atomPath, atomString, atomUrid, atomObject, atomSequence, atomInt, atomLong, atomVector;
    LV2_URID patchSet, patchGet, patchProperty, patchValue;
    LV2_URID wave, waveStatus, outcome, reason, playPosition, steps, samples, midiEvent;
};

// Messages to the worker: a load (the path's bytes follow), or freeing what the audio thread
// handed back.
enum class WorkKind : uint32_t { kLoad, kCollect };

// The reader's words for a file that gave no table, cut to fit a fixed message.
using Reason = std::array<char, kMaxReasonBytes + 1>;

Reason reasonOf(std::string_view text) {
    Reason reason{};
    const size_t n = std::min(text.size(), kMaxReasonBytes);
    std::memcpy(reason.data(), text.data(), n);
    return reason;
}

// A load's outcome, from the worker (or restore) to the audio thread.
struct LoadOutcome {
    WavOutcome outcome;
    Reason reason;
};

// What the audio thread reports on the notify port at the end of its run(): the path playing
// then, read from the core.
struct Report {
    const char* outcome;  // static text; null for a plain answer to patch:Get
    bool answerPath;      // also a patch:Set with the playing path
    Reason reason{};      // for a refusal, the reader's words; may be empty
};

const char* outcomeText(WavOutcome outcome) {
    switch (outcome) {
        case WavOutcome::kLoaded: return "loaded";
        case WavOutcome::kCannotOpen: return "refused: cannot open the file";
        case WavOutcome::kBadHeader: return "refused: not a RIFF/WAVE file";
        case WavOutcome::kBadData: return "refused: bad data chunk";
        case WavOutcome::kUnsupported: return "refused: sample format not supported";
        case WavOutcome::kNoData: return "refused: no data chunk";
        case WavOutcome::kOutOfMemory: return "refused: out of memory";
    }
    return "refused";
}

// The load steps keep the table playing for these; the others bring a table (the file's, or the
// sine in its place).
bool keepsTable(WavOutcome outcome) {
    return outcome == WavOutcome::kNoData || outcome == WavOutcome::kOutOfMemory;
}

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Well within the editor's half second without news, after which it takes audio to have stopped.
constexpr double kPositionRefreshSeconds = 0.2;

// Upper bounds of the notify port's messages in bytes, event headers and padding included: a
// play position; a report's status and patch:Set without their paths (each carries the path once).
constexpr size_t kPositionMessageBytes = 128;
constexpr size_t kReportMessageBytes = 256 + kMaxReasonBytes;

// Hosts' feature arrays may hold an entry with a null URI before the terminator (lv2file does).
const void* findFeature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (features[i]->URI != nullptr && std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
    return nullptr;
}

class Plugin {
public:
    Plugin(double rate, const LV2_Feature* const* features)
        : synth_(rate), positionRefresh_(static_cast<uint64_t>(std::max(rate, 1.0) * kPositionRefreshSeconds)) {
        map_ = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
        schedule_ = static_cast<const LV2_Worker_Schedule*>(findFeature(features, LV2_WORKER__schedule));
        lv2_log_logger_init(&logger_, const_cast<LV2_URID_Map*>(map_),
                            static_cast<LV2_Log_Log*>(const_cast<void*>(findFeature(features, LV2_LOG__log))));
        if (map_ != nullptr) {
            auto m = [this](const char* uri) { return map_->map(map_->handle, uri); };
            uris_ = {m(LV2_ATOM__Path),     m(LV2_ATOM__String),   m(LV2_ATOM__URID),     m(LV2_ATOM__Object),
                     m(LV2_ATOM__Sequence), m(LV2_ATOM__Int),      m(LV2_ATOM__Long),     m(LV2_ATOM__Vector),
                     m(LV2_PATCH__Set),     m(LV2_PATCH__Get),     m(LV2_PATCH__property), m(LV2_PATCH__value),
                     m(kWaveUri),           m(kWaveStatusUri),     m(kOutcomeUri),        m(kReasonUri),
                     m(kPlayPositionUri),   m(kStepsUri),          m(kSamplesUri),        m(LV2_MIDI__MidiEvent)};
            timeUris_ = mapTimeUris(*map_);
            lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(map_));
        }
        // Active for good: what a restore or a load brings is always taken by the next run(),
        // after that block's port values. A host restores a state before it activates (jalv
        // does) and sets the state's port values after: applied at once, the file would be let
        // go again by the first block's wave port.
        synth_.activate(rate);
    }

    void connect(uint32_t port, void* data) {
        if (port == kPortAudioIn) in_ = static_cast<const float*>(data);
        else if (port == kPortAudioOut) out_ = static_cast<float*>(data);
        else if (port == kPortControl) control_ = static_cast<const LV2_Atom_Sequence*>(data);
        else if (port == kPortNotify) notify_ = static_cast<LV2_Atom_Sequence*>(data);
        else if (port >= kPortFirstParameter && port < kPortCount)
            ports_.connect(static_cast<int32_t>(port - kPortFirstParameter), static_cast<const float*>(data));
    }

    // A host sends no releases for keys held across a deactivation, and nothing sounded since.
    void activate() { releaseKeys_ = true; }

    // Audio thread.
    void run(uint32_t frames) {
        startNotify();
        shapeAsked_ = false;
        timeCount_ = 0;
        keyCount_ = 0;
        if (releaseKeys_) {
            releaseKeys_ = false;
            synth_.resumeProcessing();
        }
        readControl(static_cast<int32_t>(frames));
        int32_t count = 0;
        bool waveChanged = false;  // a shape chosen: the port, or an empty path on the control port
        bool resetRose = false;
        ports_.forEachChange([&](int32_t i, float port) {
            if (i == kResetInWatch) {
                // A trigger: the engine resets where it rises.
                const bool high = port > 0.5f;
                resetRose = high && !resetHigh_;
                resetHigh_ = high;
                return;
            }
            if (std::isnan(port)) return;
            const float stored = toStored(i, port);
            if (sameBits(stored, synth_.value(i))) return;
            changes_[count++] = {0, i, stored};
            waveChanged |= i == kParamSeqBType;
        });
        if (shapeAsked_ && !waveChanged) {
            // The port's shape again, as a VST 2 host's write of the same value builds it.
            changes_[count++] = {0, kParamSeqBType, synth_.value(kParamSeqBType)};
            waveChanged = true;
        }
        if (resetRose) changes_[count++] = {0, kResetCommand, 0.0f};
        const bool filePlayed = waveChanged && synth_.synth().playingWave() != nullptr;
        if (waveChanged) {
            // A shape plays from now on: a state saved now names no file.
            shapeChosen_.store(true, std::memory_order_relaxed);
            restoreRefusal_ = nullptr;
        }
        // A restored file is taken inside, after this block's port values, so that its reset sees
        // them.
        synth_.process(in_, out_, static_cast<int32_t>(frames),
                       BlockEvents{std::span<const TimedChange>(changes_.data(), static_cast<size_t>(count)),
                                   std::span<const TimedHostTime>(times_.data(), timeCount_),
                                   std::span<const TimedKey>(keys_.data(), keyCount_)});
        if (restored_.load(std::memory_order_acquire)) {
            restored_.store(false, std::memory_order_relaxed);
            reportLoad(restoredLoad_);
            restoreRefusal_ = restoredLoad_.outcome == WavOutcome::kLoaded ? nullptr : outcomeText(restoredLoad_.outcome);
        }
        // The UI shows a playing file's entry until told that it stopped.
        if (filePlayed || shapeAsked_) queueReport({nullptr, true});
        if (schedule_ != nullptr && synth_.hasGarbage() && !collectQueued_.load(std::memory_order_acquire)) {
            const WorkKind kind = WorkKind::kCollect;
            collectQueued_.store(true, std::memory_order_relaxed);
            if (schedule_->schedule_work(schedule_->handle, sizeof kind, &kind) != LV2_WORKER_SUCCESS)
                collectQueued_.store(false, std::memory_order_relaxed);  // asked again next block
        }
        writeReports();
        sendPlayPosition();
        finishNotify();
    }

    // Worker thread (or the audio thread when the host runs work synchronously; the host's worker
    // never runs it concurrently with itself).
    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                           const void* data) {
        WorkKind kind;
        if (size < sizeof kind) return LV2_WORKER_ERR_UNKNOWN;
        std::memcpy(&kind, data, sizeof kind);
        if (kind == WorkKind::kCollect && size == sizeof kind) {
            synth_.collect();
            collectQueued_.store(false, std::memory_order_release);
            return LV2_WORKER_SUCCESS;
        }
        if (kind != WorkKind::kLoad) return LV2_WORKER_ERR_UNKNOWN;
        const std::string path(static_cast<const char*>(data) + sizeof kind, size - sizeof kind);
        StateWave file;
        const WavOutcome outcome = synth_.loadWaveFile(path, &file);
        // The file waits for the next block; the answer goes out after it.
        const LoadOutcome answer{outcome, reasonOf(file.reason)};
        return respond(handle, sizeof answer, &answer);
    }

    // Audio thread, after run().
    LV2_Worker_Status workResponse(uint32_t size, const void* data) {
        if (size != sizeof(LoadOutcome)) return LV2_WORKER_ERR_UNKNOWN;
        LoadOutcome answer;
        std::memcpy(&answer, data, sizeof answer);
        restoreRefusal_ = nullptr;
        reportLoad(answer);
        return LV2_WORKER_SUCCESS;
    }

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle, const LV2_Feature* const* features) {
        if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
        if (schedule_ == nullptr) synth_.collect();  // no worker to do it
        const std::string path = synth_.statePath();
        // A built-in table: nothing to keep.
        if (path.empty() || shapeChosen_.load(std::memory_order_relaxed)) return LV2_STATE_SUCCESS;
        const auto* mapPath = static_cast<const LV2_State_Map_Path*>(findFeature(features, LV2_STATE__mapPath));
        const auto* freePath = static_cast<const LV2_State_Free_Path*>(findFeature(features, LV2_STATE__freePath));
        char* abstract = mapPath != nullptr ? mapPath->abstract_path(mapPath->handle, path.c_str()) : nullptr;
        const char* value = abstract != nullptr ? abstract : path.c_str();
        const LV2_State_Status status = store(handle, uris_.wave, value, std::strlen(value) + 1, uris_.atomPath,
                                              LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        if (abstract != nullptr) {
            if (freePath != nullptr) freePath->free_path(freePath->handle, abstract);
            else std::free(abstract);
        }
        return status;
    }

    // Not concurrent with run() (no threadSafeRestore).
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                             const LV2_Feature* const* features) {
        if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
        if (schedule_ == nullptr) synth_.collect();
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        const void* value = retrieve(handle, uris_.wave, &size, &type, &flags);
        if (value == nullptr) return LV2_STATE_SUCCESS;  // no file in this state: keep the table playing
        if (type != uris_.atomPath && type != uris_.atomString) {
            lv2_log_error(&logger_, "seqsynth: the state's wave file is not a path\n");
            return LV2_STATE_ERR_BAD_TYPE;
        }
        const std::string stored(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
        // Checked before mapping: some hosts map an empty path to the state's own folder or file.
        if (stored.empty()) {
            lv2_log_error(&logger_, "seqsynth: the state names an empty wave file path\n");
            return LV2_STATE_ERR_UNKNOWN;
        }
        std::string path = stored;
        const auto* mapPath = static_cast<const LV2_State_Map_Path*>(findFeature(features, LV2_STATE__mapPath));
        const auto* freePath = static_cast<const LV2_State_Free_Path*>(findFeature(features, LV2_STATE__freePath));
        if (mapPath != nullptr) {
            if (char* absolute = mapPath->absolute_path(mapPath->handle, stored.c_str())) {
                path = absolute;
                if (freePath != nullptr) freePath->free_path(freePath->handle, absolute);
                else std::free(absolute);
            }
        }
        if (path.size() > kMaxPathBytes) {
            lv2_log_error(&logger_, "seqsynth: the state's wave file path is too long\n");
            return LV2_STATE_ERR_UNKNOWN;
        }
        // Read here, off the audio thread, and handed to run() without a lock. Not through the
        // worker that restore() may be offered: jalv 1.6 crashes when its state worker is used
        // while it loads a state at start. Whatever the file comes to, the state saved next still
        // names it, so that a file only gone for now (an unplugged disk) is not lost.
        StateWave file;
        const WavOutcome outcome = synth_.loadStateWave(path, &file);
        restoredLoad_ = {outcome, reasonOf(file.reason)};
        restored_.store(true, std::memory_order_release);
        // The settings stand either way; the load steps' fallback plays, as in every format.
        if (outcome != WavOutcome::kLoaded)
            lv2_log_error(&logger_, "seqsynth: the state's wave file %s: %s; the state keeps its name\n", path.c_str(),
                          file.reason.empty() ? outcomeText(outcome) : file.reason.c_str());
        return LV2_STATE_SUCCESS;
    }

private:
    // Audio thread: a load's outcome, told once the file it brought plays. Unless the table
    // stayed as it was, the file is what a state saves from now on.
    void reportLoad(const LoadOutcome& load) {
        if (!keepsTable(load.outcome)) shapeChosen_.store(false, std::memory_order_relaxed);
        queueReport({outcomeText(load.outcome), true, load.reason});
    }

    bool scheduleLoad(const LV2_Worker_Schedule* schedule, std::string_view path) {
        if (path.size() > kMaxPathBytes) return false;
        const WorkKind kind = WorkKind::kLoad;
        std::memcpy(workBuffer_.data(), &kind, sizeof kind);
        std::memcpy(workBuffer_.data() + sizeof kind, path.data(), path.size());
        return schedule->schedule_work(schedule->handle, static_cast<uint32_t>(sizeof kind + path.size()),
                                       workBuffer_.data()) == LV2_WORKER_SUCCESS;
    }

    void queueReport(const Report& report) {
        if (reportCount_ < reports_.size()) reports_[reportCount_++] = report;
        else reports_[reports_.size() - 1] = report;  // keep the latest
    }

    void startNotify() {
        notifyOpen_ = false;
        if (notify_ == nullptr || map_ == nullptr) return;
        const uint32_t capacity = notify_->atom.size;
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify_), capacity);
        notifyOpen_ = lv2_atom_forge_sequence_head(&forge_, &notifyFrame_, 0) != 0;
    }

    void finishNotify() {
        if (notifyOpen_) lv2_atom_forge_pop(&forge_, &notifyFrame_);
    }

    // The control port: the host's time and the player's keys at their samples; patch:Set of the
    // wave file loads it on the worker, patch:Get answers with the playing path.
    void readControl(int32_t frames) {
        if (control_ == nullptr || map_ == nullptr) return;
        int32_t last = 0;
        forEachEvent(control_, uris_.atomSequence, [&](const LV2_Atom_Event& event) {
            // Events come in time order; one out of it, or outside the block, is held to it.
            const int32_t offset = static_cast<int32_t>(std::clamp<int64_t>(event.time.frames, last, frames));
            last = offset;
            if (event.body.type == uris_.midiEvent) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(&event.body + 1);
                if (const std::optional<TimedKey> key = keyFromMidi(offset, std::span(bytes, event.body.size)))
                    addKey(*key);
                return;
            }
            const LV2_Atom_Object* object = asObject(&event.body, uris_.atomObject);
            if (object == nullptr) return;
            if (object->body.otype == timeUris_.position) {
                addTime({offset, hostTimeOf(object, timeUris_, meter_)});
                return;
            }
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            getProperties(object, {{uris_.patchProperty, &property}, {uris_.patchValue, &value}});
            const bool aboutWave = property == nullptr || uridOf(property, uris_.atomUrid) == uris_.wave;
            if (object->body.otype == uris_.patchGet && aboutWave) {
                // A UI opened after a restore whose file was refused hears of it too.
                queueReport({restoreRefusal_, true});
            } else if (object->body.otype == uris_.patchSet && property != nullptr && aboutWave) {
                const std::optional<std::string_view> path = textOf(value, uris_.atomPath, uris_.atomString);
                // An empty path asks for no file: the shape the port names.
                if (!path) queueReport({"refused: the value is not a path", true});
                else if (path->empty()) shapeAsked_ = true;
                else if (path->size() > kMaxPathBytes) queueReport({"refused: path too long", true});
                else if (schedule_ == nullptr) queueReport({"refused: the host offers no worker", true});
                else if (!scheduleLoad(schedule_, *path)) queueReport({"refused: worker busy", true});
            }
        });
    }

    // The sequencers' steps for the UI to light: when one moves, and now and then while audio
    // runs, so that the UI can tell playing from stopped.
    void sendPlayPosition() {
        if (!notifyOpen_) return;
        const PlayPosition now = synth_.playPosition();
        if (now.samples == sentPosition_.samples) return;  // nothing rendered since
        const bool moved = !std::equal(std::begin(now.step), std::end(now.step), std::begin(sentPosition_.step));
        if (!moved && now.samples - sentPosition_.samples < positionRefresh_) return;
        if (!roomFor(kPositionMessageBytes)) return;  // tried again next block
        std::array<int32_t, kNumSequencers> steps;
        std::copy(std::begin(now.step), std::end(now.step), steps.begin());
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_object(&forge_, &frame, 0, uris_.playPosition);
        lv2_atom_forge_key(&forge_, uris_.steps);
        lv2_atom_forge_vector(&forge_, sizeof(int32_t), uris_.atomInt, kNumSequencers, steps.data());
        lv2_atom_forge_key(&forge_, uris_.samples);
        lv2_atom_forge_long(&forge_, static_cast<int64_t>(now.samples));
        lv2_atom_forge_pop(&forge_, &frame);
        sentPosition_ = now;
    }

    // Whether the notify port has room for a whole event of `bytes` (header included): a message
    // cut short would leave an event the host cannot step over.
    bool roomFor(size_t bytes) const { return notifyOpen_ && forge_.size - forge_.offset >= bytes; }

    // A full list keeps the latest time, and ends in a release of every key, so that no key a
    // dropped release would have let go is left held.
    void addTime(const TimedHostTime& time) {
        if (timeCount_ < times_.size()) times_[timeCount_++] = time;
        else times_.back() = time;
    }
    void addKey(const TimedKey& key) {
        if (keyCount_ < keys_.size()) keys_[keyCount_++] = key;
        else keys_.back() = {key.offset, KeyAction::kReleaseAll, 0};
    }

    void writeReports() {
        for (uint32_t r = 0; r < reportCount_; ++r) {
            if (!notifyOpen_) break;
            const Report& report = reports_[r];
            const PreparedWave* playing = synth_.synth().playingWave();
            const char* path = playing != nullptr ? playing->path.c_str() : "";
            const uint32_t pathSize = static_cast<uint32_t>(std::strlen(path));
            if (!roomFor(kReportMessageBytes + 2 * size_t{pathSize})) break;
            if (report.outcome != nullptr) {
                LV2_Atom_Forge_Frame frame;
                lv2_atom_forge_frame_time(&forge_, 0);
                lv2_atom_forge_object(&forge_, &frame, 0, uris_.waveStatus);
                lv2_atom_forge_key(&forge_, uris_.outcome);
                lv2_atom_forge_string(&forge_, report.outcome, static_cast<uint32_t>(std::strlen(report.outcome)));
                lv2_atom_forge_key(&forge_, uris_.wave);
                lv2_atom_forge_path(&forge_, path, pathSize);
                if (report.reason[0] != 0) {
                    lv2_atom_forge_key(&forge_, uris_.reason);
                    lv2_atom_forge_string(&forge_, report.reason.data(),
                                          static_cast<uint32_t>(std::strlen(report.reason.data())));
                }
                lv2_atom_forge_pop(&forge_, &frame);
            }
            if (report.answerPath) {
                LV2_Atom_Forge_Frame frame;
                lv2_atom_forge_frame_time(&forge_, 0);
                lv2_atom_forge_object(&forge_, &frame, 0, uris_.patchSet);
                lv2_atom_forge_key(&forge_, uris_.patchProperty);
                lv2_atom_forge_urid(&forge_, uris_.wave);
                lv2_atom_forge_key(&forge_, uris_.patchValue);
                lv2_atom_forge_path(&forge_, path, pathSize);
                lv2_atom_forge_pop(&forge_, &frame);
            }
        }
        reportCount_ = 0;  // a report that did not fit is dropped, never carried into allocation
    }

    RealtimeSynth synth_;
    const LV2_URID_Map* map_ = nullptr;
    const LV2_Worker_Schedule* schedule_ = nullptr;
    LV2_Log_Logger logger_{};
    Uris uris_{};
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame notifyFrame_{};
    bool notifyOpen_ = false;

    const float* in_ = nullptr;
    float* out_ = nullptr;
    const LV2_Atom_Sequence* control_ = nullptr;
    LV2_Atom_Sequence* notify_ = nullptr;

    // Audio thread only.
    // Every control port from the first parameter on, in port order: entry i is index i (0..61
    // and the play settings 63..65), with the reset port between them at 62.
    static constexpr int32_t kResetInWatch = static_cast<int32_t>(kPortReset - kPortFirstParameter);
    static_assert(kResetInWatch == kParamNone && kPortFirstPlaySetting - kPortFirstParameter == kFirstPlaySetting);
    PortWatch<static_cast<int32_t>(kPortCount - kPortFirstParameter)> ports_;
    TimeUris timeUris_{};
    Meter meter_;
    std::array<TimedHostTime, 32> times_{};
    size_t timeCount_ = 0;
    std::array<TimedKey, 256> keys_{};
    size_t keyCount_ = 0;
    bool releaseKeys_ = false;  // set by activate(), which never runs beside run()
    bool resetHigh_ = false;
    bool shapeAsked_ = false;               // this block's control port asked for the port's shape
    const char* restoreRefusal_ = nullptr;  // why the restored state's file does not play
    std::array<TimedChange, kNumSlots + kNumPlaySettings + 2> changes_{};
    std::array<Report, 8> reports_{};
    uint32_t reportCount_ = 0;
    std::array<char, sizeof(WorkKind) + kMaxPathBytes> workBuffer_{};

    // The play position last sent; steps that no sequencer has, so that the first block sends.
    PlayPosition sentPosition_{{-1, -1, -1}, 0};
    const uint64_t positionRefresh_;  // samples between two sends while no step moves

    // Written by restore (never concurrent with run), read by the next run.
    LoadOutcome restoredLoad_{};
    std::atomic<bool> restored_{false};
    // Set by the audio thread when it asks the worker to collect, cleared by the worker.
    std::atomic<bool> collectQueued_{false};
    // Whether a shape the audio thread applied plays in place of the file statePath() names;
    // read by save().
    std::atomic<bool> shapeChosen_{false};
};

Plugin* self(LV2_Handle h) { return static_cast<Plugin*>(h); }

// No C++ exception may unwind into the host's frames: an entry that runs out of memory answers
// as failed.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    try {
        return new Plugin(rate, features);
    } catch (...) {
        return nullptr;
    }
}
void connectPort(LV2_Handle h, uint32_t port, void* data) { self(h)->connect(port, data); }
void activate(LV2_Handle h) { self(h)->activate(); }
void run(LV2_Handle h, uint32_t frames) { self(h)->run(frames); }
void cleanup(LV2_Handle h) { delete self(h); }

LV2_Worker_Status work(LV2_Handle h, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data) {
    try {
        return self(h)->work(respond, handle, size, data);
    } catch (...) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
}
LV2_Worker_Status workResponse(LV2_Handle h, uint32_t size, const void* data) {
    return self(h)->workResponse(size, data);
}
LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const* features) {
    try {
        return self(h)->save(store, handle, features);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}
LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const* features) {
    try {
        return self(h)->restore(retrieve, handle, features);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData(const char* uri) {
    static const LV2_Worker_Interface worker{work, workResponse, nullptr};
    static const LV2_State_Interface state{save, restore};
    if (uri == nullptr) return nullptr;
    if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    return nullptr;
}

const LV2_Descriptor kDescriptor{kPluginUri, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData};

}  // namespace
}  // namespace seqsynth::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &seqsynth::lv2::kDescriptor : nullptr;
}
