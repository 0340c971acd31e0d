// seqsynth-render driven from the command line: errors, rendering options, the editor window,
// Debian's DPF plug-ins and seqsynth.so itself.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/vst_loader.h"
#include "tests/host/tool_runner.h"
#include "tests/support/sound_file.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wave_bytes.h"
#include "tests/support/xvfb.h"

namespace {

using testtool::Result;

// All three paths are absolute or fixed by the build, so the tests run the same from whatever
// directory they are started in. The first two macros are string literals supplied by the build.
const std::string kTool = SEQSYNTH_RENDER_PATH;
// The plug-in used wherever a test needs output it can predict exactly. Its parameter 1 acts as
// the offset, so with no input "--param 1=0.5" gives a constant 0.5, a value that floats and
// 16-bit samples both hold without rounding.
const std::string kFixture = FIXTURE_GOOD_PATH;
// An installed plug-in that may be absent; the test that uses it checks for the file first and
// skips without it.
const std::string kDpfEq = "/usr/lib/vst/3BandEQ-vst.so";

class RenderTool : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return tmp_.file(name); }

    // Takes the arguments by value because the tool's path is put in front of them; the caller's
    // list stays as it was. The env pairs go to the child process, which is how the editor tests
    // give it a DISPLAY.
    static Result tool(std::vector<std::string> args,
                       const std::vector<std::pair<std::string, std::string>>& env = {}) {
        args.insert(args.begin(), kTool);
        return testtool::run(args, env);
    }

    // Renders and reads the result back; fails the test if the tool fails.
    std::vector<float> renderTo(const std::string& name, std::vector<std::string> args) {
        // The output option is added here, at the end, so callers pass neither -o nor a path of
        // their own.
        args.push_back("-o");
        args.push_back(file(name));
        Result r = tool(args);
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed run is
        // recorded and the read is still tried. What comes back may then be empty, which is why
        // tests assert the size before they index.
        EXPECT_EQ(r.status, 0) << r.err;
        return readWav(file(name));
    }

    // Reads the first channel only. A file that cannot be read records a failure and gives an
    // empty vector. The subtype pointer may be left out; when given, it receives the libsndfile
    // encoding, as the pcm16 test needs.
    static std::vector<float> readWav(const std::string& path, int* subtype = nullptr) {
        std::optional<std::vector<float>> samples = testsupport::readFirstChannel(path, subtype);
        if (!samples) ADD_FAILURE() << "cannot read " << path;
        return samples.value_or(std::vector<float>{});
    }

    // A failed assertion here returns from this helper only; the calling test carries on, already
    // marked as failed.
    static void writeWav(const std::string& path, const std::vector<float>& samples, int rate = 44100) {
        ASSERT_TRUE(testsupport::writeMono(path, samples, rate)) << path;
    }

    // The rate is fixed at 44100 Hz, the same as writeWav's default. The phase is computed from
    // the index in double, so no error builds up over a long tone. At 441 Hz one cycle is 100
    // samples, so 1000 samples hold ten whole cycles.
    static std::vector<float> sine(size_t n, double hz, float level) {
        std::vector<float> s(n);
        for (size_t i = 0; i < n; ++i)
            s[i] = level * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0));
        return s;
    }

    // The names in the test's folder: what a run left behind.
    std::vector<std::string> filesHere() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    const testsupport::TempDir tmp_{"render_test"};
    const std::string dir_ = tmp_.path();
};

TEST_F(RenderTool, FailuresGiveOneClearLineAndTheirExitStatus) {
    std::ofstream(file("auto.txt")) << "0 Gain=0.5\n100 program=2\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int status;  // 2: the command line is wrong; 1: something failed while running
    };
    const Case kCases[] = {
        {{"--plugin", "/nonexistent/x.so", "--info"}, "No such file", 1},
        {{"--plugin", "/lib/x86_64-linux-gnu/libm.so.6", "--info"}, "exports neither VSTPluginMain nor main", 1},
        {{"--plugin", "/etc/hostname", "--info"}, "not a loadable shared library", 1},
        {{"--plugin", FIXTURE_NULL_PATH, "--info"}, "null record", 1},
        {{"--plugin", FIXTURE_BAD_MAGIC_PATH, "--info"}, "wrong magic", 1},
        {{"--plugin", kFixture, "--input", "/nonexistent/in.wav", "--seconds", "1"}, "cannot read", 1},
        {{"--plugin", kFixture, "--automation", "/nonexistent/a.txt", "--seconds", "1"}, "cannot read automation", 1},
        // Checked before anything is rendered: no summary line follows.
        {{"--plugin", kFixture, "--samples", "100", "-o", "/nonexistent/x.wav"}, "cannot write /nonexistent/x.wav", 1},
        {{"--plugin", kFixture, "--seconds", "1e10", "-o", file("huge.wav")}, "the disk has", 1},
        {{"--plugin", kFixture, "--samples", "100", "-o", file("s.wav"), "--spectrogram", "/nonexistent/s.png"},
         "cannot write spectrogram /nonexistent/s.png", 1},
        {{"--plugin", kFixture, "--param", "Nope=0.5", "--seconds", "1"}, "no parameter \"Nope\"", 2},
        {{"--plugin", kFixture, "--param", "0=1.5", "--seconds", "1"}, "from 0 to 1", 2},
        {{"--plugin", kFixture, "--param", "0", "--seconds", "1"}, "expected I=V", 2},
        {{"--plugin", kFixture, "--at", "soon:0=1", "--seconds", "1"}, "time must be", 2},
        {{"--plugin", kFixture, "--at", "1e300s:0=1", "--seconds", "1"}, "time must be", 2},
        {{"--plugin", kFixture, "--program", "7", "--seconds", "1"}, "--program 7: the plug-in has 2 programs (0 to 1)", 2},
        {{"--plugin", kFixture, "--at", "0.5s:program=2", "--seconds", "1"},
         "--at 0.5s:program=2: the plug-in has 2 programs (0 to 1)", 2},
        {{"--plugin", kFixture, "--param", "program=9", "--seconds", "1"}, "the plug-in has 2 programs", 2},
        {{"--plugin", kFixture, "--automation", file("auto.txt"), "--seconds", "1"},
         "auto.txt:2: the plug-in has 2 programs", 2},
        {{"--plugin", kFixture}, "nothing to do", 2},
        {{"--plugin", kFixture, "--samples", "10", "-o", "-", "--info"}, "standard output", 2},
        {{"--plugin", kFixture, "--samples", "10", "-o", "-", "--spectrogram", "x.png"}, "needs -o FILE.wav", 2},
        // Lengths and numbers: refused on one line, with bounds written as people write them.
        {{"--seconds", "nan", "-o", file("a.wav")}, "--seconds: must be a number of seconds, 0 or more, got \"nan\"", 2},
        {{"--seconds", "inf", "-o", file("a.wav")}, "got \"inf\"", 2},
        {{"--seconds", "-1", "-o", file("a.wav")}, "0 or more, got \"-1\"", 2},
        {{"--seconds", "1e300", "-o", file("a.wav")}, "too long", 2},
        {{"--samples", "-5", "-o", file("a.wav")}, "--samples: must be a whole number of samples, 0 or more, got \"-5\"", 2},
        {{"--samples", "1e6", "-o", file("a.wav")}, "--samples: must be a whole number of samples", 2},
        {{"--program", "-1", "--info"}, "--program: must be a program number, 0 or more, got \"-1\"", 2},
        {{"--rate", "0", "--info"}, "--rate: must be a whole number of Hz from 1 to 1536000, got \"0\"", 2},
        // A WAV header holds the rate as an integer: 22050.5 would be written as 22050.
        {{"--rate", "22050.5", "-o", file("a.wav")}, "--rate: must be a whole number of Hz", 2},
        {{"--plugin", kFixture, "--bench", "--seconds", "0"}, "--bench needs at least one sample", 2},
        {{"--plugin", kFixture, "--bench", "--samples", "0"}, "--bench needs at least one sample", 2},
        {{"--plugin", kFixture, "--automation", dir_, "--seconds", "1"}, "automation file " + dir_ + ": it is a folder", 1},
        {{"--plugin", kFixture, "--samples", "10", "-o", "/proc/version"}, "cannot write /proc/version: cannot create", 1},
        {{"--plugin", kFixture, "--samples", "10", "-o", dir_}, "cannot write " + dir_ + ": it is a folder", 1},
        {{"--block", "0", "--info"}, "--block: must be a block size in samples from 1 to 1048576, got \"0\"", 2},
        {{"--block", "1.5", "--info"}, "from 1 to 1048576", 2},
        {{"--editor-seconds", "nan", "--info"}, "--editor-seconds: must be", 2},
        // Words the parser cannot place, in the order given, with the option meant where one is near.
        {{"--bogus", "extra"}, "unknown option --bogus (see --help)", 2},
        {{"--sampels", "100", "-o", file("a.wav")}, "unknown option --sampels; did you mean --samples? (see", 2},
        {{"extra", "--samples", "3"}, "unexpected argument \"extra\" (see", 2},
        {{"--format", "mp3", "--info"}, "--format", 2},
        {{"--entry", "sideways", "--info"}, "--entry", 2},
        {{"--seconds", "1", "--samples", "10"}, "excludes", 2},
    };
    for (const Case& c : kCases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        Result r = tool(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("seqsynth-render: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("000000"), std::string::npos) << "a number printed with all its digits: " << r.err;
    }
    // The failures that had created their files left nothing behind.
    EXPECT_NE(access(file("huge.wav").c_str(), F_OK), 0);
    EXPECT_NE(access(file("s.wav").c_str(), F_OK), 0);
}

// The files a user had at -o and --spectrogram survive a render that is refused before it
// starts or fails while it writes (a full disk, here a file size limit): nothing is left beside them.
TEST_F(RenderTool, RefusedAndFailedRendersLeaveTheFilesThereAsTheyWere) {
    const std::string wav = file("out.wav"), png = file("out.png");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        rlim_t fileSizeLimit;  // 0: none
        const char* said;
    };
    const Case kCases[] = {
        {"no room", {"--seconds", "1e10", "--spectrogram", png}, {}, 0, "the disk has"},
        {"spectrogram cannot be written", {"--spectrogram", "/nonexistent/s.png"}, {}, 0, "cannot write spectrogram"},
        {"no display", {"--editor", "--spectrogram", png}, {{"DISPLAY", ":9999"}}, 0, "cannot open the X display"},
        {"disk fills", {"--samples", "1000000", "--spectrogram", png}, {}, 1 << 20, "File too large after "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::writeBytes(wav, "the user's wav"));
        ASSERT_TRUE(testsupport::writeBytes(png, "the user's png"));
        std::vector<std::string> args = {kTool, "--plugin", kFixture, "--param", "1=0.5", "-o", wav};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const rlim_t limit = c.fileSizeLimit;
        Result r = testtool::Child(args, c.env, "", [limit] {
                       if (limit == 0) return;
                       const rlimit l{limit, limit};
                       setrlimit(RLIMIT_FSIZE, &l);
                       signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails as on a full disk
                   }).wait();
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(testtool::readAll(wav), "the user's wav");
        EXPECT_EQ(testtool::readAll(png), "the user's png");
        EXPECT_EQ(filesHere(), (std::vector<std::string>{"out.png", "out.wav"}));
        if (limit != 0) {
            // Only what reached the disk is reported: whole float samples after the 58-byte header.
            long long kept = -1;
            const auto at = r.err.find("after ");
            ASSERT_EQ(std::sscanf(r.err.c_str() + at, "after %lld of 1000000 samples", &kept), 1) << r.err;
            EXPECT_GT(kept, 0);
            EXPECT_LE(58 + 4 * kept, static_cast<long long>(limit));
            EXPECT_GT(58 + 4 * (kept + 1), static_cast<long long>(limit));
            EXPECT_NE(r.err.find("the unfinished file is removed, " + wav + " is as it was"), std::string::npos);
        }
    }
}

TEST_F(RenderTool, HelpAndVersionTellWhatTheyShould) {
    Result version = tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("seqsynth-render ") + SEQSYNTH_VERSION + "\n");
    Result help = tool({"--help"});
    EXPECT_EQ(help.status, 0);
    // Only key phrases are looked for, so the rest of the help can be reworded freely. The three
    // statuses are the ones that the failure table and the signal test hold the tool to.
    for (const char* text : {"2 a usage error", "1 a failure while running", "130 stopped by Ctrl-C or SIGTERM",
                             "44100 Hz whatever", "- for standard output"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text << " in\n" << help.out;
}

TEST_F(RenderTool, TimedChangesPastTheEndAreWarnedAbout) {
    std::ofstream(file("auto.txt")) << "999 Offset=0.25\n0.5s Offset=0.5\n";
    // A render of 1000 samples ends at index 999, so a change at 1000 is one too late and a change
    // at 999 is the last that counts. In the file, 0.5 s is sample 22050, also past the end. The
    // Gain changes cannot be heard, because without input there is nothing to multiply.
    Result r = tool({"--plugin", kFixture, "--samples", "1000", "-o", file("w.wav"), "--at", "1000:Gain=1", "--at",
                     "10:Gain=1", "--automation", file("auto.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: --at 1000:Gain=1: comes at 0.0226757369614512 s, after the render's last sample "
                         "(the render is 0.0226757369614512 s long)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning: " + file("auto.txt") + ":2: comes at 0.5 s"), std::string::npos) << r.err;
    // Changes that do happen are not warned about: two warnings and the summary.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    // The change at 999 reached the last sample, so the limit is not off by one in the other
    // direction.
    EXPECT_EQ(readWav(file("w.wav")).back(), 0.25f);
}

// With blocks of 512, sample 1000 lies inside the second block (512 to 1023) and 1500 inside the
// third (1024 to 1535), so a tool that applied changes only at block starts would fail. The spaces
// around the name check that they are ignored. Program 1 brings an offset of 0.25, which replaces
// the 0.5 set before it.
TEST_F(RenderTool, AtChangesAParameterAtItsOwnSample) {
    // The fixture's output is in * gain + offset; with no input it is the offset.
    auto out = renderTo("at.wav", {"--plugin", kFixture, "--samples", "2000", "--block", "512", "--at",
                                   "1000:  Offset  =0.5", "--at", "1500:program=1"});
    ASSERT_EQ(out.size(), 2000u);
    for (size_t i = 0; i < out.size(); ++i) {
        const float expected = i < 1000 ? 0.0f : i < 1500 ? 0.5f : 0.25f;
        ASSERT_EQ(out[i], expected) << "sample " << i;
    }
}

TEST_F(RenderTool, AutomationFileAndSecondsSyntax) {
    // Mixes what the file format allows: a comment line, a blank line, a comment after a change,
    // and times in seconds or samples. 0.01 s at 44100 Hz is sample 441, so 440 is the last sample
    // with the old offset. The Gain line must parse but has no effect on silence.
    std::ofstream(file("auto.txt")) << "# offset steps\n0.01s Offset=0.125\n\n882:Gain=0.5  # unused\n";
    auto out = renderTo("auto.wav", {"--plugin", kFixture, "--samples", "1000", "--automation", file("auto.txt")});
    ASSERT_EQ(out.size(), 1000u);
    EXPECT_EQ(out[440], 0.0f);
    EXPECT_EQ(out[441], 0.125f);
}

TEST_F(RenderTool, PrefillAddsOnlyThroughTheAccumulatingEntry) {
    struct Case {
        const char* entry;
        float first;
    };
    // The buffer holds 0.25 before the plug-in runs. The accumulating entry adds its 0.125 to that
    // and gives 0.375; the replacing entry overwrites it and leaves 0.125. These values are exact
    // in binary, so == is enough.
    const Case kCases[] = {{"process", 0.25f + 0.125f}, {"replacing", 0.125f}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.entry);
        auto out = renderTo(std::string(c.entry) + ".wav", {"--plugin", kFixture, "--samples", "300", "--entry",
                                                             c.entry, "--prefill", "0.25", "--param", "1=0.125"});
        ASSERT_EQ(out.size(), 300u);
        for (float s : out) ASSERT_EQ(s, c.first);
    }
}

TEST_F(RenderTool, InputReachesThePluginThenSilence) {
    const auto in = sine(1000, 441.0, 0.5f);
    writeWav(file("in.wav"), in);
    // The input ends exactly with the tenth block of 100, and the five blocks after it must hold
    // zeros, not a repeat of the last input. The exact comparison also needs a file format that
    // keeps float samples whole, so no 16-bit option is given here.
    auto out = renderTo("out.wav", {"--plugin", kFixture, "--input", file("in.wav"), "--samples", "1500",
                                    "--block", "100"});
    ASSERT_EQ(out.size(), 1500u);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(out[i], in[i]) << i;
    for (size_t i = 1000; i < 1500; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    // Without a length the input's length is rendered.
    EXPECT_EQ(renderTo("len.wav", {"--plugin", kFixture, "--input", file("in.wav")}).size(), 1000u);
}

TEST_F(RenderTool, Pcm16OutputIsSixteenBit) {
    int subtype = 0;
    Result r = tool({"--plugin", kFixture, "--samples", "100", "--param", "1=0.5", "--format", "pcm16", "-o",
                     file("p.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = readWav(file("p.wav"), &subtype);
    EXPECT_EQ(subtype, SF_FORMAT_PCM_16);
    ASSERT_EQ(out.size(), 100u);
    // 0.5 is 16384/32768, so it survives the 16-bit format without a rounding error.
    EXPECT_EQ(out[0], 0.5f);
}

TEST_F(RenderTool, SummaryWaveAnswerAndCallbackLog) {
    writeWav(file("w.wav"), {0.0f, 0.5f});
    // A constant output of 0.5 makes the summary easy to predict: the peak and the mean are both
    // 0.5, and the mean is printed with its sign. The speed varies from run to run, so only its
    // unit is checked.
    Result r = tool({"--plugin", kFixture, "--samples", "441", "--param", "1=0.5", "--wave", file("w.wav"),
                     "--log", file("log.txt"), "-o", file("s.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wave " + file("w.wav") + ": loaded (plug-in answered 1)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("peak 0.500000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("DC +0.500000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("x real time"), std::string::npos) << r.err;
    const std::string log = testtool::readAll(file("log.txt"));
    // The version query must be the first line of the log. It comes while the plug-in is still
    // being created and has no effect record to pass, hence effect=null.
    EXPECT_EQ(log.rfind("audioMasterVersion index=0 value=0 opt=0 answer=2400 effect=null\n", 0), 0u) << log;

    // A wave that fails to load is an error with status 1, even though the plug-in itself works.
    // The message joins the system's reason to the plug-in's own answer.
    Result missing = tool({"--plugin", kFixture, "--samples", "10", "--wave", file("none.wav")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("--wave " + file("none.wav") + ": not loaded: cannot open: No such file or directory "
                               "(plug-in answered 0)"),
              std::string::npos)
        << missing.err;
}

TEST_F(RenderTool, BenchReportsFigures) {
    // The figures are the result of this mode, so they are looked for on standard output, unlike
    // the render summary, which goes to standard error. Timings differ between machines, so only
    // the units and the run count are compared.
    Result r = tool({"--plugin", kFixture, "--bench", "--samples", "4410", "--bench-runs", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ns/sample"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x 3 runs"), std::string::npos) << r.out;
}

TEST_F(RenderTool, SpectrogramOrAPlainNote) {
    Result r = tool({"--plugin", kFixture, "--samples", "4410", "--param", "1=0.1", "-o", file("s.wav"),
                     "--spectrogram", file("s.png")});
    // Both outcomes are tested, depending on whether sox is installed. Without it the tool has to
    // say so, and its exit status is left unchecked.
    if (access("/usr/bin/sox", X_OK) == 0) {
        EXPECT_EQ(r.status, 0) << r.err;
        // A PNG file starts with one non-text byte followed by the letters PNG, so the comparison
        // begins at index 1.
        EXPECT_EQ(testtool::readAll(file("s.png")).substr(1, 3), "PNG");
    } else {
        EXPECT_NE(r.err.find("sox is not installed"), std::string::npos) << r.err;
    }
}

TEST_F(RenderTool, EditorWindowIdlesAndResizesOnRequest) {
    // A virtual X server of the test's own, so no desktop is needed and no window appears on one.
    // An empty display name means that it did not start.
    testsupport::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    Result r = tool({"--plugin", kFixture, "--editor", "--editor-seconds", "0.5", "--param", "1=0.5", "-o",
                     file("e.wav"), "--samples", "10", "--log", file("log.txt")},
                    {{"DISPLAY", x.display()}});
    ASSERT_EQ(r.status, 0) << r.err;
    // The fixture asks for 320x160 when its editor opens.
    EXPECT_NE(r.err.find("editor 320x160"), std::string::npos) << r.err;
    int idles = 0;
    // The count is read out of the summary text. The lower limit of 15 leaves room for a slow
    // machine; the upper limit of 30 would catch a loop that idles without waiting between calls.
    EXPECT_EQ(std::sscanf(r.err.substr(r.err.find("editor 320x160")).c_str(), "editor 320x160, %d idle", &idles), 1);
    EXPECT_GE(idles, 15);  // about 25 at 50 a second
    EXPECT_LE(idles, 30);
    // The request carries the width in index and the height in value, and answer=1 shows that the
    // host accepted it.
    EXPECT_NE(testtool::readAll(file("log.txt")).find("audioMasterSizeWindow index=320 value=160 opt=0 answer=1"),
              std::string::npos);
    // The render after the editor still happens.
    EXPECT_EQ(readWav(file("e.wav")).at(0), 0.5f);
}

TEST_F(RenderTool, HostFileDialogOnlyWhenAskedFor) {
    testsupport::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        std::string stdinText;
        const char* expected;  // in the log; nullptr: no file selector opened
    };
    // The host offers a file selector only with "--file-dialog host". With --choose the path is
    // given in advance; otherwise it is read as a line from standard input, where an empty line
    // cancels and the plug-in gets answer 0.
    const Case kCases[] = {
        {"not offered", {}, "", nullptr},
        {"--choose", {"--file-dialog", "host", "--choose", "/tmp/chosen.wav"}, "", "text=\"/tmp/chosen.wav\""},
        {"prompt", {"--file-dialog", "host"}, "/tmp/typed.wav\n", "text=\"/tmp/typed.wav\""},
        {"prompt cancelled", {"--file-dialog", "host"}, "\n", "audioMasterOpenFileSelector index=0 value=0 opt=0 answer=0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Calls testtool::run directly because tool() has no way to pass text for standard input,
        // so the tool's path has to be put in front here.
        std::vector<std::string> args = {kTool, "--plugin", kFixture, "--editor", "--editor-seconds", "0.1",
                                         "--log", file("log.txt")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Result r = testtool::run(args, {{"DISPLAY", x.display()}}, c.stdinText);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string log = testtool::readAll(file("log.txt"));
        // Every case with extra options includes the file dialog, so a non-empty list stands for
        // "offered". The plug-in's question whether the host can do it must be answered to match.
        const bool offered = !c.extra.empty();
        EXPECT_NE(log.find(std::string("audioMasterCanDo index=0 value=0 opt=0 answer=") + (offered ? "1" : "0") +
                           " text=\"openFileSelector\""),
                  std::string::npos)
            << log;
        if (c.expected == nullptr) {
            EXPECT_EQ(log.find("audioMasterOpenFileSelector"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find(c.expected), std::string::npos) << log;
            // Closing is required after a cancelled selection too, since the last case also comes
            // through here.
            EXPECT_NE(log.find("audioMasterCloseFileSelector"), std::string::npos) << log;
        }
    }
}

TEST_F(RenderTool, EditorWithoutDisplayIsAnError) {
    // No X server is expected at this display number. The variable is set explicitly so that a
    // developer's real display is not used instead.
    Result r = tool({"--plugin", kFixture, "--editor", "--editor-seconds", "0.1"}, {{"DISPLAY", ":9999"}});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cannot open the X display"), std::string::npos) << r.err;
}

// While the editor is open, SIGINT and SIGTERM close it and end the run before anything is
// rendered, leaving -o as it was; a window destroyed by another program ends the editor run, and
// the render follows.
TEST_F(RenderTool, EditorRunEndsOnSignalsAndWhenItsWindowIsDestroyed) {
    testsupport::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    const std::string wav = file("e.wav");
    // The fixture asks for its size as its editor opens: the window is up once the log says so.
    const auto start = [&] {
        std::remove(file("log.txt").c_str());
        auto child = std::make_unique<testtool::Child>(
            std::vector<std::string>{kTool, "--plugin", kFixture, "--editor", "--param", "1=0.5", "-o", wav,
                                     "--samples", "10", "--log", file("log.txt")},
            std::vector<std::pair<std::string, std::string>>{{"DISPLAY", x.display()}});
        for (int i = 0; i < 1000; ++i, usleep(10000))
            if (testtool::readAll(file("log.txt")).find("audioMasterSizeWindow") != std::string::npos) break;
        return child;
    };
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        ASSERT_TRUE(testsupport::writeBytes(wav, "the user's wav"));
        auto child = start();
        kill(child->pid(), signal);
        const std::optional<Result> r = child->waitFor(20);
        ASSERT_TRUE(r) << "the editor stayed open";
        EXPECT_EQ(r->status, 130) << r->err;
        EXPECT_NE(r->err.find("interrupted before rendering: nothing written, " + wav + " is as it was"),
                  std::string::npos)
            << r->err;
        EXPECT_EQ(testtool::readAll(wav), "the user's wav");
    }
    if (!testsupport::onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    auto child = start();
    Result closed = testtool::run({"xdotool", "search", "--classname", "fixture_good", "windowclose"},
                                  {{"DISPLAY", x.display()}});
    EXPECT_EQ(closed.status, 0) << closed.err;
    const std::optional<Result> r = child->waitFor(20);
    ASSERT_TRUE(r) << "the editor run went on without its window";
    EXPECT_EQ(r->status, 0) << r->err;
    EXPECT_NE(r->err.find("closed from outside"), std::string::npos) << r->err;
    EXPECT_EQ(readWav(wav), std::vector<float>(10, 0.5f));
}

// Mistakes that used to fail strangely or say nothing.
TEST_F(RenderTool, SmallMistakesGetAPlainAnswer) {
    // A plug-in named without a folder is the file in the current one, not a system library.
    std::filesystem::copy_file(kFixture, file("myplug.so"));
    Result here = testtool::run({"/bin/sh", "-c", "cd '" + dir_ + "' && '" + kTool + "' --plugin myplug.so --info"});
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_NE(here.out.find("\"path\": \"myplug.so\""), std::string::npos) << here.out;

    Result nowhere = tool({"--plugin", kFixture, "--samples", "10"});
    EXPECT_EQ(nowhere.status, 0) << nowhere.err;
    EXPECT_NE(nowhere.err.find("note: no -o FILE given, so nothing was written"), std::string::npos) << nowhere.err;

    // Binary data is not sent to a terminal.
    Result terminal = testtool::Child({kTool, "--plugin", kFixture, "--samples", "10", "-o", "-"}, {}, "", [] {
                          const int master = posix_openpt(O_RDWR | O_NOCTTY);
                          if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
                          const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
                          if (slave >= 0) dup2(slave, 1);
                      }).wait();
    EXPECT_EQ(terminal.status, 2) << terminal.err;
    EXPECT_NE(terminal.err.find("standard output is a terminal"), std::string::npos) << terminal.err;
}

TEST_F(RenderTool, WorksWithDebianDpfEffect) {
    if (access(kDpfEq.c_str(), R_OK) != 0) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    Result info = tool({"--plugin", kDpfEq, "--info"});
    ASSERT_EQ(info.status, 0) << info.err;
    auto j = nlohmann::json::parse(info.out);
    EXPECT_EQ(j["uniqueId"], "D3EQ");
    EXPECT_EQ(j["numParams"], 6);
    EXPECT_EQ(j["parameters"][0]["name"], "Low");
    EXPECT_EQ(j["parameters"][0]["label"], "dB");

    // Half a second of tone, or 500 whole cycles. The mean square of a sine is its level squared
    // over two, here 0.25 / 2 = 0.125, so the limit of 0.1 tolerates a small loss through the
    // equaliser at its default settings.
    const auto in = sine(22050, 1000.0, 0.5f);
    writeWav(file("in.wav"), in);
    auto flat = renderTo("eq.wav", {"--plugin", kDpfEq, "--input", file("in.wav")});
    ASSERT_EQ(flat.size(), in.size());
    double energy = 0.0;
    for (float s : flat) energy += static_cast<double>(s) * s;
    EXPECT_GT(energy / static_cast<double>(flat.size()), 0.1);  // a 0.5 sine is 0.125
    // Mid band all the way down takes most of a 1 kHz tone away.
    auto cut = renderTo("cut.wav", {"--plugin", kDpfEq, "--input", file("in.wav"), "--param", "Mid=0"});
    double cutEnergy = 0.0;
    for (float s : cut) cutEnergy += static_cast<double>(s) * s;
    // A quarter of the energy is a drop of about 6 dB. The sums can be compared without dividing
    // by the length because both renders follow the same input.
    EXPECT_LT(cutEnergy, energy / 4.0);
}

#ifdef SEQSYNTH_PLUGIN_PATH
const std::string kSeqSynth = SEQSYNTH_PLUGIN_PATH;
// Expands to nothing when the plug-in is built, and to a skip when it is not. GTEST_SKIP returns
// from the function it stands in, so this belongs directly in the test body, ahead of anything
// that uses kSeqSynth.
#define NEED_SEQSYNTH()
#else
const std::string kSeqSynth;
#define NEED_SEQSYNTH() GTEST_SKIP() << "seqsynth.so is not part of this build (no seqsynth target)"
#endif

TEST_F(RenderTool, SeqSynthInfo) {
    NEED_SEQSYNTH();
    // The default plug-in is the seqsynth.so beside the tool.
    Result r = tool({"--info"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["uniqueId"], "ADlE");
    // The same id as above, as a number: 0x41, 0x44, 0x6C and 0x45 are the letters A, D, l and E,
    // first letter in the highest byte.
    EXPECT_EQ(j["uniqueIdHex"], "0x41446C45");
    EXPECT_EQ(j["numPrograms"], 16);
    EXPECT_EQ(j["numParams"], 63);
    EXPECT_EQ(j["numInputs"], 1);
    EXPECT_EQ(j["numOutputs"], 1);
    ASSERT_EQ(j["parameters"].size(), 63u);
    // The information keeps the name's padding, eight characters in all. Options find the
    // parameter without it, as the tempo test does with BPM=0.5.
    EXPECT_EQ(j["parameters"][48]["name"], "   BPM  ");
    ASSERT_EQ(j["programs"].size(), 16u);
    for (const auto& p : j["programs"]) EXPECT_FALSE(p["name"].get<std::string>().empty());
}

TEST_F(RenderTool, SeqSynthSameSamplesWhateverEntryAndBlock) {
    NEED_SEQSYNTH();
    const std::string seconds = "2";
    auto reference = renderTo("r512.wav", {"--plugin", kSeqSynth, "--seconds", seconds, "--entry", "replacing"});
    ASSERT_EQ(reference.size(), 88200u);
    double energy = 0.0;
    for (float s : reference) energy += static_cast<double>(s) * s;
    EXPECT_GT(energy, 0.0) << "the default program renders silence";
    struct Case {
        const char* entry;
        const char* block;
    };
    const Case kCases[] = {{"process", "512"}, {"replacing", "64"}, {"process", "1"}, {"replacing", "4096"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.entry) + " block " + c.block);
        auto out = renderTo("x.wav", {"--plugin", kSeqSynth, "--seconds", seconds, "--entry", c.entry, "--block",
                                      c.block, "--prefill", "0"});
        EXPECT_TRUE(testsupport::sameBits(out, reference));
    }

    // The same through the loader directly, no tool in between.
    vsthost::VstPlugin plugin;
    ASSERT_TRUE(plugin.load(kSeqSynth)) << plugin.error();
    plugin.start(44100.0, 512);
    std::vector<float> in(512, 0.0f), block(512), direct;
    float* ins[] = {in.data()};
    float* outs[] = {block.data()};
    while (direct.size() < reference.size()) {
        const auto n = static_cast<int32_t>(std::min<size_t>(512, reference.size() - direct.size()));
        plugin.processReplacing(ins, outs, n);
        direct.insert(direct.end(), block.begin(), block.begin() + n);
    }
    EXPECT_TRUE(testsupport::sameBits(direct, reference));
}

TEST_F(RenderTool, SeqSynthPrefillAdds) {
    NEED_SEQSYNTH();
    auto base = renderTo("base.wav", {"--plugin", kSeqSynth, "--seconds", "1", "--entry", "process"});
    auto added = renderTo("added.wav",
                          {"--plugin", kSeqSynth, "--seconds", "1", "--entry", "process", "--prefill", "0.25"});
    ASSERT_EQ(base.size(), added.size());
    // The plug-in may form prefill + its value in double and round once, while the file holds its
    // value already rounded to float: the sum can then land on a neighbour of 0.25f + base.
    size_t neighbours = 0;
    // Between 0.25 and 0.5 neighbouring floats are 2^-25 apart, so one step is the most that a
    // single extra rounding can explain. For sums between -1 and 1 the two nextafter calls give
    // the float just above and the one just below.
    for (size_t i = 0; i < base.size(); ++i) {
        const float sum = 0.25f + base[i];
        const bool same = added[i] == sum;
        neighbours += !same;
        ASSERT_TRUE(same || added[i] == std::nextafter(sum, 1.0f) || added[i] == std::nextafter(sum, -1.0f))
            << "sample " << i << ": " << added[i] << " for " << base[i];
    }
    // Requires exact agreement for more than half of the samples, so a steady error of one step in
    // every sample would still fail.
    EXPECT_LT(neighbours, base.size() / 2);
}

TEST_F(RenderTool, SeqSynthLiveInputReachesThePlugin) {
    NEED_SEQSYNTH();
    writeWav(file("tone.wav"), sine(44100, 220.0, 0.5f));
    writeWav(file("silence.wav"), std::vector<float>(44100, 0.0f));
    struct Case {
        const char* source;  // parameter 59: 0 takes signal A from the input
        bool inputMatters;
    };
    // Each setting is rendered twice, differing only in the input. With source 0 more than half of
    // the samples must change; with source 1 not a single bit may, which shows that the input does
    // not leak in. No length is given, so both renders last as long as their input, 44100 samples.
    for (const Case c : {Case{"0", true}, Case{"1", false}}) {
        SCOPED_TRACE(std::string("OSCA Src = ") + c.source);
        const std::string param = std::string("59=") + c.source;
        auto tone = renderTo("t.wav", {"--plugin", kSeqSynth, "--input", file("tone.wav"), "--param", param});
        auto quiet = renderTo("q.wav", {"--plugin", kSeqSynth, "--input", file("silence.wav"), "--param", param});
        ASSERT_EQ(tone.size(), quiet.size());
        size_t differing = 0;
        for (size_t i = 0; i < tone.size(); ++i)
            differing += std::bit_cast<uint32_t>(tone[i]) != std::bit_cast<uint32_t>(quiet[i]);
        if (c.inputMatters)
            EXPECT_GT(differing, tone.size() / 2);
        else
            EXPECT_EQ(differing, 0u);
    }
}

TEST_F(RenderTool, SeqSynthAtChangesTempoAtItsSample) {
    NEED_SEQSYNTH();
    auto plain = renderTo("p.wav", {"--plugin", kSeqSynth, "--seconds", "3"});
    auto changed = renderTo("c.wav", {"--plugin", kSeqSynth, "--seconds", "3", "--at", "30000:BPM=0.5"});
    ASSERT_EQ(plain.size(), changed.size());
    // Up to the change the renders must agree bit for bit. After it one difference is enough,
    // because a new tempo need not alter the sound at once. Sample 30000 is about 0.68 s in, which
    // leaves over two seconds for it to show.
    for (size_t i = 0; i < 30000; ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(plain[i]), std::bit_cast<uint32_t>(changed[i])) << i;
    size_t differing = 0;
    for (size_t i = 30000; i < plain.size(); ++i) differing += plain[i] != changed[i];
    EXPECT_GT(differing, 0u);
}

}  // namespace

namespace {

TEST_F(RenderTool, SeqSynthEditorOpensInTheHostWindow) {
    NEED_SEQSYNTH();
    // A build of the plug-in may have no editor. Its own flags are asked first, so that case is
    // skipped rather than failed, and no X server is started for it.
    Result info = tool({"--plugin", kSeqSynth, "--info"});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto j = nlohmann::json::parse(info.out);
    bool hasEditor = false;
    for (const auto& name : j["flags"]["names"]) hasEditor |= name == "effFlagsHasEditor";
    if (!hasEditor) GTEST_SKIP() << "this seqsynth.so announces no editor";
    testsupport::Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    Result r = tool({"--plugin", kSeqSynth, "--editor", "--editor-seconds", "1"}, {{"DISPLAY", x.display()}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("editor 525x244"), std::string::npos) << r.err;
}

}  // namespace

namespace {

TEST_F(RenderTool, SeqSynthWaveFileLoadedOrRefusedWithItsReason) {
    NEED_SEQSYNTH();
    std::vector<int16_t> wave;
    for (float x : sine(1000, 441.0, 0.5f)) wave.push_back(static_cast<int16_t>(std::lround(x * 32767.0f)));
    ASSERT_TRUE(testsupport::writeWave(file("wave.wav"), {wave}));
    // 4-bit IMA ADPCM: format tag 0x11 in an otherwise plain header.
    std::string adpcm = testsupport::waveBytes({wave});
    adpcm[20] = 0x11;
    adpcm[34] = 4;
    ASSERT_TRUE(testsupport::writeBytes(file("adpcm.wav"), adpcm));
    ASSERT_TRUE(testsupport::writeBytes(file("text.wav"), "not a wave file at all"));
    ASSERT_TRUE(testsupport::writeBytes(file("header.wav"), testsupport::waveBytes({wave}).substr(0, 44)));
    ASSERT_TRUE(testsupport::writeBytes(file("cut.wav"), testsupport::waveBytes({wave}).substr(0, 44 + 1000)));
    ASSERT_EQ(mkfifo(file("fifo.wav").c_str(), 0600), 0);
    struct Case {
        std::string path;
        int status;
        std::string said;
    };
    const Case kCases[] = {
        {file("wave.wav"), 0, "wave " + file("wave.wav") + ": loaded (plug-in answered 1)"},
        {file("adpcm.wav"), 1, "unsupported sample format: 4-bit IMA ADPCM (plug-in answered 0)"},
        {file("text.wav"), 1, "not loaded: not a RIFF/WAVE file"},
        {file("missing.wav"), 1, "not loaded: cannot open: No such file or directory"},
        {file("fifo.wav"), 1, "not loaded: cannot open: a named pipe, not a regular file"},
        {file("header.wav"), 1, "not loaded: the file ends before the first whole sample frame"},
        {file("cut.wav"), 0, "warning: --wave " + file("cut.wav") + ": the file is cut short: 500 of 1000 sample frames"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        Result r = tool({"--plugin", kSeqSynth, "--wave", c.path, "--samples", "100", "-o", file("out.wav")});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // A refused wave stops the tool before it renders.
        EXPECT_EQ(access(file("out.wav").c_str(), F_OK) == 0, c.status == 0);
        std::remove(file("out.wav").c_str());
    }
}

TEST_F(RenderTool, SeqSynthRateOtherThanItsOwnIsPointedOut) {
    NEED_SEQSYNTH();
    struct Case {
        const char* plugin;
        const char* rate;
        const char* note;  // nullptr: none
    };
    // The percentages follow from the rate over 44100: 48000 gives 1.088, so 8.8 % higher, and
    // 22050 gives 0.5, so 50 % lower. At 44100 the ratio is 1 and there is nothing to report.
    const Case kCases[] = {
        {"seqsynth", "48000", "its tempo and pitch are 8.8 % higher"},
        {"seqsynth", "22050", "its tempo and pitch are 50.0 % lower"},
        {"seqsynth", "44100", nullptr},
        {"fixture", "48000", nullptr},  // another plug-in's engine is its own business
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.plugin) + " " + c.rate);
        Result r = tool({"--plugin", std::string(c.plugin) == "seqsynth" ? kSeqSynth : kFixture, "--rate", c.rate,
                         "--samples", "100"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The fixed part of the note is searched for separately from the percentage, so a case
        // that expects none fails on a note with any figure.
        const auto note = r.err.find("note: seqsynth's engine runs at 44100 Hz whatever the host's rate");
        if (c.note == nullptr) {
            EXPECT_EQ(note, std::string::npos) << r.err;
        } else {
            EXPECT_NE(note, std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        }
    }
}

}  // namespace

namespace {

// A WAV header that promises dataBytes of 16-bit mono samples, on a file as long as it promises
// but holding no blocks on disk.
bool writeSparseWave(const std::string& path, uint32_t dataBytes) {
    // Starts from the header of an empty file and fills in its two size fields, lowest byte first:
    // the RIFF size at 4, which counts the 36 header bytes after it plus the data, and the data
    // size at 40. dataBytes may be at most 0xFFFFFFDB, or adding 36 would wrap around.
    std::string header = testsupport::waveBytes({{}});
    const uint32_t riff = 36 + dataBytes;
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<char>(riff >> (8 * i));
        header[40 + i] = static_cast<char>(dataBytes >> (8 * i));
    }
    if (!testsupport::writeBytes(path, header)) return false;
    // Extending a file with truncate writes no data, and the added part reads back as zeros. The
    // header size is widened to off_t before the addition, so a sum above 4 GiB does not wrap.
    return truncate(path.c_str(), static_cast<off_t>(header.size()) + dataBytes) == 0;
}

TEST_F(RenderTool, MemoryStaysFlatWhateverTheLengths) {
    // The old tool held the whole render (176 MB for these 1000 s) and read the whole input.
    constexpr long kSlackKb = 16 * 1024;
    // One second of audio sets the baseline. Libraries and the plug-in itself take memory whatever
    // the length, so the later runs are compared with this one plus 16 MiB and not with a fixed
    // limit.
    Result shortRender = tool({"--plugin", kFixture, "--samples", "44100", "--param", "1=0.5", "-o", file("s.wav")});
    ASSERT_EQ(shortRender.status, 0) << shortRender.err;
    // Writing to /dev/null lets a render of 1000 s run without using disk space.
    Result longRender = tool({"--plugin", kFixture, "--samples", "44100000", "--param", "1=0.5", "-o", "/dev/null"});
    ASSERT_EQ(longRender.status, 0) << longRender.err;
    EXPECT_NE(longRender.err.find("(44100000 samples"), std::string::npos) << longRender.err;
    EXPECT_LT(longRender.maxRssKb, shortRender.maxRssKb + kSlackKb);

    ASSERT_TRUE(writeSparseWave(file("big.wav"), 0xFFFFFF00u));  // 4 GiB promised, 24 hours at 44100 Hz
    // Only one second of the huge input is needed, so memory may not grow with the size that its
    // header promises.
    Result fromBig = tool({"--plugin", kFixture, "--input", file("big.wav"), "--seconds", "1", "-o", file("b.wav")});
    ASSERT_EQ(fromBig.status, 0) << fromBig.err;
    EXPECT_LT(fromBig.maxRssKb, shortRender.maxRssKb + kSlackKb);
    EXPECT_EQ(readWav(file("b.wav")).size(), 44100u);
}

// Ctrl-C, SIGTERM and two signals in a row (timeout -s INT sends one to the process and one to
// its group) stop the render after its block: the file put in place holds what was rendered, with
// a header that matches it. Each block takes the plug-in 50 ms, so the second signal comes while
// the render is still busy with the block the first one interrupted.
TEST_F(RenderTool, SignalsStopTheRenderWithAFileThatMatchesWhatItSays) {
    const std::vector<int> kSignals[] = {{SIGINT}, {SIGTERM}, {SIGINT, SIGINT}, {SIGTERM, SIGINT}};
    for (const std::vector<int>& signals : kSignals) {
        SCOPED_TRACE(testing::Message() << strsignal(signals[0]) << " x " << signals.size());
        const std::string path = file("stopped.wav");
        ASSERT_TRUE(testsupport::writeBytes(path, "the user's wav"));
        // An hour and a quarter of audio: the signal comes long before its end.
        testtool::Child child({kTool, "--plugin", kFixture, "--param", "1=0.5", "--format", "pcm16", "--samples",
                               "200000000", "--block", "65536", "-o", path},
                              {{"FIXTURE_BLOCK_MS", "50"}});
        // The render grows a file of its own beside the target.
        uintmax_t largest = 0;
        for (int i = 0; i < 500 && largest < 100000; ++i, usleep(10000))
            for (const auto& entry : std::filesystem::directory_iterator(dir_))
                largest = std::max(largest, entry.file_size());
        ASSERT_GE(largest, 100000u) << "the render did not start";
        for (int signal : signals) {
            kill(child.pid(), signal);
            usleep(10000);
        }
        Result r = child.wait();
        EXPECT_EQ(r.status, 130) << r.err;
        long long said = -1;
        const auto at = r.err.find("interrupted: wrote ");
        ASSERT_NE(at, std::string::npos) << r.err;
        ASSERT_EQ(std::sscanf(r.err.c_str() + at, "interrupted: wrote %lld of 200000000 samples", &said), 1) << r.err;
        EXPECT_NE(r.err.find(" s) to " + path + "\n"), std::string::npos) << r.err;
        const auto samples = readWav(path);
        EXPECT_EQ(static_cast<long long>(samples.size()), said);
        EXPECT_GT(said, 0);
        EXPECT_EQ(samples.back(), 0.5f);
        // The header and the file agree: 44 header bytes and two bytes a sample.
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 44 + 2 * said);
        EXPECT_EQ(filesHere(), std::vector<std::string>{"stopped.wav"});
    }
}

TEST_F(RenderTool, StandardOutputTakesTheWavIntoAPipe) {
    if (access("/usr/bin/sox", X_OK) != 0) GTEST_SKIP() << "sox is not installed";
    // A pipe cannot be rewound to fill in sizes later, so the header has to be right when it is
    // first sent; sox would warn otherwise. The shell returns the status of sox, the last command,
    // so the tool's own success is judged by its summary on standard error, which both programs
    // share.
    const std::string command = "'" + kTool + "' --plugin '" + kFixture + "' --samples 3000 --param 1=0.25 -o - | sox -t wav - '" +
                                file("piped.wav") + "'";
    Result r = testtool::run({"/bin/sh", "-c", command});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("sox"), std::string::npos) << r.err;  // no warning
    EXPECT_NE(r.err.find("standard output: 0.068 s (3000 samples"), std::string::npos) << r.err;
    const auto piped = readWav(file("piped.wav"));
    ASSERT_EQ(piped.size(), 3000u);
    for (float s : piped) ASSERT_EQ(s, 0.25f);
}

TEST_F(RenderTool, SoxReadsTheWrittenFilesWithoutAWarning) {
    if (access("/usr/bin/sox", X_OK) != 0) GTEST_SKIP() << "sox is not installed";
    for (const char* format : {"float", "pcm16"}) {
        SCOPED_TRACE(format);
        Result r = tool({"--plugin", kFixture, "--samples", "1000", "--param", "1=0.5", "--format", format, "-o",
                         file("x.wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        Result info = testtool::run({"sox", "--i", file("x.wav")});
        // The stat effect prints its report on standard error, so the warning check and the
        // amplitude check both read that stream. "sox --i" writes to standard output, so there its
        // error stream has to be empty.
        Result stat = testtool::run({"sox", file("x.wav"), "-n", "stat"});
        EXPECT_EQ(info.status, 0);
        EXPECT_EQ(info.err, "");
        EXPECT_NE(info.out.find("1000 samples"), std::string::npos) << info.out;
        EXPECT_EQ(stat.status, 0);
        EXPECT_EQ(stat.err.find("WARN"), std::string::npos) << stat.err;
        EXPECT_NE(stat.err.find("Maximum amplitude:     0.5"), std::string::npos) << stat.err;
    }
}

}  // namespace
