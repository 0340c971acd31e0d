// What every platform shares: the module handle the loader hands over.
#include "editor/gui/platform.h"

#include <atomic>

namespace gui {
namespace {
std::atomic<void*> gModule{nullptr};
}

void setModuleHandle(void* module) {
    gModule.store(module, std::memory_order_release);
}

void* moduleHandle() {
    return gModule.load(std::memory_order_acquire);
}

}  // namespace gui
