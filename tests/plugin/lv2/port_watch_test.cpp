// The port watch over the ways hosts lay out control values: one array (lilv, Ardour), a
// stride (one struct per port, as jalv keeps them), ports left unconnected, and ports moved to
// another place between blocks. Each look reports exactly the ports whose bits changed.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "plugin/lv2/port_watch.h"
#include "tests/support/test_helpers.h"

namespace {

constexpr int32_t kPorts = 10;  // not a multiple of four: the array's last ports are compared on their own
using Watch = seqsynth::lv2::PortWatch<kPorts>;
using Seen = std::vector<std::pair<int32_t, uint32_t>>;  // index, value's bits

Seen look(Watch& watch) {
    Seen seen;
    watch.forEachChange([&](int32_t i, float v) { seen.emplace_back(i, std::bit_cast<uint32_t>(v)); });
    return seen;
}

using testsupport::bits;

TEST(PortWatch, ReportsExactlyThePortsWhoseBitsChangedInEveryLayout) {
    struct Layout {
        const char* name;
        int32_t stride;           // floats from one port to the next
        int32_t unconnected = -1;  // a port never connected
    };
    const Layout kLayouts[] = {{"one array", 1}, {"one struct per port", 3}, {"a port left unconnected", 1, 5}};
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        std::vector<float> values(static_cast<size_t>(kPorts * layout.stride), 0.0f);
        auto port = [&](int32_t i) -> float& { return values[static_cast<size_t>(i * layout.stride)]; };
        Watch watch;
        for (int32_t i = 0; i < kPorts; ++i) {
            port(i) = static_cast<float>(i);
            if (i != layout.unconnected) watch.connect(i, &port(i));
        }
        Seen first = look(watch);
        EXPECT_EQ(first.size(), static_cast<size_t>(layout.unconnected < 0 ? kPorts : kPorts - 1));
        EXPECT_TRUE(look(watch).empty());

        // Changes that compare equal as floats still change the bits: -0, another NaN.
        port(2) = -0.0f;
        port(0) = 0.5f;
        port(7) = std::bit_cast<float>(0x7fc00001u);
        EXPECT_EQ(look(watch), (Seen{{0, bits(0.5f)}, {2, bits(-0.0f)}, {7, 0x7fc00001u}}));
        port(9) = 3.0f;
        EXPECT_EQ(look(watch), (Seen{{9, bits(3.0f)}}));
        port(7) = std::bit_cast<float>(0x7fc00002u);
        EXPECT_EQ(look(watch), (Seen{{7, 0x7fc00002u}}));
        if (layout.unconnected >= 0) {
            port(layout.unconnected) = 99.0f;  // not the port's: never read
            EXPECT_TRUE(look(watch).empty());
        }
    }
}

TEST(PortWatch, APortMovedElsewhereIsReadThere) {
    std::vector<float> first(kPorts, 1.0f), second(kPorts, 1.0f);
    Watch watch;
    for (int32_t i = 0; i < kPorts; ++i) watch.connect(i, &first[static_cast<size_t>(i)]);
    look(watch);
    // Reconnected to the same place (some hosts do it every block): nothing to report.
    for (int32_t i = 0; i < kPorts; ++i) watch.connect(i, &first[static_cast<size_t>(i)]);
    EXPECT_TRUE(look(watch).empty());
    // One port moves to an array of its own, then the whole set does.
    second[3] = 4.0f;
    watch.connect(3, &second[3]);
    EXPECT_EQ(look(watch), (Seen{{3, bits(4.0f)}}));
    first[4] = 5.0f;  // the old array is still read for the ports that stayed
    EXPECT_EQ(look(watch), (Seen{{4, bits(5.0f)}}));
    for (int32_t i = 0; i < kPorts; ++i) watch.connect(i, &second[static_cast<size_t>(i)]);
    EXPECT_EQ(look(watch), (Seen{{4, bits(1.0f)}}));
    // Disconnected: the port keeps its last value.
    watch.connect(0, nullptr);
    second[0] = 8.0f;
    EXPECT_TRUE(look(watch).empty());
}

}  // namespace
