// The audio thread inside process: no allocation, free, lock or system call, whatever the main
// thread hands over meanwhile (states with and without wave files, the controller's values).
// The plain build counts the calls (the loaded module binds to the test program's wrappers);
// every build runs a main and an audio thread, for the sanitizers to watch the hand-over.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/synth.h"
#include "tests/plugin/vst3/vst3_fixture.h"
#include "tests/support/audio_thread_counters.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wave_bytes.h"

namespace vst3test {
namespace {

using testsupport::CallCounts;

using testsupport::TempDir;

std::vector<uint8_t> stateWith(const std::string& wave, double bpm) {
    seqsynth::Synth core;
    core.setParameter(seqsynth::kParamBpm, seqsynth::toStored(seqsynth::kParamBpm, bpm));
    seqsynth::SynthState state = core.captureState(false);
    state.wavePath = wave;
    return seqsynth::serializeState(state);
}

TEST(Vst3Realtime, ProcessMakesNoCallsWhileTheMainThreadHandsOver) {
    TempDir dir;
    const std::string wave = dir.file("long.wav");
    std::vector<int16_t> samples(40000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 1009);
    ASSERT_TRUE(testsupport::writeWave(wave, {samples}));
    const std::vector<std::vector<uint8_t>> states = {stateWith(wave, 90.0), stateWith("", 140.0),
                                                      stateWith(dir.file("missing.wav"), 70.0)};

    Instance synth(module());
    ASSERT_TRUE(synth.setValue(idOf("clock"), 1.0));  // Host transport
    ASSERT_TRUE(synth.setValue(idOf("keys"), 0.5));   // Transpose
    ASSERT_TRUE(synth.start(44100.0, 4096));
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) ids.push_back(idOfIndex(i));
    ids.push_back(idOf("reset"));
    for (const char* play : {"clock", "keys", "root", "allnotesoff", "program"}) ids.push_back(idOf(play));

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    CallCounts counted;
    synth.aroundProcess = [&](const std::function<void()>& call) {
        const CallCounts before = CallCounts::now();
        {
            testsupport::MarkedThread marked;
            call();
        }
        const CallCounts made = CallCounts::now() - before;
        for (int k = 0; k < testsupport::kCallKinds; ++k) counted.n[k] += made.n[k];
    };
    std::thread audio([&] {
        std::mt19937 rng(77);
        std::vector<float> in = noise(4096, 9), l(4096), r(4096);
        while (!stop.load() || blocks.load() < 200) {
            const int32_t frames = rng() % 5 == 0 ? 4096 : static_cast<int32_t>(1 + rng() % 600);
            std::vector<Point> points;
            for (uint32_t k = rng() % 8; k > 0; --k)
                points.push_back({static_cast<int32_t>(rng() % static_cast<uint32_t>(frames)), ids[rng() % ids.size()],
                                  (rng() % 1001) / 1000.0});
            // The host's time and keys too, with the play settings following them.
            v3_process_context ctx{};
            ctx.state = V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_PROJECT_TIME_VALID |
                        (rng() % 4 ? uint32_t{V3_PROCESS_CTX_PLAYING} : 0u);
            ctx.bpm = 60.0 + rng() % 120;
            ctx.project_time_quarters = (rng() % 1000) / 10.0;
            ctx.project_time_in_samples = static_cast<int64_t>(rng() % 100000);
            std::vector<v3_event> notes;
            for (uint32_t k = rng() % 4; k > 0; --k) {
                v3_event e{};
                e.sample_offset = static_cast<int32_t>(rng() % static_cast<uint32_t>(frames));
                e.type = rng() % 2 ? V3_EVENT_NOTE_ON : V3_EVENT_NOTE_OFF;
                e.note_on.pitch = static_cast<int16_t>(rng() % 128);
                e.note_on.velocity = (rng() % 3) / 2.0f;
                notes.push_back(e);
            }
            std::sort(notes.begin(), notes.end(), [](const v3_event& a, const v3_event& b) { return a.sample_offset < b.sample_offset; });
            synth.process(in.data(), {l.data(), r.data()}, frames, points, notes, &ctx);
            ++blocks;
        }
    });
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(synth.load(states[static_cast<size_t>(round) % states.size()], 17));
        synth.setValue(idOf("volume"), 0.01 * round);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), 200);
    if (testsupport::kCountingCalls) {
        EXPECT_EQ(counted.total(), 0) << counted.describe();
    }
}

// The counters see what the module does: a state's save allocates.
TEST(Vst3Realtime, CountersSeeTheModulesCalls) {
    if (!testsupport::kCountingCalls) GTEST_SKIP() << "the sanitizers intercept these calls themselves";
    Instance synth(module());
    Stream stream(1 << 20);
    const CallCounts before = CallCounts::now();
    {
        testsupport::MarkedThread marked;
        v3_cpp_obj(synth.component())->get_state(synth.component(), stream.face());
    }
    EXPECT_GT((CallCounts::now() - before).n[testsupport::kAllocate], 0);
}

}  // namespace
}  // namespace vst3test
