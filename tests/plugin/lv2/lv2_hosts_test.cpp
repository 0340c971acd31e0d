// Third-party hosts: jalv loads a state saved by lilv (a wave file in it) under a private JACK
// server on the dummy backend, and what jack_rec records is the file playing.
#include <gtest/gtest.h>
#include <unistd.h>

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
    for (const char* tool : {"/usr/bin/jalv", "/usr/bin/jackd", "/usr/bin/jack_wait", "/usr/bin/jack_rec", "/usr/bin/unshare"})
        if (access(tool, X_OK) != 0) return false;
    return true;
}

TEST(Lv2Hosts, JalvLoadsASavedStateAndPlaysItsWaveFile) {
#ifdef SEQSYNTH_SANITIZED
    GTEST_SKIP() << "a sanitized module cannot load into jalv";
#endif
    if (!haveTools()) GTEST_SKIP() << "jalv, jackd, jack_wait, jack_rec or unshare is missing";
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
        "sleep 6 | LV2_PATH='" + lv2.string() + "' jalv -x -n seqsynthtest -l '" + (dir / "state").string() +
        "' >'" + (dir / "jalv.log").string() + "' 2>&1 & P=$!\n"
        "sleep 2\njack_lsp >'" + (dir / "ports.log").string() + "' 2>&1\n"
        "jack_rec -f '" + recording + "' -d 2 seqsynthtest:out >/dev/null 2>&1\n"
        "kill $P 2>/dev/null; " + testsupport::kPrivateJackStop + "exit 0\n";
    const testtool::Result r = testtool::run(testsupport::privateJackCommand(60, script));
    ASSERT_EQ(r.status, 0) << r.out << r.err << testtool::readAll((dir / "jalv.log").string());
    const std::vector<float> recorded = testsupport::firstChannel(recording);
    ASSERT_GT(recorded.size(), 44100u) << testtool::readAll((dir / "jalv.log").string())
                                       << testtool::readAll((dir / "ports.log").string())
                                       << testtool::readAll((dir / "jackd.log").string());
    // 20000 × B volume 0.5 / 32768 × volume 0.2, once the plug-in runs.
    const float expected = 20000.0f * 0.5f / 32768.0f * 0.2f;
    size_t atLevel = 0, negative = 0;
    for (float s : recorded) {
        atLevel += std::fabs(s - expected) < 1e-4f;
        negative += s < -1e-3f;
    }
    EXPECT_GT(atLevel, recorded.size() * 9 / 10) << "the file does not play";
    EXPECT_EQ(negative, 0u) << "the built-in sine plays instead of the file";
    fs::remove_all(dir);
}

}  // namespace
