// The byte form of SynthState. Little-endian throughout:
//   "SQSt"  magic
//   u32     version (2; 1 is read too)
//   u32     value count (62), then that many floats as their bit patterns (u32)
//   u32     play-setting count (3), then that many floats ("Clock", "Keys", "Root"); not in
//           version 1, whose states load with the defaults
//   i32     program
//   u32     path length, then the path's bytes
//   u32     program count (0 or 16), then per program: u32 name length (at most 23), the
//           name's bytes, and 62 floats
// Nothing may follow. A state holding a NaN or infinite value is refused: no setting can hold one,
// and a host would read it back as a parameter value.
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/synth.h"

namespace seqsynth {
namespace {

constexpr uint8_t kMagic[4] = {'S', 'Q', 'S', 't'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kFirstVersion = 1;  // without the play settings
constexpr uint32_t kMaxNameLength = kProgramNameSize - 1;

class Writer {
public:
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    void u32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        bytes(b, sizeof(b));
    }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void text(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
};

// Every read fails once the bytes run out; the caller checks ok() where it matters.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == bytes_.size(); }
    const uint8_t* take(size_t size) {
        if (!ok_ || bytes_.size() - pos_ < size) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = bytes_.data() + pos_;
        pos_ += size;
        return p;
    }
    uint32_t u32() {
        const uint8_t* b = take(4);
        if (!b) return 0;
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    float f32() { return std::bit_cast<float>(u32()); }
    // A float that must be finite: a non-finite one fails the read.
    float finite() {
        const float v = f32();
        if (!std::isfinite(v)) ok_ = false;
        return v;
    }
    // A length-prefixed text of at most `limit` bytes.
    bool text(std::string& s, uint32_t limit) {
        const uint32_t size = u32();
        if (!ok_ || size > limit) return ok_ = false;
        const uint8_t* p = take(size);
        if (!p) return false;
        s.assign(reinterpret_cast<const char*>(p), size);
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace

std::vector<uint8_t> serializeState(const SynthState& state) {
    Writer w;
    w.bytes(kMagic, sizeof(kMagic));
    w.u32(kVersion);
    w.u32(kNumSlots);
    for (float v : state.values) w.f32(v);
    w.u32(kNumPlaySettings);
    for (float v : state.play) w.f32(v);
    w.u32(static_cast<uint32_t>(state.program));
    w.text(state.wavePath);
    w.u32(static_cast<uint32_t>(state.bank.size()));
    for (const ProgramData& p : state.bank) {
        w.text(p.name.size() > kMaxNameLength ? p.name.substr(0, kMaxNameLength) : p.name);
        for (float v : p.values) w.f32(v);
    }
    return w.take();
}

std::optional<SynthState> parseState(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    const uint8_t* magic = r.take(sizeof(kMagic));
    if (!magic || std::memcmp(magic, kMagic, sizeof(kMagic)) != 0) return std::nullopt;
    const uint32_t version = r.u32();
    if ((version != kVersion && version != kFirstVersion) || !r.ok()) return std::nullopt;
    if (r.u32() != static_cast<uint32_t>(kNumSlots)) return std::nullopt;
    SynthState state;
    for (float& v : state.values) v = r.finite();
    if (version >= 2) {
        if (r.u32() != static_cast<uint32_t>(kNumPlaySettings)) return std::nullopt;
        for (float& v : state.play) v = r.finite();
    }
    state.program = static_cast<int32_t>(r.u32());
    // The path is bounded by what is left, so a hostile length cannot ask for more memory.
    if (!r.text(state.wavePath, static_cast<uint32_t>(bytes.size()))) return std::nullopt;
    const uint32_t programs = r.u32();
    if (!r.ok() || (programs != 0 && programs != static_cast<uint32_t>(kNumPrograms)))
        return std::nullopt;
    state.bank.resize(programs);
    for (ProgramData& p : state.bank) {
        if (!r.text(p.name, kMaxNameLength)) return std::nullopt;
        for (float& v : p.values) v = r.finite();
    }
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return state;
}

}  // namespace seqsynth
