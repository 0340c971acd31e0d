// seqsynth-render: a command-line VST 2 host to inspect, render and benchmark plug-ins, on Linux
// and on Windows alike (what differs lives behind host/render_platform.h).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/wav_import.h"
#include "host/editor_window.h"
#include "host/output_file.h"
#include "host/plugin_info.h"
#include "host/render_platform.h"
#include "host/render_session.h"
#include "host/vst_loader.h"
#include "host/wav_file.h"

namespace {

namespace fs = std::filesystem;
using namespace vsthost;

// kExitHelp spells these numbers out for users, so a change here needs the same change there.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;  // what shells report for a program that SIGINT ended
// The length used when --seconds, --samples and --input are all absent.
constexpr double kDefaultSeconds = 10.0;
// seqsynth's engine counts time at this rate whatever the host runs at.
constexpr double kSeqSynthEngineRate = 44100.0;
constexpr int32_t kSeqSynthId = 0x41446C45;  // 'ADlE'
// Lengths beyond this are mistakes (3000 years at 96 kHz); it also keeps sample counts exact in a double.
constexpr double kMaxFrames = 9007199254740992.0;  // 2^53

const char* const kExitHelp =
    "Exit status: 0 done; 1 a failure while running (a file that cannot be read or written, a plug-in "
    "that does not load, a wave file it cannot use, sox failing); 2 a usage error (an option or value "
    "that the command line cannot have); 130 stopped by Ctrl-C or SIGTERM, the WAV file holding what "
    "was rendered until then.";

// CLI11 stores parsed values straight into these fields, and the initialisers are the defaults.
// The optional fields stay empty when their option is absent, which keeps "--samples 0" or
// "--program 0" distinct from not giving the option.
struct Options {
    std::string plugin;
    bool info = false;
    std::string output;
    std::optional<double> seconds;
    std::optional<int64_t> samples;
    std::string format = "float";
    double rate = 44100.0;
    std::optional<int32_t> program;
    std::vector<std::string> params;
    std::vector<std::string> at;
    std::string automation;
    std::string input;
    std::string wave;
    int32_t block = 512;
    std::string entry = "auto";
    float prefill = 0.0f;
    std::string spectrogram;
    bool bench = false;
    int benchRuns = 5;
    bool editor = false;
    double editorSeconds = 0.0;
    std::string fileDialog = "none";
    std::string choose;
    std::string log;
};

// Plug-ins print to stdout; JSON, figures and "-o -" go to the original stdout, theirs to stderr.
FILE* reportOut = stdout;

// Files this run made and has not put in place, removed on every way out (die, a forced stop,
// exit from inside Xlib): fixed buffers, so that a signal handler can reach them.
constexpr size_t kLeftoverPathBytes = 4096;
char leftoverPaths[2][kLeftoverPathBytes];
std::atomic<bool> leftoverSet[2];

void noteLeftover(int slot, const OutputFile& file) {
    leftoverSet[slot].store(false);
    if (!file.replacesTarget() || file.path().size() >= kLeftoverPathBytes) return;
    std::memcpy(leftoverPaths[slot], file.path().c_str(), file.path().size() + 1);
    leftoverSet[slot].store(true);
}
void forgetLeftover(int slot) { leftoverSet[slot].store(false); }

extern "C" void removeLeftovers() {
    for (int slot = 0; slot < 2; ++slot)
        if (leftoverSet[slot].exchange(false)) std::remove(leftoverPaths[slot]);
}

// SIGINT and SIGTERM ask the run to stop: the editor closes, the render ends after its current
// block and keeps what it wrote. Signals that come together (timeout sends one to the process and
// one to its group) are one request; one that comes while a request has waited for seconds (a
// plug-in that hangs) ends the program at once, leaving every file at -o as it was.
std::atomic<bool> stopRequested{false};
std::atomic<int64_t> stopRequestedMs{0};
constexpr int64_t kPatienceMs = 2000;

int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

extern "C" void requestStop(int) {
    const int64_t now = monotonicMs();
    if (!stopRequested.load()) {
        // The time first: a signal that interrupts this handler must not find a request without one.
        stopRequestedMs.store(now);
        stopRequested.store(true);
        return;
    }
    if (now - stopRequestedMs.load() < kPatienceMs) return;
    removeLeftovers();
    static const char kText[] = "seqsynth-render: stopped at once; no file was put in place\n";
    writeToStderr(kText, sizeof kText - 1);
    std::_Exit(kExitInterrupted);
}

void catchStopSignals() {
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
}

// Prints up to 15 significant digits without trailing zeros, so 1536000.0 appears as "1536000" and
// 0.5 as "0.5".
std::string numberText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// A finite number that fills the whole text, or nothing.
std::optional<double> parseNumber(const std::string& text) {
    // Without this test an empty text would pass as 0, since strtod would stop at once on the
    // terminator that the check below looks for.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Refuses trailing characters ("10s"), values out of a double's range ("1e999"), and "inf" or
    // "nan", which strtod itself accepts.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

// An option's check, whose message names the bounds as people write them: "must be a whole number
// of Hz from 1 to 1536000, got "0"". No upper bound when high is infinite; whole numbers are digits only.
CLI::Validator numberCheck(const std::string& what, double low, double high = INFINITY, bool whole = false) {
    // CLI11 takes an empty string from the check as acceptance and any other string as the error
    // message. The lambda copies the bounds because it runs later, during parsing.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const auto value = parseNumber(text);
            // A sign is let through here and left to the bounds. With whole set, "512" passes
            // while "1e3" and "512.0" fail, although both are whole in value.
            const bool digitsOnly = text.find_first_not_of("+-0123456789") == std::string::npos;
            if (value && *value >= low && *value <= high && (!whole || digitsOnly)) return {};
            std::string bounds;
            // Limits of 1 and 1000 read " from 1 to 1000", a low of 0 alone reads ", 0 or more",
            // and an infinite low adds no bounds to the message.
            if (std::isfinite(high))
                bounds = " from " + numberText(low) + " to " + numberText(high);
            else if (std::isfinite(low))
                bounds = ", " + numberText(low) + " or more";
            return "must be " + what + bounds + ", got \"" + text + "\"";
        },
        "");
}

// "1.8 TB": a size as people read it.
std::string sizeText(double bytes) {
    // Divides by 1000 until the number is below 1000 or the units run out. 1764000 is divided
    // twice and gives "1.8 MB"; 960 is not divided and prints without a decimal as "960 bytes".
    const char* const kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    size_t unit = 0;
    while (bytes >= 1000.0 && unit + 1 < std::size(kUnits)) {
        bytes /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

// How far tempo and pitch move at a host rate, with its sign: 48000 / 44100 - 1 gives about +8.8,
// and 22050 gives -50.
double percentChange(double rate) { return (rate / kSeqSynthEngineRate - 1.0) * 100.0; }

[[noreturn]] void die(int code, const std::string& message) {
    removeLeftovers();
    std::fprintf(stderr, "seqsynth-render: %s\n", message.c_str());
    std::fflush(stderr);
    std::fflush(reportOut);
    std::_Exit(code);
}

// A bar on stderr, redrawn at most ten times a second.
class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled) {}
    void update(int64_t done, int64_t total) {
        if (!enabled_ || total <= 0) return;
        const auto now = std::chrono::steady_clock::now();
        // The last update skips the time limit, because it is the one that erases the bar.
        if (done < total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        constexpr int kWidth = 40;
        const double fraction = static_cast<double>(done) / static_cast<double>(total);
        // With 1 of 4 samples done the fraction is 0.25, which gives 10 of the 40 marks and "25%".
        const int filled = static_cast<int>(fraction * kWidth);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(kWidth, '.');
        std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), static_cast<int>(fraction * 100.0));
        // Returns to the line start and erases to its end, so that the summary printed next begins
        // on a clean line.
        if (done >= total) std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = done < total;
    }
    // Needed when a render ends early and the final update never comes. It does nothing if no bar
    // is on the screen.
    void clear() {
        if (drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

private:
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Serves as the host's file selector by asking on the terminal. The prompt goes to stderr, as
// standard output may be carrying the WAV data.
std::optional<std::string> promptForFile(const vst2::VstFileSelect& select) {
    // The title is a fixed-size array filled by the plug-in, so strnlen keeps the read inside it
    // even if no terminator is there.
    const std::string title = select.title[0] != '\0' ? std::string(select.title, strnlen(select.title, sizeof select.title))
                                                     : std::string("Choose a file");
    std::fprintf(stderr, "%s - path (empty to cancel): ", title.c_str());
    std::fflush(stderr);
    std::string line;
    // End of input counts as a cancel, just like an empty line, so a run without a terminal does
    // not hang here.
    if (!std::getline(std::cin, line) || line.empty()) return std::nullopt;
    return line;
}

// Levenshtein distance, for suggesting the option a mistyped one was meant to be.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// What the parser could not place, in the order it was given: the first unknown option, with
// the nearest real one, else the first stray word.
std::string unexpectedText(const CLI::App& app, const std::vector<std::string>& extras) {
    for (const std::string& word : extras) {
        if (word.size() < 2 || word[0] != '-') continue;
        const std::string name = word.substr(0, word.find('='));
        std::string best;
        size_t bestDistance = std::max<size_t>(2, name.size() / 3) + 1;
        for (const CLI::Option* option : app.get_options()) {
            std::vector<std::string> names;
            for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
            for (const std::string& s : option->get_snames()) names.push_back("-" + s);
            for (const std::string& candidate : names) {
                const size_t d = editDistance(name, candidate);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = candidate;
                }
            }
        }
        return "unknown option " + name + (best.empty() ? std::string() : "; did you mean " + best + "?");
    }
    return "unexpected argument \"" + extras.front() + "\"";
}

// The command line into o. An exit status when that is all there is to do (help, version);
// usage errors end the program here.
std::optional<int> parseCommandLine(int argc, char** argv, Options& o) {
    const PlatformHelp& help = platformHelp();
    CLI::App app{help.description};
    app.footer(kExitHelp);
    app.set_version_flag("--version", std::string("seqsynth-render ") + SEQSYNTH_VERSION);
    app.option_defaults()->always_capture_default();
    // Words the parser cannot place are reported by unexpectedText, in their own order.
    app.allow_extras();
    app.add_option("--plugin", o.plugin, help.plugin);
    app.add_flag("--info", o.info, "print the plug-in's record, parameters and programs as JSON");
    app.add_option("-o,--output", o.output, "render into this WAV file (mono, first output); - for standard output");
    auto* seconds = app.add_option("--seconds", o.seconds, "length to render in seconds (default: the "
                                                           "input's length, else 10)")
                        ->check(numberCheck("a number of seconds", 0.0));
    app.add_option("--samples", o.samples, "length to render in samples")
        ->check(numberCheck("a whole number of samples", 0.0, INFINITY, true))
        ->excludes(seconds);
    app.add_option("--format", o.format, "WAV sample format")->check(CLI::IsMember({"float", "pcm16"}));
    // Whole numbers only: a WAV file's header holds the rate as an integer.
    app.add_option("--rate", o.rate,
                   "host sample rate in Hz; seqsynth's engine runs at 44100 Hz whatever this is, so at another "
                   "rate its tempo and pitch change (at 48000 Hz both are 8.8 % higher)")
        ->check(numberCheck("a whole number of Hz", 1.0, 1536000.0, true));
    app.add_option("--program", o.program, "program to select before rendering")
        ->check(numberCheck("a program number", 0.0, INFINITY, true));
    app.add_option("--param", o.params, "I=V: set parameter I (index or name) to V (0..1); repeatable");
    app.add_option("--at", o.at,
                   "T:I=V or T:program=N at sample time T (22050, or seconds as 0.5s); repeatable");
    app.add_option("--automation", o.automation, "file of timed changes, one 'T:I=V' or 'T I=V' a line");
    app.add_option("--input", o.input, "WAV file as the plug-in's audio input (first channel)");
    app.add_option("--wave", o.wave, "WAV file for the plug-in's wave-loading vendor request");
    app.add_option("--block", o.block, "block size in samples")
        ->check(numberCheck("a block size in samples", 1.0, 1048576.0, true));
    app.add_option("--entry", o.entry, "render entry (auto: processReplacing if the plug-in announces it)")
        ->check(CLI::IsMember({"auto", "process", "replacing"}));
    app.add_option("--prefill", o.prefill, "value the output buffer holds before each process call")
        ->check(numberCheck("a number", -INFINITY));
    app.add_option("--spectrogram", o.spectrogram, "draw a spectrogram of the output as PNG (needs sox)");
    app.add_flag("--bench", o.bench, "measure the plug-in's processing time");
    app.add_option("--bench-runs", o.benchRuns, "runs for --bench (median reported)")
        ->check(numberCheck("a number of runs", 1.0, 1000.0, true));
    app.add_flag("--editor", o.editor, help.editor);
    app.add_option("--editor-seconds", o.editorSeconds, "close the editor after S seconds (default: when "
                                                         "the window is closed)")
        ->check(numberCheck("a number of seconds", 0.0));
    app.add_option("--file-dialog", o.fileDialog, "host: offer the host's file selector to the plug-in")
        ->check(CLI::IsMember({"none", "host"}));
    app.add_option("--choose", o.choose, "path the host's file selector returns (else asked on stdin)");
    app.add_option("--log", o.log, "write every host callback to this file");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        die(kExitUsage, std::string(e.what()) + " (see --help)");
    }
    if (const std::vector<std::string> extras = app.remaining(); !extras.empty())
        die(kExitUsage, unexpectedText(app, extras) + " (see --help)");
    return std::nullopt;
}

// Standard output by its device names too: the tool's own descriptor 1 is stderr while it runs.
bool toStandardOutput(const Options& o) {
    return o.output == "-" || o.output == "/dev/stdout" || o.output == "/dev/fd/1" || o.output == "/proc/self/fd/1";
}

// A length alone renders without a file (the summary line only); with --bench it is the bench's.
bool renderWanted(const Options& o) { return !o.output.empty() || ((o.seconds || o.samples) && !o.bench); }

// Contradictions the command line shows by itself, before anything is loaded or opened.
void checkOptions(const Options& o) {
    const bool toStdout = toStandardOutput(o);
    if (!o.info && !renderWanted(o) && !o.bench && !o.editor)
        die(kExitUsage, "nothing to do: give --info, -o FILE, --bench or --editor (see --help)");
    if (!o.spectrogram.empty() && (o.output.empty() || toStdout))
        die(kExitUsage, "--spectrogram needs -o FILE.wav");
    if (toStdout && (o.info || o.bench))
        die(kExitUsage, std::string("-o - writes the WAV to standard output, where ") +
                            (o.info ? "--info" : "--bench") + " writes too");
    if (toStdout && isTerminal(reportOut))
        die(kExitUsage, "-o - writes binary WAV data, and standard output is a terminal: redirect it (> out.wav) "
                        "or pipe it (| sox -t wav - out.flac)");
    if ((o.seconds && *o.seconds * o.rate > kMaxFrames) || (o.samples && static_cast<double>(*o.samples) > kMaxFrames))
        die(kExitUsage, "too long a render: at most " + numberText(std::floor(kMaxFrames / o.rate / 3.15576e7)) +
                            " years at " + numberText(o.rate) + " Hz");
    if (o.bench && ((o.seconds && std::llround(*o.seconds * o.rate) == 0) || (o.samples && *o.samples == 0)))
        die(kExitUsage, "--bench needs at least one sample to time; the length given is 0");
}

// The files read before the plug-in is loaded, so that a bad one costs nothing; the plug-in's
// default path found.
void checkFilesToRead(Options& o, WavReader& input) {
    if (o.plugin.empty()) {
        std::vector<std::string> looked;
        o.plugin = defaultPluginPath(looked);
        if (o.plugin.empty()) {
            std::string list;
            for (const auto& l : looked) list += "\n  " + l;
            die(kExitFailure, std::string("no --plugin given and no ") + defaultPluginName() + " found in:" + list);
        }
    }
    if (!o.input.empty()) {
        std::string error;
        if (!input.open(o.input, o.block, error)) die(kExitFailure, error);
        if (input.sampleRate() != static_cast<int>(o.rate))
            std::fprintf(stderr, "seqsynth-render: note: %s is %d Hz, the host runs at %g Hz (no resampling)\n",
                         o.input.c_str(), input.sampleRate(), o.rate);
    }
    if (!o.automation.empty()) {
        std::error_code ec;
        if (fs::is_directory(o.automation, ec))
            die(kExitFailure, "cannot read automation file " + o.automation + ": it is a folder");
        if (!std::ifstream(o.automation))
            die(kExitFailure, "cannot read automation file " + o.automation + ": " + std::strerror(errno));
    }
    if (!o.spectrogram.empty() && !programOnPath("sox"))
        die(kExitFailure, "sox is not installed; --spectrogram needs it");
}

// The plug-in loaded into a host set up as the options say; the callback log opened first.
std::FILE* loadPlugin(const Options& o, VstPlugin& plugin) {
    Host& host = plugin.host();
    host.sampleRate = o.rate;
    host.blockSize = o.block;
    if (o.fileDialog == "host") {
        host.offerFileSelector = true;
        if (!o.choose.empty())
            host.chosenPath = o.choose;
        else
            host.chooseFile = promptForFile;
    }
    std::FILE* logFile = nullptr;
    if (!o.log.empty()) {
        logFile = std::fopen(o.log.c_str(), "w");
        if (logFile == nullptr) die(kExitFailure, "cannot write log file " + o.log + ": " + std::strerror(errno));
        host.onCall = [logFile](const HostCall& c) { writeLogLine(logFile, c); };
    }
    if (!plugin.load(o.plugin)) die(kExitFailure, plugin.error());
    if (plugin.numOutputs() < 1 && (renderWanted(o) || o.bench)) die(kExitFailure, "the plug-in has no outputs");
    return logFile;
}

// What the checks against the loaded plug-in settle.
struct Job {
    int64_t frames = 0;
    ChangePlan plan;
};

Job checkAgainstPlugin(const Options& o, VstPlugin& plugin, const WavReader& input) {
    Job job;
    job.frames = static_cast<int64_t>(std::llround(kDefaultSeconds * o.rate));
    if (!o.input.empty()) job.frames = input.frames();
    if (o.seconds) job.frames = static_cast<int64_t>(std::llround(*o.seconds * o.rate));
    if (o.samples) job.frames = *o.samples;
    if (o.bench && job.frames == 0) die(kExitFailure, "--bench: the input holds no samples to time");

    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.numParams(); ++i) names.push_back(plugin.paramName(i));
    std::string error;
    std::optional<ChangePlan> plan = planChanges(o.params, o.at, o.automation, names, o.rate, error);
    if (!plan) die(kExitUsage, error);
    job.plan = std::move(*plan);
    if (o.program) {
        const std::string problem = programProblem(*o.program, plugin.numPrograms());
        if (!problem.empty()) die(kExitUsage, "--program " + std::to_string(*o.program) + ": " + problem);
    }
    std::vector<std::string> warnings;
    if (!checkPlan(job.plan, plugin.numPrograms(), renderWanted(o) ? job.frames : INT64_MAX, o.rate, error, warnings))
        die(kExitUsage, error);
    for (const std::string& w : warnings) std::fprintf(stderr, "seqsynth-render: warning: %s\n", w.c_str());
    if (o.editor) {
        const std::string problem = editorUnavailable(plugin);
        if (!problem.empty()) die(kExitFailure, "--editor: " + problem);
    }

    if (plugin.uniqueId() == kSeqSynthId && o.rate != kSeqSynthEngineRate)
        std::fprintf(stderr,
                     "seqsynth-render: note: seqsynth's engine runs at 44100 Hz whatever the host's rate: at %g Hz "
                     "its tempo and pitch are %.1f %% %s\n",
                     o.rate, std::fabs(percentChange(o.rate)), o.rate > kSeqSynthEngineRate ? "higher" : "lower");
    return job;
}

// Program, parameters and wave file into the running plug-in; a wave it refuses ends the run.
void preparePluginState(const Options& o, VstPlugin& plugin, const Job& job) {
    plugin.start(o.rate, o.block);
    const std::optional<intptr_t> answer = preparePlugin(plugin, o.program, job.plan, o.wave);
    if (!answer) return;
    const seqsynth::WavResult ours = seqsynth::readWaveFile(o.wave.c_str());
    if (*answer != 1) {
        const std::string reason = ours.reason.empty() ? "the plug-in refused it" : ours.reason;
        die(kExitFailure, "--wave " + o.wave + ": not loaded: " + reason + " (plug-in answered " +
                              std::to_string(static_cast<long long>(*answer)) + ")");
    }
    std::fprintf(stderr, "seqsynth-render: wave %s: loaded (plug-in answered 1)\n", o.wave.c_str());
    if (!ours.warning.empty())
        std::fprintf(stderr, "seqsynth-render: warning: --wave %s: %s\n", o.wave.c_str(), ours.warning.c_str());
}

// Where the render goes. The files are new ones beside their targets until the work is done, so
// a check that fails, or a render that does, leaves the files already there as they were.
struct Outputs {
    OutputFile wav;   // -o FILE
    OutputFile png;   // --spectrogram
    WavWriter writer;
    WavFormat format = WavFormat::Float32;
    bool toStdout = false;
    bool toFile = false;
};
constexpr int kWavSlot = 0;
constexpr int kPngSlot = 1;

void openOutputs(const Options& o, const Job& job, Outputs& out) {
    out.format = o.format == "pcm16" ? WavFormat::Pcm16 : WavFormat::Float32;
    out.toStdout = toStandardOutput(o);
    out.toFile = !o.output.empty() && !out.toStdout;
    std::string error;
    if (out.toStdout) {
        if (!out.writer.openStream(reportOut, "standard output", static_cast<int>(o.rate), out.format, job.frames,
                                   error))
            die(kExitFailure, error);
        return;
    }
    if (!out.toFile) return;
    if (!out.wav.create(o.output, error)) die(kExitFailure, error);
    noteLeftover(kWavSlot, out.wav);
    if (const std::optional<uint64_t> free = out.wav.spaceAvailable()) {
        const uint64_t needed = wavFileBytes(out.format, job.frames);
        if (needed > *free)
            die(kExitFailure, "cannot write " + o.output + ": it needs " + sizeText(static_cast<double>(needed)) +
                                  ", the disk has " + sizeText(static_cast<double>(*free)) + " free");
    }
    if (!o.spectrogram.empty()) {
        // sox writes the picture later; the file made now proves that it can be written.
        if (!out.png.create(o.spectrogram, error) || !out.png.closeStream(error))
            die(kExitFailure, "cannot write spectrogram " + error.substr(std::strlen("cannot write ")));
        noteLeftover(kPngSlot, out.png);
    }
    if (!out.writer.openStream(out.wav.stream(), o.output, static_cast<int>(o.rate), out.format, job.frames, error))
        die(kExitFailure, error);
}

[[noreturn]] void stoppedBeforeRendering(const Options& o) {
    die(kExitInterrupted, o.output.empty() || toStandardOutput(o)
                              ? std::string("interrupted before rendering")
                              : "interrupted before rendering: nothing written, " + o.output + " is as it was");
}

void runEditorMode(const Options& o, VstPlugin& plugin) {
    const EditorRun run = runEditor(plugin, o.editorSeconds, &stopRequested);
    if (!run.ok) die(kExitFailure, "--editor: " + run.error);
    const char* how = run.end == EditorRun::End::Closed      ? "closed by the user"
                      : run.end == EditorRun::End::Destroyed ? "closed from outside"
                      : run.end == EditorRun::End::Stopped   ? "closed by a signal"
                                                             : "closed after its time";
    std::fprintf(stderr, "seqsynth-render: editor %dx%d, %d idle calls, %s\n", run.width, run.height, run.idleCalls,
                 how);
    if (run.end == EditorRun::End::Stopped) stoppedBeforeRendering(o);
}

void runInfoMode(VstPlugin& plugin) {
    nlohmann::ordered_json info = describePlugin(plugin);
    std::fprintf(reportOut, "%s\n", info.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    std::fflush(reportOut);
}

RenderSettings renderSettings(const Options& o, VstPlugin& plugin, const Job& job, const char*& entryName) {
    const bool replacingAnnounced = plugin.hasFlag(vst2::effFlagsCanReplacing);
    Entry entry = replacingAnnounced ? Entry::Replacing : Entry::Process;
    if (o.entry == "process") entry = Entry::Process;
    if (o.entry == "replacing") {
        if (!replacingAnnounced)
            std::fprintf(stderr, "seqsynth-render: warning: the plug-in does not announce processReplacing\n");
        entry = Entry::Replacing;
    }
    entryName = entry == Entry::Replacing ? "processReplacing" : "process";
    RenderSettings settings;
    settings.frames = job.frames;
    settings.blockSize = o.block;
    settings.entry = entry;
    settings.prefill = o.prefill;
    settings.stop = &stopRequested;
    return settings;
}

std::string secondsText(int64_t frames, double rate) {
    return numberText(std::round(static_cast<double>(frames) / rate * 1000.0) / 1000.0) + " s";
}

// Draws the spectrogram of the finished WAV into the file made for it, then puts it in place.
int drawSpectrogram(const Options& o, Outputs& out) {
    const int sox = runProgram({"sox", o.output, "-n", "spectrogram", "-t", fs::path(o.output).filename().string(),
                                "-o", out.png.path()});
    std::ifstream png(out.png.path(), std::ios::binary);
    char signature[4] = {};
    png.read(signature, 4);
    png.close();
    std::string error;
    if (sox != 0 || std::memcmp(signature, "\x89PNG", 4) != 0) {
        out.png.discard();
        forgetLeftover(kPngSlot);
        std::fprintf(stderr, "seqsynth-render: sox failed to draw %s\n", o.spectrogram.c_str());
        return kExitFailure;
    }
    if (!out.png.commit(error)) die(kExitFailure, error);
    forgetLeftover(kPngSlot);
    std::fprintf(stderr, "seqsynth-render: spectrogram written to %s\n", o.spectrogram.c_str());
    return 0;
}

int runRenderMode(const Options& o, VstPlugin& plugin, const Job& job, WavReader& input, Outputs& out) {
    const char* entryName = "";
    RenderSettings settings = renderSettings(o, plugin, job, entryName);
    if (!o.input.empty()) settings.input = [&](float* to, int32_t n) { return input.read(to, n); };
    SignalMeter meter;
    std::string writeError;
    const bool writing = !o.output.empty();
    settings.output = [&](const float* samples, int32_t n) {
        meter.add(samples, n);
        return !writing || out.writer.write(samples, n, writeError);
    };
    settings.changes = job.plan.timed;
    Progress progress(isTerminal(stderr) && static_cast<double>(job.frames) > o.rate);
    settings.progress = [&](int64_t done, int64_t total) { progress.update(done, total); };
#ifdef SIGPIPE
    // A reader that goes away is a write error with a message, not a silent death.
    if (out.toStdout) std::signal(SIGPIPE, SIG_IGN);
#endif
    const RenderResult result = render(plugin, settings);
    progress.clear();

    const std::string where = out.toStdout ? "standard output" : o.output.empty() ? "render" : o.output;
    std::string closeError;
    const bool written = out.writer.close(closeError) && result.end != RenderEnd::OutputFailed;
    if (writing && !written) {
        // Only what reached the file counts; a new file is removed, the target left as it was.
        const int64_t kept = out.writer.framesWritten();
        std::string text = (result.end == RenderEnd::OutputFailed ? writeError : closeError) + " after " +
                           std::to_string(kept) + " of " + std::to_string(job.frames) + " samples";
        if (out.toFile && out.wav.replacesTarget()) {
            out.wav.discard();
            text += "; the unfinished file is removed, " + o.output + " is as it was";
        } else {
            text += out.writer.headerMatches() ? "; its header tells them"
                                               : "; its header, sent first, announces " + std::to_string(job.frames);
        }
        die(kExitFailure, text);
    }

    const SignalStats stats = meter.stats();
    const double audioSeconds = static_cast<double>(result.frames) / o.rate;
    const double speed = result.wallSeconds > 0.0 ? audioSeconds / result.wallSeconds : INFINITY;
    std::fprintf(stderr,
                 "%s: %.3f s (%lld samples at %g Hz, %s), peak %.6f (%.1f dBFS), RMS %.6f (%.1f dBFS), "
                 "DC %+.6f, %.1fx real time (%s, block %d)\n",
                 where.c_str(), audioSeconds, static_cast<long long>(result.frames), o.rate, o.format.c_str(),
                 stats.peak, dbfs(stats.peak), stats.rms, dbfs(stats.rms), stats.dc, speed, entryName, o.block);

    std::string error;
    if (result.end == RenderEnd::Stopped) {
        std::string text = "interrupted: ";
        if (!writing) {
            text += "rendered " + std::to_string(result.frames) + " of " + std::to_string(job.frames) + " samples";
        } else if (result.frames == 0 && out.toFile && out.wav.replacesTarget()) {
            out.wav.discard();
            text += "nothing written, " + o.output + " is as it was";
        } else {
            if (out.toFile && !out.wav.commit(error)) die(kExitFailure, error);
            text += "wrote " + std::to_string(result.frames) + " of " + std::to_string(job.frames) + " samples (" +
                    secondsText(result.frames, o.rate) + ") to " + where;
            if (out.toStdout && !out.writer.headerMatches())
                text += "; its header, sent first, announces " + std::to_string(job.frames);
        }
        die(kExitInterrupted, text);
    }
    if (out.toFile) {
        if (!out.wav.commit(error)) die(kExitFailure, error);
        forgetLeftover(kWavSlot);
    }
    if (!writing) std::fprintf(stderr, "seqsynth-render: note: no -o FILE given, so nothing was written\n");
    return o.spectrogram.empty() ? 0 : drawSpectrogram(o, out);
}

void runBenchMode(const Options& o, VstPlugin& plugin, const Job& job) {
    const char* entryName = "";
    RenderSettings settings = renderSettings(o, plugin, job, entryName);
    // The input, if any, is held whole here: the bench times the plug-in, not the disk.
    std::vector<float> benchInput;
    if (!o.input.empty()) {
        WavReader again;
        std::string error;
        if (!again.open(o.input, o.block, error)) die(kExitFailure, error);
        benchInput.resize(static_cast<size_t>(std::min(job.frames, again.frames())));
        size_t filled = 0;
        while (filled < benchInput.size()) {
            const auto want = static_cast<int32_t>(std::min<size_t>(benchInput.size() - filled, o.block));
            const int32_t got = again.read(benchInput.data() + filled, want);
            if (got <= 0) break;
            filled += static_cast<size_t>(got);
        }
        benchInput.resize(filled);
    }
    // The same plug-in state carries on from run to run; only the figures are collected.
    std::vector<double> nsPerSample;
    for (int run = 0; run < o.benchRuns; ++run) {
        size_t at = 0;
        if (!benchInput.empty()) {
            settings.input = [&](float* to, int32_t n) {
                const auto got = static_cast<int32_t>(std::min<size_t>(benchInput.size() - at, n));
                std::copy_n(benchInput.begin() + static_cast<std::ptrdiff_t>(at), got, to);
                at += static_cast<size_t>(got);
                return got;
            };
        }
        const RenderResult result = render(plugin, settings);
        if (result.end == RenderEnd::Stopped) die(kExitInterrupted, "interrupted: the bench gave no figures");
        nsPerSample.push_back(result.wallSeconds * 1e9 / static_cast<double>(job.frames));
    }
    std::sort(nsPerSample.begin(), nsPerSample.end());
    const double median = nsPerSample[nsPerSample.size() / 2];
    const double realTime = 1e9 / (median * o.rate);
    std::fprintf(reportOut,
                 "bench: %s, block %d, %lld samples x %d runs: median %.2f ns/sample (%.1fx real time at %g "
                 "Hz), min %.2f, max %.2f\n",
                 entryName, o.block, static_cast<long long>(job.frames), o.benchRuns, median, realTime, o.rate,
                 nsPerSample.front(), nsPerSample.back());
    std::fflush(reportOut);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const std::optional<int> status = parseCommandLine(argc, argv, o)) return *status;
    reportOut = moveStdoutToStderr();
    checkOptions(o);
    catchStopSignals();
    std::atexit(removeLeftovers);  // Xlib ends the program with exit() when its connection is lost

    WavReader input;
    checkFilesToRead(o, input);
    VstPlugin plugin;
    std::FILE* logFile = loadPlugin(o, plugin);
    const Job job = checkAgainstPlugin(o, plugin, input);
    preparePluginState(o, plugin, job);
    Outputs out;
    openOutputs(o, job, out);
    if (stopRequested.load()) stoppedBeforeRendering(o);

    if (o.editor) runEditorMode(o, plugin);
    if (o.info) runInfoMode(plugin);
    int status = 0;
    if (renderWanted(o)) status = runRenderMode(o, plugin, job, input, out);
    if (o.bench) runBenchMode(o, plugin, job);

    plugin.close();
    if (logFile != nullptr) {
        plugin.host().onCall = nullptr;
        std::fclose(logFile);
    }
    return status;
}
