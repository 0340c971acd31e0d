// The audio thread inside process and flush: no allocation, free, lock or system call, whatever
// the main thread hands over meanwhile. The plain build counts the calls (the loaded module binds
// to the test program's wrappers); every build runs a host with a main and an audio thread, for
// the sanitizers to watch the hand-over.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/synth.h"
#include "tests/plugin/clap/clap_fixture.h"
#include "tests/support/audio_thread_counters.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wave_bytes.h"

namespace claptest {
namespace {

using testsupport::CallCounts;
using testsupport::kCallKindNames;
using testsupport::kCallKinds;

std::string writeWave(const std::string& dir, const char* name, int32_t frames) {
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = static_cast<int16_t>(i * 1009);
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(testsupport::writeWave(path, {samples}));
    return path;
}

using testsupport::TempDir;

// A state of the given wave file with the settings of `seed`, made with a scratch instance.
std::vector<uint8_t> stateWith(const std::string& wave, uint32_t seed) {
    TestHost host;
    Instance synth(module(), host);
    std::mt19937 rng(seed);
    synth.flush({{0, fnv1a("bpm"), 60.0 + rng() % 200}, {0, fnv1a("seqbtype"), static_cast<double>(rng() % 11)},
                 {0, fnv1a("notea1"), static_cast<double>(rng() % 99)}});
    std::optional<std::vector<uint8_t>> bytes = synth.save();
    std::optional<seqsynth::SynthState> state = seqsynth::parseState(*bytes);
    state->wavePath = wave;
    return seqsynth::serializeState(*state);
}

TEST(ClapRealtime, ProcessAndFlushMakeNoCallsWhileTheMainThreadHandsOver) {
    TempDir dir;
    const std::vector<std::vector<uint8_t>> states = {
        stateWith(writeWave(dir.path(), "short.wav", 3), 1), stateWith(writeWave(dir.path(), "long.wav", 40000), 2),
        stateWith("", 3), stateWith(dir.file("missing.wav"), 4)};

    TestHost host;
    Instance synth(module(), host);
    ASSERT_TRUE(synth.activate(44100.0, 1, 4096));
    synth.countAudioCalls = true;
    std::vector<clap_param_info_t> infos(synth.params()->count(synth.plugin()));
    for (uint32_t i = 0; i < infos.size(); ++i) synth.params()->get_info(synth.plugin(), i, &infos[i]);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};
    const CallCounts before = CallCounts::now();
    std::thread audio([&] {
        std::mt19937 rng(77);
        std::vector<float> in = noise(4096, 9), l(4096), r(4096);
        {
            testsupport::MarkedThread marked;
            synth.startProcessing();
        }
        while (!stop.load() || blocks.load() < 200) {
            const uint32_t frames = rng() % 5 == 0 ? 4096 : 1 + rng() % 600;
            std::vector<ParamChange> changes;
            std::vector<HostEvent> events;
            for (uint32_t k = rng() % 6, t = 0; k > 0; --k) {
                t = std::min(frames - 1, t + static_cast<uint32_t>(rng() % 100));
                const clap_param_info_t& info = infos[rng() % infos.size()];
                changes.push_back({t, info.id, info.min_value + (rng() % 1000) / 999.0 * (info.max_value - info.min_value),
                                   CLAP_CORE_EVENT_SPACE_ID, rng() % 2 ? info.cookie : nullptr});
                events.push_back(changes.back());
                // The host's transport and the player's keys beside them.
                switch (rng() % 4) {
                case 0: events.push_back(TransportEvent{t, transportAt(rng() % 64 / 4.0, 60.0 + rng() % 120)}); break;
                case 1: events.push_back(NoteEvent{t, CLAP_EVENT_NOTE_ON, static_cast<int16_t>(rng() % 128)}); break;
                case 2: events.push_back(MidiEvent{t, {0x80, static_cast<uint8_t>(rng() % 128), 0}}); break;
                default: break;
                }
            }
            const clap_event_transport_t transport = transportAt(blocks.load() * 0.1, 90.0 + rng() % 60,
                                                                 rng() % 3 ? kPlayingTransport : 0);
            if (rng() % 10 == 0) {
                synth.flush(changes);
            } else if (rng() % 50 == 0) {
                AudioThreadScope scope;
                testsupport::MarkedThread marked;
                synth.plugin()->reset(synth.plugin());
            } else {
                synth.process(in.data(), {l.data(), r.data()}, frames, events, rng() % 4 ? &transport : nullptr);
                for (uint32_t i = 0; i < frames; ++i)
                    if (!std::isfinite(l[i])) finite = false;
            }
            blocks.fetch_add(1);
        }
        testsupport::MarkedThread marked;
        synth.stopProcessing();
    });
    // The main thread: states with and without files, the host's callbacks and timers, reads.
    std::mt19937 rng(78);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int loads = 0;
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_TRUE(synth.load(states[rng() % states.size()], 17));
        ++loads;
        for (int k = 0; k < 5; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            synth.plugin()->on_main_thread(synth.plugin());
            for (clap_id timer : host.timers) synth.timerSupport()->on_timer(synth.plugin(), timer);
            EXPECT_TRUE(synth.value(infos[rng() % infos.size()].id));
            EXPECT_TRUE(synth.save());
        }
    }
    stop = true;
    audio.join();
    synth.deactivate();
    const CallCounts calls = CallCounts::now() - before;
    if (testsupport::kCountingCalls) {
        for (int k = 0; k < kCallKinds; ++k)
            EXPECT_EQ(calls.n[k], 0) << kCallKindNames[k] << ": " << calls.describe();
    }
    EXPECT_TRUE(finite.load());
    EXPECT_GT(host.timersRegistered.load(), 0);
    std::printf("[clap] %ld blocks on the audio thread, %d states loaded meanwhile\n", blocks.load(), loads);
}

// The counters see the module's calls at all: a state load on a marked thread allocates.
TEST(ClapRealtime, CountersSeeTheModulesCalls) {
    if (!testsupport::kCountingCalls) GTEST_SKIP() << "the sanitizers intercept these calls themselves";
    TestHost host;
    Instance synth(module(), host);
    const std::vector<uint8_t> state = *synth.save();
    const CallCounts before = CallCounts::now();
    {
        testsupport::MarkedThread marked;
        EXPECT_TRUE(synth.load(state, 17));
    }
    EXPECT_GT((CallCounts::now() - before).n[testsupport::kAllocate], 0);
}

// A host without timers: the main thread frees what was handed back at its next call.
TEST(ClapRealtime, WithoutTimersTablesAreFreedAtTheNextMainThreadCall) {
    TempDir dir;
    const std::vector<uint8_t> state = stateWith(writeWave(dir.path(), "w.wav", 20000), 5);
    TestHost host;
    host.offerTimers = false;
    Instance synth(module(), host);
    EXPECT_EQ(synth.timerSupport() != nullptr, true);  // offered by the plug-in; unused here
    ASSERT_TRUE(synth.activate());
    ASSERT_TRUE(synth.startProcessing());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(synth.load(state, 17));
        synth.render(512, 512);
        synth.plugin()->on_main_thread(synth.plugin());
    }
    EXPECT_EQ(host.timersRegistered.load(), 0);
    // The leak checker of the sanitizer build sees whatever was not freed by the end.
}

}  // namespace
}  // namespace claptest
