// Calls counted and made to fail on purpose, for tests (call_plans.h,
// plan_calls), the same on both systems.
#include "platform/call_plans.h"

#include <array>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace plans {

// Set by plan_calls and cleared by end_call_plans; call_fails reads it before any other state, so
// unplanned calls cost one atomic load.
std::atomic<bool> planned{false};

namespace {

struct Planned {
    CallPlan plan;
    std::atomic<std::uint64_t> calls{0};
};
// Written only while no other thread makes the calls, before `planned` is
// set; read by any thread once it has seen `planned` set.
std::array<Planned, planned_call_kinds> by_kind;

// Indexes by the enum's value, so every PlannedCall value must stay below planned_call_kinds.
Planned& of(PlannedCall kind) { return by_kind[static_cast<std::size_t>(kind)]; }

// The calls in the order they were made, while any kind is planned.
constexpr std::size_t calls_noted_at_most = 1000;
std::mutex noted_lock;
std::vector<PlannedCall> noted;

}  // namespace

bool planned_failure(PlannedCall kind, SystemError* error) {
    Planned& planned_call = of(kind);
    const CallPlan& plan = planned_call.plan;
    // Counts from 1: the first call after plan_calls gets 1, matching fail_from and delay_from.
    const std::uint64_t call = planned_call.calls.fetch_add(1, std::memory_order_relaxed) + 1;
    // Heap blocks are counted but not noted, so the noted list holds only the other kinds.
    if (kind != PlannedCall::heap_block) {
        const std::lock_guard<std::mutex> hold(noted_lock);
        if (noted.size() < calls_noted_at_most) noted.push_back(kind);
    }
    if (plan.delay.count() > 0 && call >= plan.delay_from) std::this_thread::sleep_for(plan.delay);
    // With fail_from 3 and failures 2, calls 3 and 4 fail; call 5 gives 5 - 3 = 2, which is not
    // below 2, so it succeeds. With fail_from 0, no call fails.
    if (plan.fail_from == 0 || call < plan.fail_from || call - plan.fail_from >= plan.failures)
        return false;
    // A failing heap_block call always throws, whatever the plan's error.
    if (plan.out_of_memory || kind == PlannedCall::heap_block) throw std::bad_alloc();
    *error = plan.error;
    return true;
}

namespace {

// Lets call_made return without taking watchers_lock while no kind is watched.
std::atomic<bool> watching{false};
std::mutex watchers_lock;
std::array<std::function<void(bool)>, watched_call_kinds> watchers;

}  // namespace

void watch_calls(WatchedCall kind, std::function<void(bool succeeded)> watcher) {
    const std::lock_guard<std::mutex> hold(watchers_lock);
    watchers[static_cast<std::size_t>(kind)] = std::move(watcher);
    bool any = false;
    for (const auto& each : watchers) any = any || static_cast<bool>(each);
    watching.store(any, std::memory_order_release);
}

void call_made(WatchedCall kind, bool succeeded) {
    if (!watching.load(std::memory_order_acquire)) return;
    // The watcher is copied under the lock and run after it is released, so a watcher that calls
    // watch_calls does not lock the non-recursive mutex twice.
    std::function<void(bool)> watcher;
    {
        const std::lock_guard<std::mutex> hold(watchers_lock);
        watcher = watchers[static_cast<std::size_t>(kind)];
    }
    if (watcher) watcher(succeeded);
}

bool listing_types_unknown() {
    return planned.load(std::memory_order_acquire) && of(PlannedCall::listing).plan.types_unknown;
}

}  // namespace plans

void plan_calls(PlannedCall kind, const CallPlan& plan) {
    plans::Planned& planned_call = plans::of(kind);
    planned_call.plan = plan;
    planned_call.calls.store(0, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> hold(plans::noted_lock);
        plans::noted.clear();
    }
    // Stored last with release, so a thread that sees it set also sees the plan, the zeroed count
    // and the cleared list.
    plans::planned.store(true, std::memory_order_release);
}

std::vector<PlannedCall> planned_calls_made() {
    const std::lock_guard<std::mutex> hold(plans::noted_lock);
    return plans::noted;
}

std::uint64_t calls_made(PlannedCall kind) {
    return plans::of(kind).calls.load(std::memory_order_relaxed);
}

void end_call_plans() {
    // Cleared first, so calls that read it from here on skip the plans being reset; the noted list
    // is kept for planned_calls_made.
    plans::planned.store(false, std::memory_order_release);
    for (plans::Planned& planned_call : plans::by_kind) {
        planned_call.plan = CallPlan{};
        planned_call.calls.store(0, std::memory_order_relaxed);
    }
}

}  // namespace platform
