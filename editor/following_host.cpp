// The values an in-process editor host shows, and its gestures.
#include "editor/following_host.h"

#include <bit>

void FollowingHost::beginEdit(int32_t index) {
    if (index == gesture_) return;
    if (gesture_ != kNoGesture) endEdit(gesture_);
    gesture_ = index;
    sendBegin(index);
}

void FollowingHost::performEdit(int32_t index, float value) {
    if (holds(index)) shown_[index] = value;
    const bool alone = index != gesture_;
    if (alone) sendBegin(index);
    sendValue(index, value);
    if (alone) sendEnd(index);
    // A plug-in that applied it at once has nothing more to tell about it.
    if (holds(index)) seen_[index] = storedValue(index);
}

void FollowingHost::endEdit(int32_t index) {
    if (index != gesture_) return;
    gesture_ = kNoGesture;
    sendEnd(index);
}

void FollowingHost::lookAtAll() {
    for (int32_t i = 0; i < kCount; ++i)
        if (holds(i)) seen_[i] = shown_[i] = storedValue(i);
}

void FollowingHost::follow(SeqSynthEditor& editor) {
    for (int32_t i = 0; i < kCount; ++i) {
        if (!holds(i)) continue;
        const float now = storedValue(i);
        if (std::bit_cast<uint32_t>(now) == std::bit_cast<uint32_t>(seen_[i])) continue;
        seen_[i] = now;
        shown_[i] = shownValue(i, now);
        editor.parameterChanged(i);
    }
}

void FollowingHost::showAgain(int32_t index, SeqSynthEditor& editor) {
    if (!holds(index)) return;
    shown_[index] = shownValue(index, seen_[index]);
    editor.parameterChanged(index);
}
