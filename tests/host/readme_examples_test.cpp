// The README's seqsynth-render examples, run as written: each render must sound clearly different
// from the plain render, and the --info excerpt must be what --info prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/tool_runner.h"
#include "tests/support/sound_file.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wave_bytes.h"

namespace {

const std::string kTool = SEQSYNTH_RENDER_PATH;
const std::string kReadme = SEQSYNTH_README_PATH;

#ifdef SEQSYNTH_PLUGIN_PATH
const std::string kSeqSynth = SEQSYNTH_PLUGIN_PATH;
// Expands to nothing when the plug-in is built. The other version skips, which returns from the
// enclosing function, so it belongs directly in a test body.
#define NEED_SEQSYNTH()
#else
// The empty path tells SetUp to make no link for the plug-in.
const std::string kSeqSynth;
#define NEED_SEQSYNTH() GTEST_SKIP() << "seqsynth.so is not part of this build (no seqsynth target)"
#endif

// The lines of the README section that starts with this heading, up to the next "## ".
std::vector<std::string> sectionLines(const std::string& heading) {
    std::ifstream file(kReadme);
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    while (std::getline(file, line)) {
        // The heading must match the whole line and is itself left out. Deeper headings such as
        // "### " do not match the prefix, so they stay in the section as ordinary lines. A README
        // that cannot be read gives an empty result.
        if (line.rfind("## ", 0) == 0) inside = line == heading;
        else if (inside) lines.push_back(line);
    }
    return lines;
}

// The fenced blocks of a section, each as its lines, with the fence's language.
struct Block {
    std::string language;
    std::vector<std::string> lines;
    std::string before;  // the last text line before the fence
};
// Each fence line toggles between text and block. The last text line is kept after a block closes,
// so two blocks with only blank lines between them share the same introduction.
std::vector<Block> blocks(const std::vector<std::string>& lines) {
    std::vector<Block> found;
    std::string lastText;
    bool open = false;
    for (const std::string& line : lines) {
        if (line.rfind("```", 0) == 0) {
            if (!open) found.push_back({line.substr(3), {}, lastText});
            open = !open;
        } else if (open) {
            found.back().lines.push_back(line);
        } else if (!line.empty()) {
            lastText = line;
        }
    }
    return found;
}

// A shell line less its trailing comment (a '#' after a blank, outside quotes).
std::string withoutComment(const std::string& line) {
    // Holds the quote character that is open, or 0. Inside double quotes an apostrophe is plain
    // text, and the other way round.
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#' && i > 0 && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
            std::string kept = line.substr(0, i);
            // Also trims the blanks before the '#'. If nothing but blanks precedes it,
            // find_last_not_of gives npos, npos + 1 is 0, and the result is empty.
            return kept.substr(0, kept.find_last_not_of(" \t") + 1);
        }
    }
    return line;
}

// The words after each occurrence of an option ("--input voice.wav" gives "voice.wav").
std::vector<std::string> valuesOf(const std::string& line, const std::string& option) {
    // Splits at whitespace only, without regard to quotes, so it suits values that are single
    // words. An option at the end of the line has no value and adds nothing.
    std::istringstream words(line);
    std::vector<std::string> values;
    std::string word;
    while (words >> word)
        if (word == option && words >> word) values.push_back(word);
    return values;
}

// The root mean square of a, or of the difference a - minus when a second signal is given. That
// signal must be at least as long as a; an empty a gives 0.
double rms(const std::vector<float>& a, const std::vector<float>* minus = nullptr) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - (minus ? static_cast<double>((*minus)[i]) : 0.0);
        sum += d * d;
    }
    return a.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(a.size()));
}

class ReadmeExamples : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        // The examples name build/seqsynth-render and build/seqsynth.so, from the tree's top.
        ASSERT_EQ(mkdir((dir_ + "/build").c_str(), 0700), 0);
        ASSERT_EQ(symlink(kTool.c_str(), (dir_ + "/build/seqsynth-render").c_str()), 0);
        if (!kSeqSynth.empty()) {
            ASSERT_EQ(symlink(kSeqSynth.c_str(), (dir_ + "/build/seqsynth.so").c_str()), 0);
        }
    }
    testtool::Result shell(const std::string& line) const {
        return testtool::run({"/bin/sh", "-c", "cd '" + dir_ + "' && " + line});
    }

    const testsupport::TempDir tmp_{"readme_examples"};
    const std::string dir_ = tmp_.path();
};

TEST_F(ReadmeExamples, EveryRenderSoundsDifferentFromThePlainOne) {
    NEED_SEQSYNTH();
    const std::vector<Block> found = blocks(sectionLines("## seqsynth-render"));
    ASSERT_FALSE(found.empty()) << "no examples in " << kReadme;
    bool anyRender = false;
    // Only the section's first fenced block holds the commands to run.
    for (const std::string& raw : found[0].lines) {
        const std::string line = withoutComment(raw);
        if (line.rfind("build/seqsynth-render", 0) != 0) continue;
        SCOPED_TRACE(line);
        if (line.find("--editor") != std::string::npos) continue;  // needs a display and a person
        if (line.find("| sox") != std::string::npos && access("/usr/bin/sox", X_OK) != 0) continue;

        // A three-second sweep as live input; a short lopsided saw as oscillator B's wave.
        for (const std::string& name : valuesOf(line, "--input")) {
            std::vector<int16_t> sweep(3 * 44100);
            for (size_t i = 0; i < sweep.size(); ++i) {
                const double t = static_cast<double>(i) / 44100.0;
                // The phase is 2 pi (200 t + 100 t^2), so the frequency is 200 + 200 t: it climbs
                // from 200 Hz to 800 Hz in three seconds.
                sweep[i] = static_cast<int16_t>(20000.0 * std::sin(2.0 * M_PI * (200.0 + 100.0 * t) * t));
            }
            ASSERT_TRUE(testsupport::writeWave(dir_ + "/" + name, {sweep}));
        }
        for (const std::string& name : valuesOf(line, "--wave")) {
            std::vector<int16_t> saw(2000);
            // Climbs by 61 a sample from -20000 and wraps after about 656 samples: sample 655 is
            // 19955 and sample 656 is -19984.
            for (size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<int16_t>((i * 61) % 40000) - 20000;
            ASSERT_TRUE(testsupport::writeWave(dir_ + "/" + name, {saw}));
        }
        // Removes the previous example's output, which could otherwise be mistaken for a file
        // written by this one.
        for (const char* out : {"out.wav", "out.flac"}) std::remove((dir_ + "/" + out).c_str());

        const testtool::Result r = shell(line);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("sox WARN"), std::string::npos) << r.err;
        // An example that writes no file with -o has only to succeed.
        if (line.find(" -o ") == std::string::npos) continue;

        anyRender = true;
        std::optional<std::vector<float>> example = testsupport::readFirstChannel(dir_ + "/out.wav");
        if (!example) example = testsupport::readFirstChannel(dir_ + "/out.flac");
        ASSERT_TRUE(example) << "the example wrote neither out.wav nor out.flac";
        ASSERT_FALSE(example->empty());
        const std::string plainPath = dir_ + "/plain.wav";
        // The plain render uses no sound options and takes its length from the example, so the two
        // can be subtracted sample by sample.
        const testtool::Result plain = testtool::run(
            {kTool, "--plugin", kSeqSynth, "--samples", std::to_string(example->size()), "-o", plainPath});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::vector<float> reference = testsupport::firstChannel(plainPath);
        ASSERT_EQ(reference.size(), example->size());
        // The plain render's RMS is about 0.075; a quarter of it apart is plainly audible.
        const double level = rms(reference);
        // With a silent plain render the threshold would be zero and nearly any output would pass.
        // At the usual level of 0.075 the difference must exceed about 0.019.
        ASSERT_GT(level, 0.01);
        EXPECT_GT(rms(*example, &reference), 0.25 * level)
            << "it sounds too much like the plain render";
    }
    // Guards against a test that passes because each line was skipped.
    EXPECT_TRUE(anyRender) << "no example renders a file";
}

TEST_F(ReadmeExamples, InfoExcerptIsWhatInfoPrints) {
    NEED_SEQSYNTH();
    const std::string kCommand = "build/seqsynth-render --plugin build/seqsynth.so --info";
    // Points into found, which must therefore stay unchanged while the excerpt is in use.
    const Block* excerpt = nullptr;
    const std::vector<Block> found = blocks(sectionLines("## seqsynth-render"));
    for (const Block& b : found)
        if (b.language == "json" && b.before.find("`" + kCommand + "`") != std::string::npos) excerpt = &b;
    ASSERT_NE(excerpt, nullptr) << "no --info excerpt introduced by `" << kCommand << "`";

    const testtool::Result r = shell(kCommand);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> real;
    std::istringstream text(r.out);
    for (std::string line; std::getline(text, line);) real.push_back(line);

    // Runs of lines between "..." must appear, each run unbroken, in order; the first at the top.
    size_t at = 0;
    bool skipping = false;
    for (const std::string& line : excerpt->lines) {
        // The blank-line check comes first because substr would throw on npos. The "..." may be
        // indented to any depth.
        if (line.find_first_not_of(' ') != std::string::npos &&
            line.substr(line.find_first_not_of(' ')) == "...") {
            skipping = true;
            continue;
        }
        // After a "..." the search moves on to the first output line equal to this one. From there
        // the excerpt must match line by line again.
        if (skipping) {
            while (at < real.size() && real[at] != line) ++at;
            skipping = false;
        }
        // Reached with at equal to the size when the search found nothing or the output ended
        // before the excerpt did.
        ASSERT_LT(at, real.size()) << "not in the output: " << line;
        ASSERT_EQ(real[at], line) << "output line " << at + 1;
        ++at;
    }
}

}  // namespace
