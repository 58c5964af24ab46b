// Test hooks: calls counted, and made to wait or fail on purpose (plan_calls),
// and the check the platform files make before each such call (call_fails).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// The kinds of call a test may plan: counted from 1, each waiting the plan's delay, those the
// plan names failing as the system would (errno, and on Windows GetLastError, set) or
// throwing std::bad_alloc. While any kind is planned, calls of every kind are noted in order.
// Any thread may make the calls; REQUIRES: plans set and ended while no other thread makes
// them. State, process-wide: the plans, their counts and the calls noted.
enum class PlannedCall {
    listing,       // list_folder; on POSIX also open_listing, which lists
                   // through it, and the reading of a folder's names to match
                   // a name in another case
    file_open,     // open_real_file
    disk_flush,    // flush_to_disk's request to the system (fsync,
                   // FlushFileBuffers): failed, flush_to_disk is false
    replace,       // put_in_place's rename (POSIX) or move (Windows): failed,
                   // put_in_place is false and both files stay
    folder_flush,  // POSIX: put_in_place's flush of the folder after the
                   // rename (a failure is not told). Windows moves with
                   // MOVEFILE_WRITE_THROUGH and makes no such call.
    heap_block,    // alloc_zeroed: a failure throws std::bad_alloc whatever
                   // the plan's error. Counted, but not among the calls
                   // noted (planned_calls_made): every folder walked takes
                   // blocks.
};
constexpr std::size_t planned_call_kinds = 6;

// A failure as the system gives it: errno, and on Windows the code of
// GetLastError (POSIX: 0).
struct SystemError {
    int c_error = 0;
    std::uint32_t system_error = 0;
};

struct CallPlan {
    std::uint64_t fail_from = 0;  // the first call that fails, counted from 1; 0: none
    std::uint64_t failures = 1;   // how many calls in a row fail from there
    SystemError error;
    bool out_of_memory = false;          // they throw std::bad_alloc instead
    std::chrono::microseconds delay{0};  // every call from `delay_from` on waits this long first
    // Listings: entries come without a type (POSIX DT_UNKNOWN), so each is looked at to
    // tell a folder. Windows: no effect.
    bool types_unknown = false;
    std::uint64_t delay_from = 1;  // the first call that waits, counted from 1
};

// Plans the calls of `kind` and counts them afresh.
void plan_calls(PlannedCall kind, const CallPlan& plan);
// How many calls of `kind` were made since it was planned (a kind not
// planned: since plans were last ended).
std::uint64_t calls_made(PlannedCall kind);
// The calls made since a kind was last planned, of every kind, in the
// order they were made (the first 1,000).
std::vector<PlannedCall> planned_calls_made();
// Every call is made as the system makes it again; counting stops.
void end_call_plans();
// The failures that say the system is short of resources, as each system
// gives them (see FailureKind::short_of_resources).
std::vector<SystemError> shortage_errors();

}  // namespace platform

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
