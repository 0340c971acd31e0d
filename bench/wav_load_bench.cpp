// Loading a 100 MB stereo wave file, beside reading the same bytes in one fread; decoding the other
// sample formats from memory.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/wav_import.h"

namespace {

// 16-bit stereo takes 4 bytes a frame, which makes 25,000,000 frames. The loader is expected to
// return one value per frame, not per channel, so kFrames is also the sample count the benchmarks
// check. The 44 bytes are the header that benchFile writes.
constexpr uint32_t kDataBytes = 100'000'000;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrames = kDataBytes / (2 * kChannels);
constexpr size_t kFileBytes = 44 + kDataBytes;
const char* const kPath = "/tmp/seqsynth_bench_100mb.wav";

// Shifts put the lowest byte first, as RIFF wants it, whatever the machine's byte order: 44100
// (0xAC44) is written as 44 AC 00 00.
void put32(std::FILE* f, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE* f, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

// Written once; a file of the right size from an earlier run is reused.
const char* benchFile() {
    // Only the size is compared. That is enough to reject a file cut short by an interrupted run,
    // but after a change to the contents at the same size the old file has to be deleted by hand.
    if (std::FILE* f = std::fopen(kPath, "rb")) {
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        if (size == static_cast<long>(kFileBytes)) return kPath;
    }
    std::FILE* f = std::fopen(kPath, "wb");
    if (!f) return nullptr;
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8-byte chunk header: 100,000,036 here.
    put32(f, static_cast<uint32_t>(kFileBytes - 8));
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, kChannels);
    put32(f, 44100);
    // Bytes per second, 176,400, followed by bytes per frame, 4; both must follow any change of
    // channels or sample width.
    put32(f, 44100 * kChannels * 2);
    put16(f, kChannels * 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, kDataBytes);
    std::vector<uint8_t> block(1 << 20);
    uint32_t x = 12345;
    for (uint32_t left = kDataBytes; left > 0;) {
        // The last block is shorter: after 95 full ones of 1 MiB, 385,280 bytes remain.
        const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(block.size()));
        for (uint32_t i = 0; i < n; ++i) {
            // A fixed seed gives the same bytes on every run. The top byte is taken because the
            // low bits of such a generator, modulo 2^32, repeat after short periods.
            x = x * 1664525u + 1013904223u;
            block[i] = static_cast<uint8_t>(x >> 24);
        }
        std::fwrite(block.data(), 1, n, f);
        left -= n;
    }
    std::fclose(f);
    return kPath;
}

void BM_ReadWaveFile(benchmark::State& state) {
    const char* path = benchFile();
    if (!path) return state.SkipWithError("cannot write the bench file");
    for (auto _ : state) {
        seqsynth::WavResult r = seqsynth::readWaveFile(path);
        // Checked in every iteration, so a load that fails early cannot pass for a fast one.
        if (r.outcome != seqsynth::WavOutcome::kLoaded || r.samples.size() != kFrames) {
            return state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(r.samples.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}
// Wall-clock time, since a thread that waits for the disk uses no CPU time.
BENCHMARK(BM_ReadWaveFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same file in one fread into fresh storage, no parsing.
void BM_FreadWholeFile(benchmark::State& state) {
    const char* path = benchFile();
    if (!path) return state.SkipWithError("cannot write the bench file");
    for (auto _ : state) {
        // new without an initialiser leaves the bytes unset, where a vector would first fill 100
        // MB with zeros. Allocating inside the loop counts the cost of fresh storage.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[kFileBytes]);
        std::FILE* f = std::fopen(path, "rb");
        const size_t got = f ? std::fread(buf.get(), 1, kFileBytes, f) : 0;
        if (f) std::fclose(f);
        if (got != kFileBytes) return state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}
BENCHMARK(BM_FreadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk and de-interleave alone, from bytes already in memory.
void BM_ParseWaveBytes(benchmark::State& state) {
    const char* path = benchFile();
    if (!path) return state.SkipWithError("cannot write the bench file");
    // Filled before the loop, so neither the zeroing nor the file read is timed.
    std::vector<uint8_t> bytes(kFileBytes);
    std::FILE* f = std::fopen(path, "rb");
    const size_t got = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
    if (f) std::fclose(f);
    if (got != kFileBytes) return state.SkipWithError("short read");
    for (auto _ : state) {
        seqsynth::WavResult r = seqsynth::parseWaveBytes(bytes.data(), bytes.size());
        if (r.samples.size() != kFrames) return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(r.samples.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}
BENCHMARK(BM_ParseWaveBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// 2 seconds short of 3 minutes of stereo at 44100 Hz in each format, so the formats compare per frame.
constexpr uint32_t kFormatFrames = 44100 * 178;

// Builds a whole wave file in memory: a 44-byte header, then the same pseudo-random sequence in
// the asked format. tag 3 takes 32 or 64 bits, other tags whole bytes up to 32. The largest case,
// 64 bits, has 125,596,800 data bytes, well within the 32-bit size fields.
std::vector<uint8_t> formatBytes(uint16_t tag, uint16_t bits) {
    const uint32_t sampleBytes = bits / 8u;
    const uint32_t dataBytes = kFormatFrames * kChannels * sampleBytes;
    std::vector<uint8_t> b;
    // Appends the low n bytes of v, lowest first; n = 3 gives a packed 24-bit sample.
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // 36 is what follows this field before the samples: 4 bytes of WAVE, 24 of the fmt chunk and 8
    // of the data chunk's header.
    put(36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(tag, 2);
    put(kChannels, 2);
    put(44100, 4);
    put(44100 * kChannels * sampleBytes, 4);
    put(kChannels * sampleBytes, 2);
    put(bits, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    uint32_t x = 12345;
    for (uint32_t i = 0; i < kFormatFrames * kChannels; ++i) {
        x = x * 1664525u + 1013904223u;
        // Reading x as signed and dividing by 2^31 maps 0x40000000 to 0.5 and 0x80000000 to -1.
        const double level = static_cast<double>(static_cast<int32_t>(x)) / 2147483648.0;  // -1..1
        if (tag == 3 && bits == 32) put(std::bit_cast<uint32_t>(static_cast<float>(level)), 4);
        else if (tag == 3) put(std::bit_cast<uint64_t>(level), 8);
        else put(x >> (32 - bits), static_cast<int>(sampleBytes));
    }
    return b;
}

void BM_ParseFormat(benchmark::State& state) {
    const std::vector<uint8_t> bytes =
        formatBytes(static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(1)));
    for (auto _ : state) {
        seqsynth::WavResult r = seqsynth::parseWaveBytes(bytes.data(), bytes.size());
        if (r.samples.size() != kFormatFrames) return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(r.samples.data());
    }
    // Items are frames, equal in number for every format, while the byte rate grows with the
    // sample width; compare formats by items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFormatFrames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
// Arguments: format tag (1 PCM, 3 float), bits per sample.
BENCHMARK(BM_ParseFormat)
    ->ArgNames({"tag", "bits"})
    ->Args({1, 8})
    ->Args({1, 16})
    ->Args({1, 24})
    ->Args({1, 32})
    ->Args({3, 32})
    ->Args({3, 64})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
