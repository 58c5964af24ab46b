#include "inspect/inspect_report.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "airports/airport_file.h"
#include "airports/airport_order.h"
#include "diagnostics/error_reporter.h"
#include "discovery/scenery_scanner.h"
#include "facility/facility_reader.h"
#include "platform/bounded_text.h"

namespace inspect {
namespace {

constexpr const char* table_name = "Airports.txt";

// What writing Airports.txt in the current folder would come to.
TableOutlook look_at_table() {
    TableOutlook table;
    table.file = platform::find_file_to_replace(table_name);
    table.outlook = platform::look_at_replacement(table.file);
    const platform::ReplaceOutlook& outlook = table.outlook;
    // The writer's way, step by step: find_file_to_replace, create_beside
    // (in a folder that takes new files), put_in_place (a file of one name,
    // not held open), else open_to_write_over.
    switch (table.file.how) {
        case platform::ReplaceBy::nothing:
            table.fate = TableFate::not_written;
            break;
        case platform::ReplaceBy::writing_over:
            table.fate = table.file.obstacle == platform::ReplaceObstacle::device ? TableFate::written_to
                                                                                   : TableFate::left_to_opening;
            break;
        case platform::ReplaceBy::new_file:
            if (!outlook.folder_takes_new_files) {
                table.fate = outlook.exists ? TableFate::written_over_in_place : TableFate::not_written;
            } else if (outlook.other_names || outlook.held_open) {
                table.fate = TableFate::written_over_in_place;
            } else {
                table.fate = outlook.exists ? TableFate::replaced : TableFate::created;
            }
            break;
    }
    // The writer's next step: the VirtualStore copy, for the outcome that
    // fate comes to.
    table.store = look_at_virtual_store(table_name, platform::virtual_store_system());
    const int result = table.fate == TableFate::not_written ? error_code::file_not_created : 0;
    table.store_step = virtual_store_step(table.store, table_outcome(result, table.file.obstacle));
    std::int64_t copy_written = 0;
    std::int64_t table_written = 0;
    if (table.store.exists && outlook.exists && platform::last_written(table.store.path.c_str(), &copy_written) &&
        platform::last_written(table.file.path.c_str(), &table_written)) {
        table.copy_newer_by = copy_written - table_written;
    }
    return table;
}

// The table's lines for the sorted list, each with the file it came from,
// and the identifiers found more than once.
void take_table_order(AirportRecord* head, const std::unordered_map<const AirportRecord*, std::size_t>& file_of,
                      InspectReport* report) {
    for (const AirportRecord* record = head; record != nullptr; record = record->next) {
        const auto file = file_of.find(record);
        report->airports.push_back(TableAirport{record, file == file_of.end() ? 0 : file->second, table_line(*record)});
    }
    // Equal identifiers stand side by side in the sorted list.
    for (std::size_t first = 0; first < report->airports.size();) {
        std::size_t end = first + 1;
        while (end < report->airports.size() &&
               compare_idents(&report->airports[first].record, &report->airports[end].record) == 0) {
            ++end;
        }
        if (end - first > 1) report->duplicates.push_back(Duplicate{first, end - first});
        first = end;
    }
}

}  // namespace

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

bool read_whole(const FacilityFileNote& file) { return file.walk.end == WalkEnd::end_mark && file.walk.chains_stopped == 0; }

std::size_t read_in_part(const ScanReport& scan) {
    return static_cast<std::size_t>(std::count_if(scan.facility_files.begin(), scan.facility_files.end(),
                                                  [](const FacilityFileNote& file) { return !read_whole(file); }));
}

bool inspect_install(const std::string& folder, std::FILE* progress, InspectReport* report) {
    if (folder.empty()) {
        report->subject = Subject::located;
        locate_simulator(&report->discovery);
    } else {
        report->subject = Subject::named_folder;
        report->named_folder = folder;
        if (!copy_path(simulator_root, folder.c_str())) simulator_root[0] = '\0';
    }
    report->simulator_root = simulator_root.data();
    if (report->simulator_root.empty()) return false;
    report->simulator_system_path = platform::system_path(simulator_root.data());

    AirportRecord* head = nullptr;
    ScanState state;
    state.progress = progress;
    state.report = &report->scan;
    collect_airports(&head, &report->airport_total, &state);

    // Which file each airport came from, while the list is as the scan left it.
    std::unordered_map<const AirportRecord*, std::size_t> file_of;
    for (std::size_t file = 0; file < report->scan.facility_files.size(); ++file) {
        for (const AirportRecord* record : airports_of(report->scan.facility_files[file])) file_of[record] = file;
    }
    sort_airports(&head, static_cast<std::uint32_t>(report->airport_total));
    take_table_order(head, file_of, report);
    report->table = look_at_table();
    return true;
}

void inspect_files(const std::vector<std::string>& files, InspectReport* report) {
    report->subject = Subject::named_files;
    for (const std::string& path : files) {
        AirportRecord* head = nullptr;
        std::int32_t airports = 0;
        if (read_facility_file(path.c_str(), &head, &airports, &report->scan)) {
            report->airport_total += airports;
        }
    }
}

}  // namespace inspect
