// A file the tool writes without risking the one already at its path: the bytes go to a new file
// beside the target, moved into its place only when the work is done.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace vsthost {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // discards what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the new file beside target, with the target's permissions if it exists. A target
    // that exists and is not a regular file (/dev/null, a FIFO) is opened and written itself: it
    // cannot be replaced. On failure returns false, error says why, and nothing was touched.
    bool create(const std::string& target, std::string& error);

    std::FILE* stream() const { return stream_; }
    // Where the bytes go until commit(): the new file, or the target itself.
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }
    bool replacesTarget() const { return path_ != target_; }
    // Bytes free where the new file grows; nothing when it cannot be told (a special file, a
    // filesystem such as /proc that reports no size).
    std::optional<uint64_t> spaceAvailable() const;

    // Closes the stream and leaves the file where it is (so another program may write it).
    bool closeStream(std::string& error);
    // Closes and moves the new file into the target's place.
    bool commit(std::string& error);
    // Closes and removes the new file; a special target is only closed.
    void discard();

private:
    std::FILE* stream_ = nullptr;
    std::string target_;       // as the user named it, for messages
    std::string destination_;  // the target with its symbolic links followed, so a link stays a link
    std::string path_;
    bool pending_ = false;  // a new file exists that neither commit() nor discard() has dealt with
};

}  // namespace vsthost
