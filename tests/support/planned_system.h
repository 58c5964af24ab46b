// A System for tests: every call is made as the real system makes it, but the calls are
// counted and noted, and those a test plans wait, fail as the system would, or run out of
// memory; some can be watched as they are made.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/system.h"

namespace test {

// The kinds of call a test may plan.
enum class PlannedCall {
    listing,       // list_folder (open_listing too); POSIX: also read_names, the reading
                   // of a folder's names to match a name in another case
    file_open,     // open_file
    disk_flush,    // flush_to_disk
    replace,       // move_over: put_in_place's rename (POSIX) or move (Windows)
    folder_flush,  // flush_folder: POSIX put_in_place's flush of the folder after the rename
    heap_block,    // alloc_zeroed: a failure throws std::bad_alloc whatever the plan's error
};
constexpr std::size_t planned_call_kinds = 6;

struct CallPlan {
    std::uint64_t fail_from = 0;  // the first call that fails, counted from 1; 0: none
    std::uint64_t failures = 1;   // how many calls in a row fail from there
    platform::SystemError error;
    bool out_of_memory = false;          // they throw std::bad_alloc instead
    std::chrono::microseconds delay{0};  // every call from `delay_from` on waits this long first
    // Listings: entries come without a type (POSIX DT_UNKNOWN), so each is looked at to
    // tell a folder. Windows: no effect.
    bool types_unknown = false;
    std::uint64_t delay_from = 1;  // the first call that waits, counted from 1
};

// Calls watched as they are made, never made to fail: the watcher runs just after the call,
// on the thread that made it, told whether the system said it succeeded.
enum class WatchedCall {
    folder_flush,  // POSIX: put_in_place's flush of the folder
    created_file,  // POSIX: create_beside's creation of the new file, before it is given the
                   // old file's owner and mode
};

class PlannedSystem final : public platform::System {
public:
    // Plans the calls of `kind` and counts them afresh; the calls noted start afresh too.
    // REQUIRES: no call of this System is under way.
    void plan(PlannedCall kind, const CallPlan& plan);
    // How many calls of `kind` were made since it was planned (else since this was made).
    std::uint64_t calls_made(PlannedCall kind) const;
    // The calls made since a kind was last planned, of every kind but heap_block (every
    // folder walked takes blocks), in the order they were made (the first 1,000).
    std::vector<PlannedCall> calls_noted() const;
    // Watches the calls of `kind` with `watcher` (empty: no longer).
    // REQUIRES: no call of this System is under way.
    void watch(WatchedCall kind, std::function<void(bool succeeded)> watcher);

    void list_folder(const std::string& folder, platform::FolderContents* contents,
                     platform::Listing listing) override;
    bool read_names(const std::string& real_folder, platform::NamesRead* read,
                    platform::Failure* failure) override;
    platform::OpenedFile open_file(const std::string& path, std::uint64_t* length,
                                   bool listed_as_file, bool header_only) override;
    bool flush_to_disk(std::FILE* file) override;
    bool move_over(const std::string& from, const std::string& to) override;
    bool flush_folder(const std::string& folder) override;
    int create_new_file(const std::string& path, unsigned int mode) override;
    void* alloc_zeroed(std::size_t size) override;

private:
    struct Planned {
        CallPlan plan;
        std::atomic<std::uint64_t> calls{0};
    };
    // Counts and notes the call of `kind` and waits the plan's delay; true when the plan has
    // it fail, with the error in `*error`. Throws std::bad_alloc when the plan has memory
    // run out.
    bool fails(PlannedCall kind, platform::SystemError* error);

    std::array<Planned, planned_call_kinds> by_kind_;
    mutable std::mutex noted_lock_;
    std::vector<PlannedCall> noted_;
    std::function<void(bool)> folder_flush_watcher_;
    std::function<void(bool)> created_file_watcher_;
};

}  // namespace test
