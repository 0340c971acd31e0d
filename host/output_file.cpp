// New files beside their targets, created exclusively so that no other file is ever overwritten.
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vsthost {
namespace {

namespace fs = std::filesystem;

// A new file, never one that exists; its permissions those of `like` when that is a file.
std::FILE* createNew(const std::string& path, const std::string& like) {
#ifdef _WIN32
    (void)like;
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = _fdopen(fd, "wb");
    if (f == nullptr) _close(fd);
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (!like.empty() && stat(like.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
    std::FILE* f = fdopen(fd, "wb");
    if (f == nullptr) close(fd);
#endif
    return f;
}

bool writable(const std::string& path) {
#ifdef _WIN32
    return _access(path.c_str(), 2) == 0;
#else
    return access(path.c_str(), W_OK) == 0;
#endif
}

int processId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const std::string& target, std::string& error) {
    discard();
    target_ = target;
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) {
        error = "cannot write " + target + ": it is a folder";
        return false;
    }
    // /dev/stdout and /proc/self/fd/N name a descriptor the caller opened: a file put in place
    // of the name would miss it.
    const bool descriptor = target.rfind("/dev/", 0) == 0 ||
                            (target.rfind("/proc/", 0) == 0 && target.find("/fd/") != std::string::npos);
    if (fs::exists(status) && (!fs::is_regular_file(status) || descriptor)) {
        stream_ = std::fopen(target.c_str(), "wb");
        if (stream_ == nullptr) {
            error = "cannot write " + target + ": " + std::strerror(errno);
            return false;
        }
        destination_ = path_ = target;
        return true;
    }
    const bool exists = fs::exists(status);
    // A file its owner made read-only stays as it is, though a rename could replace it.
    if (exists && !writable(target)) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        return false;
    }
    fs::path destination = exists ? fs::canonical(target, ec) : fs::path(target);
    if (ec) destination = target;
    destination_ = destination.string();
    const fs::path folder = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    // Hidden, named after the target and this process; a number picks among leftovers.
    // Appended piece by piece: GCC 12 at -O3 warns falsely about "." + a string.
    std::string stem;
    stem.append(".").append(destination.filename().string()).append(".").append(std::to_string(processId()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        name.append("-").append(std::to_string(attempt)).append(".part");
        const std::string candidate = (folder / name).string();
        stream_ = createNew(candidate, exists ? destination_ : std::string());
        if (stream_ != nullptr) {
            path_ = candidate;
            pending_ = true;
            return true;
        }
        if (errno != EEXIST) break;
    }
    const std::string reason = std::strerror(errno);
    error = "cannot write " + target + ": ";
    // A folder that exists but takes no new file (read-only, /proc) is named; a missing one is
    // plain from the reason.
    if (fs::is_directory(folder, ec)) error += "cannot create a file in " + folder.string() + ": ";
    error += reason;
    return false;
}

std::optional<uint64_t> OutputFile::spaceAvailable() const {
    if (!replacesTarget()) return std::nullopt;
    std::error_code ec;
    const fs::path folder = fs::path(path_).parent_path();
    const fs::space_info space = fs::space(folder.empty() ? fs::path(".") : folder, ec);
    if (ec || space.capacity == 0) return std::nullopt;
    return static_cast<uint64_t>(space.available);
}

bool OutputFile::closeStream(std::string& error) {
    if (stream_ == nullptr) return true;
    const bool ok = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!ok) error = "writing " + target_ + " failed: " + std::strerror(errno);
    return ok;
}

bool OutputFile::commit(std::string& error) {
    if (!closeStream(error)) return false;
    if (!pending_) return true;
    std::error_code ec;
    fs::rename(path_, destination_, ec);
    if (ec) {
        // Kept where it is: the work is done, only its place is wrong.
        error = "cannot move " + path_ + " to " + target_ + ": " + ec.message() + " (it stays where it is)";
        pending_ = false;
        return false;
    }
    pending_ = false;
    return true;
}

void OutputFile::discard() {
    std::string ignored;
    closeStream(ignored);
    if (pending_) std::remove(path_.c_str());
    pending_ = false;
}

}  // namespace vsthost
