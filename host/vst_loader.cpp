// Loading a VST 2 plug-in library and answering its callbacks, one Host per instance.
#include "host/vst_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "host/shared_library.h"

namespace vsthost {
namespace {

// The callback has only the record to tell instances apart; inside the entry point not even that.
std::mutex registryMutex;
// Maps a plug-in's record to the Host that answers for it. load adds an entry once the record has
// passed its checks, and close removes it after effClose. The Host is a member of its VstPlugin,
// so the pointer stays good only while that object exists.
std::unordered_map<vst2::AEffect*, Host*> registry;
// Set only around the entry call in load. Being per thread, it keeps plug-ins that are loading on
// different threads from answering through each other's Host.
thread_local Host* hostBeingCreated = nullptr;
// 2 while this thread is inside a process call (audioMasterGetCurrentProcessLevel), else 1.
thread_local int32_t processLevel = 1;

constexpr size_t kStringBuffer = 512;
// Added behind the size under test in probeString, so a write past that size lands in memory the
// probe owns and can be seen.
constexpr size_t kGuardBytes = 256;
// Not zero, so a zero found in a probed buffer must have been written by the plug-in.
constexpr unsigned char kFill = 0xA5;

// The one function pointer handed to every plug-in. It finds the Host by record, then falls back
// to the one being created on this thread. The registry lock covers just the lookup: the Host may
// run plug-in code or user hooks, which can lead back here and would deadlock on a lock still
// held.
intptr_t hostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                      float opt) {
    Host* host = nullptr;
    if (effect != nullptr) {
        std::lock_guard lock(registryMutex);
        auto it = registry.find(effect);
        if (it != registry.end()) host = it->second;
    }
    // Calls from inside the entry point carry no record, or one not yet registered.
    if (host == nullptr) host = hostBeingCreated;
    // With no Host to ask, only the version gets a real answer; a zero there could make a plug-in
    // refuse to load.
    if (host == nullptr) return opcode == vst2::audioMasterVersion ? 2400 : 0;
    return host->callback(effect, opcode, index, value, ptr, opt);
}

// Copies as much as fits and always terminates when size is not zero. With size 4, "abcdef"
// becomes "abc" plus the zero.
void copyText(char* dst, size_t size, const std::string& text) {
    if (size == 0) return;
    size_t n = std::min(size - 1, text.size());
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

}  // namespace

// Returns a copy taken under the lock, so the caller can walk it while other threads keep logging.
std::vector<HostCall> Host::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t Host::countCalls(int32_t opcode) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                             [&](const HostCall& c) { return c.opcode == opcode; }));
}

void Host::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Counts strings and lists separately: one open multiple-file request holds two buffers, the path
// and the list that points to it.
size_t Host::openFileSelectorBuffers() const {
    std::lock_guard lock(mutex_);
    return ownedPaths_.size() + ownedPathLists_.size();
}

// Gathers the request's details, lets intercept or the default produce the answer, then logs the
// call with that answer. The lock is taken only for the last step, because the default answer
// locks the same non-recursive mutex for its buffers. A callback made while another is being
// answered is therefore logged before the outer one.
intptr_t Host::callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) {
    HostCall call;
    call.opcode = opcode;
    call.index = index;
    call.value = value;
    call.opt = opt;
    call.effectNull = effect == nullptr;
    if (opcode == vst2::audioMasterCanDo && ptr != nullptr) call.text = static_cast<const char*>(ptr);
    // This enters the plug-in again from within its own callback, so no lock may be held here.
    if (opcode == vst2::audioMasterAutomate && effect != nullptr && effect->getParameter != nullptr)
        call.parameter = effect->getParameter(effect, index);

    std::optional<intptr_t> forced;
    // An empty result falls through to the default answer. A returned 0 is a real answer and stops
    // the default from running, including its side effects such as filling a file selector.
    if (intercept) forced = intercept(effect, opcode, index, value, ptr, opt);
    call.answer = forced ? *forced : answer(effect, opcode, index, value, ptr, opt, call);

    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    // The mutex is still held, so the hook must not call calls, countCalls, clearCalls or
    // openFileSelectorBuffers on this Host.
    if (onCall) onCall(calls_.back());
    return call.answer;
}

intptr_t Host::answer(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                      float opt, HostCall& call) {
    (void)effect;
    (void)opt;
    using namespace vst2;
    switch (opcode) {
    case audioMasterVersion:
        return version;
    case audioMasterCurrentId:
        return 0;
    case audioMasterGetSampleRate:
        // The answer is an integer, so a fractional rate is cut: 44100.5 is reported as 44100. The
        // exact value travels as a float in effSetSampleRate.
        return static_cast<intptr_t>(sampleRate);
    case audioMasterGetBlockSize:
        return blockSize;
    case audioMasterGetCurrentProcessLevel:
        // Reads the calling thread's own level: a callback made from another thread while audio is
        // being processed still gets 1.
        return processLevel;
    case audioMasterGetVendorString:
        if (ptr == nullptr) return 0;
        copyText(static_cast<char*>(ptr), static_cast<size_t>(kVstMaxVendorStrLen), vendor);
        return 1;
    case audioMasterGetProductString:
        if (ptr == nullptr) return 0;
        copyText(static_cast<char*>(ptr), static_cast<size_t>(kVstMaxProductStrLen), product);
        return 1;
    case audioMasterGetVendorVersion:
        return vendorVersion;
    case audioMasterGetLanguage:
        return 1;  // English
    case audioMasterGetDirectory:
        // Hands out the string's own storage, not a copy. The pointer holds until pluginDirectory
        // is changed, which the next load does, or the Host is destroyed.
        return reinterpret_cast<intptr_t>(pluginDirectory.c_str());
    case audioMasterUpdateDisplay:
        return 1;
    case audioMasterSizeWindow:
        // The width arrives in index and the height in value.
        return sizeWindow && sizeWindow(index, static_cast<int32_t>(value)) ? 1 : 0;
    case audioMasterCanDo: {
        // Answers follow the current configuration, so a plug-in is told about the selector or
        // resizing only when the host will really handle the request.
        if (call.text == "openFileSelector" || call.text == "closeFileSelector")
            return offerFileSelector ? 1 : 0;
        if (call.text == "sizeWindow") return sizeWindow ? 1 : 0;
        return 0;
    }
    case audioMasterOpenFileSelector:
        return openFileSelector(static_cast<VstFileSelect*>(ptr), call);
    case audioMasterCloseFileSelector:
        return closeFileSelector(static_cast<VstFileSelect*>(ptr));
    default:
        // Automate, begin/end edit, idle, time and the deprecated rest: nothing to do or give.
        return 0;
    }
}

// Picks a path, then returns it in the form the request asks for. A result of 0 means the selector
// is not offered, the request is null or the choice was cancelled, and the request is left as it
// was. Memory allocated here stays on the owned lists until closeFileSelector releases it.
intptr_t Host::openFileSelector(vst2::VstFileSelect* select, HostCall& call) {
    if (!offerFileSelector || select == nullptr) return 0;
    std::optional<std::string> path = chooseFile ? chooseFile(*select) : chosenPath;
    if (!path) return 0;
    call.text = *path;

    // Makes a terminated copy and records it as owned by the host. It takes the lock itself, so
    // callers must not already hold it.
    auto ownCopy = [&](const std::string& text) {
        char* buffer = new char[text.size() + 1];
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        std::lock_guard lock(mutex_);
        ownedPaths_.push_back(buffer);
        return buffer;
    };

    // A multiple-file request always gets a list of exactly one path. List and path are separate
    // allocations, each recorded so that closing can free both.
    if (select->command == vst2::kVstMultipleFilesLoad) {
        char** list = new char*[1];
        list[0] = ownCopy(*path);
        {
            std::lock_guard lock(mutex_);
            ownedPathLists_.push_back(list);
        }
        select->returnMultiplePaths = list;
        select->nbReturnPath = 1;
        return 1;
    }

    // Decides between the plug-in's buffer and one of the host's. Take the 8-character path
    // "/a/b.wav" and a buffer of 8: Careful stores "/a/b.wa" and a zero, Strncpy stores all 8
    // characters and no zero, and ReplacePointer leaves the buffer alone and returns a new one of
    // size 9.
    const bool ownBuffer = select->returnPath != nullptr && select->sizeReturnPath > 0;
    if (!ownBuffer || fileSelectorStyle == FileSelectorStyle::ReplacePointer) {
        select->returnPath = ownCopy(*path);
        // The size includes the terminating zero.
        select->sizeReturnPath = static_cast<int32_t>(path->size() + 1);
    } else if (fileSelectorStyle == FileSelectorStyle::Strncpy) {
        std::strncpy(select->returnPath, path->c_str(), static_cast<size_t>(select->sizeReturnPath));
    } else {
        copyText(select->returnPath, static_cast<size_t>(select->sizeReturnPath), *path);
    }
    select->nbReturnPath = 1;
    return 1;
}

// Frees what openFileSelector allocated for this request. Ownership is decided by looking the
// pointers up in the owned lists, so a buffer the plug-in supplied is never deleted, and closing
// the same request twice frees nothing the second time.
intptr_t Host::closeFileSelector(vst2::VstFileSelect* select) {
    if (select == nullptr) return 0;
    std::lock_guard lock(mutex_);
    auto path = std::find(ownedPaths_.begin(), ownedPaths_.end(), select->returnPath);
    if (path != ownedPaths_.end()) {
        delete[] *path;
        ownedPaths_.erase(path);
        // Cleared so that the plug-in is not left with a pointer to freed memory.
        select->returnPath = nullptr;
    }
    auto list = std::find(ownedPathLists_.begin(), ownedPathLists_.end(), select->returnMultiplePaths);
    if (list != ownedPathLists_.end()) {
        char** paths = *list;
        // The path is reached through the list, so it has to be freed before the list itself.
        auto entry = std::find(ownedPaths_.begin(), ownedPaths_.end(), paths[0]);
        if (entry != ownedPaths_.end()) {
            delete[] *entry;
            ownedPaths_.erase(entry);
        }
        delete[] paths;
        ownedPathLists_.erase(list);
        select->returnMultiplePaths = nullptr;
        select->nbReturnPath = 0;
    }
    return 1;
}

VstPlugin::VstPlugin() = default;

VstPlugin::~VstPlugin() { close(); }

// Ends a failed load by storing the message and dropping the library. It sends no effClose and
// does not touch the registry, so it suits only failures that come before the record is registered
// and opened.
void VstPlugin::fail(std::string message) {
    error_ = std::move(message);
    if (library_ != nullptr) closeLibrary(library_);
    library_ = nullptr;
    effect_ = nullptr;
}

// Works through checks that each give their own error, and adopts the record only after the last
// one. Until then effect_ stays null, so dispatch and the accessors do nothing if called.
bool VstPlugin::load(const std::string& path) {
    // The previous plug-in goes first, so a failed load leaves the instance empty rather than with
    // the old one.
    close();
    path_ = path;
    error_.clear();
    entryName_.clear();

    struct stat info {};
    // Checked ahead of the loader so that a missing file or a directory gets a plain message
    // instead of the loader's own text.
    if (stat(path.c_str(), &info) != 0) {
        fail("cannot open plug-in " + path + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        fail("cannot open plug-in " + path + ": not a regular file");
        return false;
    }
    // "plugins/synth.so" gives "plugins" and a bare "synth.so" gives ".". This is set before the
    // entry call because the plug-in may already ask for its directory there.
    auto slash = path.find_last_of(kPathSeparators);
    host_.pluginDirectory = slash == std::string::npos ? std::string(".") : path.substr(0, slash);

    std::string why;
    library_ = openLibrary(path, why);
    if (library_ == nullptr) {
        fail("not a loadable shared library: " + why);
        return false;
    }

    void* entry = nullptr;
    // The order matters: "main" is tried only when VSTPluginMain is not exported, and entryName_
    // keeps whichever was found.
    for (const char* name : {"VSTPluginMain", "main"}) {
        entry = librarySymbol(library_, name);
        if (entry != nullptr) {
            entryName_ = name;
            break;
        }
    }
    if (entry == nullptr) {
        fail("not a VST 2 plug-in: " + path + " exports neither VSTPluginMain nor main");
        return false;
    }

    auto main = reinterpret_cast<vst2::EntryProc>(entry);
    // Callbacks during the entry call can be matched to this instance only through this pointer.
    // It is cleared right after, so that later calls with an unknown record do not reach this
    // Host.
    hostBeingCreated = &host_;
    vst2::AEffect* effect = main(&hostCallback);
    hostBeingCreated = nullptr;

    if (effect == nullptr) {
        fail("the plug-in's " + entryName_ + " returned no plug-in (null record)");
        return false;
    }
    if (effect->magic != vst2::kEffectMagic) {
        char text[96];
        std::snprintf(text, sizeof text, "wrong magic 0x%08X in the plug-in's record (expected 'VstP')",
                      static_cast<uint32_t>(effect->magic));
        // A record with the wrong magic is not ours to close: we cannot trust its dispatcher.
        fail(text);
        return false;
    }
    // Every lifecycle call goes through the dispatcher, and dispatch calls it without checking, so
    // a record without one is refused here.
    if (effect->dispatcher == nullptr) {
        fail("the plug-in's record has no dispatcher");
        return false;
    }
    {
        std::lock_guard lock(registryMutex);
        // Registered before effOpen, since the plug-in may call the host while opening and
        // hostBeingCreated is already null again.
        registry[effect] = &host_;
    }
    // Must precede effOpen: dispatch does nothing while effect_ is null.
    effect_ = effect;
    dispatch(vst2::effOpen);
    return true;
}

// Shuts down in the reverse order of loading. The library goes last because the dispatcher's code
// lives in it. With nothing loaded both branches are skipped, so repeated calls and the destructor
// are harmless.
void VstPlugin::close() {
    if (effect_ != nullptr) {
        if (running_) suspend();
        dispatch(vst2::effClose);
        // Locked only after effClose has returned: the plug-in may call back while closing, and
        // that lookup needs both this mutex and the entry. From here on the record is used as a
        // key and not read.
        std::lock_guard lock(registryMutex);
        registry.erase(effect_);
        effect_ = nullptr;
    }
    if (library_ != nullptr) closeLibrary(library_);
    library_ = nullptr;
}

void VstPlugin::start(double sampleRate, int32_t blockSize) {
    // Rate and block size may change only while suspended, so a running plug-in is stopped first.
    if (running_) suspend();
    // Stored before the dispatches, so a plug-in that asks the host for its rate or block size
    // during them gets the new values.
    host_.sampleRate = sampleRate;
    host_.blockSize = blockSize;
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(vst2::effSetBlockSize, 0, blockSize);
    resume();
}

void VstPlugin::resume() {
    dispatch(vst2::effMainsChanged, 0, 1);
    running_ = true;
}

void VstPlugin::suspend() {
    dispatch(vst2::effMainsChanged, 0, 0);
    running_ = false;
}

// Sends one opcode to the plug-in. Without a plug-in it returns 0, which callers cannot tell from
// a plug-in that answered 0.
intptr_t VstPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (effect_ == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// Calls the record's process function if there is one; otherwise the outputs are left untouched.
// The level is raised only for the length of the call, so callbacks from inside it on this thread
// are told 2.
void VstPlugin::process(float** inputs, float** outputs, int32_t frames) {
    if (effect_ == nullptr || effect_->process == nullptr) return;
    processLevel = 2;
    effect_->process(effect_, inputs, outputs, frames);
    processLevel = 1;
}

void VstPlugin::processReplacing(float** inputs, float** outputs, int32_t frames) {
    if (effect_ == nullptr || effect_->processReplacing == nullptr) return;
    processLevel = 2;
    effect_->processReplacing(effect_, inputs, outputs, frames);
    processLevel = 1;
}

void VstPlugin::setParameter(int32_t index, float value) {
    if (effect_ != nullptr && effect_->setParameter != nullptr) effect_->setParameter(effect_, index, value);
}

float VstPlugin::getParameter(int32_t index) {
    if (effect_ == nullptr || effect_->getParameter == nullptr) return 0.0f;
    return effect_->getParameter(effect_, index);
}

// These accessors read the plug-in's live record on each call instead of a copy, so a count the
// plug-in changes later is seen. With none loaded they give 0.
int32_t VstPlugin::uniqueId() const { return effect_ ? effect_->uniqueID : 0; }
int32_t VstPlugin::numPrograms() const { return effect_ ? effect_->numPrograms : 0; }
int32_t VstPlugin::numParams() const { return effect_ ? effect_->numParams : 0; }
int32_t VstPlugin::numInputs() const { return effect_ ? effect_->numInputs : 0; }
int32_t VstPlugin::numOutputs() const { return effect_ ? effect_->numOutputs : 0; }
int32_t VstPlugin::flags() const { return effect_ ? effect_->flags : 0; }

// Sends a string request with a pre-filled buffer and works out from the changed bytes what was
// written. For size 8 and a plug-in that writes "Filter12" and a zero, bytesTouched is 9, overrun
// is true and terminated is false, because the zero sits at index 8.
StringProbe VstPlugin::probeString(int32_t opcode, int32_t index, size_t size, intptr_t value) {
    StringProbe probe;
    std::vector<unsigned char> buffer(size + kGuardBytes, kFill);
    probe.returned = dispatch(opcode, index, value, buffer.data());
    // Searches from the end for the last changed byte. A written byte equal to the fill value
    // looks untouched, and if nothing changed bytesTouched stays 0.
    for (size_t i = buffer.size(); i > 0; --i) {
        if (buffer[i - 1] != kFill) {
            probe.bytesTouched = i;
            break;
        }
    }
    probe.overrun = probe.bytesTouched > size;
    auto zero = std::find(buffer.begin(), buffer.end(), '\0');
    // Without any zero the search ends at the buffer's end, which also counts as not terminated,
    // and text then takes in the fill bytes as well.
    probe.terminated = zero < buffer.begin() + static_cast<std::ptrdiff_t>(size);
    probe.text.assign(buffer.begin(), zero);
    return probe;
}

namespace {
// The buffer starts zeroed, so a request the plug-in ignores gives an empty string. The last byte
// is reset afterwards, so the text ends inside the buffer even if the plug-in filled all of it.
std::string askString(VstPlugin& plugin, int32_t opcode, int32_t index, intptr_t value = 0) {
    std::vector<char> buffer(kStringBuffer, '\0');
    plugin.dispatch(opcode, index, value, buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}
}  // namespace

std::string VstPlugin::paramName(int32_t index) { return askString(*this, vst2::effGetParamName, index); }
std::string VstPlugin::paramLabel(int32_t index) { return askString(*this, vst2::effGetParamLabel, index); }
std::string VstPlugin::paramDisplay(int32_t index) {
    return askString(*this, vst2::effGetParamDisplay, index);
}
std::string VstPlugin::programName() { return askString(*this, vst2::effGetProgramName, 0); }
std::string VstPlugin::effectName() { return askString(*this, vst2::effGetEffectName, 0); }
std::string VstPlugin::vendorString() { return askString(*this, vst2::effGetVendorString, 0); }
std::string VstPlugin::productString() { return askString(*this, vst2::effGetProductString, 0); }

std::string VstPlugin::programNameIndexed(int32_t program) {
    std::vector<char> buffer(kStringBuffer, '\0');
    // Here the return value counts: 0 means refused, and whatever was left in the buffer is
    // dropped.
    if (dispatch(vst2::effGetProgramNameIndexed, program, -1, buffer.data()) == 0) return {};
    buffer.back() = '\0';
    return buffer.data();
}

// The plug-in sees begin, change and end in this order, each as a separate dispatch.
void VstPlugin::setProgram(int32_t program) {
    dispatch(vst2::effBeginSetProgram);
    dispatch(vst2::effSetProgram, 0, program);
    dispatch(vst2::effEndSetProgram);
}

int32_t VstPlugin::program() { return static_cast<int32_t>(dispatch(vst2::effGetProgram)); }

intptr_t VstPlugin::loadWave(const std::string& path) {
    // The dispatcher takes a writable pointer, so the plug-in gets a copy instead of the caller's
    // string. The copy dies on return, so a plug-in that needs the path later must keep its own.
    std::string copy = path;
    return dispatch(vst2::effVendorSpecific, vst2::kSeqSynthLoadWaveIndex, 0, copy.data());
}

const char* hostOpcodeName(int32_t opcode) {
    // The position in the table is the opcode, so 0 is audioMasterAutomate and 5 needs its
    // placeholder. Leaving an entry out would shift every name after it.
    static const char* const kNames[] = {
        "audioMasterAutomate", "audioMasterVersion", "audioMasterCurrentId", "audioMasterIdle",
        "audioMasterPinConnected", "audioMaster5", "audioMasterWantMidi", "audioMasterGetTime",
        "audioMasterProcessEvents", "audioMasterSetTime", "audioMasterTempoAt",
        "audioMasterGetNumAutomatableParameters", "audioMasterGetParameterQuantization",
        "audioMasterIOChanged", "audioMasterNeedIdle", "audioMasterSizeWindow",
        "audioMasterGetSampleRate", "audioMasterGetBlockSize", "audioMasterGetInputLatency",
        "audioMasterGetOutputLatency", "audioMasterGetPreviousPlug", "audioMasterGetNextPlug",
        "audioMasterWillReplaceOrAccumulate", "audioMasterGetCurrentProcessLevel",
        "audioMasterGetAutomationState", "audioMasterOfflineStart", "audioMasterOfflineRead",
        "audioMasterOfflineWrite", "audioMasterOfflineGetCurrentPass",
        "audioMasterOfflineGetCurrentMetaPass", "audioMasterSetOutputSampleRate",
        "audioMasterGetOutputSpeakerArrangement", "audioMasterGetVendorString",
        "audioMasterGetProductString", "audioMasterGetVendorVersion", "audioMasterVendorSpecific",
        "audioMasterSetIcon", "audioMasterCanDo", "audioMasterGetLanguage", "audioMasterOpenWindow",
        "audioMasterCloseWindow", "audioMasterGetDirectory", "audioMasterUpdateDisplay",
        "audioMasterBeginEdit", "audioMasterEndEdit", "audioMasterOpenFileSelector",
        "audioMasterCloseFileSelector", "audioMasterEditFile", "audioMasterGetChunkFile",
        "audioMasterGetInputSpeakerArrangement",
    };
    // Negative values are rejected before the cast, which would turn them into huge indexes. The
    // returned text is static and never needs freeing.
    if (opcode < 0 || static_cast<size_t>(opcode) >= std::size(kNames)) return "audioMasterUnknown";
    return kNames[opcode];
}

const char* effectOpcodeName(int32_t opcode) {
    // Indexed by opcode like the host table, so the order must be kept: entry 12 is
    // effMainsChanged.
    static const char* const kNames[] = {
        "effOpen", "effClose", "effSetProgram", "effGetProgram", "effSetProgramName",
        "effGetProgramName", "effGetParamLabel", "effGetParamDisplay", "effGetParamName", "effGetVu",
        "effSetSampleRate", "effSetBlockSize", "effMainsChanged", "effEditGetRect", "effEditOpen",
        "effEditClose", "effEditDraw", "effEditMouse", "effEditKey", "effEditIdle", "effEditTop",
        "effEditSleep", "effIdentify", "effGetChunk", "effSetChunk", "effProcessEvents",
        "effCanBeAutomated", "effString2Parameter", "effGetNumProgramCategories",
        "effGetProgramNameIndexed", "effCopyProgram", "effConnectInput", "effConnectOutput",
        "effGetInputProperties", "effGetOutputProperties", "effGetPlugCategory",
        "effGetCurrentPosition", "effGetDestinationBuffer", "effOfflineNotify", "effOfflinePrepare",
        "effOfflineRun", "effProcessVarIo", "effSetSpeakerArrangement", "effSetBlockSizeAndSampleRate",
        "effSetBypass", "effGetEffectName", "effGetErrorText", "effGetVendorString",
        "effGetProductString", "effGetVendorVersion", "effVendorSpecific", "effCanDo",
        "effGetTailSize", "effIdle", "effGetIcon", "effSetViewPosition", "effGetParameterProperties",
        "effKeysRequired", "effGetVstVersion", "effEditKeyDown", "effEditKeyUp", "effSetEditKnobMode",
        "effGetMidiProgramName", "effGetCurrentMidiProgram", "effGetMidiProgramCategory",
        "effHasMidiProgramsChanged", "effGetMidiKeyName", "effBeginSetProgram", "effEndSetProgram",
        "effGetSpeakerArrangement", "effShellGetNextPlugin", "effStartProcess", "effStopProcess",
        "effSetTotalSampleToProcess", "effSetPanLaw", "effBeginLoadBank", "effBeginLoadProgram",
        "effSetProcessPrecision", "effGetNumMidiInputChannels", "effGetNumMidiOutputChannels",
    };
    if (opcode < 0 || static_cast<size_t>(opcode) >= std::size(kNames)) return "effUnknown";
    return kNames[opcode];
}

// Lists named flags first, then each remaining set bit by number, so nothing set is dropped. With
// bits 0, 4 and 6 set the result is effFlagsHasEditor, effFlagsCanReplacing and "bit6".
std::vector<std::string> flagNames(int32_t flags) {
    struct Bit {
        int32_t bit;
        const char* name;
    };
    static const Bit kBits[] = {
        {1 << 0, "effFlagsHasEditor"},      {1 << 1, "effFlagsHasClip"},
        {1 << 2, "effFlagsHasVu"},          {1 << 3, "effFlagsCanMono"},
        {1 << 4, "effFlagsCanReplacing"},   {1 << 5, "effFlagsProgramChunks"},
        {1 << 8, "effFlagsIsSynth"},        {1 << 9, "effFlagsNoSoundInStop"},
        {1 << 10, "effFlagsExtIsAsync"},    {1 << 11, "effFlagsExtHasBuffer"},
        {1 << 12, "effFlagsCanDoubleReplacing"},
    };
    std::vector<std::string> names;
    int32_t known = 0;
    for (const Bit& b : kBits) {
        // Collected for every table entry, set or not, so the second loop skips all bits that have
        // a name.
        known |= b.bit;
        if (flags & b.bit) names.emplace_back(b.name);
    }
    for (int bit = 0; bit < 32; ++bit) {
        // Unsigned, so that bit 31 can be tested without shifting into the sign.
        uint32_t mask = 1u << bit;
        if ((static_cast<uint32_t>(flags) & mask) && !(static_cast<uint32_t>(known) & mask))
            names.push_back("bit" + std::to_string(bit));
    }
    return names;
}

// Reads the code from its highest byte down, so 0x56737450 gives "VstP" and 0x41420043 gives
// "AB.C". The result is always four characters long.
std::string fourCCText(int32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        auto c = static_cast<unsigned char>((static_cast<uint32_t>(code) >> shift) & 0xFFu);
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    return text;
}

}  // namespace vsthost
