// The input file's first channel through libsndfile, a block at a time.
#include "host/wav_file.h"

#include <sndfile.h>

#include <algorithm>

namespace vsthost {

struct WavReader::Impl {
    // Stays null until open() succeeds. The destructor and read() both test it, so a reader that
    // never opened a file is harmless to read or destroy.
    SNDFILE* file = nullptr;
    SF_INFO info{};
    std::vector<float> frames;  // one block, all channels interleaved
};

WavReader::WavReader() : impl_(std::make_unique<Impl>()) {}

WavReader::~WavReader() {
    if (impl_->file != nullptr) sf_close(impl_->file);
}

bool WavReader::open(const std::string& path, int32_t maxBlock, std::string& error) {
    impl_->file = sf_open(path.c_str(), SFM_READ, &impl_->info);
    if (impl_->file == nullptr) {
        // With no handle to ask, sf_strerror(nullptr) gives the reason of the failed sf_open.
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Even a maxBlock of 0 gets room for one frame.
    impl_->frames.assign(static_cast<size_t>(std::max(maxBlock, 1)) * static_cast<size_t>(impl_->info.channels),
                         0.0f);
    return true;
}

int WavReader::sampleRate() const { return impl_->info.samplerate; }
int64_t WavReader::frames() const { return impl_->info.frames; }

int32_t WavReader::read(float* to, int32_t count) {
    if (impl_->file == nullptr || count <= 0) return 0;
    const auto channels = static_cast<size_t>(impl_->info.channels);
    // The buffer bounds the request: 1024 floats at 2 channels hold 512 frames, so asking for 4096
    // reads at most 512.
    count = std::min<int32_t>(count, static_cast<int32_t>(impl_->frames.size() / channels));
    const auto got = static_cast<int32_t>(sf_readf_float(impl_->file, impl_->frames.data(), count));
    // Frame i starts at i * channels, so stereo takes elements 0, 2, 4 and so on.
    for (int32_t i = 0; i < got; ++i) to[i] = impl_->frames[static_cast<size_t>(i) * channels];
    return got;
}

}  // namespace vsthost
