// Whole byte strings through a host's IBStream, which may take or give a few bytes per call.
#pragma once

#include <travesty/bstream.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace seqsynth::vst3 {

// Larger states are not ours: refused rather than read on without bound.
constexpr uint64_t kMaxStateBytes = 1u << 24;

// From the stream's position to its end; nullopt on a read error or past kMaxStateBytes.
std::optional<std::vector<uint8_t>> readAll(v3_bstream** stream);
// Every byte, however few the stream takes per call; false on an error or a stream that takes none.
bool writeAll(v3_bstream** stream, std::span<const uint8_t> bytes);

}  // namespace seqsynth::vst3
