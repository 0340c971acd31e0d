// The wave file as an LV2 parameter and as state: patch:Set loads it on the worker (or is refused
// without one), patch:Get answers with it, lilv saves and restores it through mapPath, and a
// state without it leaves the table playing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "plugin/lv2/uris.h"
#include "tests/host/tool_runner.h"
#include "tests/plugin/lv2/guarded_bytes.h"
#include "tests/plugin/lv2/reference.h"

namespace {

namespace fs = std::filesystem;
using lv2test::HostOptions;
using lv2test::Instance;
using lv2test::Notice;
using lv2test::Worker;
using lv2test::setWord;

constexpr size_t kFrames = 30000;

// Each test runs on a fresh fixture object, so it gets its own folder and wave file. The helpers
// pair an LV2 instance with a VST 2 reference at the same port values: setPorts goes with
// vstWithFile or vstWithoutFile, and both sides render kFrames in blocks of 256.
class Lv2State : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = lv2test::tempDir("lv2-state");
        wave_ = lv2test::writeTestWave((dir_ / "table.wav").string());
        // Takes the table's entry that plays a file, which sets all ten comby ports to 9. The
        // constructor's empty setting is only a placeholder until this loop has run.
        for (const auto& s : lv2test::settingsTable())
            if (s.waveFile) waveSetting_ = s;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Carries on from wherever the instance stands, so for a comparison with a reference it has to
    // be the first rendering done on that instance.
    static std::vector<float> render(Instance& plugin, size_t frames = kFrames) {
        std::vector<float> out(frames);
        // The last block may be shorter: of 30000 frames, 117 blocks of 256 cover 29952 and the
        // last run gets 48, which keeps the write inside the buffer.
        for (size_t at = 0; at < frames; at += 256)
            plugin.run(nullptr, out.data() + at, static_cast<uint32_t>(std::min<size_t>(256, frames - at)));
        return out;
    }
    // Only port values are set here. The setting's waveFile flag has no effect on the instance, so
    // a test that wants the file must send it itself.
    void setPorts(Instance& plugin) const {
        for (const auto& v : waveSetting_.values) plugin.set(v.symbol, v.editor);
    }
    // waveFile stays true, so vstRender hands the path to the VST 2 loader even when it is a bad
    // one; the result is then the VST 2 fallback.
    std::vector<float> vstWithFile(const std::string& path) const {
        lv2test::Setting s = waveSetting_;
        return lv2test::vstRender(s, path, {}, kFrames, 256);
    }
    // Clearing the flag makes vstRender skip the load, while the ports keep the values of the wave
    // setting.
    std::vector<float> vstWithoutFile() const {
        lv2test::Setting s = waveSetting_;
        s.waveFile = false;
        return lv2test::vstRender(s, "", {}, kFrames, 256);
    }

    fs::path dir_;
    std::string wave_;
    lv2test::Setting waveSetting_{"", {}};
};

// Kind and path must match exactly, but the outcome only has to begin with outcomeStart. An empty
// outcomeStart therefore accepts any outcome, while an empty path demands a notice that carries
// none.
bool hasNotice(const std::vector<Notice>& notices, const std::string& kind, const std::string& outcomeStart,
               const std::string& path) {
    for (const Notice& n : notices)
        if (n.kind == kind && n.outcome.rfind(outcomeStart, 0) == 0 && n.path == path) return true;
    return false;
}

std::string describe(const std::vector<Notice>& notices) {
    std::string text;
    for (const Notice& n : notices) text += n.kind + " [" + n.outcome + "] " + n.path + "\n";
    return text;
}

TEST_F(Lv2State, PatchSetLoadsOnTheWorkerAndTellsTheOutcome) {
    const Worker kWorkers[] = {Worker::kSynchronous, Worker::kThreaded};
    for (Worker worker : kWorkers) {
        SCOPED_TRACE(worker == Worker::kThreaded ? "threaded worker" : "synchronous worker");
        HostOptions options;
        options.worker = worker;
        Instance plugin(options);
        ASSERT_TRUE(plugin.ok()) << plugin.error();
        setPorts(plugin);
        plugin.patchSetWave(wave_);
        // The load happens on the worker, so the notices and the samples can be judged only after
        // it has finished.
        plugin.settle();
        const std::vector<Notice> notices = plugin.takeNotices();
        EXPECT_TRUE(hasNotice(notices, "status", "loaded", wave_)) << describe(notices);
        EXPECT_TRUE(hasNotice(notices, "set", "", wave_)) << describe(notices);
        EXPECT_EQ(lv2test::firstDifference(render(plugin), vstWithFile(wave_)), -1);

        plugin.patchGetWave();
        plugin.settle();
        EXPECT_TRUE(hasNotice(plugin.takeNotices(), "set", "", wave_));
    }
}

TEST_F(Lv2State, BadFilesAreRefusedWithTheReasonAndFallBackAsVst2Does) {
    const std::string text = (dir_ / "text.wav").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the plug-in opens it.
    std::ofstream(text) << "not a wave file at all";
    struct Case {
        std::string path;
        const char* outcome;
    };
    // One path fails at opening, the other opens but fails on its contents, so each reaches a
    // different reason.
    const Case kCases[] = {{(dir_ / "missing.wav").string(), "refused: cannot open"},
                           {text, "refused: not a RIFF/WAVE"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        Instance plugin;
        setPorts(plugin);
        plugin.patchSetWave(c.path);
        plugin.settle();
        const std::vector<Notice> notices = plugin.takeNotices();
        EXPECT_TRUE(hasNotice(notices, "status", c.outcome, "")) << describe(notices);
        EXPECT_EQ(lv2test::firstDifference(render(plugin), vstWithFile(c.path)), -1);
    }
}

TEST_F(Lv2State, WithoutAWorkerPatchSetIsRefusedAndNothingLoads) {
    HostOptions options;
    options.worker = Worker::kNone;
    Instance plugin(options);
    setPorts(plugin);
    plugin.patchSetWave(wave_);
    plugin.settle();
    const std::vector<Notice> notices = plugin.takeNotices();
    EXPECT_TRUE(hasNotice(notices, "status", "refused: the host offers no worker", "")) << describe(notices);
    // The ports still ask for the wave setting's sound, so the reference has the same ports and no
    // file, not the default setting.
    EXPECT_EQ(lv2test::firstDifference(render(plugin), vstWithoutFile()), -1);
}

TEST_F(Lv2State, SavedStateMovedElsewhereRestoresTheSameSamples) {
    struct Case {
        const char* name;
        bool withWorker;
        bool activateFirst;
    };
    const Case kCases[] = {
        {"the host offers a worker", true, true},
        {"the host offers none", false, true},
        // jalv -l: restore, then the state's port values, then activation and the first block.
        {"restored before activation", true, false},
    };
    // The wave port names a shape other than the default one: the file must still play.
    lv2test::Setting setting = waveSetting_;
    setting.values.push_back({"seqbtype", 3.0f, seqsynth::kParamSeqBType, 0.03f});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path saved = dir_ / "saved", links = dir_ / "links", moved = dir_ / "moved";
        fs::remove_all(saved);
        fs::remove_all(links);
        fs::remove_all(moved);
        {
            Instance original;
            for (const auto& v : setting.values) original.set(v.symbol, v.editor);
            original.patchSetWave(wave_);
            original.settle();
            ASSERT_TRUE(original.saveState(saved.string(), links.string()));
        }
        ASSERT_TRUE(fs::exists(wave_)) << "saving the state deleted the wave file";
        const std::string ttl = testtool::readAll((saved / "state.ttl").string());
        EXPECT_NE(ttl.find("urn:seqsynth:synth#wave"), std::string::npos) << ttl;
        fs::copy(saved, moved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove_all(saved);

        HostOptions options;
        if (!c.withWorker) options.worker = Worker::kNone;
        options.activate = c.activateFirst;
        Instance restored(options);
        ASSERT_TRUE(restored.restoreState(moved.string(), c.withWorker));
        if (!c.activateFirst) restored.activate();
        restored.settle();
        EXPECT_EQ(restored.get("comby4"), 9.0f) << "port values did not come back";
        const std::vector<Notice> notices = restored.takeNotices();
        EXPECT_TRUE(hasNotice(notices, "status", "loaded", (moved / "table.wav").string())) << describe(notices);
        EXPECT_EQ(lv2test::firstDifference(render(restored), lv2test::vstRender(setting, wave_, {}, kFrames, 256)),
                  -1);
        EXPECT_TRUE(restored.logMessages().empty());
    }
}

TEST_F(Lv2State, ASessionWhoseFileIsGoneLoadsItsSettingsAndKeepsTheFilesName) {
    const fs::path gone = dir_ / "gone.wav";
    lv2test::writeTestWave(gone.string());
    const fs::path saved = dir_ / "saved", again = dir_ / "again";
    {
        Instance original;
        setPorts(original);
        original.patchSetWave(gone.string());
        original.settle();
        ASSERT_TRUE(original.saveState(saved.string(), (dir_ / "links").string()));
    }
    fs::remove(gone);

    Instance restored;
    ASSERT_TRUE(restored.restoreState(saved.string()));
    restored.settle();
    EXPECT_EQ(restored.get("comby4"), 9.0f) << "the settings did not load";
    const std::vector<std::string> logs = restored.logMessages();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("gone.wav"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("cannot open"), std::string::npos) << logs[0];
    std::vector<Notice> notices = restored.takeNotices();
    EXPECT_TRUE(hasNotice(notices, "status", "refused: cannot open", "")) << describe(notices);
    EXPECT_TRUE(hasNotice(notices, "set", "", "")) << describe(notices);
    // The load steps' fallback, as VST 2 plays it for a missing file.
    EXPECT_EQ(lv2test::firstDifference(render(restored), vstWithFile(gone.string())), -1);

    // A UI that opens now hears of it too.
    restored.patchGetWave();
    restored.settle();
    notices = restored.takeNotices();
    EXPECT_TRUE(hasNotice(notices, "status", "refused: cannot open", "")) << describe(notices);

    // Saved again, the state still names the file, which plays once it is back.
    ASSERT_TRUE(restored.saveState(again.string(), (dir_ / "links-again").string()));
    EXPECT_NE(testtool::readAll((again / "state.ttl").string()).find("gone.wav"), std::string::npos)
        << testtool::readAll((again / "state.ttl").string());
    lv2test::writeTestWave(gone.string());
    Instance back;
    ASSERT_TRUE(back.restoreState(again.string()));
    back.settle();
    notices = back.takeNotices();
    ASSERT_EQ(notices.size(), 2u) << describe(notices);
    EXPECT_EQ(notices[0].outcome, "loaded") << describe(notices);
    EXPECT_EQ(fs::canonical(notices[0].path), gone) << describe(notices);
    EXPECT_EQ(lv2test::firstDifference(render(back), vstWithFile(gone.string())), -1);
}

// Runs `what` in a child process: its exit status, or -1 when it did not end within `seconds`
// (then it is killed).
int exitStatusWithin(int seconds, const std::function<int()>& what) {
    const pid_t child = fork();
    if (child == 0) _exit(what());
    if (child < 0) return -1;
    int status = 0;
    for (int i = 0; i < seconds * 100; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

TEST_F(Lv2State, AFifoAsTheWaveFileHangsNeitherRestoreNorPatchSet) {
    const fs::path fifo = dir_ / "pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string turtle =
        "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "<urn:test:state> a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
        "    lv2:appliesTo <urn:seqsynth:synth> ;\n"
        "    state:state [ <urn:seqsynth:synth#wave> \"" + fifo.string() + "\"^^atom:Path ] .\n";
    struct Case {
        const char* name;
        std::function<void(Instance&)> load;
    };
    const Case kCases[] = {
        {"restore", [&](Instance& p) { p.restoreStateText(turtle); }},
        // The host runs the worker inside run(), so a hang there would stop the audio thread.
        {"patch:Set, worked synchronously", [&](Instance& p) { p.patchSetWave(fifo.string()); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int status = exitStatusWithin(10, [&] {
            Instance plugin;
            c.load(plugin);
            plugin.settle();
            const std::vector<Notice> notices = plugin.takeNotices();
            return hasNotice(notices, "status", "refused: cannot open", "") ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << (status < 0 ? "it hung" : "no refusal was told");
    }
}

TEST_F(Lv2State, AShapeChosenWhileTheFilePlaysEndsItAndTheStateNamesNoFile) {
    struct Case {
        const char* name;
        void (*choose)(Instance&);
        std::vector<lv2test::Value> vst2;  // the same choice as a VST 2 host's writes after the load
    };
    const Case kCases[] = {
        {"the port names another shape", [](Instance& p) { p.set("seqbtype", 4.0f); },
         {{"seqbtype", 4.0f, seqsynth::kParamSeqBType, 0.04f}}},
        {"an empty path asks for the port's shape again", [](Instance& p) { p.patchSetWave(""); },
         {{"seqbtype", 0.0f, seqsynth::kParamSeqBType, 0.0f}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Instance plugin;
        setPorts(plugin);
        plugin.patchSetWave(wave_);
        plugin.settle();
        ASSERT_TRUE(hasNotice(plugin.takeNotices(), "set", "", wave_));
        c.choose(plugin);
        plugin.settle();
        const std::vector<Notice> notices = plugin.takeNotices();
        EXPECT_TRUE(hasNotice(notices, "set", "", "")) << "the UI is not told that the file stopped\n"
                                                       << describe(notices);
        lv2test::Setting s = waveSetting_;
        EXPECT_EQ(lv2test::firstDifference(render(plugin), lv2test::vstRender(s, wave_, {}, kFrames, 256, c.vst2)),
                  -1);
        const fs::path saved = dir_ / "saved";
        fs::remove_all(saved);
        ASSERT_TRUE(plugin.saveState(saved.string(), (dir_ / "links").string()));
        EXPECT_EQ(testtool::readAll((saved / "state.ttl").string()).find("#wave"), std::string::npos);
    }
}

TEST_F(Lv2State, StateWithoutAFileKeepsTheTableAndBadPathsFailClearly) {
    Instance plugin;
    setPorts(plugin);
    plugin.patchSetWave(wave_);
    plugin.settle();
    plugin.takeNotices();
    const fs::path plain = dir_ / "plain";
    {
        Instance fresh;  // nothing loaded: its state holds no file
        ASSERT_TRUE(fresh.saveState(plain.string(), (dir_ / "plain-links").string()));
    }
    EXPECT_EQ(testtool::readAll((plain / "state.ttl").string()).find("#wave"), std::string::npos);

    const std::string prefix =
        "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "<urn:test:state> a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
        "    lv2:appliesTo <urn:seqsynth:synth> ;\n"
        "    state:state [ <urn:seqsynth:synth#wave> ";
    struct Case {
        const char* name;
        std::string turtle;  // empty: the saved plain state
        const char* logged;  // the log message expected; null for none
    };
    const Case kCases[] = {
        {"no file", "", nullptr},
        {"empty path", prefix + "\"\"^^atom:Path ] .\n", "empty wave file path"},
    };
    const size_t logsBefore = plugin.logMessages().size();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.turtle.empty()) ASSERT_TRUE(plugin.restoreState(plain.string()));
        else ASSERT_TRUE(plugin.restoreStateText(c.turtle));
        plugin.settle();
        const std::vector<std::string> logs = plugin.logMessages();
        if (c.logged == nullptr) {
            EXPECT_EQ(logs.size(), logsBefore);
        } else {
            ASSERT_FALSE(logs.empty());
            EXPECT_NE(logs.back().find(c.logged), std::string::npos) << logs.back();
            EXPECT_EQ(logs.back().find("state.ttl"), std::string::npos) << logs.back();
        }
        plugin.patchGetWave();
        plugin.settle();
        EXPECT_TRUE(hasNotice(plugin.takeNotices(), "set", "", wave_)) << "the file no longer plays";
    }
}

TEST_F(Lv2State, MessagesWhoseSizesRunPastTheirContainerAreNotRead) {
    Instance plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    const lv2test::PatchSetBytes base = lv2test::patchSetSequence(plugin.urids(), seqsynth::lv2::kWaveUri, wave_);
    const size_t valueBody = base.value + sizeof(LV2_Atom);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> falsify;
        const char* notices;  // what the plug-in answers
    };
    // Each sequence ends where an inaccessible page begins.
    const Case kCases[] = {
        {"the event's body runs past the sequence's end",
         [&](std::vector<uint8_t>& b) { setWord(b, base.event, 100000); }, ""},
        {"the path claims 100000 bytes",
         [&](std::vector<uint8_t>& b) {
             setWord(b, base.value, 100000);
             for (size_t i = valueBody; i < b.size(); ++i) b[i] = 'x';
         },
         "status [refused: the value is not a path] \nset [] \n"},
    };
    std::vector<float> out(64);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = base.bytes;
        c.falsify(bytes);
        lv2test::GuardedBytes guarded(bytes);
        ASSERT_TRUE(guarded.ok());
        plugin.runWithControl(guarded.data(), out.data(), 64);
        plugin.settle();
        EXPECT_EQ(describe(plugin.takeNotices()), c.notices);
    }
    // The same message whole loads the file.
    lv2test::GuardedBytes whole(base.bytes);
    plugin.runWithControl(whole.data(), out.data(), 64);
    plugin.settle();
    EXPECT_TRUE(hasNotice(plugin.takeNotices(), "status", "loaded", wave_));
}

// Control ports are plain floats and need no mapped URIs, so they must still work; no file is
// sent, hence the reference without one.
TEST_F(Lv2State, WithoutUridMapThePlugInStillPlays) {
    HostOptions options;
    options.map = false;
    Instance plugin(options);
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    setPorts(plugin);
    EXPECT_EQ(lv2test::firstDifference(render(plugin), vstWithoutFile()), -1);
}

}  // namespace
