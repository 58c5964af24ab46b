// fieldroll-inspect's report: what fieldroll's own locator, scanner, reader
// and writer decide for an install, for the text and JSON renderings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "airports/airport_record.h"
#include "airports/table_fate.h"
#include "airports/virtual_store.h"
#include "discovery/scan_report.h"
#include "discovery/scenery_library.h"
#include "discovery/simulator_locator.h"
#include "inspect/table_changes.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/table_replacement.h"
#include "platform/this_process.h"

namespace inspect {

// What the inspector was asked to look at.
enum class Subject {
    located,       // the simulator, found as fieldroll finds it
    named_folder,  // a simulator folder named on the command line
    named_files,   // facility files named on the command line, each read alone
};

// One airport of the table, in table order; its line is at the same index
// of InspectReport::table_lines.
struct TableAirport {
    const AirportRecord* record = nullptr;
    std::size_t file = 0;  // index into the scan's facility_files
};

// An identifier found more than once: `count` airports side by side in
// table order from `first`, the first of them first in Airports.txt.
struct Duplicate {
    std::size_t first = 0;  // index into InspectReport::airports
    std::size_t count = 0;
};

struct TableOutlook {
    platform::FileToReplace file;
    std::string system_path;  // the table as the system names it (platform::system_path)
    platform::ReplaceOutlook outlook;
    TableFate fate = TableFate::not_written;  // decide_table_fate's
    // Under Program Files: the table's VirtualStore copy and what fieldroll does with it.
    VirtualStoreCopy store;
    std::string store_system_path;  // the copy as the system names it
    StoreStep store_step = StoreStep::none;
    // Seconds the copy was written after the table (negative: before), if both exist.
    std::optional<std::int64_t> copy_newer_by;
};

// A facility file beside the Scenery Library: one the scan of the trees
// read (in the table), or one of an area's folder the trees left out.
struct LibraryFile {
    bool in_table = false;
    std::size_t file = 0;  // into the scan's facility_files, or LibraryInspection::outside's
    std::vector<const AirportRecord*> airports;  // in the order of the file
    library::FileLoad load;
};

// One airport of an identifier found more than once.
struct LibraryCopy {
    const AirportRecord* record = nullptr;
    // As the table writes it (in the report's table_text or the inspection's outside_lines)
    std::string_view line;
    std::size_t file = 0;      // into LibraryInspection::files
    bool table_first = false;  // the identifier's first line in the table
};

// An identifier found more than once in the table or the areas' folders
// the trees left out: its copies (the table's first, in table order, then
// the rest as found) and the one fieldroll /library writes first.
struct LibraryDuplicate {
    std::vector<LibraryCopy> copies;
    // Into copies; npos: the simulator loads none of them
    std::size_t used = static_cast<std::size_t>(-1);
};

// The simulator's Scenery Library beside the table.
struct LibraryInspection {
    library::SceneryLibrary library;
    std::string system_path;  // scenery.cfg as the system names it (platform::system_path)
    library::LibraryOnDisk disk;
    // The used areas, highest layer first (equal layers: the higher number first)
    std::vector<std::size_t> listed;
    ScanReport outside;  // the facility files of areas' folders outside both trees
    // Those folders (the areas' scenery folders the trees left out)
    std::vector<std::string> outside_folders;
    std::vector<LibraryFile> files;  // the scan's facility files, then outside's
    // For each area: the files its scenery folder holds
    std::vector<std::vector<std::size_t>> area_files;
    std::vector<std::size_t> not_loaded;    // in the table, not loaded by the simulator
    std::vector<std::size_t> not_in_table;  // loaded by the simulator, not in the table
    std::vector<LibraryDuplicate> duplicates;
    std::deque<std::string> outside_lines;  // the lines of the copies outside the table
    // Duplicates whose highest layer's copy is not the table's first line
    std::size_t used_not_first = 0;
    std::size_t folders_missing = 0;  // used areas whose folder is not there (or cannot be listed)
};

// A block of System::alloc_zeroed, given back when dropped.
struct BlockFree {
    void operator()(char* block) const { platform::free_block(block); }
};
using TextBlock = std::unique_ptr<char[], BlockFree>;

struct InspectReport {
    Subject subject = Subject::located;
    LocatorTrace discovery;      // Subject::located
    std::string named_folder;    // Subject::named_folder
    bool no_database = false;    // the named folder holds no SCENEDB: it is no simulator folder
    std::string simulator_root;  // the folder scanned; empty when none was found
    std::string simulator_system_path;  // as the system names it (platform::system_path)
    ScanReport scan;
    std::int32_t airport_total = 0;
    std::vector<TableAirport> airports;  // in table order (not for named files)
    // The table's lines, for `airports`, in blocks that never move
    std::vector<TextBlock> table_text;
    // Each airport's line in table_text, without its line end, at its index.
    std::vector<std::string_view> table_lines;
    std::vector<Duplicate> duplicates;  // in table order
    std::optional<TableOutlook> table;  // not for named files
    std::optional<TableChanges> changes;
    // Where an incomplete scan stopped, and the system's words; such a scan
    // is not reported, as fieldroll writes no table from it.
    std::string unread;
    std::string unread_reason;
    std::optional<LibraryInspection> library;  // not for named files
};

// What needs the user's attention (unlike other scenery or folders met
// twice). Each kind has its words for what to do (report_words.h).
enum class ProblemKind {
    file_not_opened,       // a .bgl the system would not open
    file_locked,           // a .bgl another program held locked
    file_path_too_long,    // a .bgl whose path Windows cannot take
    file_too_short,        // a facility file that ends inside its header, after the signature
    damaged_header,        // a facility file's format word and signature, with a later field wrong
    cut_short,             // a facility file whose walk was cut short
    folder_unreadable,     // a folder that cannot be listed
    folder_path_too_long,  // a folder whose path Windows cannot take
    library_unreadable,    // a scenery.cfg that cannot be read (fieldroll /library fails)
    table_not_written,     // fieldroll would end with an error and no table
};

struct Problem {
    ProblemKind kind = ProblemKind::file_not_opened;
    std::string path;            // the file or folder, as the program names it
    std::int32_t airports = -1;  // cut_short: the airports read before the cut
    // Into the scan's facility_files, files_not_read or folders_not_entered
    std::size_t index = 0;
    std::string system_path;  // as the system names it; empty when it is not there
};

// Whether a .bgl not read, or a folder not entered, needs attention: not
// for other scenery (not facility_marked, empty ones too), a folder met
// again, or a tree the install lacks.
bool is_problem(const FileNote& note);
bool is_problem(const FolderNote& note);
// How many .bgl names not read are other scenery (no problem).
std::size_t other_scenery_count(const ScanReport& scan);

// Every problem of the report: the scan's (files cut short, .bgl names,
// folders), then the Scenery Library's and the table's; the exit status follows it.
std::vector<Problem> problems_of(const InspectReport& report);

// Finds the simulator as fieldroll does (`folder` empty) or takes `folder`,
// scans it and fills *report; progress lines to `progress` unless null.
// Returns false when no simulator was found (only the discovery is filled),
// the folder holds no SCENEDB (no_database), or the scan was incomplete (unread).
// Reaches the files through `os`.
bool inspect_install(platform::System& os, const std::string& folder, std::FILE* progress,
                     InspectReport* report);

// Reads each of `files` alone, as the scanner reads a facility file.
void inspect_files(platform::System& os, const std::vector<std::string>& files,
                   InspectReport* report);

// The airports a facility file gave, in file order.
// REQUIRES: the scan's list is not yet sorted.
std::vector<const AirportRecord*> airports_of(const FacilityFileNote& file);

// Whether the file's walk reached the end mark and stopped no sub-record chain.
bool read_whole(const FacilityFileNote& file);
// How many of the scan's facility files are not read_whole.
std::size_t cut_short_count(const ScanReport& scan);

// Whether the simulator loads the file (through an area or the database).
bool loaded(const library::FileLoad& load);

// The table's line for `record`, without its line end.
std::string table_line(const AirportRecord& record);

}  // namespace inspect
