// run() and work_response() on a marked audio thread: every port changed, wave files set and
// replaced through the worker, patch:Get answered, resets triggered, the host's time and keys
// followed; no allocation, free, lock or system call may happen there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/parameters.h"
#include "tests/plugin/lv2/reference.h"
#include "tests/support/audio_thread_counters.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CallCounts;

thread_local std::optional<testsupport::MarkedThread> tMarked;
void aroundAudio(bool entering) {
    if (entering) tMarked.emplace();
    else tMarked.reset();
}

TEST(Lv2Realtime, RunAndWorkResponseMakeNoAllocationLockOrSystemCall) {
    if (!testsupport::kCountingCalls) GTEST_SKIP() << "the sanitizers wrap these calls themselves";
    const fs::path dir = lv2test::tempDir("lv2-rt");
    const std::string waveA = lv2test::writeTestWave((dir / "a.wav").string());
    const std::string waveB = lv2test::writeTestWave((dir / "b.wav").string());
    lv2test::HostOptions options;
    options.worker = lv2test::Worker::kThreaded;
    options.aroundAudio = aroundAudio;
    lv2test::Instance plugin(options);
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    std::vector<float> in = lv2test::liveSignal(512), out(512);
    auto waitForWorker = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        plugin.run(in.data(), out.data(), 512);
    };
    const CallCounts before = CallCounts::now();
    for (int round = 0; round < 4; ++round) {
        // Every parameter to another value, the wave menu through several shapes.
        for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
            const seqsynth::ParamDescription* d = seqsynth::describeParameter(i);
            const double span = d->maximum - d->minimum;
            plugin.set(std::string(d->symbol), static_cast<float>(d->minimum + span * ((round + i) % 4) / 3.0));
        }
        plugin.set("oscasrc", static_cast<float>(round % 2));
        // Following the host's clock and the keys, with its reports and notes inside the block.
        plugin.set("clock", static_cast<float>(round % 3));
        plugin.set("keys", static_cast<float>((round + 1) % 3));
        lv2test::Position position;
        position.speed = round % 2;
        position.bar = round;
        position.barBeat = 1.5;
        position.beatUnit = 4;
        position.beatsPerBar = 4;
        position.beatsPerMinute = 90 + round;
        position.frame = 44100.0 * round;
        plugin.position(0, position);
        plugin.midi(100, {0x90, static_cast<uint8_t>(60 + round), 100});
        plugin.midi(300, {0x80, static_cast<uint8_t>(60 + round), 0});
        plugin.run(in.data(), out.data(), 512);
        plugin.patchSetWave(round % 2 ? waveA : waveB);
        plugin.run(in.data(), out.data(), 64);
        waitForWorker();  // the load's response, taken on the audio thread
        plugin.patchGetWave();
        plugin.set("reset", 1.0f);
        plugin.run(in.data(), out.data(), 1);
        plugin.set("seqbtype", static_cast<float>(round));  // lets the file table go
        plugin.run(out.data(), out.data(), 512);
        waitForWorker();
    }
    const CallCounts seen = CallCounts::now() - before;
    EXPECT_EQ(seen.total(), 0) << seen.describe();
    const std::vector<lv2test::Notice> notices = plugin.takeNotices();
    size_t loaded = 0;
    for (const auto& n : notices) loaded += n.kind == "status" && n.outcome == "loaded";
    EXPECT_EQ(loaded, 4u) << "the loads did not all arrive; the test would see too little";
    fs::remove_all(dir);
}

}  // namespace
