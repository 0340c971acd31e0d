// Offline rendering through a loaded plug-in: scheduled changes, the block loop and its figures.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/vst_loader.h"

namespace vsthost {

// A parameter or program change at a sample time.
struct Change {
    enum class Kind { Parameter, Program };
    int64_t frame = 0;
    Kind kind = Kind::Parameter;
    int32_t index = 0;    // parameter index, or program number
    float value = 0.0f;   // normalised parameter value
    std::string origin;   // where it was asked for, for messages: "--at 2s:48=0.2", "auto.txt:3"
};

// Parameter by index ("48") or by name compared with surrounding blanks trimmed ("BPM"); -1 if none.
int32_t findParameter(const std::string& key, const std::vector<std::string>& names);

// "I=V" or "program=N". On failure returns nothing and sets error.
std::optional<Change> parseAssignment(const std::string& text, const std::vector<std::string>& names,
                                      std::string& error);
// A sample time: "22050" (samples) or "0.5s" (seconds at the given rate).
std::optional<int64_t> parseTime(const std::string& text, double sampleRate, std::string& error);
// "T:I=V" or "T:program=N".
std::optional<Change> parseTimedChange(const std::string& text, const std::vector<std::string>& names,
                                       double sampleRate, std::string& error);
// One timed change a line ("T:I=V" or "T I=V"); blank lines and '#' comments skipped.
std::optional<std::vector<Change>> readAutomationFile(const std::string& path,
                                                      const std::vector<std::string>& names,
                                                      double sampleRate, std::string& error);

void applyChange(VstPlugin& plugin, const Change& change);

enum class Entry { Process, Replacing };

struct RenderSettings {
    int64_t frames = 0;
    int32_t blockSize = 512;
    Entry entry = Entry::Replacing;
    float prefill = 0.0f;  // output buffers hold this before every process call
    // Fills up to n frames of channel 0's input, at most blockSize, and returns how many; fewer
    // means the input has ended, and silence follows. Unset: silence.
    std::function<int32_t(float* to, int32_t n)> input;
    // Takes each block of channel 0's output; false stops the render. Unset: the output is dropped.
    std::function<bool(const float* samples, int32_t n)> output;
    std::vector<Change> changes;  // applied at their frames, splitting blocks there
    std::function<void(int64_t done, int64_t total)> progress;  // after each block
    // Stops the render after the current block once true (a signal handler sets it).
    const std::atomic<bool>* stop = nullptr;
};

enum class RenderEnd { Done, Stopped, OutputFailed };

struct RenderResult {
    int64_t frames = 0;         // rendered and given to the output
    double wallSeconds = 0.0;   // time spent in the block loop
    RenderEnd end = RenderEnd::Done;
};

// The plug-in must be running (VstPlugin::start). Changes before frame 0 apply at 0.
RenderResult render(VstPlugin& plugin, const RenderSettings& settings);
// The same, collecting channel 0 in memory (settings.output is replaced), for tests.
std::vector<float> renderToMemory(VstPlugin& plugin, RenderSettings settings);

struct SignalStats {
    double peak = 0.0;  // largest magnitude
    double rms = 0.0;
    double dc = 0.0;    // mean
};

// Figures of a signal that arrives block by block.
class SignalMeter {
public:
    void add(const float* samples, int32_t count);
    SignalStats stats() const;

private:
    double peak_ = 0.0;
    double sum_ = 0.0;
    double squares_ = 0.0;
    int64_t count_ = 0;
};

double dbfs(double level);

// One line of the --log file for a host callback.
void writeLogLine(std::FILE* log, const HostCall& call);

// The changes the command line asks for: --param values before rendering, --at and the
// automation file's at their sample times. On a bad text: nullopt, and error names it.
struct ChangePlan {
    std::vector<Change> initial;
    std::vector<Change> timed;
};
std::optional<ChangePlan> planChanges(const std::vector<std::string>& params,
                                      const std::vector<std::string>& at,
                                      const std::string& automationFile,
                                      const std::vector<std::string>& names, double sampleRate,
                                      std::string& error);

// "" if the plug-in has that program, else what it has: "the plug-in has 16 programs (0 to 15)".
std::string programProblem(int32_t program, int32_t numPrograms);
// A plan against the plug-in and the render's length: false and error for a program the plug-in
// does not have; a warning for each timed change that would come at or after the last sample.
bool checkPlan(const ChangePlan& plan, int32_t numPrograms, int64_t frames, double sampleRate,
               std::string& error, std::vector<std::string>& warnings);

// Program, initial changes and wave file, in that order; the plug-in's answer to the wave request.
std::optional<intptr_t> preparePlugin(VstPlugin& plugin, std::optional<int32_t> program, const ChangePlan& plan,
                                      const std::string& wave);

}  // namespace vsthost
