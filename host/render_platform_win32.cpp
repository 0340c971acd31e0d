// seqsynth-render on Windows: the plug-in beside the program, the C runtime's descriptors, and
// CreateProcess for sox.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>

#include "host/render_platform.h"

namespace vsthost {
namespace {

std::string programDirectory() {
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return ".";
    const std::string self(path, n);
    const auto slash = self.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

// The full path SearchPath finds for a program (the program's folder, the current one, the
// system folders, then PATH: where CreateProcess would look), or "".
std::string findProgram(const std::string& name) {
    char found[MAX_PATH * 4];
    const DWORD n = SearchPathA(nullptr, name.c_str(), ".exe", sizeof found, found, nullptr);
    return n == 0 || n >= sizeof found ? std::string() : std::string(found, n);
}

// One argument quoted the way the C runtime splits a command line again.
void appendQuoted(std::string& line, const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes double only before a quote, which itself is escaped.
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

}  // namespace

const char* defaultPluginName() { return "seqsynth.dll"; }

// seqsynth.dll in the folder of this program; Windows hosts have no common search path.
std::string defaultPluginPath(std::vector<std::string>& looked) {
    const std::string candidate = programDirectory() + "\\" + defaultPluginName();
    looked.push_back(candidate);
    const DWORD attributes = GetFileAttributesA(candidate.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    return candidate;
}

std::FILE* moveStdoutToStderr() {
    const int saved = _dup(_fileno(stdout));
    if (saved < 0) return stdout;
    std::FILE* out = _fdopen(saved, "w");
    if (out == nullptr) {
        _close(saved);
        return stdout;
    }
    std::fflush(stdout);
    _dup2(_fileno(stderr), _fileno(stdout));
    return out;
}

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void writeToStderr(const char* text, size_t size) { _write(2, text, static_cast<unsigned>(size)); }

bool programOnPath(const std::string& name) { return !findProgram(name).empty(); }

int runProgram(const std::vector<std::string>& args) {
    if (args.empty()) return -1;
    const std::string program = findProgram(args[0]);
    if (program.empty()) return -1;
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty()) line += ' ';
        appendQuoted(line, a);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    CloseHandle(process.hThread);
    DWORD code = 0;
    const bool waited = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return waited ? static_cast<int>(code) : -1;
}

const PlatformHelp& platformHelp() {
    static const PlatformHelp help = {
        "seqsynth-render (Windows): load a VST 2 plug-in DLL, show what it announces, render it to a WAV "
        "file, benchmark it or open its editor.",
        "plug-in DLL (default: seqsynth.dll beside this program)",
        "open the plug-in's editor in a window first",
    };
    return help;
}

}  // namespace vsthost
