#include "discovery/scenery_scanner.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "discovery/simulator_locator.h"
#include "facility/facility_reader.h"
#include "platform/bounded_text.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/folded_text.h"
#include "platform/paths.h"
#include "platform/this_process.h"

namespace {

// What the walk does with an entry of a folder, decided as it comes to the
// folder: the decisions only look at the entry's name and kind.
struct EntryPlan {
    enum class Action { enter, read, folder_too_long, file_too_long };
    Action action = Action::read;
    std::string path;       // the program's path; a folder's ends with a separator
    std::size_t entry = 0;  // in the listing
};

// A folder the walk comes to: listed by the walk when it gets there, or
// ahead of it, and then planned. The folders it will enter are listed
// ahead in turn, the first of them as soon as its own listing is in.
struct FolderToWalk {
    std::string path;  // the program's path, ending with a separator
    std::string real_path;
    ReadAhead::Position position;
    ReadAhead::Ticket* listing = nullptr;  // asked for, not yet taken
    bool planned = false;                  // its contents are here, its entries planned
    platform::FolderContents contents;
    std::vector<EntryPlan> plan;
    std::vector<std::size_t> to_enter;  // the entries of the plan to enter
    // Those asked for ahead, from the `asked_from`th of them on: the walk may
    // have entered the first ones before the threads started.
    std::vector<std::unique_ptr<FolderToWalk>> subfolders;
    std::size_t asked_from = 0;
    // Whether the folders it holds are entered: not those of an area's
    // scenery folder, where the simulator does not look.
    bool enter_subfolders = true;
    // A list of folders to walk, which is no folder itself: the planned
    // entries are the areas' scenery folders, each walked without its
    // subfolders.
    bool area_list = false;
};

// A file the walk came to, whose reading waits for the files before it: its
// read, asked for ahead, or a note of a file not read.
struct PendingFile {
    std::string path;                   // the program's path
    std::string real_path;              // for the scan to read it itself
    bool listed_as_file = false;        // see platform::ListedEntry
    ReadAhead::Ticket* read = nullptr;  // null: only `note` is left to do
    FileNote note;
};

}  // namespace

struct PendingWork {
    PendingWork(platform::System& os, const ReadAheadLimits& limits) : read_ahead(os, limits) {}
    ReadAhead read_ahead;
    std::deque<PendingFile> pending_files;
    std::size_t files_asked = 0;  // pending files with a read
    // The folders whose listings were asked for, not yet taken.
    std::unordered_map<const ReadAhead::Ticket*, FolderToWalk*> listings;
    std::size_t folders_ahead = 0;  // folders asked for, not yet walked
    std::vector<ReadAhead::Ticket*> done;
    FileRead read;  // the file taken last
};

namespace {

constexpr const char* facility_name_mark = ".bgl";
constexpr const char* separator = "\\";
constexpr const char* memory_ran_out = "out of memory";

// The collection cannot be completed: `path` could not be read, for
// `reason`. The first such path is kept, and the walk ends. Allocates
// nothing: memory may have run out.
void stop_collection(ScanState* state, const char* path, const char* reason) {
    if (state->incomplete) return;
    state->incomplete = true;
    copy_text(state->unread, path);
    state->unread_reason[0] = '\0';
    append_text(state->unread_reason.data(), state->unread_reason.size(), reason);
}

// The system refused the scan what it needs for want of resources: the
// threads reading ahead stop and give back what they hold (the files they
// hand over open, and the one the scan took last), so that the scan can
// try again on its own.
void make_room(ScanState* state) {
    if (state->ahead == nullptr) return;
    state->ahead->read_ahead.stop();
    state->ahead->read_ahead.release(&state->ahead->read);
}

// Whether the reads of the scan wait for the disk, as the threads find.
bool reads_wait(const ScanState* state) {
    return state->ahead != nullptr && state->ahead->read_ahead.reads_wait();
}

// Notes how long the scan took to open a file itself and read its header,
// since `start`. While no thread reads ahead, the third of its last 32
// such reads that waited for the disk starts them: from then on the walk
// asks for its reads ahead. One or two slow ones are a busy machine's, as
// often as a cold disk's; on a cold disk not every read waits (the system
// reads a folder's files' details in one go). A listing is not timed: a
// large folder takes long to list from the cache too.
constexpr int slow_reads_that_start_threads = 3;
void note_read_time(ScanState* state, std::chrono::steady_clock::time_point start) {
    if (state->standby == nullptr) return;
    const bool slow = std::chrono::steady_clock::now() - start >= slow_read;
    state->recent_reads = state->recent_reads << 1 | (slow ? 1u : 0u);
    if (std::popcount(state->recent_reads) < slow_reads_that_start_threads) return;
    PendingWork* standby = std::exchange(state->standby, nullptr);
    if (standby->read_ahead.start()) state->ahead = standby;
}

// A zero-filled buffer of N bytes from the heap, returned when the folder
// is done.
template <std::size_t N>
class HeapBuffer {
public:
    explicit HeapBuffer(platform::System& os)
        : buffer_(new (os.alloc_zeroed(N)) std::array<char, N>) {}
    ~HeapBuffer() { platform::free_block(buffer_); }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    std::array<char, N>& operator*() { return *buffer_; }

private:
    std::array<char, N>* buffer_;
};

// The plan of a folder's entries, in listing order; entries that are
// neither folders to enter (with `enter_subfolders`) nor names holding
// ".bgl" have none.
std::vector<EntryPlan> plan_folder(const char* folder, const platform::FolderContents& contents,
                                   std::array<char, platform::path_buffer_size>& entry_path,
                                   bool enter_subfolders, BglNames names) {
    std::vector<EntryPlan> plan;
    for (std::size_t i = 0; i < contents.entries.size(); ++i) {
        // The entry is reached by its name as listed, which a folder marked
        // case-sensitive requires; only recognising it ignores case.
        const char* name = contents.entries[i].name.c_str();
        if (contents.entries[i].is_directory && !enter_subfolders) continue;
        const bool is_folder = contents.entries[i].is_directory && name[0] != '.';
        const bool is_facility_name = !is_folder && is_bgl_name(name, names);
        if (!is_folder && !is_facility_name) continue;
        // An entry whose path does not fit is skipped, never cut.
        entry_path[0] = '\0';
        const bool fits = append_path(entry_path, folder) && append_path(entry_path, name) &&
                          (!is_folder || append_path(entry_path, separator));
        EntryPlan entry;
        entry.entry = i;
        if (fits) {
            entry.action = is_folder ? EntryPlan::Action::enter : EntryPlan::Action::read;
            entry.path = entry_path.data();
        } else {
            entry.action =
                is_folder ? EntryPlan::Action::folder_too_long : EntryPlan::Action::file_too_long;
            entry.path = std::string(folder) + name + (is_folder ? separator : "");
        }
        plan.push_back(std::move(entry));
    }
    return plan;
}

void note_folder(ScanState* state, std::string path, std::string system_path,
                 FolderNotEntered reason, std::string system_reason = {}) {
    if (state->report != nullptr) {
        state->report->folders_not_entered.push_back(
            FolderNote{std::move(path), reason, std::move(system_reason), std::move(system_path)});
    }
}

// Reads the file as `read` has it: walks an accepted one, through its
// stream or from memory. False when it is not a facility file (it did not
// open, or its header was rejected). With a report, notes what became of
// the file, at `path` and the system's `real_path`.
bool walk_opened_file(const std::string& path, const std::string& real_path, FileRead* read,
                      AirportRecord** list_head, std::int32_t* airports, ScanReport* report) {
    switch (read->outcome) {
        case FileRead::Outcome::not_opened:
        case FileRead::Outcome::short_of_resources:
        case FileRead::Outcome::locked:
            if (report != nullptr) {
                const FileNotRead reason = read->outcome == FileRead::Outcome::locked
                                               ? FileNotRead::locked
                                               : FileNotRead::not_opened;
                report->files_not_read.push_back(
                    FileNote{path, reason, read->error, {}, real_path});
            }
            return false;
        case FileRead::Outcome::header_rejected:
            if (report != nullptr) {
                FileNote note{path, FileNotRead::header_rejected, {}, {}, real_path};
                explain_header_rejection(read->header.data(), read->header_bytes, &note.rejection);
                report->files_not_read.push_back(note);
            }
            return false;
        case FileRead::Outcome::in_memory:
        case FileRead::Outcome::open_stream: take_for_walk(read); break;
    }
    FacilityFileNote note{path, 0, 0, nullptr, {}, {}};
    if (report != nullptr) note.system_path = real_path;
    WalkReport* walk = report != nullptr ? &note.walk : nullptr;
    if (read->walked) {
        // Walked on the thread that read it: its airports are made here in
        // their order, in front of the list, as the walk here would have made
        // them.
        AirportRecord* first = *list_head;
        AirportRecord** link = &first;
        for (const AirportRecord* walked = read->walked_head; walked != nullptr;
             walked = walked->next) {
            AirportRecord* airport = new_airport_record();
            *airport = *walked;
            *link = airport;
            link = &airport->next;
        }
        *link = *list_head;
        *list_head = first;
        read->walked_records.reset();
        *airports = read->walked_airports;
        if (walk != nullptr) *walk = read->walk_report;
        note.length = read->length;
    } else if (read->outcome == FileRead::Outcome::in_memory) {
        read_facility_airports(read->bytes.get(), read->length, list_head, airports, walk);
        note.length = read->length;
    } else {
        read_facility_airports(read->stream.get(), read->header.data(), list_head, airports, walk);
        if (report != nullptr) platform::stream_length(read->stream.get(), &note.length);
    }
    if (report != nullptr) {
        note.airports = *airports;
        note.newest = *airports > 0 ? *list_head : nullptr;
        report->facility_files.push_back(note);
    }
    return true;
}

// Counts an accepted facility file and shows the counts.
void count_facility_file(ScanState* state, std::int32_t file_airports,
                         std::int32_t* airport_total) {
    ++state->facility_files;
    *airport_total += file_airports;
    if (state->progress != nullptr) {
        std::fprintf(state->progress, "  Facility Files %d,  Airports %d\r", state->facility_files,
                     *airport_total);
        platform::console_written();
    }
}

// Opens the file at `real_path` on this thread, and checks its header.
void open_on_this_thread(platform::System& os, const std::string& real_path, bool listed_as_file,
                         bool header_only, FileRead* read) {
    open_scan_file(os, real_path, read, true, listed_as_file, header_only);
}

// Opens, checks and walks the file at `real_path` on this thread.
bool read_on_this_thread(platform::System& os, const std::string& path,
                         const std::string& real_path, AirportRecord** list_head,
                         std::int32_t* airports, ScanReport* report) {
    FileRead read;
    open_on_this_thread(os, real_path, false, false, &read);
    return walk_opened_file(path, real_path, &read, list_head, airports, report);
}

// Reads the file at `real_path` on this thread, and counts it when it is a
// facility file. Refused for want of resources, it is opened once more
// when the threads have given back what they hold; refused again, the
// collection stops.
void read_and_count_on_this_thread(const std::string& path, const std::string& real_path,
                                   bool listed_as_file, AirportRecord** list_head, ScanState* state,
                                   std::int32_t* airport_total) {
    try {
        FileRead read;
        const auto start = std::chrono::steady_clock::now();
        open_on_this_thread(*state->os, real_path, listed_as_file, reads_wait(state), &read);
        note_read_time(state, start);
        if (read.outcome == FileRead::Outcome::short_of_resources) {
            make_room(state);
            read = FileRead{};
            open_on_this_thread(*state->os, real_path, listed_as_file, false, &read);
            if (read.outcome == FileRead::Outcome::short_of_resources) {
                stop_collection(state, path.c_str(), read.error.c_str());
                return;
            }
        }
        std::int32_t file_airports = 0;
        if (walk_opened_file(path, real_path, &read, list_head, &file_airports, state->report)) {
            count_facility_file(state, file_airports, airport_total);
        }
    } catch (const std::bad_alloc&) {
        stop_collection(state, path.c_str(), memory_ran_out);
    }
}

void take_done_listings(ScanState* state);

// Finishes the earliest file the walk left pending: takes its read, walks
// it and counts it, or notes it.
void finish_pending_file(AirportRecord** list_head, ScanState* state, std::int32_t* airport_total) {
    PendingWork& ahead = *state->ahead;
    PendingFile file = std::move(ahead.pending_files.front());
    ahead.pending_files.pop_front();
    if (file.read == nullptr) {
        if (state->report != nullptr) state->report->files_not_read.push_back(std::move(file.note));
        return;
    }
    --ahead.files_asked;
    try {
        // `read` keeps what the file taken last held until the next is taken.
        FileRead& read = ahead.read;
        ReadAhead::Taken taken = ReadAhead::Taken::listings_done;
        while (taken == ReadAhead::Taken::listings_done && !state->incomplete) {
            take_done_listings(state);
            taken = ahead.read_ahead.take_file(file.read, &read);
        }
        if (state->incomplete) return;
        if (taken == ReadAhead::Taken::out_of_memory) {
            stop_collection(state, file.path.c_str(), memory_ran_out);
            return;
        }
        if (taken == ReadAhead::Taken::left_to_scan) {
            read_and_count_on_this_thread(file.path, file.real_path, file.listed_as_file, list_head,
                                          state, airport_total);
            return;
        }
        std::int32_t file_airports = 0;
        if (walk_opened_file(file.path, file.real_path, &read, list_head, &file_airports,
                             state->report)) {
            count_facility_file(state, file_airports, airport_total);
        }
    } catch (const std::bad_alloc&) {
        stop_collection(state, file.path.c_str(), memory_ran_out);
    }
}

// The walk came to a file holding ".bgl" in its name: it is read now, or
// asked for ahead and left pending, as many behind the walk as
// the limits allow.
void read_or_queue_file(const std::string& path, std::string real_path, bool listed_as_file,
                        AirportRecord** list_head, ScanState* state, std::int32_t* airport_total) {
    if (state->ahead == nullptr) {
        read_and_count_on_this_thread(path, real_path, listed_as_file, list_head, state,
                                      airport_total);
        return;
    }
    PendingWork& ahead = *state->ahead;
    ReadAhead::Ticket* read = ahead.read_ahead.ask_file(real_path, listed_as_file);
    ahead.pending_files.push_back(
        PendingFile{path, std::move(real_path), listed_as_file, read, {}});
    ++ahead.files_asked;
    // While reads wait for the disk, a pending file is finished for each file asked
    // for past the limit, so that the threads always have the limit's worth
    // to read. While the cache answers, they are finished in runs, down to
    // half its smaller limit: reads are asked for in runs too, which the
    // thread reads in one go.
    const ReadAheadLimits& limits = state->read_ahead;
    const bool cold = ahead.read_ahead.reads_wait();
    const std::size_t limit = cold ? limits.files : std::min(limits.files, limits.files_cached);
    if (ahead.files_asked <= limit) return;
    const std::size_t down_to = cold ? limit : limit / 2;
    while (ahead.files_asked > down_to && !state->incomplete)
        finish_pending_file(list_head, state, airport_total);
}

void note_skipped_file(std::string path, std::string system_path, ScanState* state) {
    if (state->report == nullptr) return;
    FileNote note{std::move(path), FileNotRead::path_too_long, {}, {}, std::move(system_path)};
    if (state->ahead == nullptr || state->ahead->pending_files.empty()) {
        state->report->files_not_read.push_back(std::move(note));
    } else {
        state->ahead->pending_files.push_back(PendingFile{{}, {}, false, nullptr, std::move(note)});
    }
}

// Plans the folder whose contents are in: what to do with each entry, and
// which folders to enter.
void plan(FolderToWalk* folder, const ScanState& state) {
    HeapBuffer<platform::path_buffer_size> entry_path(*state.os);
    folder->plan = plan_folder(folder->path.c_str(), folder->contents, *entry_path,
                               folder->enter_subfolders, state.names);
    for (std::size_t i = 0; i < folder->plan.size(); ++i) {
        if (folder->plan[i].action == EntryPlan::Action::enter) folder->to_enter.push_back(i);
    }
    folder->planned = true;
}

// The folder's `nth` subfolder to enter, at its plan entry `entry`, not
// yet listed.
std::unique_ptr<FolderToWalk> subfolder_of(platform::System& os, const FolderToWalk& folder,
                                           const EntryPlan& entry, std::size_t nth) {
    auto subfolder = std::make_unique<FolderToWalk>();
    subfolder->path = entry.path;
    if (folder.area_list) {
        subfolder->real_path = platform::real_path(os, entry.path.c_str());
        subfolder->enter_subfolders = false;
    } else {
        subfolder->real_path = platform::real_entry_path(
            folder.real_path, folder.contents.entries[entry.entry].name.c_str());
    }
    subfolder->position = folder.position;
    subfolder->position.push_back(static_cast<std::uint32_t>(nth));
    return subfolder;
}

// Asks for the listings of the folder's subfolders to enter, up to the
// first `up_to`, within the limit of folders listed ahead.
void ask_subfolders(FolderToWalk* folder, std::size_t up_to, ScanState* state) {
    PendingWork* ahead = state->ahead;
    if (ahead == nullptr) return;
    up_to = std::min(up_to, folder->to_enter.size());
    while (folder->asked_from + folder->subfolders.size() < up_to &&
           ahead->folders_ahead < state->read_ahead.folders) {
        const std::size_t nth = folder->asked_from + folder->subfolders.size();
        const EntryPlan& entry = folder->plan[folder->to_enter[nth]];
        auto subfolder = subfolder_of(*state->os, *folder, entry, nth);
        subfolder->listing =
            ahead->read_ahead.ask_listing(subfolder->real_path, subfolder->position);
        ahead->listings.emplace(subfolder->listing, subfolder.get());
        ++ahead->folders_ahead;
        folder->subfolders.push_back(std::move(subfolder));
    }
}

// Takes in the listings done so far, plans their folders and asks for the
// listings of their first subfolders: the walk finds them ready.
void take_done_listings(ScanState* state) {
    PendingWork* ahead = state->ahead;
    if (ahead == nullptr) return;
    ahead->read_ahead.take_done_listings(&ahead->done);
    for (ReadAhead::Ticket* listing : ahead->done) {
        const auto found = ahead->listings.find(listing);
        if (found == ahead->listings.end()) continue;
        FolderToWalk* folder = found->second;
        ahead->listings.erase(found);
        folder->listing = nullptr;
        // Done: taking it does not wait. One that a thread could not list
        // is left to the walk, which lists it when it comes to it.
        const ReadAhead::Taken taken = ahead->read_ahead.take_listing(listing, &folder->contents);
        if (taken == ReadAhead::Taken::out_of_memory) {
            stop_collection(state, folder->path.c_str(), memory_ran_out);
            return;
        }
        if (taken != ReadAhead::Taken::taken) continue;
        plan(folder, *state);
        ask_subfolders(folder, state->read_ahead.subfolders, state);
    }
}

// Lists the folder on this thread. Refused for want of resources, it is
// listed once more when the threads have given back what they hold;
// refused again, the collection stops (false).
bool list_now(FolderToWalk* folder, ScanState* state) {
    state->os->list_folder(folder->real_path, &folder->contents, platform::Listing::entries);
    if (!folder->contents.failure.short_of_resources()) return true;
    make_room(state);
    state->os->list_folder(folder->real_path, &folder->contents, platform::Listing::entries);
    if (!folder->contents.failure.short_of_resources()) return true;
    stop_collection(state, folder->path.c_str(), folder->contents.failure.words.c_str());
    return false;
}

// The folder's contents, planned: as listed ahead, or listed now. False
// when the collection stops.
bool come_to_folder(FolderToWalk* folder, ScanState* state) {
    if (folder->listing != nullptr) {
        ReadAhead& read_ahead = state->ahead->read_ahead;
        state->ahead->listings.erase(folder->listing);
        ReadAhead::Taken taken = read_ahead.take_listing(folder->listing, &folder->contents);
        while (taken == ReadAhead::Taken::listings_done && !state->incomplete) {
            take_done_listings(state);
            taken = read_ahead.take_listing(folder->listing, &folder->contents);
        }
        if (state->incomplete) return false;
        folder->listing = nullptr;
        if (taken == ReadAhead::Taken::out_of_memory) {
            stop_collection(state, folder->path.c_str(), memory_ran_out);
            return false;
        }
        if (taken == ReadAhead::Taken::left_to_scan && !list_now(folder, state)) return false;
    } else if (!folder->planned && !list_now(folder, state)) {
        return false;
    }
    if (!folder->planned) plan(folder, *state);
    return true;
}

// Drops what was asked for ahead of the walk in a folder it does not walk.
void drop_ahead(FolderToWalk* folder, ScanState* state) {
    for (const auto& subfolder : folder->subfolders) {
        if (subfolder == nullptr) continue;
        if (subfolder->listing != nullptr) {
            state->ahead->listings.erase(subfolder->listing);
            state->ahead->read_ahead.drop(subfolder->listing);
        }
        --state->ahead->folders_ahead;
        drop_ahead(subfolder.get(), state);
    }
}

void walk_in(FolderToWalk* folder, AirportRecord** list_head, ScanState* state,
             std::int32_t* airport_total);

// Walks the folder; when memory runs out on the way, the collection stops
// at it.
void walk_folder(FolderToWalk* folder, AirportRecord** list_head, ScanState* state,
                 std::int32_t* airport_total) {
    try {
        walk_in(folder, list_head, state, airport_total);
    } catch (const std::bad_alloc&) {
        stop_collection(state, folder->path.c_str(), memory_ran_out);
    }
}

void walk_in(FolderToWalk* folder, AirportRecord** list_head, ScanState* state,
             std::int32_t* airport_total) {
    if (!come_to_folder(folder, state)) return;
    const platform::FolderContents& contents = folder->contents;
    // Links may lead into a folder by many ways (two links in each folder to
    // the next make the ways double at every level); it is walked by the
    // first only.
    if (contents.identified && !state->walked_folders.insert(contents.identity).second) {
        if (state->report != nullptr) {
            const bool back = std::find(state->open_folders.begin(), state->open_folders.end(),
                                        contents.identity) != state->open_folders.end();
            note_folder(state, folder->path, folder->real_path,
                        back ? FolderNotEntered::link_back : FolderNotEntered::walked_already);
        }
        if (state->ahead != nullptr) drop_ahead(folder, state);
        return;
    }
    if (contents.identified && state->folders_walked != nullptr)
        state->folders_walked->emplace_back(folder->path, contents.identity);
    if (!contents.listed) {
        if (state->report != nullptr) {
            // A folder that is not there has no name on the system.
            const bool there = platform::path_exists(folder->path.c_str());
            note_folder(state, folder->path, there ? folder->real_path : std::string(),
                        there ? FolderNotEntered::unreadable : FolderNotEntered::missing,
                        contents.failure.words);
        }
        return;
    }
    // Kept only for the report, which tells a link back from a second way in.
    const bool tracked = state->report != nullptr && contents.identified;
    if (tracked) state->open_folders.push_back(contents.identity);

    ask_subfolders(folder, state->read_ahead.subfolders, state);
    std::size_t entered = 0;
    for (const EntryPlan& entry : folder->plan) {
        if (state->incomplete) break;
        switch (entry.action) {
            case EntryPlan::Action::enter: {
                // One more of this folder's subfolders is asked for each time
                // the walk enters one; those entered before the threads
                // started are not.
                if (folder->subfolders.empty()) folder->asked_from = entered;
                ask_subfolders(folder, entered + 1 + state->read_ahead.subfolders, state);
                take_done_listings(state);
                std::unique_ptr<FolderToWalk> subfolder;
                if (entered >= folder->asked_from &&
                    entered - folder->asked_from < folder->subfolders.size()) {
                    subfolder = std::move(folder->subfolders[entered - folder->asked_from]);
                    --state->ahead->folders_ahead;
                } else {
                    subfolder = subfolder_of(*state->os, *folder, entry, entered);
                }
                ++entered;
                walk_folder(subfolder.get(), list_head, state, airport_total);
                break;
            }
            case EntryPlan::Action::read:
                read_or_queue_file(
                    entry.path,
                    platform::real_entry_path(folder->real_path,
                                              contents.entries[entry.entry].name.c_str()),
                    contents.entries[entry.entry].listed_as_file, list_head, state, airport_total);
                break;
            case EntryPlan::Action::folder_too_long:
                if (state->report != nullptr) {
                    note_folder(state, entry.path,
                                platform::real_entry_path(
                                    folder->real_path, contents.entries[entry.entry].name.c_str()),
                                FolderNotEntered::path_too_long);
                }
                break;
            case EntryPlan::Action::file_too_long:
                note_skipped_file(
                    entry.path,
                    state->report != nullptr
                        ? platform::real_entry_path(folder->real_path,
                                                    contents.entries[entry.entry].name.c_str())
                        : std::string(),
                    state);
                break;
        }
    }
    if (tracked) state->open_folders.pop_back();
}

void scan_tree(const char* tree, AirportRecord** list_head, ScanState* state,
               std::int32_t* airport_total) {
    if (state->incomplete) return;
    if (copy_path(state->path, simulator_root.data()) && append_path(state->path, tree)) {
        scan_scenery_folder(state->path.data(), list_head, state, airport_total);
    }
}

// Walks each of `folders` in turn without its subfolders, as the entries
// of a list planned beforehand: their listings are asked for ahead as a
// folder's subfolders are.
void walk_area_folders(const std::vector<std::string>& folders, AirportRecord** list_head,
                       ScanState* state, std::int32_t* airport_total) {
    if (folders.empty()) return;
    FolderToWalk list;
    list.area_list = true;
    list.planned = true;
    list.contents.listed = true;
    list.position = {state->trees_walked++};
    // A folder read already (through the database tree or an earlier area)
    // is passed over before it is listed: many areas may name one large
    // folder.
    std::unordered_set<platform::FolderIdentity, platform::FolderIdentityHash> to_walk;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        platform::FolderIdentity identity;
        if (platform::folder_identity(folders[i].c_str(), &identity) &&
            (state->walked_folders.count(identity) != 0 || !to_walk.insert(identity).second)) {
            if (state->report != nullptr) {
                note_folder(state, folders[i], platform::real_path(*state->os, folders[i].c_str()),
                            FolderNotEntered::walked_already);
            }
            continue;
        }
        list.to_enter.push_back(list.plan.size());
        list.plan.push_back(EntryPlan{EntryPlan::Action::enter, folders[i], i});
    }
    walk_folder(&list, list_head, state, airport_total);
}

// What one collection walks, in its order.
struct Collection {
    bool database_tree = true;
    bool addon_tree = true;
    const std::vector<std::string>* area_folders = nullptr;
    BglNames names = BglNames::holding;
};

bool collect(const Collection& collection, AirportRecord** list_head, std::int32_t* airport_total,
             ScanState* state) {
    *airport_total = 0;
    state->facility_files = 0;
    state->trees_walked = 0;
    state->incomplete = false;
    state->unread[0] = '\0';
    state->unread_reason[0] = '\0';
    state->path[0] = '\0';
    state->names = collection.names;
    try {
        PendingWork ahead(*state->os, state->read_ahead);
        const RecordBlocksFrom record_blocks(*state->os);
        // Without a thread the walk reads every file as it comes to it,
        // until its reads wait for the disk.
        state->recent_reads = 0;
        if (ahead.read_ahead.workers() > 0) {
            state->ahead = &ahead;
        } else if (state->read_ahead.workers > 0) {
            state->standby = &ahead;
        }
        if (collection.database_tree) scan_tree(database_tree, list_head, state, airport_total);
        if (collection.addon_tree) scan_tree(addon_tree, list_head, state, airport_total);
        if (collection.area_folders != nullptr && !state->incomplete) {
            walk_area_folders(*collection.area_folders, list_head, state, airport_total);
        }
        while (!ahead.pending_files.empty() && !state->incomplete)
            finish_pending_file(list_head, state, airport_total);
        ahead.read_ahead.release(&ahead.read);
        state->ahead = nullptr;
        state->standby = nullptr;
        if (state->read_ahead_stats != nullptr) *state->read_ahead_stats = ahead.read_ahead.stats();
    } catch (const std::bad_alloc&) {
        // Between folders and files: the tree the walk was in.
        state->ahead = nullptr;
        state->standby = nullptr;
        stop_collection(state, state->path[0] != '\0' ? state->path.data() : simulator_root.data(),
                        memory_ran_out);
    }
    state->ahead = nullptr;
    state->standby = nullptr;
    if (state->progress != nullptr) std::fprintf(state->progress, "\n");
    return !state->incomplete;
}

}  // namespace

bool is_bgl_name(std::string_view name, BglNames rule) {
    const std::string_view mark(facility_name_mark);
    if (rule == BglNames::holding) return platform::contains_folded(name, mark);
    return name.size() >= mark.size() &&
           platform::same_folded(name.substr(name.size() - mark.size()), mark);
}

bool collect_airports(AirportRecord** list_head, std::int32_t* airport_total) {
    ScanState state;
    return collect_airports(list_head, airport_total, &state);
}

bool collect_airports(AirportRecord** list_head, std::int32_t* airport_total, ScanState* state) {
    return collect(Collection{}, list_head, airport_total, state);
}

bool collect_library_airports(const std::vector<std::string>& area_folders,
                              AirportRecord** list_head, std::int32_t* airport_total,
                              ScanState* state) {
    return collect(Collection{true, false, &area_folders, BglNames::ending}, list_head,
                   airport_total, state);
}

bool collect_area_airports(const std::vector<std::string>& area_folders, AirportRecord** list_head,
                           std::int32_t* airport_total, ScanState* state) {
    return collect(Collection{false, false, &area_folders, BglNames::ending}, list_head,
                   airport_total, state);
}

bool read_facility_file(platform::System& os, const char* path, AirportRecord** list_head,
                        std::int32_t* airports, ScanReport* report) {
    return read_on_this_thread(os, path, platform::real_path(os, path), list_head, airports,
                               report);
}

void scan_scenery_folder(const char* folder, AirportRecord** list_head, ScanState* state,
                         std::int32_t* airport_total) {
    FolderToWalk top;
    top.path = folder;
    // Matching the path's names reads folders too: refused for want of
    // resources, the path could seem to lead nowhere.
    platform::Failure shortage;
    top.real_path = platform::real_path(*state->os, folder, &shortage);
    if (shortage) {
        make_room(state);
        top.real_path = platform::real_path(*state->os, folder, &shortage);
        if (shortage) {
            stop_collection(state, folder, shortage.words.c_str());
            return;
        }
    }
    top.position = {state->trees_walked++};
    walk_folder(&top, list_head, state, airport_total);
}
