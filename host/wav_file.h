// Reading and writing mono WAV files through libsndfile.
#pragma once

#include <string>
#include <vector>

namespace vsthost {

struct WavData {
    std::vector<float> samples;  // first channel
    int sampleRate = 0;
    int channels = 0;
};

enum class WavFormat { Float32, Pcm16 };

// On failure returns false and sets error.
bool readWavFirstChannel(const std::string& path, WavData& out, std::string& error);
bool writeMonoWav(const std::string& path, const std::vector<float>& samples, int sampleRate,
                  WavFormat format, std::string& error);

}  // namespace vsthost
