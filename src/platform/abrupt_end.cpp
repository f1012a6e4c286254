#include "platform/abrupt_end.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform {
namespace {

enum SlotState : int {
    kFree = 0,
    kFilling,   // an owner writes the name
    kArmed,     // the name is there
    kRemoving,  // a signal handler has taken it
    kRemoved,   // and removed the file; the owner frees the slot
};

struct Slot {
    std::atomic<int> state{kFree};
    int dirFd = -1;
    char name[RemovedAtAbruptEnd::kMaxName + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

// Static storage: nothing is allocated when a name is kept or removed.
Slot g_slots[RemovedAtAbruptEnd::kSlots];

}  // namespace

void RemovedAtAbruptEnd::Arm(int dirFd, std::string_view name) {
    Disarm();
    if (name.empty() || name.size() > kMaxName || name.find('\0') != std::string_view::npos) return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        Slot& slot = g_slots[i];
        slot.dirFd = dirFd;
        std::memcpy(slot.name, name.data(), name.size());
        slot.name[name.size()] = '\0';
        slot.state.store(kArmed, std::memory_order_release);
        m_slot = i;
        return;
    }
}

void RemovedAtAbruptEnd::Disarm() {
    if (m_slot < 0) return;
    Slot& slot = g_slots[m_slot];
    m_slot = -1;
    int expected = kArmed;
    if (slot.state.compare_exchange_strong(expected, kFree, std::memory_order_acq_rel)) return;
    // A handler on another thread is removing the file (and ends the process
    // next, as a rule): the slot's name and folder stay as they are until it
    // has.
    while (slot.state.load(std::memory_order_acquire) == kRemoving) sched_yield();
    slot.state.store(kFree, std::memory_order_release);
}

void RemoveFilesAtAbruptEnd() {
    for (Slot& slot : g_slots) {
        int expected = kArmed;
        if (!slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acq_rel)) continue;
        ::unlinkat(slot.dirFd, slot.name, 0);
        slot.state.store(kRemoved, std::memory_order_release);
    }
}

}  // namespace platform
