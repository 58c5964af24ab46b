#include "inspect/inspect_report.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "airports/airport_file.h"
#include "airports/airport_order.h"
#include "discovery/scenery_library.h"
#include "discovery/scenery_scanner.h"
#include "facility/facility_reader.h"
#include "platform/bounded_text.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/table_replacement.h"

namespace inspect {
namespace {

// What writing Airports.txt in the current folder would come to.
TableOutlook look_at_table() {
    TableOutlook table;
    table.file = platform::find_file_to_replace(table_name);
    table.outlook = platform::look_at_replacement(table.file);
    table.fate = decide_table_fate(table.file, table.outlook).fate;
    // Where it is, or where it will be written.
    const std::string& path = table.file.path.empty() ? std::string(table_name) : table.file.path;
    table.system_path = platform::system_path(path.c_str());
    if (!table.outlook.exists && path == table_name) {
        if (const std::string folder = platform::system_path("."); !folder.empty()) {
            table.system_path = platform::real_entry_path(folder, table_name);
        }
    }
    // The writer's next step: the VirtualStore copy, for the outcome that
    // fate comes to.
    table.store = look_at_virtual_store(table_name, platform::virtual_store_system());
    if (!table.store.path.empty())
        table.store_system_path = platform::system_path(table.store.path.c_str());
    const WriteOutcome result =
        table.fate == TableFate::not_written ? WriteOutcome::not_created : WriteOutcome::written;
    table.store_step = virtual_store_step(table.store, table_outcome(result, table.file.obstacle));
    std::int64_t copy_written = 0;
    std::int64_t table_written = 0;
    if (table.store.exists && table.outlook.exists &&
        platform::last_written(table.store.path.c_str(), &copy_written) &&
        platform::last_written(table.file.path.c_str(), &table_written)) {
        table.copy_newer_by = copy_written - table_written;
    }
    return table;
}

// The facility file of each airport, by the airport's place in the list
// as the scan left it: the scan prepends each file's airports as it reads
// it, so the list holds the last file's airports first.
std::vector<std::uint32_t> files_by_place(const ScanReport& scan) {
    std::vector<std::uint32_t> file_of;
    for (std::size_t file = scan.facility_files.size(); file-- > 0;) {
        const std::int32_t airports = scan.facility_files[file].airports;
        file_of.insert(file_of.end(), static_cast<std::size_t>(std::max(airports, 0)),
                       static_cast<std::uint32_t>(file));
    }
    return file_of;
}

// The table's lines for the sorted list (`places`: each record's place in
// the list before the sort), each with the file it came from, and the
// identifiers found more than once. The lines are kept in one block of
// text.
void take_table_order(platform::System& os, const TableOrder& order, InspectReport* report) {
    const std::vector<std::uint32_t> file_of = files_by_place(report->scan);
    const std::vector<const AirportRecord*>& records = order.records;
    // The lines are written in blocks that never move, so each line is
    // known where it is written; a block's pages are made present when it
    // is taken (System::alloc_zeroed), not one at a time as they fill.
    constexpr std::size_t text_block = 1024 * 1024;
    char* out = nullptr;
    char* block_end = nullptr;
    report->airports.reserve(records.size());
    report->table_lines.reserve(records.size());
    // Equal identifiers stand side by side in the sorted list: the run of
    // the identifier in hand.
    std::uint64_t run_order = 0;
    std::size_t run_first = 0;
    const auto end_run = [&](std::size_t end) {
        if (end - run_first > 1)
            report->duplicates.push_back(Duplicate{run_first, end - run_first});
        run_first = end;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i + records_fetched_ahead < records.size())
            __builtin_prefetch(records[i + records_fetched_ahead]);
        const std::uint64_t ident = identifier_order(*records[i]);
        if (i > 0 && ident != run_order) end_run(i);
        run_order = ident;
        if (static_cast<std::size_t>(block_end - out) < airport_line_size) {
            const std::size_t size = std::min(text_block, (records.size() - i) * airport_line_size);
            // Owned before the list grows, which may run out of memory too.
            TextBlock block(static_cast<char*>(os.alloc_zeroed(size)));
            out = block.get();
            report->table_text.push_back(std::move(block));
            block_end = out + size;
        }
        char* end = put_airport_line(*records[i], out);
        report->table_lines.emplace_back(out, static_cast<std::size_t>(end - out));
        out = end;
        const std::uint32_t before = order.places[i];
        report->airports.push_back(
            TableAirport{records[i], before < file_of.size() ? file_of[before] : 0});
    }
    end_run(records.size());
}

// The Scenery Library beside the scan of the trees: the library read, its
// areas found, the areas' folders the trees left out read (without what
// `state` walked), and each facility file placed (`scan_airports`: the
// airports of each of the scan's facility files). False, with where it
// stopped and why in `report->unread`, when an area's folder could not be
// read for want of resources.
bool inspect_library(const ScanReport& scan, const ScanState& state,
                     std::vector<std::vector<const AirportRecord*>> scan_airports,
                     LibraryInspection* inspection, InspectReport* report) {
    platform::System& os = *state.os;
    library::read_scenery_library(os, simulator_root.data(), &inspection->library);
    const library::SceneryLibrary& scenery_library = inspection->library;
    if (scenery_library.state != library::FileState::missing) {
        inspection->system_path = platform::system_path(scenery_library.path.c_str());
    }
    if (scenery_library.state != library::FileState::read) return true;
    library::find_area_folders(os, simulator_root.data(), scenery_library, &inspection->disk);
    std::vector<std::size_t> order = library::load_order(scenery_library, false);
    inspection->listed.assign(order.rbegin(), order.rend());
    for (const std::size_t area : order) {
        if (inspection->disk.areas[area].state != library::FolderState::there)
            ++inspection->folders_missing;
    }

    // Every area's scenery folder, active or not, that the trees left out
    // (the files of one they walked are in the table: it is not listed
    // again to be passed over).
    std::vector<std::string>& folders = inspection->outside_folders;
    for (const std::size_t area : order) {
        const library::AreaOnDisk& place = inspection->disk.areas[area];
        const bool walked =
            place.scenery_identified && state.walked_folders.contains(place.scenery_identity);
        if (place.scenery_there && !walked) folders.push_back(place.scenery);
    }
    ScanState outside;
    outside.os = &os;
    outside.progress = nullptr;
    outside.report = &inspection->outside;
    outside.walked_folders = state.walked_folders;
    AirportRecord* outside_head = nullptr;
    std::int32_t outside_airports = 0;
    if (!collect_area_airports(folders, &outside_head, &outside_airports, &outside)) {
        report->unread = outside.unread.data();
        report->unread_reason = outside.unread_reason.data();
        return false;
    }

    // The folders the scan walked are known already: their identities are
    // not asked for again, by the path a file's folder has (its folder
    // part, without the walk's trailing separator).
    library::FolderCache folders_seen;
    if (state.folders_walked != nullptr) {
        for (const auto& [path, identity] : *state.folders_walked) {
            std::string_view folder = path;
            if (!folder.empty() && platform::is_separator(folder.back())) folder.remove_suffix(1);
            if (folder.empty() || platform::is_separator(folder.back()) || folder.back() == ':')
                continue;
            folders_seen.identities.emplace(std::string(folder), std::make_pair(true, identity));
        }
    }
    const auto place = [&](bool in_table, std::size_t index, const FacilityFileNote& note,
                           std::vector<const AirportRecord*> airports) {
        LibraryFile file{in_table, index, std::move(airports),
                         library::load_of_file(inspection->disk, note.path, &folders_seen)};
        inspection->files.push_back(std::move(file));
    };
    for (std::size_t i = 0; i < scan.facility_files.size(); ++i) {
        place(true, i, scan.facility_files[i],
              i < scan_airports.size() ? std::move(scan_airports[i]) : airports_of({}));
    }
    for (std::size_t i = 0; i < inspection->outside.facility_files.size(); ++i) {
        const FacilityFileNote& note = inspection->outside.facility_files[i];
        place(false, i, note, airports_of(note));
    }
    inspection->area_files.resize(scenery_library.areas.size());
    for (std::size_t i = 0; i < inspection->files.size(); ++i) {
        const LibraryFile& file = inspection->files[i];
        for (const std::size_t area : file.load.areas) inspection->area_files[area].push_back(i);
        if (file.in_table && !loaded(file.load)) inspection->not_loaded.push_back(i);
        if (!file.in_table && loaded(file.load)) inspection->not_in_table.push_back(i);
    }
    return true;
}

// The scan names what it meets below each folder it walks as it reached
// that folder (platform::real_path's form: on POSIX with ".." left where
// a name's case was matched, on Windows as the program spells it,
// relative or not). The report names it below the folder's system path
// instead (platform::system_path's form, which the simulator folder's is
// too), so that it can be shown relative to the simulator folder.
class SystemNames {
public:
    explicit SystemNames(platform::System& os) : os_(os) {}

    // The folder at the program's `path`, which the scan walked.
    void add(const std::string& path) {
        // Without trailing separators, but for a root's ("/", "c:\\").
        constexpr auto trim = platform::Trim::separators_but_drive_root;
        std::string reached(platform::trimmed_end(platform::real_path(os_, path.c_str()), trim));
        std::string system(platform::trimmed_end(platform::system_path(path.c_str()), trim));
        if (!reached.empty() && !system.empty() && reached != system)
            system_of_.emplace(std::move(reached), std::move(system));
    }

    // `*system_path`, a note's, below the nearest folder walked.
    void rename(std::string* system_path) {
        if (system_of_.empty()) return;
        std::size_t end = system_path->size();
        while (end > 0) {
            key_.assign(*system_path, 0, end);
            const auto found = system_of_.find(key_);
            if (found != system_of_.end()) {
                system_path->replace(0, end, found->second);
                return;
            }
            end = system_path->find_last_of(platform::separators, end - 1);
            if (end == std::string::npos) return;
        }
    }

    void rename(ScanReport* scan) {
        for (FacilityFileNote& note : scan->facility_files) rename(&note.system_path);
        for (FileNote& note : scan->files_not_read) rename(&note.system_path);
        for (FolderNote& note : scan->folders_not_entered) rename(&note.system_path);
    }

private:
    platform::System& os_;
    std::unordered_map<std::string, std::string> system_of_;  // reached -> system path
    std::string key_;  // the part of a path looked up, kept to spare an allocation a lookup
};

// The identifiers found more than once among the table's airports and
// those of the areas' folders the trees left out, and the copy of each of
// the highest layer. After the sort: `report->airports` is the table,
// in identifier order, so only the copies outside it are sorted.
void find_library_duplicates(const InspectReport& report, LibraryInspection* inspection) {
    if (inspection->files.empty()) return;
    // The copies outside the table: of the files the simulator loads that
    // the table lacks, then of those it does not load either.
    std::vector<LibraryCopy> outside;
    const auto add_outside = [&](std::size_t i) {
        for (const AirportRecord* record : inspection->files[i].airports) {
            inspection->outside_lines.push_back(table_line(*record));
            outside.push_back(LibraryCopy{record, inspection->outside_lines.back(), i, false});
        }
    };
    for (const std::size_t i : inspection->not_in_table) add_outside(i);
    for (std::size_t i = 0; i < inspection->files.size(); ++i) {
        const LibraryFile& file = inspection->files[i];
        if (!file.in_table && !loaded(file.load)) add_outside(i);
    }
    std::stable_sort(outside.begin(), outside.end(),
                     [](const LibraryCopy& a, const LibraryCopy& b) {
                         return compare_idents(&a.record, &b.record) < 0;
                     });
    // The order an airport was found in, as fieldroll /library reads files:
    // files in the order read, then records in the order of the file.
    const auto found_order = [&](const LibraryCopy& copy) {
        const std::vector<const AirportRecord*>& airports = inspection->files[copy.file].airports;
        const auto at = static_cast<std::uint64_t>(
            std::find(airports.begin(), airports.end(), copy.record) - airports.begin());
        return static_cast<std::uint64_t>(copy.file) << 32 | at;
    };
    // Each identifier: its table copies (side by side in the table), then
    // its outside ones (side by side once sorted). Identifiers are told
    // apart by their order as a number, taken once for each airport.
    const std::vector<TableAirport>& table = report.airports;
    std::vector<std::uint64_t> outside_order(outside.size());
    for (std::size_t i = 0; i < outside.size(); ++i)
        outside_order[i] = identifier_order(*outside[i].record);
    const auto table_order = [&](std::size_t i) -> std::uint64_t {
        if (i >= table.size()) return 0;
        if (i + records_fetched_ahead < table.size())
            __builtin_prefetch(table[i + records_fetched_ahead].record);
        return identifier_order(*table[i].record);
    };
    std::size_t in_table = 0;
    std::size_t out = 0;
    std::uint64_t next_in_table = table_order(0);
    while (in_table < table.size() || out < outside.size()) {
        const std::uint64_t ident = out >= outside.size() || (in_table < table.size() &&
                                                              next_in_table <= outside_order[out])
                                        ? next_in_table
                                        : outside_order[out];
        const std::size_t table_first = in_table;
        while (in_table < table.size() && next_in_table == ident)
            next_in_table = table_order(++in_table);
        const std::size_t out_first = out;
        while (out < outside.size() && outside_order[out] == ident) ++out;
        if ((in_table - table_first) + (out - out_first) < 2) continue;
        LibraryDuplicate duplicate;
        for (std::size_t i = table_first; i < in_table; ++i) {
            duplicate.copies.push_back(
                LibraryCopy{table[i].record, report.table_lines[i], table[i].file, false});
        }
        duplicate.copies.insert(duplicate.copies.end(),
                                outside.begin() + static_cast<std::ptrdiff_t>(out_first),
                                outside.begin() + static_cast<std::ptrdiff_t>(out));
        if (inspection->files[duplicate.copies.front().file].in_table)
            duplicate.copies.front().table_first = true;
        std::vector<library::AirportCopy> ranked;
        for (const LibraryCopy& copy : duplicate.copies) {
            const library::FileLoad& load = inspection->files[copy.file].load;
            const int rank =
                load.load == library::Load::area ? inspection->disk.rank[load.area] : -1;
            ranked.push_back(library::AirportCopy{loaded(load), rank, found_order(copy)});
        }
        duplicate.used = library::copy_of_highest_layer(ranked);
        if (duplicate.used < duplicate.copies.size() &&
            !duplicate.copies[duplicate.used].table_first) {
            ++inspection->used_not_first;
        }
        inspection->duplicates.push_back(std::move(duplicate));
    }
}

}  // namespace

bool loaded(const library::FileLoad& load) {
    return load.load == library::Load::area || load.load == library::Load::database;
}

std::string table_line(const AirportRecord& record) {
    std::array<char, airport_line_size> line{};
    format_airport_line(record, line.data());
    return line.data();
}

std::vector<const AirportRecord*> airports_of(const FacilityFileNote& file) {
    std::vector<const AirportRecord*> airports;
    const AirportRecord* record = file.newest;
    for (std::int32_t i = 0; i < file.airports && record != nullptr; ++i, record = record->next) {
        airports.push_back(record);
    }
    // Prepended as they were read: the newest first.
    std::reverse(airports.begin(), airports.end());
    return airports;
}

bool read_whole(const FacilityFileNote& file) {
    return file.walk.end == WalkEnd::end_mark && file.walk.chains_stopped == 0;
}

std::size_t cut_short_count(const ScanReport& scan) {
    return static_cast<std::size_t>(
        std::count_if(scan.facility_files.begin(), scan.facility_files.end(),
                      [](const FacilityFileNote& file) { return !read_whole(file); }));
}

bool is_problem(const FileNote& note) {
    return note.reason != FileNotRead::header_rejected || note.rejection.facility_marked;
}

std::size_t other_scenery_count(const ScanReport& scan) {
    return static_cast<std::size_t>(
        std::count_if(scan.files_not_read.begin(), scan.files_not_read.end(),
                      [](const FileNote& note) { return !is_problem(note); }));
}

bool is_problem(const FolderNote& note) {
    return note.reason == FolderNotEntered::unreadable ||
           note.reason == FolderNotEntered::path_too_long;
}

std::vector<Problem> problems_of(const InspectReport& report) {
    std::vector<Problem> problems;
    const ScanReport& scan = report.scan;
    for (std::size_t i = 0; i < scan.facility_files.size(); ++i) {
        const FacilityFileNote& file = scan.facility_files[i];
        if (!read_whole(file)) {
            problems.push_back(
                Problem{ProblemKind::cut_short, file.path, file.airports, i, file.system_path});
        }
    }
    for (std::size_t i = 0; i < scan.files_not_read.size(); ++i) {
        const FileNote& note = scan.files_not_read[i];
        if (!is_problem(note)) continue;
        ProblemKind kind = ProblemKind::damaged_header;
        switch (note.reason) {
            case FileNotRead::not_opened: kind = ProblemKind::file_not_opened; break;
            case FileNotRead::locked: kind = ProblemKind::file_locked; break;
            case FileNotRead::path_too_long: kind = ProblemKind::file_path_too_long; break;
            case FileNotRead::header_rejected:
                kind = std::strcmp(note.rejection.field, "length") == 0
                           ? ProblemKind::file_too_short
                           : ProblemKind::damaged_header;
                break;
        }
        problems.push_back(Problem{kind, note.path, -1, i, note.system_path});
    }
    for (std::size_t i = 0; i < scan.folders_not_entered.size(); ++i) {
        const FolderNote& note = scan.folders_not_entered[i];
        if (!is_problem(note)) continue;
        const ProblemKind kind = note.reason == FolderNotEntered::unreadable
                                     ? ProblemKind::folder_unreadable
                                     : ProblemKind::folder_path_too_long;
        problems.push_back(Problem{kind, note.path, -1, i, note.system_path});
    }
    if (report.library && (report.library->library.state == library::FileState::unreadable ||
                           report.library->library.state == library::FileState::folder)) {
        problems.push_back(Problem{ProblemKind::library_unreadable, report.library->library.path,
                                   -1, 0, report.library->system_path});
    }
    if (report.table && report.table->fate == TableFate::not_written) {
        problems.push_back(Problem{ProblemKind::table_not_written, report.table->file.path, -1, 0,
                                   report.table->system_path});
    }
    return problems;
}

bool inspect_install(platform::System& os, const std::string& folder, std::FILE* progress,
                     InspectReport* report) {
    if (folder.empty()) {
        report->subject = Subject::located;
        locate_simulator(&report->discovery);
    } else {
        report->subject = Subject::named_folder;
        report->named_folder = folder;
        if (!copy_path(simulator_root, folder.c_str())) {
            simulator_root[0] = '\0';
        } else if (!platform::path_exists((folder + locator::probe_suffix).c_str())) {
            // As the locator tells a simulator folder: it holds SCENEDB,
            // in any case. A mistyped folder gets no report of its own.
            report->no_database = true;
            simulator_root[0] = '\0';
            return false;
        }
    }
    report->simulator_root = simulator_root.data();
    if (report->simulator_root.empty()) return false;
    report->simulator_system_path = platform::system_path(simulator_root.data());

    AirportRecord* head = nullptr;
    ScanState state;
    state.os = &os;
    state.progress = progress;
    state.report = &report->scan;
    std::vector<std::pair<std::string, platform::FolderIdentity>> folders_walked;
    state.folders_walked = &folders_walked;
    if (!collect_airports(&head, &report->airport_total, &state)) {
        report->unread = state.unread.data();
        report->unread_reason = state.unread_reason.data();
        return false;
    }
    report->library.emplace();
    // The airports of each facility file, while the list is as the scan
    // left it (the sort relinks it).
    std::vector<std::vector<const AirportRecord*>> scan_airports;
    scan_airports.reserve(report->scan.facility_files.size());
    for (const FacilityFileNote& file : report->scan.facility_files)
        scan_airports.push_back(airports_of(file));
    // The library is looked at on a thread of its own while this one sorts
    // the airports and takes the table's lines: the one waits mostly on the
    // system, the other on the processor. They share only what the scan
    // left, which neither changes (the library's part knows the table's
    // airports by address, not through the links the sort changes), and
    // each writes its own part of the report. Where no thread can be had,
    // one part follows the other.
    auto look_at_library = [&, airports = std::move(scan_airports)]() mutable {
        return inspect_library(report->scan, state, std::move(airports), &*report->library, report);
    };
    std::future<bool> library_read;
    try {
        library_read = std::async(std::launch::async, std::ref(look_at_library));
    } catch (const std::system_error&) {
    }
    TableOrder order;
    sort_airports(os, &head, static_cast<std::uint32_t>(report->airport_total), &order);
    take_table_order(os, order, report);
    if (!(library_read.valid() ? library_read.get() : look_at_library())) return false;

    SystemNames names(os);
    for (const char* tree : {database_tree, addon_tree}) names.add(report->simulator_root + tree);
    for (const std::string& folder : report->library->outside_folders) names.add(folder);
    names.rename(&report->scan);
    names.rename(&report->library->outside);
    find_library_duplicates(*report, &*report->library);
    report->table = look_at_table();
    return true;
}

void inspect_files(platform::System& os, const std::vector<std::string>& files,
                   InspectReport* report) {
    report->subject = Subject::named_files;
    for (const std::string& path : files) {
        AirportRecord* head = nullptr;
        std::int32_t airports = 0;
        ScanReport& scan = report->scan;
        const std::size_t files_before = scan.facility_files.size();
        const std::size_t not_read_before = scan.files_not_read.size();
        if (read_facility_file(os, path.c_str(), &head, &airports, &scan)) {
            report->airport_total += airports;
        }
        // A file named on the command line is shown whole: its full path.
        std::string full = platform::system_path(path.c_str());
        if (full.empty()) continue;
        if (scan.facility_files.size() > files_before) {
            scan.facility_files.back().system_path = std::move(full);
        } else if (scan.files_not_read.size() > not_read_before) {
            scan.files_not_read.back().system_path = std::move(full);
        }
    }
}

}  // namespace inspect
