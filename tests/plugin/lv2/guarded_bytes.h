// Bytes that end where an inaccessible page begins: a reader that goes one byte past them
// faults at once, in every build, not only under AddressSanitizer.
#pragma once

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lv2test {

class GuardedBytes {
public:
    // A copy of `bytes`, its last byte just before the guard page (at most one page; keep the
    // size a multiple of 8 for aligned atoms).
    explicit GuardedBytes(const std::vector<uint8_t>& bytes) : size_(bytes.size()) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (size_ > page_) return;
        void* map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(map);
        mprotect(base_ + page_, page_, PROT_NONE);
        std::memcpy(data(), bytes.data(), size_);
    }
    ~GuardedBytes() {
        if (base_ != nullptr) munmap(base_, 2 * page_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool ok() const { return base_ != nullptr; }
    uint8_t* data() const { return base_ + page_ - size_; }
    size_t size() const { return size_; }

private:
    size_t page_ = 0, size_ = 0;
    uint8_t* base_ = nullptr;
};

// A sequence holding one patch:Set [patch:property <property>; patch:value "path"^^atom:Path], as
// the forge lays it out, with the offsets of the sizes a test may falsify.
struct PatchSetBytes {
    std::vector<uint8_t> bytes;  // the sequence atom, header included; ends with the path's padding
    size_t event = 0;            // the event's atom (size, type): the object
    size_t value = 0;            // patch:value's atom
};

inline PatchSetBytes patchSetSequence(LV2_URID_Map* map, const char* property, const std::string& path) {
    PatchSetBytes out;
    out.bytes.resize(256 + path.size());
    auto urid = [map](const char* uri) { return map->map(map->handle, uri); };
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, map);
    lv2_atom_forge_set_buffer(&forge, out.bytes.data(), out.bytes.size());
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    lv2_atom_forge_frame_time(&forge, 0);
    const auto* body = reinterpret_cast<const uint8_t*>(
        lv2_atom_forge_deref(&forge, lv2_atom_forge_object(&forge, &object, 0, urid(LV2_PATCH__Set))));
    lv2_atom_forge_key(&forge, urid(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, urid(property));
    lv2_atom_forge_key(&forge, urid(LV2_PATCH__value));
    const auto* value = reinterpret_cast<const uint8_t*>(
        lv2_atom_forge_deref(&forge, lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size()))));
    lv2_atom_forge_pop(&forge, &object);
    lv2_atom_forge_pop(&forge, &sequence);
    out.event = static_cast<size_t>(body - out.bytes.data());
    out.value = static_cast<size_t>(value - out.bytes.data());
    out.bytes.resize(lv2_atom_total_size(reinterpret_cast<const LV2_Atom*>(out.bytes.data())));
    return out;
}

// Writes a 32-bit word (an atom's size) at `offset`.
inline void setWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t word) {
    std::memcpy(bytes.data() + offset, &word, sizeof word);
}

}  // namespace lv2test
