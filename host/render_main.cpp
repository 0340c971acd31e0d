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

// Set by the signal handler and handed to render() through settings.stop. It is atomic because a
// signal can arrive at any moment during the render.
std::atomic<bool> stopRequested{false};

// The render stops after its current block; a second signal ends the program at once.
extern "C" void requestStop(int signal) {
    // Relaxed order is enough: the flag stands alone and no other data is passed along with it.
    stopRequested.store(true, std::memory_order_relaxed);
    std::signal(signal, SIG_DFL);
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

// An option's check, whose message names the bounds as people write them: "must be a rate in Hz
// from 1 to 1536000, got "0"". No upper bound when high is infinite; whole numbers are digits only.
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

// Ends the process through _Exit, which runs no destructors or exit handlers and need not flush
// stdio; hence the two explicit flushes. Callers must close or remove their own output files
// before calling it.
[[noreturn]] void die(int code, const std::string& message) {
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

}  // namespace

// Runs in stages, cheapest checks first: the command line, then the input files, then the plug-in
// and the checks that need its counts, then the output files. After that come the editor, the
// JSON, the render and the bench, all on the same plug-in instance, so state left by one stage
// carries into the next. Most failures leave through die().
int main(int argc, char** argv) {
    Options o;
    const PlatformHelp& help = platformHelp();
    CLI::App app{help.description};
    app.footer(kExitHelp);
    app.set_version_flag("--version", std::string("seqsynth-render ") + SEQSYNTH_VERSION);
    // Applies to options added after this call, so it has to come before them; it makes the help
    // show each field's initial value.
    app.option_defaults()->always_capture_default();
    app.add_option("--plugin", o.plugin, help.plugin);
    app.add_flag("--info", o.info, "print the plug-in's record, parameters and programs as JSON");
    app.add_option("-o,--output", o.output, "render into this WAV file (mono, first output); - for standard output");
    // The option is kept so that --samples can exclude it: a render has one length.
    auto* seconds = app.add_option("--seconds", o.seconds, "length to render in seconds (default: the "
                                                           "input's length, else 10)")
                        ->check(numberCheck("a number of seconds", 0.0));
    app.add_option("--samples", o.samples, "length to render in samples")
        ->check(numberCheck("a whole number of samples", 0.0, INFINITY, true))
        ->excludes(seconds);
    app.add_option("--format", o.format, "WAV sample format")->check(CLI::IsMember({"float", "pcm16"}));
    app.add_option("--rate", o.rate,
                   "host sample rate in Hz; seqsynth's engine runs at 44100 Hz whatever this is, so at another "
                   "rate its tempo and pitch change (at 48000 Hz both are 8.8 % higher)")
        ->check(numberCheck("a rate in Hz", 1.0, 1536000.0));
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
    // A low of -INFINITY admits any finite number, negative ones included; parseNumber still
    // refuses "inf".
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
    // The help and version requests derive from ParseError in CLI11, so they must be caught before
    // it. They print their text and return CLI11's own code, while real mistakes end with
    // kExitUsage.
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

    // Done after parsing, so that help and version text still reach the real standard output, and
    // before the plug-in is loaded, so that its earliest prints are already diverted.
    reportOut = moveStdoutToStderr();

    const bool toStdout = o.output == "-";
    // A length alone renders without a file (the summary line only); with --bench it is the bench's.
    const bool renderWanted = !o.output.empty() || ((o.seconds || o.samples) && !o.bench);
    if (!o.info && !renderWanted && !o.bench && !o.editor)
        die(kExitUsage, "nothing to do: give --info, -o FILE, --bench or --editor (see --help)");
    // sox reads the finished WAV by its name, so a stream or a render without a file will not do.
    if (!o.spectrogram.empty() && (o.output.empty() || toStdout))
        die(kExitUsage, "--spectrogram needs -o FILE.wav");
    // Text in the middle of the WAV data would spoil the stream.
    if (toStdout && (o.info || o.bench))
        die(kExitUsage, std::string("-o - writes the WAV to standard output, where ") +
                            (o.info ? "--info" : "--bench") + " writes too");
    // Checked before the length is rounded to an int64_t further down, where a larger product
    // could fall outside that type. The message turns samples into years of 365.25 days: at 96000
    // Hz the limit is 2973.
    if ((o.seconds && *o.seconds * o.rate > kMaxFrames) || (o.samples && static_cast<double>(*o.samples) > kMaxFrames))
        die(kExitUsage, "too long a render: at most " + numberText(std::floor(kMaxFrames / o.rate / 3.15576e7)) +
                            " years at " + numberText(o.rate) + " Hz");

    if (o.plugin.empty()) {
        // Collects the places that were searched, so that the failure message can list them.
        std::vector<std::string> looked;
        o.plugin = defaultPluginPath(looked);
        if (o.plugin.empty()) {
            std::string list;
            for (const auto& l : looked) list += "\n  " + l;
            die(kExitFailure, std::string("no --plugin given and no ") + defaultPluginName() + " found in:" + list);
        }
    }

    // Files are opened before the plug-in is loaded, so that a bad one costs nothing.
    WavReader input;
    if (!o.input.empty()) {
        std::string error;
        if (!input.open(o.input, o.block, error)) die(kExitFailure, error);
        // Compares the whole part of the host rate, as the reader reports whole Hz. A mismatch is
        // a note and not an error.
        if (input.sampleRate() != static_cast<int>(o.rate))
            std::fprintf(stderr, "seqsynth-render: note: %s is %d Hz, the host runs at %g Hz (no resampling)\n",
                         o.input.c_str(), input.sampleRate(), o.rate);
    }
    // Opened just to see whether it can be read. planChanges gets the path later, when the
    // parameter names are known.
    if (!o.automation.empty() && !std::ifstream(o.automation))
        die(kExitFailure, "cannot read automation file " + o.automation + ": " + std::strerror(errno));
    if (!o.spectrogram.empty() && !programOnPath("sox"))
        die(kExitFailure, "sox is not installed; --spectrogram needs it");

    VstPlugin plugin;
    Host& host = plugin.host();
    // Set before load(), because a VST 2 plug-in may call the host from its entry function.
    host.sampleRate = o.rate;
    host.blockSize = o.block;
    if (o.fileDialog == "host") {
        host.offerFileSelector = true;
        // A path given with --choose answers the selector without asking; otherwise each request
        // goes to promptForFile.
        if (!o.choose.empty())
            host.chosenPath = o.choose;
        else
            host.chooseFile = promptForFile;
    }
    std::FILE* logFile = nullptr;
    if (!o.log.empty()) {
        logFile = std::fopen(o.log.c_str(), "w");
        if (logFile == nullptr) die(kExitFailure, "cannot write log file " + o.log + ": " + std::strerror(errno));
        // The callback holds the bare FILE pointer, so the log has to stay open until the callback
        // is removed at the end of main. It is installed before load() to catch the calls made
        // during loading.
        host.onCall = [logFile](const HostCall& c) { writeLogLine(logFile, c); };
    }

    if (!plugin.load(o.plugin)) die(kExitFailure, plugin.error());
    // A plug-in without outputs can still be described or show its editor.
    if (plugin.numOutputs() < 1 && (renderWanted || o.bench)) die(kExitFailure, "the plug-in has no outputs");

    // planChanges uses these to accept a parameter by name as well as by index.
    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.numParams(); ++i) names.push_back(plugin.paramName(i));

    // Later lines override earlier ones: the default, then the input's length, then --seconds or
    // --samples. For example, --seconds 2.5 at 44100 Hz gives 110250 samples, even with a longer
    // input.
    int64_t frames = static_cast<int64_t>(std::llround(kDefaultSeconds * o.rate));
    if (!o.input.empty()) frames = input.frames();
    if (o.seconds) frames = static_cast<int64_t>(std::llround(*o.seconds * o.rate));
    if (o.samples) frames = *o.samples;

    std::string error;
    const std::optional<ChangePlan> plan =
        planChanges(o.params, o.at, o.automation, names, o.rate, error);
    if (!plan) die(kExitUsage, error);
    // The parser could only check that this is a whole number from 0 up; how many programs there
    // are is known once the plug-in is loaded.
    if (o.program) {
        const std::string problem = programProblem(*o.program, plugin.numPrograms());
        if (!problem.empty()) die(kExitUsage, "--program " + std::to_string(*o.program) + ": " + problem);
    }
    std::vector<std::string> warnings;
    // Without a render there is no length to hold the change times against, so the largest int64_t
    // is passed as the limit.
    if (!checkPlan(*plan, plugin.numPrograms(), renderWanted ? frames : INT64_MAX, o.rate, error, warnings))
        die(kExitUsage, error);
    for (const std::string& w : warnings) std::fprintf(stderr, "seqsynth-render: warning: %s\n", w.c_str());

    if (plugin.uniqueId() == kSeqSynthId && o.rate != kSeqSynthEngineRate)
        std::fprintf(stderr,
                     "seqsynth-render: note: seqsynth's engine runs at 44100 Hz whatever the host's rate: at %g Hz "
                     "its tempo and pitch are %.1f %% %s\n",
                     o.rate, std::fabs(percentChange(o.rate)), o.rate > kSeqSynthEngineRate ? "higher" : "lower");

    plugin.start(o.rate, o.block);
    // An answer of 1 means that the plug-in has loaded the wave file; any other answer ends the
    // run.
    if (const std::optional<intptr_t> answer = preparePlugin(plugin, o.program, *plan, o.wave)) {
        if (*answer != 1) {
            // The plug-in's answer is just a number, so the file is read again with the engine's
            // own reader to find a reason worth printing. If that reader has no complaint, the
            // message says that the plug-in refused it.
            std::string reason = seqsynth::readWaveFile(o.wave.c_str()).reason;
            if (reason.empty()) reason = "the plug-in refused it";
            die(kExitFailure, "--wave " + o.wave + ": not loaded: " + reason + " (plug-in answered " +
                                  std::to_string(static_cast<long long>(*answer)) + ")");
        }
        std::fprintf(stderr, "seqsynth-render: wave %s: loaded (plug-in answered 1)\n", o.wave.c_str());
    }

    // The output exists before any rendering: a path that cannot be written fails now.
    const WavFormat format = o.format == "pcm16" ? WavFormat::Pcm16 : WavFormat::Float32;
    WavWriter writer;
    const bool toFile = !o.output.empty() && !toStdout;
    // Undoes the output files when the run fails before rendering. The writer is closed first,
    // since Windows does not normally delete an open file, and its error is dropped because the
    // file is going away anyway.
    auto abandonOutput = [&] {
        std::string ignored;
        writer.close(ignored);
        if (toFile) std::remove(o.output.c_str());
        if (!o.spectrogram.empty()) std::remove(o.spectrogram.c_str());
    };
    if (toStdout) {
        // The planned length is passed along because the header goes out ahead of the samples.
        if (!writer.openStream(reportOut, "standard output", static_cast<int>(o.rate), format, frames, error))
            die(kExitFailure, error);
    } else if (toFile) {
        if (!writer.open(o.output, static_cast<int>(o.rate), format, frames, error)) die(kExitFailure, error);
        std::error_code ec;
        // Free space means little for a device or a pipe, so only regular files are measured. If
        // the query itself fails, the render goes ahead.
        if (fs::is_regular_file(o.output, ec)) {
            // Four bytes a sample for float and two for pcm16: 10 s at 44100 Hz in float needs
            // 1764000 bytes. The small header is not counted.
            const double needed = static_cast<double>(frames) * (format == WavFormat::Float32 ? 4.0 : 2.0);
            const fs::space_info space = fs::space(o.output, ec);
            if (!ec && needed > static_cast<double>(space.available)) {
                abandonOutput();
                die(kExitFailure, "cannot write " + o.output + ": it needs " + sizeText(needed) + ", the disk has " +
                                      sizeText(static_cast<double>(space.available)) + " free");
            }
        }
    }
    if (!o.spectrogram.empty()) {
        // Shows early whether the picture can be written. It also empties an older file of that
        // name, so the PNG check after sox cannot be passed by an old picture.
        std::FILE* png = std::fopen(o.spectrogram.c_str(), "wb");
        if (png == nullptr) {
            // The error text is taken first, because closing and removing files can change errno.
            const std::string reason = std::strerror(errno);
            std::string ignored;
            writer.close(ignored);
            std::remove(o.output.c_str());
            die(kExitFailure, "cannot write spectrogram " + o.spectrogram + ": " + reason);
        }
        std::fclose(png);
    }

    // Comes before the JSON and the render, so that what the user sets in the editor shows up in
    // both.
    if (o.editor) {
        EditorRun run = runEditor(plugin, o.editorSeconds);
        if (!run.ok) {
            abandonOutput();
            die(kExitFailure, "--editor: " + run.error);
        }
        std::fprintf(stderr, "seqsynth-render: editor %dx%d, %d idle calls, %s\n", run.width, run.height,
                     run.idleCalls, run.closedByUser ? "closed by the user" : "closed after its time");
    }

    if (o.info) {
        nlohmann::ordered_json info = describePlugin(plugin);
        // Plug-in strings may hold bytes that are not valid UTF-8. The replace handler substitutes
        // them, where the default handler would throw.
        std::fprintf(reportOut, "%s\n", info.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
        std::fflush(reportOut);
    }

    const bool replacingAnnounced = plugin.hasFlag(vst2::effFlagsCanReplacing);
    Entry entry = replacingAnnounced ? Entry::Replacing : Entry::Process;
    if (o.entry == "process") entry = Entry::Process;
    // An explicit --entry replacing is obeyed even if the plug-in does not announce it, with a
    // warning.
    if (o.entry == "replacing") {
        if (!replacingAnnounced)
            std::fprintf(stderr, "seqsynth-render: warning: the plug-in does not announce processReplacing\n");
        entry = Entry::Replacing;
    }
    const char* entryName = entry == Entry::Replacing ? "processReplacing" : "process";

    RenderSettings settings;
    settings.frames = frames;
    settings.blockSize = o.block;
    settings.entry = entry;
    settings.prefill = o.prefill;

    // Stays 0 unless sox fails, which is noted here instead of ending the run, so a requested
    // bench still follows.
    int status = 0;
    if (renderWanted) {
        if (!o.input.empty()) settings.input = [&](float* to, int32_t n) { return input.read(to, n); };
        SignalMeter meter;
        std::string writeError;
        const bool writing = !o.output.empty();
        // Samples go through the meter even when no file is written, which is how a length alone
        // still yields a summary. A false return reports a failed write, with its text left in
        // writeError.
        settings.output = [&](const float* samples, int32_t n) {
            meter.add(samples, n);
            return !writing || writer.write(samples, n, writeError);
        };
        settings.changes = plan->timed;
        // Shown on a terminal for more than one second of audio: at 44100 Hz, 44100 samples draw
        // no bar and 44101 do.
        Progress progress(stderrIsTerminal() && static_cast<double>(frames) > o.rate);
        settings.progress = [&](int64_t done, int64_t total) { progress.update(done, total); };
        settings.stop = &stopRequested;
        // Installed just for the render, which can stop cleanly between blocks. In the other
        // stages Ctrl-C keeps its default effect.
        std::signal(SIGINT, requestStop);
        std::signal(SIGTERM, requestStop);
#ifdef SIGPIPE
        // A reader that goes away is a write error with a message, not a silent death.
        if (toStdout) std::signal(SIGPIPE, SIG_IGN);
#endif
        const RenderResult result = render(plugin, settings);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        // A completed render has already erased its bar through the last update.
        if (result.end == RenderEnd::Stopped) progress.clear();
        // The callbacks refer to locals of this block, while settings lives on for the bench, so
        // they must not stay. Clearing also gives the bench a run without timed changes, output or
        // progress.
        settings.input = nullptr;
        settings.output = nullptr;
        settings.changes.clear();
        settings.progress = nullptr;
        settings.stop = nullptr;

        std::string closeError;
        // Closed before the exits below, since die() runs no destructor that could finish the
        // file.
        const bool closed = writer.close(closeError);
        const std::string where = toStdout ? "standard output" : o.output.empty() ? "render" : o.output;
        const SignalStats stats = meter.stats();
        const double audioSeconds = static_cast<double>(result.frames) / o.rate;
        // Audio time over wall time: 10 s rendered in 0.1 s is 100x. A wall time of zero reads as
        // infinite instead of dividing by it.
        const double speed = result.wallSeconds > 0.0 ? audioSeconds / result.wallSeconds : INFINITY;
        std::fprintf(stderr,
                     "%s: %.3f s (%lld samples at %g Hz, %s), peak %.6f (%.1f dBFS), RMS %.6f (%.1f dBFS), "
                     "DC %+.6f, %.1fx real time (%s, block %d)\n",
                     where.c_str(), audioSeconds, static_cast<long long>(result.frames), o.rate, o.format.c_str(),
                     stats.peak, dbfs(stats.peak), stats.rms, dbfs(stats.rms), stats.dc, speed, entryName, o.block);
        // The write error comes first because it is the earlier cause; a close error may be just
        // its consequence.
        if (result.end == RenderEnd::OutputFailed) die(kExitFailure, writeError);
        if (!closed) die(kExitFailure, closeError);
        if (result.end == RenderEnd::Stopped) {
            std::string text = "interrupted: ";
            if (o.output.empty())
                text += "rendered " + std::to_string(result.frames) + " of " + std::to_string(frames) + " samples";
            else
                text += "wrote " + std::to_string(result.frames) + " of " + std::to_string(frames) + " samples (" +
                        numberText(std::round(audioSeconds * 1000.0) / 1000.0) + " s) to " + where;
            // A header sent ahead carries the planned count, so after a stop a reader of the
            // stream is told how many samples it announces.
            if (toStdout && !writer.headerMatches())
                text += "; its header, sent first, announces " + std::to_string(frames);
            // sox has not run yet, so this is still the empty file created earlier. The WAV is
            // kept.
            if (!o.spectrogram.empty()) std::remove(o.spectrogram.c_str());
            die(kExitInterrupted, text);
        }

        if (!o.spectrogram.empty()) {
            // The title is the bare file name, without its folder.
            const int sox = runProgram({"sox", o.output, "-n", "spectrogram", "-t",
                                        fs::path(o.output).filename().string(), "-o", o.spectrogram});
            std::ifstream png(o.spectrogram, std::ios::binary);
            // Starting from zeros makes a missing, empty or very short file fail the comparison
            // below.
            char signature[4] = {};
            png.read(signature, 4);
            // The exit status alone is not trusted: the file must also begin like a PNG. On
            // failure the picture is removed but the WAV stays.
            if (sox != 0 || std::memcmp(signature, "\x89PNG", 4) != 0) {
                std::remove(o.spectrogram.c_str());
                std::fprintf(stderr, "seqsynth-render: sox failed to draw %s\n", o.spectrogram.c_str());
                status = kExitFailure;
            } else {
                std::fprintf(stderr, "seqsynth-render: spectrogram written to %s\n", o.spectrogram.c_str());
            }
        }
    }

    if (o.bench) {
        // The input, if any, is held whole here: the bench times the plug-in, not the disk.
        std::vector<float> benchInput;
        if (!o.input.empty()) {
            // A fresh reader starts at the beginning, whereas the first one may have been used up
            // by the render.
            WavReader again;
            if (!again.open(o.input, o.block, error)) die(kExitFailure, error);
            // No more than the bench will use is held: an input longer than the render is cut to
            // frames.
            benchInput.resize(static_cast<size_t>(std::min(frames, again.frames())));
            size_t filled = 0;
            while (filled < benchInput.size()) {
                const auto want = static_cast<int32_t>(std::min<size_t>(benchInput.size() - filled, o.block));
                const int32_t got = again.read(benchInput.data() + filled, want);
                if (got <= 0) break;
                filled += static_cast<size_t>(got);
            }
            // Drops the unfilled tail if the file gave fewer samples than it announced.
            benchInput.resize(filled);
        }
        // The same plug-in state carries on from run to run; only the figures are collected.
        std::vector<double> nsPerSample;
        for (int run = 0; run < o.benchRuns; ++run) {
            // Back to 0 for each run, so that all runs get the same input.
            size_t at = 0;
            if (!benchInput.empty()) {
                settings.input = [&](float* to, int32_t n) {
                    // At the end of the input the count falls short of n: 1000 samples in blocks
                    // of 512 are handed out as 512, 488 and then 0.
                    const auto got = static_cast<int32_t>(std::min<size_t>(benchInput.size() - at, n));
                    std::copy_n(benchInput.begin() + static_cast<std::ptrdiff_t>(at), got, to);
                    at += static_cast<size_t>(got);
                    return got;
                };
            }
            RenderResult result = render(plugin, settings);
            // The floor of 1 avoids dividing by zero when the length is 0.
            nsPerSample.push_back(result.wallSeconds * 1e9 / static_cast<double>(std::max<int64_t>(frames, 1)));
        }
        std::sort(nsPerSample.begin(), nsPerSample.end());
        // With 5 runs this is the third value in order; an even number of runs takes the upper of
        // the two middle ones.
        const double median = nsPerSample[nsPerSample.size() / 2];
        // The time one sample lasts over the time it costs: at 44100 Hz a sample lasts about 22676
        // ns, so a median of 226.76 ns is about 100x.
        const double realTime = 1e9 / (median * o.rate);
        std::fprintf(reportOut,
                     "bench: %s, block %d, %lld samples x %d runs: median %.2f ns/sample (%.1fx real time at %g "
                     "Hz), min %.2f, max %.2f\n",
                     entryName, o.block, static_cast<long long>(frames), o.benchRuns, median, realTime, o.rate,
                     nsPerSample.front(), nsPerSample.back());
        std::fflush(reportOut);
    }

    // The plug-in is closed while the log is still open, so that callbacks made on the way out are
    // recorded. The callback is then removed before the file is closed, so nothing can write to a
    // closed file.
    plugin.close();
    if (logFile != nullptr) {
        host.onCall = nullptr;
        std::fclose(logFile);
    }
    return status;
}
