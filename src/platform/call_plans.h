// The test hooks of platform.h (plan_calls) as the platform files use them:
// each listing or file open asks call_fails first.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "platform/platform.h"

namespace platform::plans {

// Set while a kind of call is planned.
extern std::atomic<bool> planned;

// Counts the call of `kind` and waits the plan's delay; true when the plan
// has it fail, with the error in `*error`. Throws std::bad_alloc when the
// plan has memory run out.
bool planned_failure(PlannedCall kind, SystemError* error);

// The check each hooked call makes: without a plan, one atomic load.
inline bool call_fails(PlannedCall kind, SystemError* error) {
    return planned.load(std::memory_order_acquire) && planned_failure(kind, error);
}

// Whether the plan of listings has their entries come without a type.
bool listing_types_unknown();

// Calls a test watches as they are made, never made to fail: the watcher
// runs just after the call, on the thread that made it, told whether the
// system said it succeeded.
enum class WatchedCall {
    folder_flush,    // POSIX: put_in_place's fsync of the folder
    created_beside,  // POSIX: create_beside's creation of the new file,
                     // before it is given the old file's owner and mode
};
constexpr std::size_t watched_call_kinds = 2;

// Watches the calls of `kind` with `watcher` (empty: no longer).
void watch_calls(WatchedCall kind, std::function<void(bool succeeded)> watcher);

// Tells the watcher of `kind`, if any, that the call was made.
void call_made(WatchedCall kind, bool succeeded);

}  // namespace platform::plans
