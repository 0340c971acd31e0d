// seqsynth-render for Windows: the rendering part of the Linux tool (record and parameters as
// JSON, WAV renders with programs, parameters and timed changes, input and wave files, callback
// log, the editor in a window) with the same options, for driving seqsynth.dll as a Windows host
// does.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/editor_window.h"
#include "host/plugin_info.h"
#include "host/render_session.h"
#include "host/vst_loader.h"
#include "host/wav_file.h"

namespace {

using namespace vsthost;

// Failures while running and mistakes in the command line get separate codes, so that scripts can
// tell them apart.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr double kDefaultSeconds = 10.0;

// Filled in directly by CLI11. The optional fields stay empty when their option is absent, so a
// length or program of 0 still counts as given.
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
    bool editor = false;
    double editorSeconds = 0.0;
    std::string log;
};

// std::exit flushes and closes open stdio streams, the callback log among them, but does not
// destroy the locals of main, so the VstPlugin destructor does not run on this way out.
[[noreturn]] void die(int code, const std::string& message) {
    std::fprintf(stderr, "seqsynth-render: %s\n", message.c_str());
    std::fflush(stdout);
    std::exit(code);
}

// seqsynth.dll in the folder of this program.
std::string defaultPlugin() {
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // Windows returns 0 on failure and the buffer size when the path was cut short. In both cases
    // the bare name is returned, which leaves the folder to the loader's search.
    if (n == 0 || n >= sizeof path) return "seqsynth.dll";
    std::string self(path, n);
    // Accepts both kinds of slash. A program at C:\tools\seqsynth-render.exe yields
    // C:\tools\seqsynth.dll; a path without any slash yields .\seqsynth.dll.
    const auto slash = self.find_last_of("\\/");
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "\\seqsynth.dll";
}

}  // namespace

// Works in one pass: parse, read the input, load and prepare the plug-in, then editor, JSON and
// render in that order on the same instance. The input and the rendered output are both held whole
// in memory, so the WAV is written after rendering has ended.
int main(int argc, char** argv) {
    Options o;
    CLI::App app{"seqsynth-render (Windows): load a VST 2 plug-in DLL, show what it announces or render it "
                 "to a WAV file."};
    app.add_option("--plugin", o.plugin, "plug-in DLL (default: seqsynth.dll beside this program)");
    app.add_flag("--info", o.info, "print the plug-in's record, parameters and programs as JSON");
    app.add_option("-o,--output", o.output, "render into this WAV file (mono, first output)");
    // Kept so that --samples can exclude it.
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
    app.add_flag("--editor", o.editor, "open the plug-in's editor in a window first");
    app.add_option("--editor-seconds", o.editorSeconds, "close the editor after S seconds (default: when "
                                                         "the window is closed)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--log", o.log, "write every host callback to this file");
    // The macro returns from main by itself after a help request or a parse error, using CLI11's
    // exit code.
    CLI11_PARSE(app, argc, argv);

    // A length without -o still renders, and the result is then just the summary line.
    const bool renderWanted = !o.output.empty() || o.seconds || o.samples;
    if (!o.info && !renderWanted && !o.editor)
        die(kExitUsage, "nothing to do: give --info, -o FILE or --editor (see --help)");
    if (o.plugin.empty()) o.plugin = defaultPlugin();

    WavData input;
    std::string error;
    // Read before the plug-in is loaded, so an unusable file ends the run early.
    if (!o.input.empty() && !readWavFirstChannel(o.input, input, error)) die(kExitFailure, error);

    VstPlugin plugin;
    Host& host = plugin.host();
    // Set ahead of load(), as a VST 2 plug-in may already call the host from its entry function.
    host.sampleRate = o.rate;
    host.blockSize = o.block;
    std::FILE* logFile = nullptr;
    if (!o.log.empty()) {
        logFile = std::fopen(o.log.c_str(), "w");
        if (logFile == nullptr) die(kExitFailure, "cannot write log file " + o.log);
        // Installed before load() so that calls made during loading are logged as well. It holds
        // the bare FILE pointer, so the log must outlive it.
        host.onCall = [logFile](const HostCall& c) { writeLogLine(logFile, c); };
    }

    if (!plugin.load(o.plugin)) die(kExitFailure, plugin.error());
    if (plugin.numOutputs() < 1 && renderWanted) die(kExitFailure, "the plug-in has no outputs");

    // Lets --param and --at name a parameter instead of giving its index.
    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.numParams(); ++i) names.push_back(plugin.paramName(i));
    const std::optional<ChangePlan> plan =
        planChanges(o.params, o.at, o.automation, names, o.rate, error);
    if (!plan) die(kExitUsage, error);
    // The parser has ruled out negative numbers; the upper limit needs the loaded plug-in. With 8
    // programs, 7 is the last one accepted.
    if (o.program && *o.program >= plugin.numPrograms())
        die(kExitUsage, "--program " + std::to_string(*o.program) + ": the plug-in has " +
                            std::to_string(plugin.numPrograms()) + " programs");

    plugin.start(o.rate, o.block);
    preparePlugin(plugin, o.program, *plan, o.wave);

    // Runs before the JSON and the render, so settings made in the editor appear in both.
    if (o.editor) {
        EditorRun run = runEditor(plugin, o.editorSeconds);
        if (!run.ok) die(kExitFailure, "--editor: " + run.error);
        std::fprintf(stderr, "seqsynth-render: editor %dx%d, %d idle calls, %s\n", run.width, run.height,
                     run.idleCalls, run.closedByUser ? "closed by the user" : "closed after its time");
    }

    if (o.info) {
        nlohmann::ordered_json info = describePlugin(plugin);
        // The replace handler keeps plug-in text that is not valid UTF-8 from making dump throw.
        std::printf("%s\n", info.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
        std::fflush(stdout);
    }

    const bool replacingAnnounced = plugin.hasFlag(vst2::effFlagsCanReplacing);
    // Auto follows the plug-in's flag; an explicit --entry overrides it in either direction.
    Entry entry = replacingAnnounced ? Entry::Replacing : Entry::Process;
    if (o.entry == "process") entry = Entry::Process;
    if (o.entry == "replacing") entry = Entry::Replacing;

    if (renderWanted) {
        // The last assignment that applies wins: default, input length, --seconds, --samples. At
        // 48000 Hz, --seconds 0.5 gives 24000 samples. This sits after loading because only the
        // render uses it.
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
        settings.changes = plan->timed;
        RenderResult result = render(plugin, settings);

        const char* where = "render";
        // Without a file the summary is labelled "render". Otherwise where points into o.output,
        // which lives until main returns.
        if (!o.output.empty()) {
            const WavFormat format = o.format == "pcm16" ? WavFormat::Pcm16 : WavFormat::Float32;
            if (!writeMonoWav(o.output, result.output, static_cast<int>(o.rate), format, error))
                die(kExitFailure, error);
            where = o.output.c_str();
        }
        // Measured from the rendered samples and not from the file, so pcm16 rounding does not
        // affect the figures.
        const SignalStats stats = measure(result.output);
        const double audioSeconds = static_cast<double>(frames) / o.rate;
        std::fprintf(stderr, "%s: %.3f s (%lld samples at %g Hz, %s), peak %.6f (%.1f dBFS), RMS %.6f (%.1f dBFS), "
                     "%s, block %d\n",
                     where, audioSeconds, static_cast<long long>(frames), o.rate, o.format.c_str(), stats.peak,
                     dbfs(stats.peak), stats.rms, dbfs(stats.rms),
                     entry == Entry::Replacing ? "processReplacing" : "process", o.block);
    }

    // Closed before the log, so that the plug-in's last callbacks are still written. Clearing
    // onCall then keeps later calls away from the closed file.
    plugin.close();
    if (logFile != nullptr) {
        host.onCall = nullptr;
        std::fclose(logFile);
    }
    return 0;
}
