// A small LV2 host over lilv for the tests: the built bundle only, urid map/unmap, options, log
// and a worker that runs synchronously or on its own thread; ports by symbol, patch messages on
// the control port, the notify port's messages read back, state saved and restored with lilv.
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv2test {

enum class Worker { kNone, kSynchronous, kThreaded };

struct HostOptions {
    double rate = 44100.0;
    bool map = true;  // urid:map and unmap (without them: no worker, no state, no atoms)
    Worker worker = Worker::kSynchronous;
    bool activate = true;  // false: the test calls activate(), as hosts that restore first do
    // Called with true before and false after each call into the plug-in's audio-thread
    // functions (run, work_response), for counting what they do.
    void (*aroundAudio)(bool entering) = nullptr;
};

// A time:Position object's fields, each left out where empty, all written as one atom type.
struct Position {
    enum class Type { kInt, kLong, kFloat, kDouble } type = Type::kDouble;
    std::optional<double> speed{}, bar{}, barBeat{}, beat{}, beatUnit{}, beatsPerBar{}, beatsPerMinute{}, frame{};
};

// One message the plug-in sent on its notify port.
struct Notice {
    std::string kind;     // "status" (a load's outcome), "set" (patch:Set of the wave file) or "position"
    std::string outcome;  // status only
    std::string path;
    std::string reason;            // status only, where the plug-in gave one
    std::vector<int32_t> steps;    // position only: A, B and C
    int64_t samples = 0;           // position only
};

class Instance {
public:
    explicit Instance(const HostOptions& options = {});
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const;
    void activate();
    const std::string& error() const;

    void set(const std::string& symbol, float value);  // a control port, in the port's own units
    float get(const std::string& symbol) const;
    void patchSetWave(const std::string& path);  // sent with the next run()
    void patchGetWave();
    // Events at a frame of the next run()'s block, in the order sent (which must be time order).
    void position(int64_t frame, const Position& position);
    void midi(int64_t frame, std::vector<uint8_t> bytes);

    // in may be null (port left unconnected) or equal to out.
    void run(const float* in, float* out, uint32_t frames);
    // One block whose control port reads `sequence` (an atom sequence the test made) instead of
    // the messages queued by patchSetWave and patchGetWave.
    void runWithControl(const void* sequence, float* out, uint32_t frames);
    LV2_URID_Map* urids();
    // Runs 0-frame blocks until the worker has nothing left (threaded worker: up to ~2 s).
    void settle();
    std::vector<Notice> takeNotices();    // the wave file's messages
    std::vector<Notice> takePositions();  // the play position's
    std::vector<std::string> logMessages() const;

    // lilv's save into dir (state.ttl), links for outside files in linkDir.
    bool saveState(const std::string& dir, const std::string& linkDir);
    // Restores dir/state.ttl; withWorker passes the host's worker to restore().
    bool restoreState(const std::string& dir, bool withWorker = true);
    bool restoreStateText(const std::string& turtle, bool withWorker = true);

    struct Impl;  // public for the lilv callbacks in lilv_host.cpp

private:
    std::unique_ptr<Impl> impl_;
};

// The bundle's folder (ends in '/').
std::string bundleDir();

}  // namespace lv2test
