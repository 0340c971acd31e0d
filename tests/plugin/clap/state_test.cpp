// State through the host's streams: round trips in any chunk size, reproducible bytes, refusals
// that change nothing, a state loaded while processing, the wave file a state names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "engine/parameters.h"
#include "engine/synth.h"
#include "engine/wav_import.h"
#include "tests/plugin/clap/clap_fixture.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wave_bytes.h"

namespace claptest {
namespace {

const std::vector<ParamChange> kSettings = {
    {0, fnv1a("bpm"), 133.0}, {0, fnv1a("notea3"), 41}, {0, fnv1a("comby2"), 11},
    {0, fnv1a("seqbtype"), 5}, {0, fnv1a("volume"), 0.37}, {0, fnv1a("measures"), 3}};

struct TempWave {
    std::string path;
    explicit TempWave(int32_t frames) {
        char name[] = "/tmp/seqsynth-clap-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        path = name;
        std::vector<int16_t> samples(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = static_cast<int16_t>(i * 331);
        EXPECT_TRUE(testsupport::writeWave(path, {samples}));
    }
    ~TempWave() { std::filesystem::remove(path); }
};

int32_t indexOf(clap_id id) {
    for (int32_t index = 0; index < 62; ++index)
        if (fnv1a(std::string(seqsynth::describeParameter(index)->symbol)) == id) return index;
    return -1;
}

std::vector<uint8_t> settingsState() {
    TestHost host;
    Instance synth(module(), host);
    synth.flush(kSettings);
    return synth.save().value_or(std::vector<uint8_t>{});
}

TEST(ClapState, RoundTripsInAnyChunkSizeAndReproduces) {
    const std::vector<uint8_t> saved = settingsState();
    ASSERT_FALSE(saved.empty());
    for (size_t chunk : {size_t{1} << 20, size_t{1}, size_t{17}}) {
        SCOPED_TRACE(chunk);
        TestHost host;
        Instance synth(module(), host);
        ASSERT_TRUE(synth.load(saved, chunk));
        for (const ParamChange& c : kSettings) {
            const int32_t index = indexOf(c.id);
            EXPECT_EQ(synth.value(c.id), seqsynth::toEditor(index, seqsynth::toStored(index, c.value))) << index;
        }
        EXPECT_EQ(synth.save(chunk), saved);
        EXPECT_GT(host.valueRescans.load(), 0);
    }
}

// A refused state changes nothing: not the values, not the next state saved, not the sound.
TEST(ClapState, EmptyTruncatedForeignAndUnreadableStatesAreRefused) {
    const std::vector<uint8_t> good = settingsState();
    ASSERT_GT(good.size(), 8u);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad = {
        {"empty", {}},
        {"one byte", {good[0]}},
        {"half", {good.begin(), good.begin() + good.size() / 2}},
        {"one byte short", {good.begin(), good.end() - 1}},
        {"foreign", std::vector<uint8_t>(good.size(), 0x5a)},
    };
    std::vector<uint8_t> newer = good;
    newer[4] ^= 0x40;  // somewhere in the header
    bad.push_back({"altered header", newer});
    // Values no setting holds, in the settings and in a program of a bank.
    struct NonFinite { const char* name; int32_t index; float value; bool inBank; };
    for (const NonFinite& n : {NonFinite{"NaN BPM", seqsynth::kParamBpm, NAN, false},
                               NonFinite{"+inf volume", seqsynth::kParamVolume, INFINITY, false},
                               NonFinite{"-inf note", seqsynth::kParamNoteA0 + 3, -INFINITY, false},
                               NonFinite{"NaN in a bank program", seqsynth::kParamArpRate, NAN, true}}) {
        std::optional<seqsynth::SynthState> state = seqsynth::parseState(good);
        ASSERT_TRUE(state);
        if (n.inBank) {
            state->bank.assign(seqsynth::kNumPrograms, {"Init", state->values});
            state->bank[5].values[static_cast<size_t>(n.index)] = n.value;
        } else {
            state->values[static_cast<size_t>(n.index)] = n.value;
        }
        bad.push_back({n.name, seqsynth::serializeState(*state)});
    }
    const auto values = [](const Instance& synth) {
        std::vector<double> v;
        for (int32_t index = 0; index < 62; ++index)
            v.push_back(synth.value(fnv1a(std::string(seqsynth::describeParameter(index)->symbol))).value_or(NAN));
        return v;
    };
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        TestHost host;
        Instance synth(module(), host);
        const auto before = synth.save();
        const std::vector<double> valuesBefore = values(synth);
        EXPECT_FALSE(synth.load(bytes, 17));
        EXPECT_EQ(synth.save(), before);
        EXPECT_EQ(values(synth), valuesBefore);
        ASSERT_TRUE(synth.activate());
        ASSERT_TRUE(synth.startProcessing());
        EXPECT_FALSE(synth.load(bytes, 1));
        EXPECT_EQ(synth.save(), before);
        EXPECT_EQ(values(synth), valuesBefore);
        EXPECT_TRUE(sameBits(synth.render(2048, 512), vstRender(2048, 512)));
    }
    // A stream that fails part way.
    TestHost host;
    Instance synth(module(), host);
    ChunkedIn failing(good, 17);
    failing.failAt = good.size() / 2;
    EXPECT_FALSE(synth.state()->load(synth.plugin(), &failing.stream));
    ChunkedOut refusing(17);
    refusing.fail = true;
    EXPECT_FALSE(synth.state()->save(synth.plugin(), &refusing.stream));
}

std::vector<VstChange> vstSettings(uint32_t time) {
    std::vector<VstChange> v;
    for (const ParamChange& c : kSettings) v.push_back({time, indexOf(c.id), seqsynth::toStored(indexOf(c.id), c.value)});
    return v;
}

// Loaded while processing, the state is heard from the next block; what it replaced is freed on
// the main thread once the audio thread has let go of it.
TEST(ClapState, LoadedWhileProcessingTakesEffectAtTheNextBlock) {
    const std::vector<uint8_t> saved = settingsState();
    TestHost host;
    Instance synth(module(), host);
    ASSERT_TRUE(synth.activate());
    ASSERT_TRUE(synth.startProcessing());
    std::vector<float> out = synth.render(512 * 4, 512);
    ASSERT_TRUE(synth.load(saved, 17));
    EXPECT_EQ(synth.save(), saved);  // read back as loaded, before any block
    EXPECT_GT(host.callbackRequests.load(), 0);
    const std::vector<float> rest = synth.render(512 * 20, 512);
    out.insert(out.end(), rest.begin(), rest.end());
    // The VST 2 render with the settings written between the blocks; the order of the writes
    // is a program change's either way.
    EXPECT_TRUE(sameBits(out, vstRender(512 * 24, 512, vstSettings(512 * 4))));
    synth.plugin()->on_main_thread(synth.plugin());
    EXPECT_EQ(synth.save(), saved);
}

// The wave file a state names plays as the VST 2 plug-in plays it after loading it, whether the
// state comes before activation or while processing; a state without a file leaves it alone.
TEST(ClapState, TheWaveFileNamedInAStateIsLoaded) {
    TempWave wave(3000);
    vsthost::VstPlugin vst;
    ASSERT_TRUE(vst.load(SEQSYNTH_SO));
    vst.start(44100.0, 512);
    // Oscillator B alone, loud: the table is what is heard.
    std::vector<ParamChange> audible = {{0, fnv1a("bvolume"), 1.0}, {0, fnv1a("volume"), 1.0}};
    for (int i = 0; i < 10; ++i) audible.push_back({0, fnv1a("comby" + std::to_string(i)), 9});
    for (const ParamChange& c : audible) vst.setParameter(indexOf(c.id), seqsynth::toStored(indexOf(c.id), c.value));
    const std::vector<float> withoutFile = [&] {
        vsthost::VstPlugin plain;
        EXPECT_TRUE(plain.load(SEQSYNTH_SO));
        plain.start(44100.0, 512);
        for (const ParamChange& c : audible)
            plain.setParameter(indexOf(c.id), seqsynth::toStored(indexOf(c.id), c.value));
        std::vector<float> out(512 * 16);
        for (size_t done = 0; done < out.size(); done += 512) {
            float* outs[] = {out.data() + done};
            plain.processReplacing(nullptr, outs, 512);
        }
        return out;
    }();
    ASSERT_EQ(vst.loadWave(wave.path), 1);
    std::vector<float> expected(512 * 16);
    for (size_t done = 0; done < expected.size(); done += 512) {
        float* outs[] = {expected.data() + done};
        vst.processReplacing(nullptr, outs, 512);
    }
    ASSERT_FALSE(sameBits(expected, withoutFile)) << "the file is not heard";

    // A state naming the file, made from one that names none.
    const std::vector<uint8_t> plain = [&] {
        TestHost host;
        Instance synth(module(), host);
        synth.flush(audible);
        return synth.save().value_or(std::vector<uint8_t>{});
    }();
    std::optional<seqsynth::SynthState> state = seqsynth::parseState(plain);
    ASSERT_TRUE(state);
    state->wavePath = wave.path;
    // The VST 2 plug-in stores a value that plays the file; the state says so as well.
    state->values[seqsynth::kParamSeqBType] = vst.getParameter(seqsynth::kParamSeqBType);
    const std::vector<uint8_t> withWave = seqsynth::serializeState(*state);

    for (bool whileProcessing : {false, true}) {
        SCOPED_TRACE(whileProcessing ? "while processing" : "before activation");
        TestHost host;
        Instance synth(module(), host);
        if (!whileProcessing) {
            ASSERT_TRUE(synth.load(withWave, 17));
        }
        ASSERT_TRUE(synth.activate());
        ASSERT_TRUE(synth.startProcessing());
        if (whileProcessing) {
            ASSERT_TRUE(synth.load(withWave, 17));
        }
        EXPECT_TRUE(sameBits(synth.render(512 * 16, 512), expected));
        EXPECT_EQ(synth.save(), withWave);
        // A state without a file keeps the table.
        ASSERT_TRUE(synth.load(plain));
        std::optional<seqsynth::SynthState> after = seqsynth::parseState(*synth.save());
        ASSERT_TRUE(after);
        EXPECT_EQ(after->wavePath, wave.path);
        synth.stopProcessing();
        synth.deactivate();
    }
}

// A state whose wave file is gone or is no file to read: it loads (its settings, the sine in
// the file's place, as the VST 2 plug-in plays a file it cannot read), the host's log says so
// naming the file, and a state saved again still names it. A FIFO with no writer must not hold
// the load up: should it hang, the test opens the FIFO's other end to let it go, and fails.
TEST(ClapState, AStateWhoseWaveFileCannotBeReadLoadsItsSettingsAndKeepsTheName) {
    const testsupport::TempDir folder("seqsynth-clap-gone");
    const std::string dir = folder.path();
    constexpr float kFileEntry = 0.13f;  // a value that plays a loaded file

    const std::vector<float> expected = [&] {
        vsthost::VstPlugin vst;
        EXPECT_TRUE(vst.load(SEQSYNTH_SO));
        vst.start(44100.0, 512);
        for (const VstChange& c : vstSettings(0)) vst.setParameter(c.index, c.value);
        vst.setParameter(seqsynth::kParamSeqBType, kFileEntry);
        vst.loadWave(dir + "/never-there.wav");
        std::vector<float> out(512 * 8);
        for (size_t done = 0; done < out.size(); done += 512) {
            float* outs[] = {out.data() + done};
            vst.processReplacing(nullptr, outs, 512);
        }
        return out;
    }();

    struct Case { const char* name; std::string path; };
    const Case kCases[] = {{"missing", dir + "/gone.wav"}, {"folder", dir + "/folder.wav"}, {"FIFO", dir + "/pipe.wav"}};
    ASSERT_TRUE(std::filesystem::create_directory(kCases[1].path));
    ASSERT_EQ(mkfifo(kCases[2].path.c_str(), 0600), 0);
    for (const Case& c : kCases) {
        std::optional<seqsynth::SynthState> state = seqsynth::parseState(settingsState());
        ASSERT_TRUE(state);
        state->wavePath = c.path;
        state->values[seqsynth::kParamSeqBType] = kFileEntry;
        const std::vector<uint8_t> bytes = seqsynth::serializeState(*state);
        for (bool whileProcessing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whileProcessing ? ", while processing" : ", before activation"));
            // The instance lives on the thread that loads: it is the host's main thread.
            auto run = std::async(std::launch::async, [&] {
                TestHost host;
                Instance synth(module(), host);
                if (whileProcessing) {
                    EXPECT_TRUE(synth.activate());
                    EXPECT_TRUE(synth.startProcessing());
                }
                EXPECT_TRUE(synth.load(bytes, 17));
                for (const ParamChange& s : kSettings) {
                    const int32_t index = indexOf(s.id);
                    if (index != seqsynth::kParamSeqBType) {
                        EXPECT_EQ(synth.value(s.id), seqsynth::toEditor(index, seqsynth::toStored(index, s.value)));
                    }
                }
                const std::vector<std::string> logged = host.logged();
                EXPECT_EQ(logged.size(), 1u);
                for (const std::string& line : logged) {
                    EXPECT_EQ(line.rfind(std::to_string(CLAP_LOG_WARNING) + ": ", 0), 0u) << line;
                    EXPECT_NE(line.find("\"" + c.path + "\""), std::string::npos) << line;
                    EXPECT_NE(line.find(seqsynth::readWaveFile(c.path.c_str()).reason), std::string::npos) << line;
                }
                if (!whileProcessing) {
                    EXPECT_TRUE(synth.activate());
                    EXPECT_TRUE(synth.startProcessing());
                }
                EXPECT_TRUE(sameBits(synth.render(512 * 8, 512), expected));
                synth.plugin()->on_main_thread(synth.plugin());
                EXPECT_EQ(synth.save(), bytes);
            });
            if (run.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
                ADD_FAILURE() << "the load hangs";
                const int writer = open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) close(writer);
            }
            run.get();
        }
    }
}

}  // namespace
}  // namespace claptest
