// Which parameter ports the host changed since the last block. Every port is looked at every
// block, so the common block (nothing changed) is made cheap: ports that lie in one array, as
// lilv's and Ardour's control values do, are compared in vector code, scattered ones in one pass
// that has no branch per port. Audio thread only, but connect.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace seqsynth::lv2 {

template <int32_t kCount>
class PortWatch {
public:
    PortWatch() {
        // A NaN pattern a port will not hold first, so the first look sees every port.
        last_.fill(std::bit_cast<float>(0x7fc0deadu));
        for (int32_t i = 0; i < kCount; ++i) ports_[i] = &last_[i];
    }
    PortWatch(const PortWatch&) = delete;  // it points into itself
    PortWatch& operator=(const PortWatch&) = delete;

    // A port left unconnected (null) reads its own last value: it never changes.
    void connect(int32_t index, const float* data) {
        const float* port = data != nullptr ? data : &last_[index];
        if (ports_[index] == port) return;  // hosts that connect every block to the same place
        ports_[index] = port;
        moved_ = true;
    }

    // Calls changed(index, value) for each port whose bits differ from the last look, in order.
    template <class Changed>
    void forEachChange(Changed&& changed) {
        if (moved_) {
            moved_ = false;
            contiguous_ = true;
            for (int32_t i = 1; i < kCount; ++i) contiguous_ = contiguous_ && ports_[i] == ports_[0] + i;
        }
        uint32_t differ = 0;
        if (contiguous_) {
            // Whole groups of four first: a loop the compiler makes vector code of without an
            // epilogue, where a call to memcmp would cost as much as the comparison.
            const float* values = ports_[0];
            constexpr int32_t kGrouped = kCount / 4 * 4;
#pragma GCC unroll 16
            for (int32_t i = 0; i < kGrouped; ++i)
                differ |= std::bit_cast<uint32_t>(values[i]) ^ std::bit_cast<uint32_t>(last_[i]);
            for (int32_t i = kGrouped; i < kCount; ++i)
                differ |= std::bit_cast<uint32_t>(values[i]) ^ std::bit_cast<uint32_t>(last_[i]);
        } else {
            for (int32_t i = 0; i < kCount; ++i)
                differ |= std::bit_cast<uint32_t>(*ports_[i]) ^ std::bit_cast<uint32_t>(last_[i]);
        }
        if (differ == 0) return;
        for (int32_t i = 0; i < kCount; ++i) {
            const float value = *ports_[i];
            if (std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(last_[i])) continue;
            last_[i] = value;
            changed(i, value);
        }
    }

private:
    std::array<const float*, kCount> ports_;
    std::array<float, kCount> last_;
    bool moved_ = true;
    bool contiguous_ = false;
};

}  // namespace seqsynth::lv2
