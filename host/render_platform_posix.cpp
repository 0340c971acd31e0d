// seqsynth-render on Linux: plug-in search beside the program and in the places Linux hosts
// look, file descriptors, and posix_spawn for sox.
#include "host/render_platform.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

// Finds the plug-in, sets stdout aside and runs other programs through POSIX calls. The plug-in
// search builds one ordered list of directories and takes the first readable file, noting each
// path it tries. Once moveStdoutToStderr has succeeded, text written to stdout lands on stderr, so
// reports must go to the stream it returned. Programs are started with this process's environment
// and waited for.
extern char** environ;

namespace vsthost {
namespace {

std::string executableDirectory() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable /proc/self/exe the search falls back to the current directory.
    return ec ? std::string(".") : self.parent_path().string();
}

// Appends the non-empty entries of a colon-separated list.
void splitColons(const std::string& list, std::vector<std::string>& into) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        // Empty entries are dropped, since they would turn into paths at the root: "/a::/b" gives
        // "/a" and "/b".
        if (colon > start) into.push_back(list.substr(start, colon - start));
        start = colon + 1;
    }
}

}  // namespace

const char* defaultPluginName() { return "seqsynth.so"; }

// The seqsynth.so beside this program, then the places Linux hosts search.
std::string defaultPluginPath(std::vector<std::string>& looked) {
    // List order is priority: a plug-in beside the program wins over one named by VST_PATH.
    std::vector<std::string> dirs = {executableDirectory()};
    for (const char* var : {"VST_PATH", "LXVST_PATH"})
        if (const char* value = std::getenv(var)) splitColons(value, dirs);
    if (const char* home = std::getenv("HOME")) {
        dirs.push_back(std::string(home) + "/.vst");
        dirs.push_back(std::string(home) + "/.lxvst");
    }
    for (const char* d : {"/usr/local/lib/vst", "/usr/local/lib/lxvst", "/usr/lib/vst", "/usr/lib/lxvst"})
        dirs.emplace_back(d);
    for (const std::string& dir : dirs) {
        const std::string candidate = dir + "/" + defaultPluginName();
        // Noted before the test, so a path that succeeds is in the list too.
        looked.push_back(candidate);
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return {};
}

std::FILE* moveStdoutToStderr() {
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0) return stdout;
    std::FILE* out = fdopen(saved, "w");
    if (out == nullptr) {
        close(saved);
        return stdout;
    }
    // Text still buffered belongs to the old target, so it is flushed before descriptor 1 is
    // redirected.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return out;
}

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void writeToStderr(const char* text, size_t size) {
    while (size > 0) {
        const ssize_t done = write(STDERR_FILENO, text, size);
        if (done <= 0) return;
        text += done;
        size -= static_cast<size_t>(done);
    }
}

bool programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    const std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        const std::string candidate = list.substr(start, colon - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = colon + 1;
    }
    return false;
}

int runProgram(const std::vector<std::string>& args) {
    if (args.empty()) return -1;
    // argv needs writable strings. The pointers into copies stay valid because it isn't changed
    // after they are taken.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // Exit status 3 returns 3; a child ended by a signal returns -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const PlatformHelp& platformHelp() {
    static const PlatformHelp help = {
        "seqsynth-render: load a Linux VST 2 plug-in, show what it announces, render it to a WAV file, "
        "benchmark it or open its editor.",
        "plug-in .so (default: seqsynth.so beside this program, then VST_PATH, LXVST_PATH, ~/.vst, ~/.lxvst, "
        "/usr/local/lib/vst, /usr/lib/vst)",
        "open the plug-in's editor in an X11 window first",
    };
    return help;
}

}  // namespace vsthost
