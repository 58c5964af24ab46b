// Walking the simulator's two scenery trees for airport facility files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "airports/airport_record.h"
#include "discovery/read_ahead.h"
#include "discovery/scan_report.h"
#include "platform/files.h"
#include "platform/paths.h"

constexpr const char* database_tree = "\\SCENEDB\\AFDFILES\\SCENERY\\";
constexpr const char* addon_tree = "\\ADDON SCENERY\\";

// Which names a walk reads as facility files. A default run reads every
// name holding ".bgl" in any case (a backup copy "x.bgl.bak" too). The
// simulator loads only names that end in it: users disable a scenery file
// by renaming it ("x.BGL.off"), so fieldroll /library reads only those.
enum class BglNames { holding, ending };
bool is_bgl_name(std::string_view name, BglNames rule);

// The reading ahead of one collection run (scenery_scanner.cpp).
struct PendingWork;

struct ScanState {
    std::int32_t facility_files = 0;
    std::array<char, platform::path_buffer_size> path{};
    // Every folder walked so far in this run, by identity: a folder reached
    // again, through a link back into the path being walked or a second
    // link to it, is not walked a second time.
    std::unordered_set<platform::FolderIdentity, platform::FolderIdentityHash> walked_folders;
    // Where the progress lines go: standard output for fieldroll, or
    // nowhere (null).
    std::FILE* progress = stdout;
    // The names read as facility files (set by each collection).
    BglNames names = BglNames::holding;
    // What the scan notes beside the airports, when it is asked to (null:
    // nothing is noted), and the folders being walked, outermost first,
    // which tell a link back from a second way in for it.
    ScanReport* report = nullptr;
    std::vector<platform::FolderIdentity> open_folders;
    // How far collect_airports reads ahead of the scan (read_ahead.h);
    // fieldroll keeps the defaults, tests change them. When set, what the
    // reading ahead did is stored there at the end of the collection.
    ReadAheadLimits read_ahead;
    ReadAheadStats* read_ahead_stats = nullptr;
    // While collect_airports runs with threads reading ahead: the reads
    // asked for and the files pending on them, in scan order. Null: every
    // file is read when the walk comes to it.
    PendingWork* ahead = nullptr;
    // The reading ahead of the collection before any thread reads: the
    // scan reads alone until a few of its recent reads waited for the disk,
    // and then starts the threads (`ahead` is set then). `recent_reads`:
    // its last 32 reads, the latest in the lowest bit, set where it waited.
    PendingWork* standby = nullptr;
    std::uint32_t recent_reads = 0;
    std::uint32_t trees_walked = 0;  // the place of the next tree in the scan's order
    // Set when the collection could not read the whole install: a folder
    // or file (its path as the program names it) that the system would
    // not list or open for want of resources (files, memory), also once
    // the threads reading ahead had given back what they held, or whose
    // reading ran out of memory; and the system's words for why. The walk
    // ends there.
    bool incomplete = false;
    std::array<char, platform::path_buffer_size> unread{};
    std::array<char, 256> unread_reason{};
};

// Walks the database tree and then the add-on tree under simulator_root,
// prepending every airport found to `*list_head`; `*airport_total` is set
// to their number. Prints a progress line per accepted facility file and a
// closing line end.
//
// Threads read ahead of the walk (read_ahead.h): the walk makes every
// decision on this thread, as it comes to each folder and name, and asks
// for the listings and files it will need; the pending files (the header
// check, the walk of the records, the counts, the progress line, the
// notes of the report) are finished in the walk's order as their reads come
// in, at most ReadAheadLimits::files behind the walk. So the console, the
// list and the report come out as they would without threads, and each
// name is opened once, by a thread or by the scan.
//
// Only a folder or file that is missing, that the system refuses for
// another reason than a want of resources, or that is not a facility file
// is passed over. A listing or file refused for want of resources (too
// many files open, too little memory) is tried again on this thread once
// the threads have stopped and given back what they held; refused again,
// or when memory runs out on any thread, the collection stops there and
// returns false: the list is then not the install's and must not be
// written. True when the whole install was read.
bool collect_airports(AirportRecord** list_head, std::int32_t* airport_total);
// The same walk of both trees with the state given: its progress stream and
// report, and on a false return where the collection stopped
// (ScanState::unread). Prints the closing line end to the progress stream,
// if any, also then.
bool collect_airports(AirportRecord** list_head, std::int32_t* airport_total, ScanState* state);

// fieldroll /library: the database tree as collect_airports walks it
// (but for names that do not end in ".bgl", which the simulator does not
// load), then each of `area_folders` (the areas' scenery folders, paths ending in a
// separator) in their order, without its subfolders. A folder walked
// already in this collection (by identity: through the database tree or
// an earlier area) is not walked again. The same progress lines, closing
// line end and reading ahead as collect_airports; the listings of the
// area folders are asked for ahead too. False, as collect_airports, when
// part of them could not be read for want of resources.
bool collect_library_airports(const std::vector<std::string>& area_folders,
                              AirportRecord** list_head, std::int32_t* airport_total,
                              ScanState* state);
// Only `area_folders`, as collect_library_airports walks them after the
// database tree, keeping the folders `state` walked before: for
// fieldroll-inspect, which reads the areas' folders that its walk of the
// trees left out.
bool collect_area_airports(const std::vector<std::string>& area_folders, AirportRecord** list_head,
                           std::int32_t* airport_total, ScanState* state);

// Reads the file at `path` when it carries the facility header, as the
// scan reads each file, prepending its airports to `*list_head`
// (`*airports` set to their number); false when it does not open or is
// not a facility file. With `report`, notes there what became of it.
bool read_facility_file(const char* path, AirportRecord** list_head, std::int32_t* airports,
                        ScanReport* report);

// Handles `folder` (a path ending in a backslash) and, recursively, its
// subfolders. Every entry whose name contains ".bgl" in any case is read
// when it carries the facility header; entries are reached by their names
// as listed. An entry whose path would not fit max_path UTF-16 units is
// skipped. A folder already walked in this run (by its identity, however
// it is reached) is not walked again: the first way in, in listing order,
// is the one taken.
//
// Each folder's entries are planned through a zero-filled heap buffer for
// the entry path, and the folder's listing and plan are held while it is
// walked. On the heap rather than the stack, a level's frame stays small
// however deep the tree (Windows gives a program 1 MiB of stack).
//
// Called by itself (not from collect_airports), it reads every file as it
// comes to it. It ends early as collect_airports does, with
// `state->incomplete` set.
void scan_scenery_folder(const char* folder, AirportRecord** list_head, ScanState* state,
                         std::int32_t* airport_total);
