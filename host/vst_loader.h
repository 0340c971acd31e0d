// Host side of the VST 2 interface: loads a plug-in library, enters it, and answers its callbacks.
// One VstPlugin per plug-in instance; several can live in one process, each with its own Host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugin/vst2/vst2_abi.h"

namespace vsthost {

// One callback the plug-in made, as the host received it.
struct HostCall {
    int32_t opcode = 0;
    int32_t index = 0;
    intptr_t value = 0;
    float opt = 0.0f;
    std::string text;          // audioMasterCanDo's feature string; the path chosen for a file selector
    bool effectNull = false;   // the plug-in passed no record (as it must inside its entry point)
    float parameter = 0.0f;    // audioMasterAutomate: getParameter(index) read back in the callback,
                               // for plug-ins that pass opt wrongly
    intptr_t answer = 0;
};

// How the host fills a plug-in's file-selector request. Careful is what this host does; the others
// imitate habits of real hosts so that plug-ins can be tested against them.
enum class FileSelectorStyle {
    Careful,         // copy within sizeReturnPath and terminate; allocate when returnPath is NULL
    Strncpy,         // strncpy into the plug-in's buffer: no terminator when the path fills it
    ReplacePointer,  // always point returnPath at the host's own buffer
};

// The host's answers and the record of what it was asked. Configure before loading; the log is
// safe to read from any thread.
class Host {
public:
    int32_t version = 2400;                 // audioMasterVersion; 0 makes careful plug-ins refuse
    double sampleRate = 44100.0;            // audioMasterGetSampleRate, also sent by VstPlugin::start
    int32_t blockSize = 512;                // audioMasterGetBlockSize
    std::string vendor = "seqsynth";
    std::string product = "seqsynth-render";
    int32_t vendorVersion = 1000;

    bool offerFileSelector = false;         // audioMasterCanDo("openFileSelector") answers 1
    std::optional<std::string> chosenPath;  // what the file selector returns; none = cancelled
    // Asked instead of chosenPath when set (an interactive prompt, for instance).
    std::function<std::optional<std::string>(const vst2::VstFileSelect&)> chooseFile;
    FileSelectorStyle fileSelectorStyle = FileSelectorStyle::Careful;

    // audioMasterSizeWindow(width, height); returns whether the host resized. Unset: answers 0.
    std::function<bool(int32_t width, int32_t height)> sizeWindow;
    // Called for every callback before the default answer; a value returned is the answer.
    std::function<std::optional<intptr_t>(vst2::AEffect*, int32_t, int32_t, intptr_t, void*, float)>
        intercept;
    // Mirrors every logged call as it arrives (the render tool's --log), under the log's lock.
    std::function<void(const HostCall&)> onCall;

    std::string pluginDirectory;  // audioMasterGetDirectory; VstPlugin sets it from the path

    std::vector<HostCall> calls() const;
    size_t countCalls(int32_t opcode) const;
    void clearCalls();

    // Buffers the host allocated for file selectors and has not yet freed (0 after every close).
    size_t openFileSelectorBuffers() const;

    // The whole callback; VstPlugin routes each instance's calls here.
    intptr_t callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                      float opt);

private:
    intptr_t answer(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt, HostCall& call);
    intptr_t openFileSelector(vst2::VstFileSelect* select, HostCall& call);
    intptr_t closeFileSelector(vst2::VstFileSelect* select);

    mutable std::mutex mutex_;
    std::vector<HostCall> calls_;
    std::vector<char*> ownedPaths_;
    std::vector<char**> ownedPathLists_;
};

// What a string request wrote into a buffer of exactly the given size, followed by guard bytes.
struct StringProbe {
    std::string text;         // up to the first zero (within the guard area at most)
    intptr_t returned = 0;
    size_t bytesTouched = 0;  // one past the last byte that differs from the fill pattern
    bool terminated = false;  // a zero lies within the given size
    bool overrun = false;     // the plug-in wrote past the given size
};

class VstPlugin {
public:
    VstPlugin();
    ~VstPlugin();  // suspends if running, then effClose and dlclose
    VstPlugin(const VstPlugin&) = delete;
    VstPlugin& operator=(const VstPlugin&) = delete;

    Host& host() { return host_; }
    const Host& host() const { return host_; }

    // dlopen, entry lookup (VSTPluginMain, then main), entry call, magic check, effOpen.
    // On failure returns false, error() says why, and the instance holds no library.
    bool load(const std::string& path);
    bool loaded() const { return effect_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    const std::string& entryName() const { return entryName_; }
    vst2::AEffect* effect() const { return effect_; }

    // Lifecycle in the order careful hosts use: rate and block size only while suspended.
    void start(double sampleRate, int32_t blockSize);  // effSetSampleRate, effSetBlockSize, resume
    void resume();                                     // effMainsChanged(1)
    void suspend();                                    // effMainsChanged(0)
    bool running() const { return running_; }
    void close();  // suspend, effClose, dlclose; idempotent

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void process(float** inputs, float** outputs, int32_t frames);
    void processReplacing(float** inputs, float** outputs, int32_t frames);
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);

    int32_t uniqueId() const;
    int32_t numPrograms() const;
    int32_t numParams() const;
    int32_t numInputs() const;
    int32_t numOutputs() const;
    int32_t flags() const;
    bool hasFlag(int32_t flag) const { return (flags() & flag) != 0; }

    // Generous buffers (512 bytes), for display.
    std::string paramName(int32_t index);
    std::string paramLabel(int32_t index);
    std::string paramDisplay(int32_t index);
    std::string programName();                   // current program
    std::string programNameIndexed(int32_t program);  // effGetProgramNameIndexed; empty if refused
    std::string effectName();
    std::string vendorString();
    std::string productString();

    // Exact-size buffer with guard bytes behind it, to see what a string request really writes.
    StringProbe probeString(int32_t opcode, int32_t index, size_t size, intptr_t value = 0);

    void setProgram(int32_t program);  // wrapped in effBeginSetProgram/effEndSetProgram
    int32_t program();

    // The vendor request that loads a wave file into the plug-in; the plug-in's answer.
    intptr_t loadWave(const std::string& path);

private:
    void fail(std::string message);

    Host host_;
    void* library_ = nullptr;
    vst2::AEffect* effect_ = nullptr;
    bool running_ = false;
    std::string path_;
    std::string entryName_;
    std::string error_;
};

// Names for logs and reports.
const char* hostOpcodeName(int32_t opcode);
const char* effectOpcodeName(int32_t opcode);
std::vector<std::string> flagNames(int32_t flags);
std::string fourCCText(int32_t code);  // printable characters kept, others as '.'

}  // namespace vsthost
