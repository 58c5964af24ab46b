/*
 * Stands in for platform::System in tests by sending each call through fails() and then on to the
 * real system. fails() counts the call for its kind, notes the kind in order, sleeps any planned
 * delay and decides from the CallPlan whether to fail the call instead. Each kind keeps its plan
 * and an atomic counter in by_kind_, and plan() replaces both. The noted list is guarded by
 * noted_lock_ because calls may come from several threads. Watchers run after the real
 * flush_folder and create_new_file calls return.
 */
#include "support/planned_system.h"

#include <new>
#include <thread>
#include <utility>

namespace test {

namespace {

// Caps noted_ so that a long run cannot grow it without end; calls past the cap are still counted
// in calls_made.
constexpr std::size_t calls_noted_at_most = 1000;

platform::System& real() { return platform::real_system(); }

}  // namespace

// Setting the count back to 0 makes fail_from and delay_from count from the next call of this
// kind.
void PlannedSystem::plan(PlannedCall kind, const CallPlan& plan) {
    Planned& planned = by_kind_[static_cast<std::size_t>(kind)];
    planned.plan = plan;
    planned.calls.store(0, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> hold(noted_lock_);
    noted_.clear();
}

std::uint64_t PlannedSystem::calls_made(PlannedCall kind) const {
    return by_kind_[static_cast<std::size_t>(kind)].calls.load(std::memory_order_relaxed);
}

std::vector<PlannedCall> PlannedSystem::calls_noted() const {
    const std::lock_guard<std::mutex> hold(noted_lock_);
    return noted_;
}

void PlannedSystem::watch(WatchedCall kind, std::function<void(bool succeeded)> watcher) {
    (kind == WatchedCall::folder_flush ? folder_flush_watcher_ : created_file_watcher_) =
        std::move(watcher);
}

// Worked case: with fail_from 3 and failures 2, calls 3 and 4 fail. Call 5 gives 5 - 3 = 2, which
// is not below 2, so it goes through. fetch_add gives each thread its own call number.
bool PlannedSystem::fails(PlannedCall kind, platform::SystemError* error) {
    Planned& planned = by_kind_[static_cast<std::size_t>(kind)];
    const CallPlan& plan = planned.plan;
    const std::uint64_t call = planned.calls.fetch_add(1, std::memory_order_relaxed) + 1;
    // heap_block calls are counted but kept out of the noted list.
    if (kind != PlannedCall::heap_block) {
        const std::lock_guard<std::mutex> hold(noted_lock_);
        if (noted_.size() < calls_noted_at_most) noted_.push_back(kind);
    }
    // The wait comes before the failure check, so a call planned to fail also waits first.
    if (plan.delay.count() > 0 && call >= plan.delay_from) std::this_thread::sleep_for(plan.delay);
    if (plan.fail_from == 0 || call < plan.fail_from || call - plan.fail_from >= plan.failures)
        return false;
    // For heap_block a failure is always a throw, whatever out_of_memory says.
    if (plan.out_of_memory || kind == PlannedCall::heap_block) throw std::bad_alloc();
    *error = plan.error;
    return true;
}

void PlannedSystem::list_folder(const std::string& folder, platform::FolderContents* contents,
                                platform::Listing listing) {
    platform::SystemError error;
    if (fails(PlannedCall::listing, &error)) {
        // Refused: a folder that is there is still identified, as a real refusal leaves it.
        real().list_folder(folder, contents, platform::Listing::folder_only);
        // The real call's results are overwritten, so the caller sees a refusal carrying the
        // planned error.
        contents->listed = false;
        contents->entries.clear();
        contents->failure = platform::failure_of(error, folder);
        return;
    }
    // types_unknown only turns a typed entries listing into an untyped one; any other mode passes
    // through unchanged.
    const bool untyped =
        by_kind_[static_cast<std::size_t>(PlannedCall::listing)].plan.types_unknown;
    if (untyped && listing == platform::Listing::entries)
        listing = platform::Listing::entries_untyped;
    real().list_folder(folder, contents, listing);
}

// Shares the listing plan and counter with list_folder, so one listing plan counts and fails both
// kinds of call.
bool PlannedSystem::read_names(const std::string& real_folder, platform::NamesRead* read,
                               platform::Failure* failure) {
    platform::SystemError error;
    if (fails(PlannedCall::listing, &error)) {
        *failure = platform::failure_of(error, real_folder);
        return false;
    }
    return real().read_names(real_folder, read, failure);
}

platform::OpenedFile PlannedSystem::open_file(const std::string& path, std::uint64_t* length,
                                              bool listed_as_file, bool header_only) {
    platform::SystemError error;
    if (fails(PlannedCall::file_open, &error))
        return platform::OpenedFile(platform::failure_of(error, path));
    return real().open_file(path, length, listed_as_file, header_only);
}

bool PlannedSystem::flush_to_disk(std::FILE* file) {
    platform::SystemError error;
    if (fails(PlannedCall::disk_flush, &error)) return false;
    return real().flush_to_disk(file);
}

bool PlannedSystem::move_over(const std::string& from, const std::string& to) {
    platform::SystemError error;
    if (fails(PlannedCall::replace, &error)) return false;
    return real().move_over(from, to);
}

bool PlannedSystem::flush_folder(const std::string& folder) {
    platform::SystemError error;
    // A planned failure returns before the real flush, so the watcher is told only about real
    // flushes.
    if (fails(PlannedCall::folder_flush, &error)) return false;
    const bool flushed = real().flush_folder(folder);
    if (folder_flush_watcher_) folder_flush_watcher_(flushed);
    return flushed;
}

// Never fails by plan; the watcher is told whether a descriptor of zero or above came back.
int PlannedSystem::create_new_file(const std::string& path, unsigned int mode) {
    const int descriptor = real().create_new_file(path, mode);
    if (created_file_watcher_) created_file_watcher_(descriptor >= 0);
    return descriptor;
}

void* PlannedSystem::alloc_zeroed(std::size_t size) {
    platform::SystemError error;
    // The result is not needed: a planned heap_block failure can only end in a throw, so reaching
    // the next line means the call was not failed.
    fails(PlannedCall::heap_block, &error);  // throws when planned to fail
    return real().alloc_zeroed(size);
}

}  // namespace test
