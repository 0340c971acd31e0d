// What a wrapper hands the real-time path in one block: parameter changes, the host's time and
// the player's keys, each at the sample where it takes effect.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace seqsynth {

// One parameter change.
struct TimedChange {
    int32_t offset;  // sample of the block at which it takes effect; sorted, 0..frames-1
    int32_t index;   // 0..61, kResetCommand, or a play setting (63..65)
    float value;     // the stored value, as a VST 2 host would write it (play settings: whole numbers)
};

// What the host says of its timeline at one sample. Each part is there only when the host gave
// it: a part left out keeps what an earlier report said (hosts that report on change, like
// Ardour), and nothing is assumed before the first report. Non-finite numbers and a tempo of 0
// or less count as left out.
struct HostTime {
    std::optional<double> tempo{};     // quarter notes per minute
    std::optional<double> position{};  // quarter notes from the song's start (0) at this sample
    std::optional<bool> playing{};     // false while stopped and in pre-roll
    // The host's own sample count at this sample, where it keeps an exact one (LV2 time:frame):
    // then a jump is judged by it, not by a rounded position.
    std::optional<int64_t> frame{};
};

struct TimedHostTime {
    int32_t offset;
    HostTime time;
};

// Keys: velocity is not used. A note-on of velocity 0 is a release (keyFromMidi says so).
enum class KeyAction : uint8_t {
    kPress,
    kRelease,
    kReleaseAll,  // MIDI all-notes-off / all-sound-off, CLAP choke
};

struct TimedKey {
    int32_t offset;
    KeyAction action;
    int32_t key;  // 0..127; others are ignored (kReleaseAll needs none)
};

// A MIDI channel message as a key, any channel: note on (velocity 0: release), note off, and the
// controllers all-sound-off (120) and all-notes-off (123). Nullopt for anything else.
inline std::optional<TimedKey> keyFromMidi(int32_t offset, std::span<const uint8_t> message) {
    if (message.size() < 3) return std::nullopt;
    const uint8_t status = message[0] & 0xf0u;
    const int32_t data1 = message[1] & 0x7f;
    const int32_t data2 = message[2] & 0x7f;
    if (status == 0x90u) return TimedKey{offset, data2 > 0 ? KeyAction::kPress : KeyAction::kRelease, data1};
    if (status == 0x80u) return TimedKey{offset, KeyAction::kRelease, data1};
    if (status == 0xb0u && (data1 == 120 || data1 == 123)) return TimedKey{offset, KeyAction::kReleaseAll, 0};
    return std::nullopt;
}

// One block's events, each list sorted by offset. An offset behind the last split applies there,
// one beyond the block at its end. At one sample the changes come first, then the host's time,
// then the keys.
struct BlockEvents {
    std::span<const TimedChange> changes{};
    std::span<const TimedHostTime> times{};
    std::span<const TimedKey> keys{};
};

}  // namespace seqsynth
