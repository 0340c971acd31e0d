// The system's file dialog for hosts that offer none: zenity, or kdialog where zenity is
// missing, started directly (no shell, so any character in a path or title is just a
// character) with its answer read from a pipe while the editor keeps its window drawn.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/gui/platform.h"

extern char** environ;

namespace gui {
namespace {

constexpr int kWaitingMilliseconds = 40;
// A path is at most a few hundred bytes; anything much longer is no answer of a file dialog.
constexpr size_t kMostOutput = 64 * 1024;

// The first executable regular file of that name on PATH.
std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    const std::string all = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = end > start ? all.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// "*.wav *.WAV" for the request's file types: each type's extension as given and in
// capitals, without repeats.
std::vector<std::string> patterns(const FileRequest& request) {
    std::vector<std::string> out;
    auto add = [&](std::string pattern) {
        for (const std::string& p : out)
            if (p == pattern) return;
        out.push_back(std::move(pattern));
    };
    for (const FileType& type : request.types) {
        const std::string& extension = type.extension;
        if (extension.empty()) continue;
        std::string upper = extension;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        add("*." + extension);
        add("*." + upper);
    }
    return out;
}

std::string filterName(const FileRequest& request) {
    return request.types.empty() ? std::string() : request.types[0].name;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

std::vector<std::string> zenityArguments(const std::string& program,
                                         const FileRequest& request) {
    std::vector<std::string> args{program, "--file-selection"};
    const std::string& title = request.title;
    if (!title.empty()) args.push_back("--title=" + title);
    const std::vector<std::string> filter = patterns(request);
    if (!filter.empty()) {
        const std::string name = filterName(request);
        args.push_back("--file-filter=" + (name.empty() ? "" : name + " | ") + joined(filter));
    }
    return args;
}

std::vector<std::string> kdialogArguments(const std::string& program,
                                          const FileRequest& request) {
    std::vector<std::string> args{program};
    const std::string& title = request.title;
    if (!title.empty()) {
        args.push_back("--title");
        args.push_back(title);
    }
    args.push_back("--getopenfilename");
    args.push_back(".");
    const std::vector<std::string> filter = patterns(request);
    if (!filter.empty()) {
        const std::string name = filterName(request);
        args.push_back(joined(filter) + (name.empty() ? "" : "|" + name));
    }
    return args;
}

struct Child {
    pid_t pid = -1;
    int output = -1;  // read end of the child's standard output
};

Child spawn(const std::vector<std::string>& args) {
    Child child;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return child;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    // The dialog's toolkit chatter is not the host's business.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The host's own descriptors stay the host's.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // The host may block or ignore signals; the dialog starts with the defaults.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (error != 0) {
        close(pipeEnds[0]);
        return child;
    }
    child.pid = pid;
    child.output = pipeEnds[0];
    return child;
}

// Reads the child's output to its end, calling waiting in between; then reaps the child.
// False when the child reported failure (cancelled) or its output was too long to be a path.
bool collect(Child& child, std::string& output, const std::function<void()>& waiting) {
    using Clock = std::chrono::steady_clock;
    bool tooLong = false;
    auto lastWaiting = Clock::now();
    char chunk[4096];
    for (;;) {
        pollfd fd{child.output, POLLIN, 0};
        const int ready = poll(&fd, 1, kWaitingMilliseconds);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t n = read(child.output, chunk, sizeof chunk);
            if (n == 0) break;  // the dialog closed its output: it is done
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                break;
            }
            if (output.size() + static_cast<size_t>(n) > kMostOutput)
                tooLong = true;  // keep draining so the child never blocks on a full pipe
            else
                output.append(chunk, static_cast<size_t>(n));
        }
        const auto now = Clock::now();
        if (waiting && now - lastWaiting >= std::chrono::milliseconds(kWaitingMilliseconds)) {
            waiting();
            lastWaiting = now;
        }
    }
    close(child.output);
    child.output = -1;
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(child.pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    // A host that ignores SIGCHLD leaves nothing to reap; the output alone then tells.
    const bool succeeded = reaped < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return succeeded && !tooLong;
}

// The dialog's answer is one path and a newline. Anything else (empty, several lines, a
// zero byte, beyond the request's limit, not a regular file) is no choice.
bool acceptPath(std::string output, const FileRequest& request, std::string& path) {
    if (!output.empty() && output.back() == '\n') output.pop_back();
    if (output.empty() || output.find('\n') != std::string::npos ||
        output.find('\0') != std::string::npos)
        return false;
    if (output.size() >= request.pathLimit) return false;
    struct stat info {};
    if (stat(output.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    path = std::move(output);
    return true;
}

}  // namespace

DialogResult runDesktopFileDialog(const FileRequest& request, std::string& path,
                                  const std::function<void()>& waiting) {
    path.clear();
    struct Candidate {
        const char* name;
        std::vector<std::string> (*arguments)(const std::string&, const FileRequest&);
    };
    const Candidate kCandidates[] = {{"zenity", zenityArguments}, {"kdialog", kdialogArguments}};
    for (const Candidate& candidate : kCandidates) {
        const std::string program = findProgram(candidate.name);
        if (program.empty()) continue;
        Child child = spawn(candidate.arguments(program, request));
        if (child.pid < 0) continue;  // there, but cannot be started: try the next
        std::string output;
        const bool answered = collect(child, output, waiting);
        return answered && acceptPath(std::move(output), request, path) ? DialogResult::kChosen
                                                                   : DialogResult::kCancelled;
    }
    return DialogResult::kNoProgram;
}

}  // namespace gui
