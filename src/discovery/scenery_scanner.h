// Walking the simulator's two scenery trees for airport facility files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "airports/airport_record.h"
#include "discovery/read_ahead.h"
#include "discovery/scan_report.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

constexpr const char* database_tree = "\\SCENEDB\\AFDFILES\\SCENERY\\";
constexpr const char* addon_tree = "\\ADDON SCENERY\\";

// Which names a walk reads as facility files, ".bgl" in any case:
// holding: anywhere in the name (a default run); ending: at its end (/library).
enum class BglNames { holding, ending };
bool is_bgl_name(std::string_view name, BglNames rule);

// The reading ahead of one collection run (scenery_scanner.cpp).
struct PendingWork;

struct ScanState {
    // How the scan lists, opens and takes memory (tests hand their own).
    platform::System* os = &platform::real_system();
    std::int32_t facility_files = 0;
    std::array<char, platform::path_buffer_size> path{};
    // Every folder walked so far in this run, by identity; none is walked twice.
    std::unordered_set<platform::FolderIdentity, platform::FolderIdentityHash> walked_folders;
    // Where the progress lines go; null: nowhere.
    std::FILE* progress = stdout;
    // The names read as facility files (set by each collection).
    BglNames names = BglNames::holding;
    // Where the scan notes what it met (null: nothing is noted), and the
    // folders being walked, outermost first.
    ScanReport* report = nullptr;
    std::vector<platform::FolderIdentity> open_folders;
    // When set, receives each folder walked that has an identity: its
    // program path (as the walk names it, with its trailing separator) and
    // that identity.
    std::vector<std::pair<std::string, platform::FolderIdentity>>* folders_walked = nullptr;
    // How far collect_airports reads ahead (tests change them); when set,
    // read_ahead_stats receives what the reading ahead did.
    ReadAheadLimits read_ahead;
    ReadAheadStats* read_ahead_stats = nullptr;
    // The reads asked for and the files pending on them, in scan order,
    // while threads read ahead; null: each file is read when the walk comes to it.
    PendingWork* ahead = nullptr;
    // The reading ahead before its threads start (`ahead` is set then).
    // recent_reads: the scan's last 32 reads, latest lowest, set where it waited.
    PendingWork* standby = nullptr;
    std::uint32_t recent_reads = 0;
    std::uint32_t trees_walked = 0;  // the place of the next tree in the scan's order
    // Set when the walk stopped short of the whole install: the folder or
    // file refused for want of resources (or memory), and the system's words.
    bool incomplete = false;
    std::array<char, platform::path_buffer_size> unread{};
    std::array<char, 256> unread_reason{};
};

// Walks the database tree, then the add-on tree, under simulator_root;
// prepends every airport found to *list_head and sets *airport_total.
// Prints a progress line per accepted facility file and a closing line end.
// Output and list are as without threads reading ahead.
// REQUIRES: simulator_root set; one collection at a time.
// Returns false when part of the install could not be read for want of
// resources: the list is then incomplete and must not be written.
bool collect_airports(AirportRecord** list_head, std::int32_t* airport_total);
// As above, with `state`'s progress stream, report and limits; on false,
// state->unread names where it stopped. Prints the closing line end then too.
bool collect_airports(AirportRecord** list_head, std::int32_t* airport_total, ScanState* state);

// fieldroll /library: the database tree (names ending in ".bgl" only), then
// each of `area_folders` in order, without subfolders; a folder already
// walked is skipped. REQUIRES: area_folders end in a separator.
// Output, reading ahead and false return as collect_airports.
bool collect_library_airports(const std::vector<std::string>& area_folders,
                              AirportRecord** list_head, std::int32_t* airport_total,
                              ScanState* state);
// Only `area_folders`, as collect_library_airports walks them, skipping
// folders `state` has walked already (fieldroll-inspect, after the trees).
bool collect_area_airports(const std::vector<std::string>& area_folders, AirportRecord** list_head,
                           std::int32_t* airport_total, ScanState* state);

// Reads the facility file at `path` as the scan does, prepending its
// airports to *list_head and setting *airports. Notes the outcome in
// `report` if not null. Returns false if it does not open or is not one.
bool read_facility_file(platform::System& os, const char* path, AirportRecord** list_head,
                        std::int32_t* airports, ScanReport* report);

// Walks `folder` and its subfolders, reading each name state->names accepts
// by its listed name; skips paths longer than max_path UTF-16 units and
// folders already walked (the first way in, in listing order, wins).
// REQUIRES: folder ends in a backslash. Called alone, reads each file as it
// comes to it. Stops early as collect_airports does, setting state->incomplete.
void scan_scenery_folder(const char* folder, AirportRecord** list_head, ScanState* state,
                         std::int32_t* airport_total);
