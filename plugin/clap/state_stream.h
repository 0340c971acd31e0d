// Whole byte strings through a host's CLAP streams, which may take or give a few bytes per call.
#pragma once

#include <clap/stream.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace seqsynth::clap {

// Larger states are not ours: refused rather than read on without bound.
constexpr uint64_t kMaxStateBytes = 1u << 24;

// Until the stream's end; nullopt on a read error or past kMaxStateBytes.
std::optional<std::vector<uint8_t>> readAll(const clap_istream_t* stream);
// Every byte, however few the stream takes per call; false on an error or a stream that takes none.
bool writeAll(const clap_ostream_t* stream, std::span<const uint8_t> bytes);

}  // namespace seqsynth::clap
