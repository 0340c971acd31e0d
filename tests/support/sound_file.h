// Sound files through libsndfile for tests: the first channel read as floats, a mono file
// written. Link sndfile.
#pragma once

#include <sndfile.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The first channel of any file libsndfile reads, as floats; nullopt when it cannot be opened.
// subtype, when given, receives the file's sample format (SF_FORMAT_FLOAT, SF_FORMAT_PCM_16, ...).
inline std::optional<std::vector<float>> readFirstChannel(const std::string& path, int* subtype = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return std::nullopt;
    if (subtype) *subtype = info.format & SF_FORMAT_SUBMASK;
    std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    std::vector<float> first;
    for (size_t i = 0; i < frames.size(); i += static_cast<size_t>(info.channels)) first.push_back(frames[i]);
    return first;
}

// The same, empty when the file cannot be opened.
inline std::vector<float> firstChannel(const std::string& path) {
    return readFirstChannel(path).value_or(std::vector<float>{});
}

// A mono WAV file of `samples` in the given sample format, converted by libsndfile.
inline bool writeMono(const std::string& path, const std::vector<float>& samples, int rate,
                      int subtype = SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    return true;
}

}  // namespace testsupport
