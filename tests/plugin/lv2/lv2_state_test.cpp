// The wave file as an LV2 parameter and as state: patch:Set loads it on the worker (or is refused
// without one), patch:Get answers with it, lilv saves and restores it through mapPath, and a
// state without it leaves the table playing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/tool_runner.h"
#include "tests/plugin/lv2/reference.h"

namespace {

namespace fs = std::filesystem;
using lv2test::HostOptions;
using lv2test::Instance;
using lv2test::Notice;
using lv2test::Worker;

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
    const bool kWithWorker[] = {true, false};
    for (bool withWorker : kWithWorker) {
        SCOPED_TRACE(withWorker ? "the host offers a worker" : "the host offers none");
        const fs::path saved = dir_ / "saved", links = dir_ / "links", moved = dir_ / "moved";
        // Both passes use the same folder names, and fs::copy reports an error for a file that
        // already exists, so what the first pass left in moved has to go.
        fs::remove_all(saved);
        fs::remove_all(links);
        fs::remove_all(moved);
        {
            // The inner scope destroys the original before the restore, leaving the saved files as
            // the only way for its settings to reach the second instance.
            Instance original;
            setPorts(original);
            original.patchSetWave(wave_);
            original.settle();
            ASSERT_TRUE(original.saveState(saved.string(), links.string()));
        }
        ASSERT_TRUE(fs::exists(wave_)) << "saving the state deleted the wave file";
        const std::string ttl = testtool::readAll((saved / "state.ttl").string());
        EXPECT_NE(ttl.find("urn:seqsynth:synth#wave"), std::string::npos) << ttl;
        // Links are copied as links, not as the files they point to. The saved folder is then
        // deleted, so a restore that still looked there would fail.
        fs::copy(saved, moved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove_all(saved);

        HostOptions options;
        if (!withWorker) options.worker = Worker::kNone;
        Instance restored(options);
        ASSERT_TRUE(restored.restoreState(moved.string(), withWorker));
        restored.settle();
        // setPorts is not called on this instance, so the 9 can only come from the state.
        EXPECT_EQ(restored.get("comby4"), 9.0f) << "port values did not come back";
        const std::vector<Notice> notices = restored.takeNotices();
        // The path must be the one under the new folder, not the one that was saved. It is
        // expected without a worker too, where a patch:Set would be refused.
        EXPECT_TRUE(hasNotice(notices, "status", "loaded", (moved / "table.wav").string())) << describe(notices);
        EXPECT_EQ(lv2test::firstDifference(render(restored), vstWithFile(wave_)), -1);
        EXPECT_TRUE(restored.logMessages().empty());
    }
}

// One instance with the wave file loaded goes through every case in turn, so each restore must
// leave that file in place for the next.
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
    // Makes sure that the first case below really restores a state without the wave property.
    EXPECT_EQ(testtool::readAll((plain / "state.ttl").string()).find("#wave"), std::string::npos);

    // The text stops just before the property's value; each case appends a path literal and closes
    // the bracket and the statement.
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
        {"missing file", prefix + "\"" + (dir_ / "gone.wav").string() + "\"^^atom:Path ] .\n", "cannot read"},
    };
    // Taken once before the loop, so the case that expects no new message has to come before those
    // that log one.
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
            // Stops the test here if nothing was logged, since back() on an empty vector is
            // undefined.
            ASSERT_FALSE(logs.empty());
            EXPECT_NE(logs.back().find(c.logged), std::string::npos) << logs.back();
            EXPECT_EQ(logs.back().find("state.ttl"), std::string::npos) << logs.back();
        }
        // The answer to patch:Get shows which file the plug-in holds after the restore.
        plugin.patchGetWave();
        plugin.settle();
        EXPECT_TRUE(hasNotice(plugin.takeNotices(), "set", "", wave_)) << "the file no longer plays";
    }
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
