// The bounded atom readers on messages whose sizes lie, each placed against an inaccessible
// page: what lies wholly inside is read, anything that claims more than its container holds is
// left alone, and nothing past the last byte is touched.
#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugin/lv2/atom_reader.h"
#include "tests/plugin/lv2/guarded_bytes.h"

namespace {

namespace lv2 = seqsynth::lv2;
using lv2test::GuardedBytes;
using lv2test::setWord;

class Map {
public:
    LV2_URID operator()(const char* uri) {
        for (size_t i = 0; i < uris_.size(); ++i)
            if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
        uris_.emplace_back(uri);
        return static_cast<LV2_URID>(uris_.size());
    }
    LV2_URID_Map* feature() { return &map_; }

private:
    static LV2_URID call(LV2_URID_Map_Handle handle, const char* uri) { return (*static_cast<Map*>(handle))(uri); }
    std::vector<std::string> uris_;
    LV2_URID_Map map_{this, &Map::call};
};

constexpr const char* kWave = "urn:test:wave";

// What the readers found in one sequence: per event, the object's patch:property URID and
// patch:value text where they were whole.
struct Read {
    int events = 0;
    int objects = 0;
    std::optional<LV2_URID> property;
    std::optional<std::string> value;
};

Read readAll(Map& map, const uint8_t* bytes) {
    Read read;
    lv2::forEachEvent(reinterpret_cast<const LV2_Atom_Sequence*>(bytes), map(LV2_ATOM__Sequence),
                      [&](const LV2_Atom_Event& event) {
                          ++read.events;
                          const LV2_Atom_Object* object = lv2::asObject(&event.body, map(LV2_ATOM__Object));
                          if (object == nullptr) return;
                          ++read.objects;
                          const LV2_Atom* property = nullptr;
                          const LV2_Atom* value = nullptr;
                          lv2::getProperties(object, {{map(LV2_PATCH__property), &property},
                                                      {map(LV2_PATCH__value), &value}});
                          read.property = lv2::uridOf(property, map(LV2_ATOM__URID));
                          if (auto text = lv2::textOf(value, map(LV2_ATOM__Path), map(LV2_ATOM__String)))
                              read.value = std::string(*text);
                      });
    return read;
}

TEST(AtomReader, ReadsWhatLiesInsideAndNothingPastIt) {
    Map map;
    const lv2test::PatchSetBytes base = lv2test::patchSetSequence(map.feature(), kWave, "abc");
    const size_t valueBody = base.value + sizeof(LV2_Atom);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> falsify;
        Read expected;
    };
    const Case kCases[] = {
        {"well formed", [](std::vector<uint8_t>&) {}, {1, 1, map(kWave), "abc"}},
        {"the event's body runs past the sequence's end",
         [&](std::vector<uint8_t>& b) { setWord(b, base.event, 100000); }, {0, 0, std::nullopt, std::nullopt}},
        {"the path claims 100000 bytes and has no zero",
         [&](std::vector<uint8_t>& b) {
             setWord(b, base.value, 100000);
             for (size_t i = valueBody; i < b.size(); ++i) b[i] = 'x';
         },
         {1, 1, map(kWave), std::nullopt}},
        {"the path has no zero inside its size",
         [&](std::vector<uint8_t>& b) {
             setWord(b, base.value, static_cast<uint32_t>(b.size() - valueBody));
             for (size_t i = valueBody; i < b.size(); ++i) b[i] = 'x';
         },
         {1, 1, map(kWave), "xxxxxxxx"}},
        {"the object is too short for its header",
         [&](std::vector<uint8_t>& b) {
             // One event with a four-byte object body, the sequence's last: no otype to read.
             const size_t end = base.event + sizeof(LV2_Atom) + 8;
             b.resize(end);
             setWord(b, 0, static_cast<uint32_t>(end - sizeof(LV2_Atom)));
             setWord(b, base.event, 4);
         },
         {1, 0, std::nullopt, std::nullopt}},
        {"the URID has no body",
         [&](std::vector<uint8_t>& b) {
             // patch:property's value is the atom after the first key and context.
             setWord(b, base.event + sizeof(LV2_Atom) + sizeof(LV2_Atom_Object_Body) + 8, 0);
         },
         {1, 1, std::nullopt, std::nullopt}},
        {"not a sequence", [&](std::vector<uint8_t>& b) { setWord(b, 4, map(LV2_ATOM__Tuple)); },
         {0, 0, std::nullopt, std::nullopt}},
        {"the sequence is shorter than its own header", [&](std::vector<uint8_t>& b) { setWord(b, 0, 4); },
         {0, 0, std::nullopt, std::nullopt}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = base.bytes;
        c.falsify(bytes);
        GuardedBytes guarded(bytes);
        ASSERT_TRUE(guarded.ok());
        const Read read = readAll(map, guarded.data());
        EXPECT_EQ(read.events, c.expected.events);
        EXPECT_EQ(read.objects, c.expected.objects);
        EXPECT_EQ(read.property, c.expected.property);
        EXPECT_EQ(read.value, c.expected.value);
    }
}

TEST(AtomReader, EventsAfterOneThatRunsPastTheEndAreNotSought) {
    Map map;
    const lv2test::PatchSetBytes one = lv2test::patchSetSequence(map.feature(), kWave, "first");
    // Two events: the second's body claims more than the sequence has left.
    std::vector<uint8_t> bytes = one.bytes;
    const size_t eventBytes = bytes.size() - (sizeof(LV2_Atom) + sizeof(LV2_Atom_Sequence_Body));
    bytes.insert(bytes.end(), bytes.end() - static_cast<std::ptrdiff_t>(eventBytes), bytes.end());
    setWord(bytes, 0, static_cast<uint32_t>(bytes.size() - sizeof(LV2_Atom)));
    setWord(bytes, one.event + eventBytes, 9999);
    GuardedBytes guarded(bytes);
    ASSERT_TRUE(guarded.ok());
    const Read read = readAll(map, guarded.data());
    EXPECT_EQ(read.events, 1);
    EXPECT_EQ(read.value, "first");
}

TEST(AtomReader, AnAtomMustFitTheBytesItCameIn) {
    Map map;
    const lv2test::PatchSetBytes base = lv2test::patchSetSequence(map.feature(), kWave, "abc");
    const size_t size = base.bytes.size();
    EXPECT_NE(lv2::atomWithin(base.bytes.data(), size), nullptr);
    EXPECT_EQ(lv2::atomWithin(base.bytes.data(), size - 1), nullptr);
    EXPECT_EQ(lv2::atomWithin(base.bytes.data(), sizeof(LV2_Atom) - 1), nullptr);
    EXPECT_EQ(lv2::atomWithin(nullptr, size), nullptr);
}

}  // namespace
