// seqsynth-render: a command-line VST 2 host to inspect, render and benchmark plug-ins, on Linux
// and on Windows alike (what differs lives behind host/render_platform.h).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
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

#include "host/editor_window.h"
#include "host/plugin_info.h"
#include "host/render_platform.h"
#include "host/render_session.h"
#include "host/vst_loader.h"
#include "host/wav_file.h"

namespace {

namespace fs = std::filesystem;
using namespace vsthost;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr double kDefaultSeconds = 10.0;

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

// Plug-ins print to stdout; JSON and figures go to the original stdout, theirs to stderr.
FILE* reportOut = stdout;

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
        if (done < total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        constexpr int kWidth = 40;
        const double fraction = static_cast<double>(done) / static_cast<double>(total);
        const int filled = static_cast<int>(fraction * kWidth);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(kWidth, '.');
        std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), static_cast<int>(fraction * 100.0));
        if (done >= total) std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    bool enabled_;
    std::chrono::steady_clock::time_point last_{};
};

std::optional<std::string> promptForFile(const vst2::VstFileSelect& select) {
    const std::string title = select.title[0] != '\0' ? std::string(select.title, strnlen(select.title, sizeof select.title))
                                                     : std::string("Choose a file");
    std::fprintf(stderr, "%s - path (empty to cancel): ", title.c_str());
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line) || line.empty()) return std::nullopt;
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const PlatformHelp& help = platformHelp();
    CLI::App app{help.description};
    app.option_defaults()->always_capture_default();
    app.add_option("--plugin", o.plugin, help.plugin);
    app.add_flag("--info", o.info, "print the plug-in's record, parameters and programs as JSON");
    app.add_option("-o,--output", o.output, "render into this WAV file (mono, first output)");
    auto* seconds = app.add_option("--seconds", o.seconds, "length to render in seconds (default: the "
                                                           "input's length, else 10)")
                        ->check(CLI::NonNegativeNumber);
    app.add_option("--samples", o.samples, "length to render in samples")
        ->check(CLI::NonNegativeNumber)
        ->excludes(seconds);
    app.add_option("--format", o.format, "WAV sample format")->check(CLI::IsMember({"float", "pcm16"}));
    app.add_option("--rate", o.rate, "host sample rate in Hz")->check(CLI::Range(1.0, 1536000.0));
    app.add_option("--program", o.program, "program to select before rendering")->check(CLI::NonNegativeNumber);
    app.add_option("--param", o.params, "I=V: set parameter I (index or name) to V (0..1); repeatable");
    app.add_option("--at", o.at,
                   "T:I=V or T:program=N at sample time T (22050, or seconds as 0.5s); repeatable");
    app.add_option("--automation", o.automation, "file of timed changes, one 'T:I=V' or 'T I=V' a line")
        ->check(CLI::ExistingFile);
    app.add_option("--input", o.input, "WAV file as the plug-in's audio input (first channel)");
    app.add_option("--wave", o.wave, "WAV file for the plug-in's wave-loading vendor request");
    app.add_option("--block", o.block, "block size in samples")->check(CLI::Range(1, 1 << 20));
    app.add_option("--entry", o.entry, "render entry (auto: processReplacing if the plug-in announces it)")
        ->check(CLI::IsMember({"auto", "process", "replacing"}));
    app.add_option("--prefill", o.prefill, "value the output buffer holds before each process call");
    app.add_option("--spectrogram", o.spectrogram, "draw a spectrogram of the output as PNG (needs sox)");
    app.add_flag("--bench", o.bench, "measure the plug-in's processing time");
    app.add_option("--bench-runs", o.benchRuns, "runs for --bench (median reported)")->check(CLI::Range(1, 1000));
    app.add_flag("--editor", o.editor, help.editor);
    app.add_option("--editor-seconds", o.editorSeconds, "close the editor after S seconds (default: when "
                                                         "the window is closed)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--file-dialog", o.fileDialog, "host: offer the host's file selector to the plug-in")
        ->check(CLI::IsMember({"none", "host"}));
    app.add_option("--choose", o.choose, "path the host's file selector returns (else asked on stdin)");
    app.add_option("--log", o.log, "write every host callback to this file");
    CLI11_PARSE(app, argc, argv);

    reportOut = moveStdoutToStderr();

    // A length alone renders without a file (the summary line only); with --bench it is the bench's.
    const bool renderWanted = !o.output.empty() || ((o.seconds || o.samples) && !o.bench);
    if (!o.info && !renderWanted && !o.bench && !o.editor)
        die(kExitUsage, "nothing to do: give --info, -o FILE, --bench or --editor (see --help)");
    if (!o.spectrogram.empty() && o.output.empty()) die(kExitUsage, "--spectrogram needs -o FILE.wav");

    if (o.plugin.empty()) {
        std::vector<std::string> looked;
        o.plugin = defaultPluginPath(looked);
        if (o.plugin.empty()) {
            std::string list;
            for (const auto& l : looked) list += "\n  " + l;
            die(kExitFailure, std::string("no --plugin given and no ") + defaultPluginName() + " found in:" + list);
        }
    }

    // Input is read before the plug-in is loaded, so a bad file costs nothing.
    WavData input;
    if (!o.input.empty()) {
        std::string error;
        if (!readWavFirstChannel(o.input, input, error)) die(kExitFailure, error);
        if (input.sampleRate != static_cast<int>(o.rate))
            std::fprintf(stderr, "seqsynth-render: note: %s is %d Hz, the host runs at %g Hz (no resampling)\n",
                         o.input.c_str(), input.sampleRate, o.rate);
    }

    VstPlugin plugin;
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
        if (logFile == nullptr) die(kExitFailure, "cannot write log file " + o.log);
        host.onCall = [logFile](const HostCall& c) { writeLogLine(logFile, c); };
    }

    if (!plugin.load(o.plugin)) die(kExitFailure, plugin.error());
    if (plugin.numOutputs() < 1 && (renderWanted || o.bench)) die(kExitFailure, "the plug-in has no outputs");

    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.numParams(); ++i) names.push_back(plugin.paramName(i));

    std::string error;
    const std::optional<ChangePlan> plan =
        planChanges(o.params, o.at, o.automation, names, o.rate, error);
    if (!plan) die(kExitUsage, error);
    if (o.program && *o.program >= plugin.numPrograms())
        die(kExitUsage, "--program " + std::to_string(*o.program) + ": the plug-in has " +
                            std::to_string(plugin.numPrograms()) + " programs");

    plugin.start(o.rate, o.block);
    preparePlugin(plugin, o.program, *plan, o.wave);

    if (o.editor) {
        EditorRun run = runEditor(plugin, o.editorSeconds);
        if (!run.ok) die(kExitFailure, "--editor: " + run.error);
        std::fprintf(stderr, "seqsynth-render: editor %dx%d, %d idle calls, %s\n", run.width, run.height,
                     run.idleCalls, run.closedByUser ? "closed by the user" : "closed after its time");
    }

    if (o.info) {
        nlohmann::ordered_json info = describePlugin(plugin);
        std::fprintf(reportOut, "%s\n", info.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
        std::fflush(reportOut);
    }

    const bool replacingAnnounced = plugin.hasFlag(vst2::effFlagsCanReplacing);
    Entry entry = replacingAnnounced ? Entry::Replacing : Entry::Process;
    if (o.entry == "process") entry = Entry::Process;
    if (o.entry == "replacing") {
        if (!replacingAnnounced)
            std::fprintf(stderr, "seqsynth-render: warning: the plug-in does not announce processReplacing\n");
        entry = Entry::Replacing;
    }
    const char* entryName = entry == Entry::Replacing ? "processReplacing" : "process";

    int64_t frames = static_cast<int64_t>(std::llround(kDefaultSeconds * o.rate));
    if (!o.input.empty()) frames = static_cast<int64_t>(input.samples.size());
    if (o.seconds) frames = static_cast<int64_t>(std::llround(*o.seconds * o.rate));
    if (o.samples) frames = *o.samples;

    RenderSettings settings;
    settings.frames = frames;
    settings.blockSize = o.block;
    settings.entry = entry;
    settings.prefill = o.prefill;
    settings.input = o.input.empty() ? nullptr : &input.samples;

    int status = 0;
    if (renderWanted) {
        settings.changes = plan->timed;
        Progress progress(stderrIsTerminal() && static_cast<double>(frames) > o.rate);
        settings.progress = [&](int64_t done, int64_t total) { progress.update(done, total); };
        RenderResult result = render(plugin, settings);
        settings.progress = nullptr;
        settings.changes.clear();

        const char* where = "render";
        if (!o.output.empty()) {
            const WavFormat format = o.format == "pcm16" ? WavFormat::Pcm16 : WavFormat::Float32;
            if (!writeMonoWav(o.output, result.output, static_cast<int>(o.rate), format, error))
                die(kExitFailure, error);
            where = o.output.c_str();
        }
        const SignalStats stats = measure(result.output);
        const double audioSeconds = static_cast<double>(frames) / o.rate;
        const double speed = result.wallSeconds > 0.0 ? audioSeconds / result.wallSeconds : INFINITY;
        std::fprintf(stderr,
                     "%s: %.3f s (%lld samples at %g Hz, %s), peak %.6f (%.1f dBFS), RMS %.6f (%.1f dBFS), "
                     "DC %+.6f, %.1fx real time (%s, block %d)\n",
                     where, audioSeconds, static_cast<long long>(frames), o.rate, o.format.c_str(), stats.peak,
                     dbfs(stats.peak), stats.rms, dbfs(stats.rms), stats.dc, speed, entryName, o.block);

        if (!o.spectrogram.empty()) {
            if (!programOnPath("sox")) {
                std::fprintf(stderr, "seqsynth-render: sox is not installed; no spectrogram drawn\n");
                status = kExitFailure;
            } else if (runProgram({"sox", o.output, "-n", "spectrogram", "-t", fs::path(o.output).filename().string(),
                                   "-o", o.spectrogram}) != 0) {
                std::fprintf(stderr, "seqsynth-render: sox failed to draw %s\n", o.spectrogram.c_str());
                status = kExitFailure;
            } else {
                std::fprintf(stderr, "seqsynth-render: spectrogram written to %s\n", o.spectrogram.c_str());
            }
        }
    }

    if (o.bench) {
        // The same plug-in state carries on from run to run; only the figures are collected.
        std::vector<double> nsPerSample;
        for (int run = 0; run < o.benchRuns; ++run) {
            RenderResult result = render(plugin, settings);
            nsPerSample.push_back(result.wallSeconds * 1e9 / static_cast<double>(std::max<int64_t>(frames, 1)));
        }
        std::sort(nsPerSample.begin(), nsPerSample.end());
        const double median = nsPerSample[nsPerSample.size() / 2];
        const double realTime = 1e9 / (median * o.rate);
        std::fprintf(reportOut,
                     "bench: %s, block %d, %lld samples x %d runs: median %.2f ns/sample (%.1fx real time at %g "
                     "Hz), min %.2f, max %.2f\n",
                     entryName, o.block, static_cast<long long>(frames), o.benchRuns, median, realTime, o.rate,
                     nsPerSample.front(), nsPerSample.back());
        std::fflush(reportOut);
    }

    plugin.close();
    if (logFile != nullptr) {
        host.onCall = nullptr;
        std::fclose(logFile);
    }
    return status;
}
