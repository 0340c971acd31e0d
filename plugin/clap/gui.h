// The editor's way into the plug-in: the gui extension get_extension falls back on, and the
// queue that carries the user's edits from the main thread to whichever thread runs process or
// flush next.
#pragma once

#include <clap/id.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace seqsynth::clap {

class ClapSynth;

// One step of a user's edit, as the host hears it.
struct GuiEdit {
    enum class Kind : uint8_t { kBegin, kValue, kEnd };
    Kind kind = Kind::kValue;
    int32_t index = 0;   // 0..61 or kResetCommand
    float value = 0.0f;  // the stored value, for kValue
};

// Bounded and lock-free, one producer (the main thread, where the editor runs) and one consumer
// (the audio thread in process or flush; the main thread in flush while inactive, which CLAP
// never runs beside process).
class EditQueue {
public:
    static constexpr uint32_t kCapacity = 1024;  // a power of two

    // Producer. False when full: the edit stays with the caller.
    bool push(const GuiEdit& edit) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
        slots_[tail % kCapacity] = edit;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Consumer.
    bool pop(GuiEdit& edit) {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        edit = slots_[head % kCapacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool empty() const {
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_relaxed);
    }

private:
    std::array<GuiEdit, kCapacity> slots_{};
    std::atomic<uint32_t> head_{0};  // written by the consumer
    std::atomic<uint32_t> tail_{0};  // written by the producer
};

// The editor of one instance, from the host's gui create to its destroy. Main thread.
class Gui;
struct GuiDeleter {
    void operator()(Gui* gui) const;
};
// A timer the wrapper does not own: true when it was the editor's (its window is then served).
bool guiTimer(Gui* gui, clap_id id);

// The gui extension (clap.gui) when the editor is built in, else null.
const void* guiExtension(const char* id);

}  // namespace seqsynth::clap
