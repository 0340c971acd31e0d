// Scheduled changes and the block loop of an offline render.
#include "host/render_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vsthost {
namespace {

// Turns texts that describe parameter and program changes into Change records, and runs a plug-in
// block by block with such changes applied at their exact samples. planChanges collects the
// records, checkPlan tests them against the plug-in and the render's length, and preparePlugin
// applies the initial ones before render runs the block loop over settings.changes. The parsers
// return nullopt on bad text and leave a message in error, which readAutomationFile and
// planChanges prefix with the place the text came from. SignalMeter gathers level figures from
// blocks as they arrive.
std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The whole text must be a decimal number: "12x" fails because parsing stops at the x. errno is
// cleared first because strtoll sets it on overflow but doesn't reset it on success. On failure
// out keeps its old value.
bool parseInteger(const std::string& text, int64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    out = value;
    return true;
}

bool parseFloat(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // strtod also accepts "nan" and "inf" and returns infinity for numbers too large, so the
    // finite check is what keeps those out.
    if (*end != '\0' || !std::isfinite(value)) return false;
    out = value;
    return true;
}

}  // namespace

// A key that reads as an integer is taken as an index and nothing else: "48" with 40 names gives
// -1, even if a parameter is called "48". Otherwise the first name that matches wins, so a later
// duplicate can be reached only by its index.
int32_t findParameter(const std::string& key, const std::vector<std::string>& names) {
    const std::string wanted = trim(key);
    int64_t index = 0;
    if (parseInteger(wanted, index)) {
        return index >= 0 && index < static_cast<int64_t>(names.size()) ? static_cast<int32_t>(index) : -1;
    }
    for (size_t i = 0; i < names.size(); ++i)
        if (!wanted.empty() && trim(names[i]) == wanted) return static_cast<int32_t>(i);
    return -1;
}

std::optional<Change> parseAssignment(const std::string& text, const std::vector<std::string>& names,
                                      std::string& error) {
    // Split at the last '=' so that a name holding one still parses.
    auto eq = text.rfind('=');
    if (eq == std::string::npos) {
        error = "expected I=V (parameter index or name = value) or program=N, got \"" + text + "\"";
        return std::nullopt;
    }
    // For "a=b=0.5" the key is "a=b" and the value "0.5".
    const std::string key = trim(text.substr(0, eq));
    const std::string valueText = trim(text.substr(eq + 1));
    Change change;
    // This word is tested before the names, so a parameter called "program" has to be given by
    // index.
    if (key == "program") {
        int64_t program = 0;
        if (!parseInteger(valueText, program) || program < 0) {
            error = "program number must be a non-negative integer, got \"" + valueText + "\"";
            return std::nullopt;
        }
        change.kind = Change::Kind::Program;
        change.index = static_cast<int32_t>(program);
        return change;
    }
    change.index = findParameter(key, names);
    if (change.index < 0) {
        error = "no parameter \"" + key + "\" (give an index 0-" + std::to_string(names.size() - 1) +
                " or a name)";
        return std::nullopt;
    }
    double value = 0.0;
    // parseFloat has already refused NaN, which would otherwise pass both range comparisons.
    if (!parseFloat(valueText, value) || value < 0.0 || value > 1.0) {
        error = "parameter value must be a number from 0 to 1, got \"" + valueText + "\"";
        return std::nullopt;
    }
    change.value = static_cast<float>(value);
    return change;
}

std::optional<int64_t> parseTime(const std::string& raw, double sampleRate, std::string& error) {
    const std::string text = trim(raw);
    int64_t frames = 0;
    // A bare integer counts samples. "0.5s" fails here at the point and goes on to the seconds
    // form.
    if (parseInteger(text, frames) && frames >= 0) return frames;
    double seconds = 0.0;
    // Far beyond any render, but within what a sample count can hold.
    constexpr double kLatestFrame = 1e18;
    if (text.size() > 1 && text.back() == 's' && parseFloat(text.substr(0, text.size() - 1), seconds) &&
        seconds >= 0.0 && seconds * sampleRate <= kLatestFrame) {
        // The limit was checked before rounding, so the result fits in 64 bits. At 44100 Hz,
        // "0.5s" becomes frame 22050.
        return static_cast<int64_t>(std::llround(seconds * sampleRate));
    }
    error = "time must be a sample count (22050) or seconds (0.5s), got \"" + text + "\"";
    return std::nullopt;
}

std::optional<Change> parseTimedChange(const std::string& text, const std::vector<std::string>& names,
                                       double sampleRate, std::string& error) {
    // The first colon ends the time, so a parameter name may hold further ones: "10:a:b=1" is time
    // "10" and assignment "a:b=1".
    auto colon = text.find(':');
    if (colon == std::string::npos) {
        error = "expected T:I=V or T:program=N, got \"" + text + "\"";
        return std::nullopt;
    }
    auto frame = parseTime(text.substr(0, colon), sampleRate, error);
    if (!frame) return std::nullopt;
    auto change = parseAssignment(text.substr(colon + 1), names, error);
    if (!change) return std::nullopt;
    change->frame = *frame;
    return change;
}

std::optional<std::vector<Change>> readAutomationFile(const std::string& path,
                                                      const std::vector<std::string>& names,
                                                      double sampleRate, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read automation file " + path;
        return std::nullopt;
    }
    std::vector<Change> changes;
    std::string line;
    // Skipped lines are counted too, so the number in a message matches the line in the file.
    for (int number = 1; std::getline(file, line); ++number) {
        auto hash = line.find('#');
        // The cut is made at the first '#' wherever it stands, so a parameter whose name holds one
        // must be given by index here.
        if (hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        // "T I=V" is the same as "T:I=V".
        auto colon = line.find(':');
        auto blank = line.find_first_of(" \t");
        // Only a blank ahead of the first colon separates the time: "2s 48=0.2" becomes
        // "2s:48=0.2", while "2s:My Knob=0.2" keeps the blank in its name.
        if (blank != std::string::npos && (colon == std::string::npos || blank < colon)) line[blank] = ':';
        auto change = parseTimedChange(line, names, sampleRate, error);
        const std::string origin = path + ":" + std::to_string(number);
        if (!change) {
            error = origin + ": " + error;
            // One bad line rejects the whole file; the changes read so far are dropped.
            return std::nullopt;
        }
        change->origin = origin;
        changes.push_back(*change);
    }
    return changes;
}

void applyChange(VstPlugin& plugin, const Change& change) {
    if (change.kind == Change::Kind::Program)
        plugin.setProgram(change.index);
    else
        plugin.setParameter(change.index, change.value);
}

// Each pass applies the changes that are due, picks the block's end, fills the input, calls the
// plug-in and hands channel 0 to the output. With blocks of 512 and a change at 700, the blocks
// are 0-512, 512-700 and 700-1212: after a split, full blocks count from the change and don't
// return to the old grid.
RenderResult render(VstPlugin& plugin, const RenderSettings& settings) {
    RenderResult result;
    const int32_t block = std::max(settings.blockSize, 1);
    // At least one channel is kept each way, even for a plug-in that reports none, because the
    // loop uses inputs[0] and outputs[0] without checking.
    const int32_t numIn = std::max(plugin.numInputs(), 1);
    const int32_t numOut = std::max(plugin.numOutputs(), 1);

    // All buffers exist before the loop: nothing is allocated between process calls.
    std::vector<std::vector<float>> inputs(static_cast<size_t>(numIn), std::vector<float>(block, 0.0f));
    std::vector<std::vector<float>> outputs(static_cast<size_t>(numOut), std::vector<float>(block, 0.0f));
    // These pointers stay valid because the buffers are not resized after this point.
    std::vector<float*> inPtrs, outPtrs;
    for (auto& b : inputs) inPtrs.push_back(b.data());
    for (auto& b : outputs) outPtrs.push_back(b.data());

    std::vector<Change> changes = settings.changes;
    // The sort must be stable: changes at the same frame keep their list order, so a program
    // change listed before a parameter change is still applied first.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
    size_t next = 0;
    bool inputLeft = static_cast<bool>(settings.input);

    auto started = std::chrono::steady_clock::now();
    int64_t pos = 0;
    while (pos < settings.frames) {
        if (settings.stop != nullptr && settings.stop->load(std::memory_order_relaxed)) {
            result.end = RenderEnd::Stopped;
            break;
        }
        while (next < changes.size() && changes[next].frame <= pos) applyChange(plugin, changes[next++]);
        int64_t end = std::min<int64_t>(pos + block, settings.frames);
        // A change inside the block splits it, so that it takes effect at its own sample.
        if (next < changes.size() && changes[next].frame < end) end = changes[next].frame;
        const auto frames = static_cast<int32_t>(end - pos);

        int32_t got = 0;
        if (inputLeft) {
            // The callback's count is clamped because it is used as an offset into the buffer
            // below. A short count ends the input for good; the callback isn't asked again.
            got = std::clamp(settings.input(inputs[0].data(), frames), 0, frames);
            inputLeft = got == frames;
        }
        // Clears what the input didn't fill, which is the whole block once the input has ended, so
        // old samples aren't played again.
        std::fill(inputs[0].begin() + got, inputs[0].begin() + frames, 0.0f);
        // Refilled before each call because in VST 2 process adds to the output buffers, while
        // processReplacing overwrites them.
        for (auto& b : outputs) std::fill(b.begin(), b.begin() + frames, settings.prefill);

        if (settings.entry == Entry::Replacing)
            plugin.processReplacing(inPtrs.data(), outPtrs.data(), frames);
        else
            plugin.process(inPtrs.data(), outPtrs.data(), frames);

        if (settings.output && !settings.output(outputs[0].data(), frames)) {
            result.end = RenderEnd::OutputFailed;
            break;
        }
        pos = end;
        // Updated only after the output took the block, so a refused block is not counted.
        result.frames = pos;
        if (settings.progress) settings.progress(pos, settings.frames);
    }
    // The time includes the input, output and progress callbacks, not just the plug-in.
    result.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

std::vector<float> renderToMemory(VstPlugin& plugin, RenderSettings settings) {
    std::vector<float> samples;
    // Reserving up front spares the loop reallocations. A negative length is raised to 0, as the
    // cast would make it huge.
    samples.reserve(static_cast<size_t>(std::max<int64_t>(settings.frames, 0)));
    settings.output = [&](const float* block, int32_t n) {
        samples.insert(samples.end(), block, block + n);
        return true;
    };
    render(plugin, settings);
    return samples;
}

// Sums are kept in double so that long signals lose little precision. Samples 1 and -1 give peak
// 1, dc 0 and rms 1.
void SignalMeter::add(const float* samples, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const auto v = static_cast<double>(samples[i]);
        peak_ = std::max(peak_, std::fabs(v));
        sum_ += v;
        squares_ += v * v;
    }
    count_ += std::max(count, 0);
}

SignalStats SignalMeter::stats() const {
    SignalStats stats;
    // An empty signal reports zeros instead of dividing by zero.
    if (count_ == 0) return stats;
    const auto n = static_cast<double>(count_);
    stats.peak = peak_;
    stats.dc = sum_ / n;
    stats.rms = std::sqrt(squares_ / n);
    return stats;
}

// Full scale 1.0 gives 0 dB and 0.5 about -6.02; silence gives minus infinity.
double dbfs(double level) {
    return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY;
}

void writeLogLine(std::FILE* log, const HostCall& c) {
    // Nine significant digits are enough to tell any two float values apart.
    std::fprintf(log, "%s index=%d value=%lld opt=%.9g answer=%lld%s", hostOpcodeName(c.opcode), c.index,
                 static_cast<long long>(c.value), static_cast<double>(c.opt),
                 static_cast<long long>(c.answer), c.effectNull ? " effect=null" : "");
    if (c.opcode == vst2::audioMasterAutomate)
        std::fprintf(log, " getParameter=%.9g", static_cast<double>(c.parameter));
    if (!c.text.empty()) std::fprintf(log, " text=\"%s\"", c.text.c_str());
    std::fputc('\n', log);
    // Flushed line by line, so the log still holds the last calls if the plug-in brings the
    // process down.
    std::fflush(log);
}

std::optional<ChangePlan> planChanges(const std::vector<std::string>& params,
                                      const std::vector<std::string>& at,
                                      const std::string& automationFile,
                                      const std::vector<std::string>& names, double sampleRate,
                                      std::string& error) {
    ChangePlan plan;
    for (const std::string& text : params) {
        auto change = parseAssignment(text, names, error);
        if (!change) {
            error = "--param " + text + ": " + error;
            return std::nullopt;
        }
        change->origin = "--param " + text;
        plan.initial.push_back(*change);
    }
    for (const std::string& text : at) {
        auto change = parseTimedChange(text, names, sampleRate, error);
        if (!change) {
            error = "--at " + text + ": " + error;
            return std::nullopt;
        }
        change->origin = "--at " + text;
        plan.timed.push_back(*change);
    }
    if (!automationFile.empty()) {
        auto changes = readAutomationFile(automationFile, names, sampleRate, error);
        if (!changes) return std::nullopt;
        // The file's changes follow those from --at. Under a stable sort by frame, as in render,
        // the file's value is applied later and wins when both set one parameter at the same
        // frame.
        plan.timed.insert(plan.timed.end(), changes->begin(), changes->end());
    }
    return plan;
}

std::string programProblem(int32_t program, int32_t numPrograms) {
    if (program >= 0 && program < numPrograms) return {};
    if (numPrograms <= 0) return "the plug-in has no programs";
    if (numPrograms == 1) return "the plug-in has 1 program (0)";
    return "the plug-in has " + std::to_string(numPrograms) + " programs (0 to " +
           std::to_string(numPrograms - 1) + ")";
}

bool checkPlan(const ChangePlan& plan, int32_t numPrograms, int64_t frames, double sampleRate,
               std::string& error, std::vector<std::string>& warnings) {
    // A program number that doesn't exist fails the plan at once, initial changes first. Late
    // changes, checked afterwards, only add warnings.
    for (const auto* changes : {&plan.initial, &plan.timed}) {
        for (const Change& c : *changes) {
            if (c.kind != Change::Kind::Program) continue;
            const std::string problem = programProblem(c.index, numPrograms);
            if (!problem.empty()) {
                error = c.origin + ": " + problem;
                return false;
            }
        }
    }
    char text[160];
    for (const Change& c : plan.timed) {
        // Frames count from 0, so in a render of 44100 frames a change at 44099 still applies,
        // while one at 44100 is never reached and gets a warning.
        if (c.frame < frames) continue;
        std::snprintf(text, sizeof text, ": comes at %.15g s, after the render's last sample (the render is %.15g s long)",
                      static_cast<double>(c.frame) / sampleRate, static_cast<double>(frames) / sampleRate);
        warnings.push_back(c.origin + text);
    }
    return true;
}

std::optional<intptr_t> preparePlugin(VstPlugin& plugin, std::optional<int32_t> program, const ChangePlan& plan,
                                      const std::string& wave) {
    // The program goes first because switching programs can replace parameter values, which would
    // undo the initial changes.
    if (program) plugin.setProgram(*program);
    for (const Change& c : plan.initial) applyChange(plugin, c);
    // An empty result means no wave was asked for, which differs from an answer of 0 by the
    // plug-in.
    if (wave.empty()) return std::nullopt;
    return plugin.loadWave(wave);
}

}  // namespace vsthost
