// Mono WAV files a block at a time: the first channel of an input file, and the tool's output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vsthost {

enum class WavFormat { Float32, Pcm16 };
// WAV's chunk sizes are 32-bit; RF64 carries 64-bit sizes in a "ds64" chunk for longer data.
enum class WavContainer { Wav, Rf64 };

// The container a file of that many mono frames needs.
WavContainer containerFor(int64_t frames, WavFormat format);

// Everything before the sample data of a mono file that holds that many frames. Float files carry
// the cbSize field and a "fact" chunk that non-PCM formats need, so that readers take them silently.
std::vector<unsigned char> wavHeader(WavContainer container, WavFormat format, int sampleRate,
                                     int64_t frames);

// Reads the first channel; libsndfile on Linux, a plain RIFF reader on Windows.
class WavReader {
public:
    WavReader();
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // maxBlock: the most frames one read() asks for. On failure returns false and sets error.
    bool open(const std::string& path, int32_t maxBlock, std::string& error);
    int sampleRate() const;
    int64_t frames() const;
    // Up to count frames of the first channel into to; fewer only at the end of the data.
    int32_t read(float* to, int32_t count);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes a mono file block by block, with a header for the expected length that close() mends if
// fewer frames came, a write failure included (a full disk): the header then tells the whole
// samples the file holds. A stream that cannot seek (a pipe) keeps the header written first.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the file now, so that a path that cannot be written fails before any work is done.
    bool open(const std::string& path, int sampleRate, WavFormat format, int64_t expectedFrames,
              std::string& error);
    // Takes over an open stream (standard output, a file made elsewhere); it is flushed but not
    // closed at the end.
    bool openStream(std::FILE* stream, const std::string& name, int sampleRate, WavFormat format,
                    int64_t expectedFrames, std::string& error);
    // Samples are gathered and written in large pieces; after a failure every write fails.
    bool write(const float* samples, int32_t count, std::string& error);
    // Writes what is gathered and finishes the header; the file stays even if it fails, and the
    // error is the first failure met.
    bool close(std::string& error);

    // Frames handed to write(), whether or not they reached the file.
    int64_t framesTaken() const { return written_; }
    // Whole frames that reached the file; after close(), what its header tells if it can seek.
    int64_t framesWritten() const;
    // Whether the header tells the frames written (false after a short write into a pipe).
    bool headerMatches() const { return (framesWritten() == expected_ && !failed_) || mended_; }
    WavContainer container() const { return container_; }

private:
    bool start(std::string& error);
    bool flush(std::string& error);
    bool finishHeader(std::string& error);

    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    std::string name_;
    int sampleRate_ = 0;
    WavFormat format_ = WavFormat::Float32;
    WavContainer container_ = WavContainer::Wav;
    int64_t expected_ = 0;
    int64_t written_ = 0;
    uint64_t dataBytes_ = 0;  // sample bytes the stream took
    size_t headerBytes_ = 0;
    bool failed_ = false;
    std::string failure_;  // the first write failure's message
    bool mended_ = false;
    long headerAt_ = -1;  // where the header starts, if the stream can seek back to it
    std::vector<unsigned char> pending_;  // encoded samples not yet written
};

// The bytes of a whole file of that many frames: header and samples.
uint64_t wavFileBytes(WavFormat format, int64_t frames);

}  // namespace vsthost
