#include "discovery/scenery_scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "discovery/simulator_locator.h"
#include "facility/facility_reader.h"
#include "platform/bounded_text.h"
#include "platform/folded_text.h"

namespace {

constexpr const char* search_pattern = "*.*";
constexpr const char* facility_name_mark = ".bgl";
constexpr const char* separator = "\\";

// A zero-filled buffer of N bytes from the heap, returned when the folder
// is done.
template <std::size_t N>
class HeapBuffer {
public:
    HeapBuffer() : buffer_(new (platform::alloc_zeroed(N)) std::array<char, N>) {}
    ~HeapBuffer() { platform::free_block(buffer_); }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    std::array<char, N>& operator*() { return *buffer_; }

private:
    std::array<char, N>* buffer_;
};

// Reads one facility file if it carries the header; false when it does not.
// With a report, notes what became of the file.
bool read_facility_file(const char* path, unsigned char* header, AirportRecord** list_head, std::int32_t* airports,
                        ScanReport* report) {
    platform::FileGuard file(platform::open_file(path, "rb"));
    if (!file) {
        if (report != nullptr) {
            report->files_not_read.push_back(FileNote{path, FileNotRead::not_opened, platform::last_error_text(), {}});
        }
        return false;
    }
    // The reader keeps its own window of the file; a stream buffer would
    // only copy every byte twice, and read far more than the header of the
    // many files that are not facility files.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    if (check_facility_header(file.get(), header) == 0) {
        if (report != nullptr) {
            std::uint64_t length = 0;
            platform::stream_length(file.get(), &length);
            FileNote note{path, FileNotRead::header_rejected, {}, {}};
            explain_header_rejection(header, length < facility_header_size ? length : facility_header_size,
                                     &note.rejection);
            report->files_not_read.push_back(note);
        }
        return false;
    }
    if (report == nullptr) {
        read_facility_airports(file.get(), header, list_head, airports);
        return true;
    }
    FacilityFileNote note{path, 0, 0, nullptr, {}};
    read_facility_airports(file.get(), header, list_head, airports, &note.walk);
    platform::stream_length(file.get(), &note.length);
    note.airports = *airports;
    note.newest = *airports > 0 ? *list_head : nullptr;
    report->facility_files.push_back(note);
    return true;
}

void note_folder(ScanState* state, std::string path, FolderNotEntered reason) {
    if (state->report != nullptr) state->report->folders_not_entered.push_back(FolderNote{std::move(path), reason});
}

void scan_tree(const char* tree, AirportRecord** list_head, ScanState* state, std::int32_t* airport_total) {
    if (copy_path(state->path, simulator_root.data()) && append_path(state->path, tree)) {
        scan_scenery_folder(state->path.data(), list_head, state, airport_total);
    }
}

}  // namespace

void collect_airports(AirportRecord** list_head, std::int32_t* airport_total) {
    ScanState state;
    collect_airports(list_head, airport_total, &state);
}

void collect_airports(AirportRecord** list_head, std::int32_t* airport_total, ScanState* state) {
    *airport_total = 0;
    state->facility_files = 0;
    scan_tree(database_tree, list_head, state, airport_total);
    scan_tree(addon_tree, list_head, state, airport_total);
    if (state->progress != nullptr) std::fprintf(state->progress, "\n");
}

void scan_scenery_folder(const char* folder, AirportRecord** list_head, ScanState* state,
                         std::int32_t* airport_total) {
    // Links may lead into a folder by many ways (two links in each folder to
    // the next make the ways double at every level); it is walked by the
    // first only.
    platform::FolderIdentity identity;
    const bool identified = platform::folder_identity(folder, &identity);
    if (identified && !state->walked_folders.insert(identity).second) {
        if (state->report != nullptr) {
            const bool back = std::find(state->open_folders.begin(), state->open_folders.end(), identity) !=
                              state->open_folders.end();
            note_folder(state, folder, back ? FolderNotEntered::link_back : FolderNotEntered::walked_already);
        }
        return;
    }

    HeapBuffer<platform::path_buffer_size> pattern_buffer;
    HeapBuffer<platform::path_buffer_size> entry_path_buffer;
    HeapBuffer<facility_header_size> header_buffer;
    std::array<char, platform::path_buffer_size>& pattern = *pattern_buffer;
    std::array<char, platform::path_buffer_size>& entry_path = *entry_path_buffer;
    auto* header = reinterpret_cast<unsigned char*>((*header_buffer).data());
    if (!append_path(pattern, folder) || !append_path(pattern, search_pattern)) return;
    platform::ListingGuard listing(platform::open_listing(pattern.data()));
    if (!listing) {
        if (state->report != nullptr) {
            note_folder(state, folder,
                        platform::path_exists(folder) ? FolderNotEntered::unreadable : FolderNotEntered::missing);
        }
        return;
    }
    // Kept only for the report, which tells a link back from a second way in.
    const bool tracked = state->report != nullptr && identified;
    if (tracked) state->open_folders.push_back(identity);

    platform::FolderEntry entry;
    while (platform::next_entry(listing.get(), &entry)) {
        // The entry is reached by its name as listed, which a folder marked
        // case-sensitive requires; only recognising it ignores case.
        const char* name = entry.name.data();
        const bool is_folder = entry.is_directory && name[0] != '.';
        // An entry whose path does not fit is skipped, never cut.
        entry_path[0] = '\0';
        if (!append_path(entry_path, folder) || !append_path(entry_path, name) ||
            (is_folder && !append_path(entry_path, separator))) {
            if (state->report != nullptr) {
                std::string path = std::string(folder) + name;
                if (is_folder) {
                    note_folder(state, path + separator, FolderNotEntered::path_too_long);
                } else if (platform::contains_folded(name, facility_name_mark)) {
                    state->report->files_not_read.push_back(FileNote{path, FileNotRead::path_too_long, {}, {}});
                }
            }
            continue;
        }
        if (is_folder) {
            scan_scenery_folder(entry_path.data(), list_head, state, airport_total);
        } else if (platform::contains_folded(name, facility_name_mark)) {
            std::int32_t file_airports = 0;
            if (read_facility_file(entry_path.data(), header, list_head, &file_airports, state->report)) {
                ++state->facility_files;
                *airport_total += file_airports;
                if (state->progress != nullptr) {
                    std::fprintf(state->progress, "  Facility Files %d,  Airports %d\r", state->facility_files,
                                 *airport_total);
                    platform::console_written();
                }
            }
        }
    }
    if (tracked) state->open_folders.pop_back();
}
