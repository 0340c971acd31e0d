// Third-party hosts: jalv loads a state saved by lilv (a wave file in it) under a private JACK
// server on the dummy backend, a JACK MIDI sequencer holds a key half of the time, and what
// jack_rec records is the file playing while the key is held.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/tool_runner.h"
#include "tests/plugin/lv2/reference.h"
#include "tests/support/private_jack.h"
#include "tests/support/sound_file.h"

namespace {

namespace fs = std::filesystem;

bool haveTools() {
    for (const char* tool : {"/usr/bin/jalv", "/usr/bin/jackd", "/usr/bin/jack_wait", "/usr/bin/jack_rec",
                             "/usr/bin/jack_midiseq", "/usr/bin/jack_connect", "/usr/bin/unshare"})
        if (access(tool, X_OK) != 0) return false;
    return true;
}

TEST(Lv2Hosts, JalvLoadsASavedStateAndPlaysItsWaveFileWhileAMidiKeyIsHeld) {
#ifdef SEQSYNTH_SANITIZED
    GTEST_SKIP() << "a sanitized module cannot load into jalv";
#endif
    if (!haveTools()) GTEST_SKIP() << "jalv, jackd, jack_wait, jack_rec, jack_midiseq, jack_connect or unshare is missing";
    const fs::path dir = lv2test::tempDir("lv2-jalv");
    // A constant table: with operator "B" alone and no pulse share the output is a constant
    // positive level, where
    // the built-in sine would swing through zero.
    const std::string wave = (dir / "level.wav").string();
    ASSERT_TRUE(testsupport::writeWave(wave, {std::vector<int16_t>(256, 20000)}));
    {
        lv2test::Instance plugin;
        ASSERT_TRUE(plugin.ok()) << plugin.error();
        for (const auto& v : lv2test::allCombs(9.0f)) plugin.set(v.symbol, v.editor);
        plugin.set("seqbsqsa", 0.0f);  // oscillator B: its table alone, no pulse
        plugin.set("keys", 2.0f);      // "Play while held"
        plugin.patchSetWave(wave);
        plugin.settle();
        ASSERT_TRUE(plugin.saveState((dir / "state").string(), (dir / "links").string()));
    }
    const fs::path lv2 = dir / "lv2";
    fs::create_directories(lv2);
    fs::create_symlink(SEQSYNTH_LV2_BUNDLE, lv2 / "seqsynth.lv2");
    const std::string recording = (dir / "jalv.wav").string();
    // jalv is ended by its own PID, as the server is.
    const std::string script =
        "set -u\n" + testsupport::privateJackStart("seqsynth-lv2-test", (dir / "jackd.log").string()) +
        "sleep 7 | LV2_PATH='" + lv2.string() + "' jalv -x -n seqsynthtest -l '" + (dir / "state").string() +
        "' >'" + (dir / "jalv.log").string() + "' 2>&1 & P=$!\n"
        // A key held for the first second of every two.
        "jack_midiseq keys 88200 0 60 44100 >/dev/null 2>&1 & K=$!\n"
        "sleep 2\njack_lsp >'" + (dir / "ports.log").string() + "' 2>&1\n"
        "jack_connect keys:out seqsynthtest:control >>'" + (dir / "ports.log").string() + "' 2>&1\n"
        "jack_rec -f '" + recording + "' -d 3 seqsynthtest:out >/dev/null 2>&1\n"
        "kill $K $P 2>/dev/null; wait $K $P 2>/dev/null; " + testsupport::kPrivateJackStop + "exit 0\n";
    const testtool::Result r = testtool::run(testsupport::privateJackCommand(60, script));
    ASSERT_EQ(r.status, 0) << r.out << r.err << testtool::readAll((dir / "jalv.log").string());
    const std::vector<float> recorded = testsupport::firstChannel(recording);
    ASSERT_GT(recorded.size(), 44100u) << testtool::readAll((dir / "jalv.log").string())
                                       << testtool::readAll((dir / "ports.log").string())
                                       << testtool::readAll((dir / "jackd.log").string());
    // 20000 × B volume 0.5 / 32768 × volume 0.2 while the key is held, silence while not; each
    // a second long but for the 5 ms fades.
    const float expected = 20000.0f * 0.5f / 32768.0f * 0.2f;
    size_t atLevel = 0, silent = 0, negative = 0, longestRun = 0, run = 0;
    for (size_t i = 0; i < recorded.size(); ++i) {
        const float s = recorded[i];
        atLevel += std::fabs(s - expected) < 1e-4f;
        silent += s == 0.0f;
        negative += s < -1e-3f;
        run = i > 0 && (s == 0.0f) == (recorded[i - 1] == 0.0f) ? run + 1 : 1;
        longestRun = std::max(longestRun, run);
    }
    // Three seconds hold one or two of the held seconds.
    EXPECT_GT(atLevel, recorded.size() / 4) << "the file does not play while the key is held";
    EXPECT_GT(silent, recorded.size() / 4) << "the keys did not reach the plug-in";
    EXPECT_GT(atLevel + silent, recorded.size() * 95 / 100);
    EXPECT_GT(longestRun, 40000u) << "the sound does not follow a key held for a second";
    EXPECT_EQ(negative, 0u) << "the built-in sine plays instead of the file";
    fs::remove_all(dir);
}

}  // namespace
