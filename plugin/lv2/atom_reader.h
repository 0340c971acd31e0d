// Reading atoms that come from outside (the host, or the other half of the plug-in): every size
// an atom claims is held to the atom around it, so a message that claims more than it holds is
// left alone, never read past. lv2/atom/util.h trusts each inner size; these do not.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace seqsynth::lv2 {

// Atoms inside sequences and objects start on 8-byte boundaries.
constexpr size_t paddedAtomSize(size_t size) { return (size + 7) & ~size_t{7}; }

// The atom at `bytes` when its header and its whole body lie within `available` bytes.
inline const LV2_Atom* atomWithin(const void* bytes, size_t available) {
    if (bytes == nullptr || available < sizeof(LV2_Atom)) return nullptr;
    const auto* atom = static_cast<const LV2_Atom*>(bytes);
    return atom->size <= available - sizeof(LV2_Atom) ? atom : nullptr;
}

// Calls use(event) for each event of a sequence of type `sequenceType`, in order, up to the
// first whose body runs past the sequence's end (the events after it cannot be found).
template <class Use>
void forEachEvent(const LV2_Atom_Sequence* sequence, LV2_URID sequenceType, Use&& use) {
    if (sequence == nullptr || sequence->atom.type != sequenceType ||
        sequence->atom.size < sizeof(LV2_Atom_Sequence_Body))
        return;
    const auto* at = reinterpret_cast<const uint8_t*>(&sequence->body + 1);
    size_t left = sequence->atom.size - sizeof(LV2_Atom_Sequence_Body);
    while (left >= sizeof(LV2_Atom_Event)) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(at);
        if (event->body.size > left - sizeof(LV2_Atom_Event)) return;
        use(*event);
        const size_t step = paddedAtomSize(sizeof(LV2_Atom_Event) + event->body.size);
        if (step >= left) return;
        at += step;
        left -= step;
    }
}

// The atom as an object of type `objectType`, when its body holds the object's header.
inline const LV2_Atom_Object* asObject(const LV2_Atom* atom, LV2_URID objectType) {
    if (atom == nullptr || atom->type != objectType || atom->size < sizeof(LV2_Atom_Object_Body)) return nullptr;
    return reinterpret_cast<const LV2_Atom_Object*>(atom);
}

// Calls use(key, value) for each property of an object (from asObject), in order, up to the
// first whose value runs past the object's end.
template <class Use>
void forEachProperty(const LV2_Atom_Object* object, Use&& use) {
    const auto* at = reinterpret_cast<const uint8_t*>(&object->body + 1);
    size_t left = object->atom.size - sizeof(LV2_Atom_Object_Body);
    while (left >= sizeof(LV2_Atom_Property_Body)) {
        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(at);
        if (property->value.size > left - sizeof(LV2_Atom_Property_Body)) return;
        use(property->key, property->value);
        const size_t step = paddedAtomSize(sizeof(LV2_Atom_Property_Body) + property->value.size);
        if (step >= left) return;
        at += step;
        left -= step;
    }
}

// lv2_atom_object_get held to the object: each query's value is its key's first whole value,
// or null.
struct PropertyQuery {
    LV2_URID key;
    const LV2_Atom** value;
};
inline void getProperties(const LV2_Atom_Object* object, std::initializer_list<PropertyQuery> queries) {
    for (const PropertyQuery& q : queries) *q.value = nullptr;
    forEachProperty(object, [&](LV2_URID key, const LV2_Atom& value) {
        for (const PropertyQuery& q : queries)
            if (q.key == key && *q.value == nullptr) *q.value = &value;
    });
}

// A URID atom's value, when it is one and holds the four bytes.
inline std::optional<LV2_URID> uridOf(const LV2_Atom* atom, LV2_URID uridType) {
    if (atom == nullptr || atom->type != uridType || atom->size < sizeof(LV2_URID)) return std::nullopt;
    LV2_URID value;
    std::memcpy(&value, atom + 1, sizeof value);
    return value;
}

// The text of an atom of either type (string or path): its body up to the first zero, or all of
// it when it has none.
inline std::optional<std::string_view> textOf(const LV2_Atom* atom, LV2_URID type, LV2_URID otherType) {
    if (atom == nullptr || (atom->type != type && atom->type != otherType)) return std::nullopt;
    const auto* body = reinterpret_cast<const char*>(atom + 1);
    const void* zero = std::memchr(body, 0, atom->size);
    return std::string_view(body, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - body)
                                                  : atom->size);
}

// The elements of a vector atom that holds exactly `count` of them, each `childSize` bytes of
// `childType`; else null.
inline const void* vectorElements(const LV2_Atom* atom, LV2_URID vectorType, LV2_URID childType, uint32_t childSize,
                                  uint32_t count) {
    if (atom == nullptr || atom->type != vectorType ||
        atom->size != sizeof(LV2_Atom_Vector_Body) + size_t{childSize} * count)
        return nullptr;
    const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(atom);
    if (vector->body.child_type != childType || vector->body.child_size != childSize) return nullptr;
    return vector + 1;
}

// Hosts send numbers as any of the four types.
struct NumberTypes {
    LV2_URID atomInt, atomLong, atomFloat, atomDouble;
};

// A number atom's body as T, when it holds T's bytes.
template <class T>
std::optional<double> numberBody(const LV2_Atom* atom) {
    if (atom->size < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, atom + 1, sizeof value);
    return static_cast<double>(value);
}

// A number atom's value, when it is one of the four and holds its bytes.
inline std::optional<double> numberOf(const LV2_Atom* atom, const NumberTypes& types) {
    if (atom == nullptr) return std::nullopt;
    if (atom->type == types.atomInt) return numberBody<int32_t>(atom);
    if (atom->type == types.atomLong) return numberBody<int64_t>(atom);
    if (atom->type == types.atomFloat) return numberBody<float>(atom);
    if (atom->type == types.atomDouble) return numberBody<double>(atom);
    return std::nullopt;
}

}  // namespace seqsynth::lv2
