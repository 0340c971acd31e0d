// A tiny VST 2 plug-in for host tests: out = in * gain + offset, with switches for the broken
// records a host must survive. FIXTURE_KIND picks the variant at compile time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "plugin/vst2/vst2_abi.h"

#define FIXTURE_GOOD 1          // replacing and accumulating entries, exports only main
#define FIXTURE_ACCUMULATING 2  // no replacing flag, exports only VSTPluginMain
#define FIXTURE_NULL 3          // entry returns no record
#define FIXTURE_BAD_MAGIC 4     // record with the wrong magic

#ifndef FIXTURE_KIND
#error FIXTURE_KIND must be set
#endif

namespace {

using namespace vst2;

constexpr int32_t kParams = 2;
constexpr int32_t kPrograms = 2;
// Vendor requests only this fixture knows.
constexpr int32_t kAskRate = fourCC('R', 'a', 't', 'e');       // returns the host's sample rate
constexpr int32_t kFileSelect = fourCC('F', 's', 'T', 's');    // runs the file-selector protocol
constexpr int32_t kAutomate = fourCC('A', 'u', 't', 'o');      // setParameterAutomated(index 0, opt)
// Every dispatcher request is echoed to the host as audioMasterVendorSpecific(kEcho, opcode), so a
// test can read the order of requests from the host's own log.
constexpr int32_t kEcho = fourCC('E', 'c', 'h', 'o');

struct ProgramValues {
    const char* name;
    float gain;
    float offset;
};
constexpr ProgramValues kProgramValues[kPrograms] = {{"Unity", 1.0f, 0.0f}, {"Quiet", 0.5f, 0.25f}};
// The second name is ten characters: longer than the nominal limit of eight, on purpose.
const char* const kParamNames[kParams] = {"Gain", "  Offset  "};

struct Fixture {
    AEffect effect;
    HostCallback host;
    float value[kParams];
    int32_t program;
    ERect rect;
};

Fixture* self(AEffect* e) { return static_cast<Fixture*>(e->object); }

void setParameter(AEffect* e, int32_t index, float value) {
    if (index >= 0 && index < kParams) self(e)->value[index] = value;
}

float getParameter(AEffect* e, int32_t index) {
    return index >= 0 && index < kParams ? self(e)->value[index] : 0.0f;
}

// FIXTURE_BLOCK_MS makes every processReplacing call take that long: a render that is busy
// inside the plug-in when a signal comes.
void takeTime() {
    static const long kMs = [] {
        const char* ms = std::getenv("FIXTURE_BLOCK_MS");
        return ms ? std::strtol(ms, nullptr, 10) : 0L;
    }();
    // sleep_for sleeps on through signals, as a busy plug-in would.
    if (kMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kMs));
}

void processReplacing(AEffect* e, float** in, float** out, int32_t frames) {
    takeTime();
    Fixture* f = self(e);
    for (int32_t i = 0; i < frames; ++i) out[0][i] = in[0][i] * f->value[0] + f->value[1];
}

void process(AEffect* e, float** in, float** out, int32_t frames) {
    Fixture* f = self(e);
    for (int32_t i = 0; i < frames; ++i) out[0][i] += in[0][i] * f->value[0] + f->value[1];
}

void selectProgram(Fixture* f, int32_t program) {
    if (program < 0 || program >= kPrograms) return;
    f->program = program;
    f->value[0] = kProgramValues[program].gain;
    f->value[1] = kProgramValues[program].offset;
}

intptr_t runFileSelector(Fixture* f, intptr_t bufferSize, char* result) {
    result[0] = '\0';
    char canDo[] = "openFileSelector";
    if (f->host(&f->effect, audioMasterCanDo, 0, 0, canDo, 0.0f) != 1) return -1;
    VstFileSelect select;
    std::memset(&select, 0, sizeof select);
    select.command = kVstFileLoad;
    std::snprintf(select.title, sizeof select.title, "Load");
    char buffer[4096];
    std::memset(buffer, 'x', sizeof buffer);
    if (bufferSize > 0) {
        select.returnPath = buffer;
        select.sizeReturnPath = static_cast<int32_t>(bufferSize);
    }
    intptr_t answer = f->host(&f->effect, audioMasterOpenFileSelector, 0, 0, &select, 0.0f);
    if (answer == 1 && select.returnPath != nullptr) {
        const bool inOwnBuffer = select.returnPath == buffer;
        const size_t limit = inOwnBuffer ? static_cast<size_t>(bufferSize) : 4000;
        const size_t n = strnlen(select.returnPath, limit);
        std::memcpy(result, select.returnPath, n);
        // A host that left no terminator in our buffer is marked with '!'.
        std::strcpy(result + n, n == limit && inOwnBuffer ? "!" : "");
    }
    f->host(&f->effect, audioMasterCloseFileSelector, 0, 0, &select, 0.0f);
    return answer;
}

intptr_t dispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    Fixture* f = self(e);
    f->host(e, audioMasterVendorSpecific, kEcho, opcode, nullptr, 0.0f);
    switch (opcode) {
    case effClose:
        delete f;
        return 0;
    case effSetProgram:
        selectProgram(f, static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return f->program;
    case effGetProgramName:
        std::strcpy(static_cast<char*>(ptr), kProgramValues[f->program].name);
        return 0;
    case effGetProgramNameIndexed:
        if (index < 0 || index >= kPrograms) return 0;
        std::strcpy(static_cast<char*>(ptr), kProgramValues[index].name);
        return 1;
    case effGetParamName:
        if (index >= 0 && index < kParams) std::strcpy(static_cast<char*>(ptr), kParamNames[index]);
        return 0;
    case effGetParamLabel:
        std::strcpy(static_cast<char*>(ptr), index == 0 ? "x" : "");
        return 0;
    case effGetParamDisplay:
        if (index >= 0 && index < kParams)
            std::snprintf(static_cast<char*>(ptr), 9, "%.3f", static_cast<double>(f->value[index]));
        return 0;
    case effGetEffectName:
        std::strcpy(static_cast<char*>(ptr), "Fixture");
        return 1;
    case effGetVendorString:
        std::strcpy(static_cast<char*>(ptr), "seqsynth tests");
        return 1;
    case effGetVstVersion:
        return 2400;
    case effEditGetRect:
        *static_cast<ERect**>(ptr) = &f->rect;
        return 1;
    case effEditOpen: {
        // No drawing: the host's window stays empty. Ask for a resize and, where the host offers
        // one, for a file, as a real editor might.
        f->host(e, audioMasterSizeWindow, 320, 160, nullptr, 0.0f);
        static char chosen[4200];
        runFileSelector(f, 256, chosen);
        return 1;
    }
    case effVendorSpecific:
        if (index == kSeqSynthLoadWaveIndex) {
            std::FILE* file = ptr ? std::fopen(static_cast<const char*>(ptr), "rb") : nullptr;
            if (file == nullptr) return 0;
            std::fclose(file);
            return 1;
        }
        if (index == kAskRate) return f->host(e, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
        if (index == kFileSelect) return runFileSelector(f, value, static_cast<char*>(ptr));
        if (index == kAutomate) {
            setParameter(e, 0, opt);
            f->host(e, audioMasterAutomate, 0, 0, nullptr, opt);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

AEffect* create(HostCallback host) {
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    if (FIXTURE_KIND == FIXTURE_NULL) return nullptr;
    // A host never closes a record with the wrong magic, so that one is not allocated.
    static Fixture unclosable{};
    Fixture* f = FIXTURE_KIND == FIXTURE_BAD_MAGIC ? &unclosable : new (std::nothrow) Fixture{};
    if (f == nullptr) return nullptr;
    f->host = host;
    f->rect = ERect{0, 0, 100, 200};
    selectProgram(f, 0);
    AEffect& e = f->effect;
    e.magic = FIXTURE_KIND == FIXTURE_BAD_MAGIC ? fourCC('X', 'X', 'X', 'X') : kEffectMagic;
    e.dispatcher = dispatcher;
    e.process = process;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = kPrograms;
    e.numParams = kParams;
    e.numInputs = 1;
    e.numOutputs = 1;
    e.flags = effFlagsHasEditor | (FIXTURE_KIND == FIXTURE_ACCUMULATING ? 0 : effFlagsCanReplacing);
    e.ioRatio = 1.0f;
    e.object = f;
    e.uniqueID = fourCC('F', 'x', 't', 'r');
    e.version = 1100;
    e.processReplacing = processReplacing;
    return &e;
}

}  // namespace

#if FIXTURE_KIND == FIXTURE_ACCUMULATING
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) {
    return create(host);
}
#else
extern "C" __attribute__((visibility("default"))) AEffect* fixtureMain(HostCallback host) asm("main");
AEffect* fixtureMain(HostCallback host) { return create(host); }
#endif
