// The test hooks of platform.h (plan_calls) as the platform files use them:
// each listing or file open asks call_fails first.
#pragma once

#include <atomic>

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

}  // namespace platform::plans
