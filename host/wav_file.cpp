// Mono WAV input and output through libsndfile.
#include "host/wav_file.h"

#include <sndfile.h>

namespace vsthost {

bool readWavFirstChannel(const std::string& path, WavData& out, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    out.sampleRate = info.samplerate;
    out.channels = info.channels;
    std::vector<float> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    out.samples.resize(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i)
        out.samples[static_cast<size_t>(i)] = frames[static_cast<size_t>(i * info.channels)];
    return true;
}

bool writeMonoWav(const std::string& path, const std::vector<float>& samples, int sampleRate,
                  WavFormat format, std::string& error) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (format == WavFormat::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Out-of-range samples clip in 16-bit files instead of wrapping around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto count = static_cast<sf_count_t>(samples.size());
    const sf_count_t written = sf_writef_float(file, samples.data(), count);
    const int closed = sf_close(file);
    if (written != count || closed != 0) {
        error = "writing " + path + " failed";
        return false;
    }
    return true;
}

}  // namespace vsthost
