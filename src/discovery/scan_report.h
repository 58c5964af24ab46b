// What a scan finds beside the airports, for fieldroll-inspect: every
// facility file read and how its walk ended, every ".bgl" name not read as
// a facility file and why, every folder not entered and why. fieldroll
// itself scans without one (ScanState's report is null) and pays nothing
// for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "airports/airport_record.h"
#include "facility/facility_reader.h"

enum class FolderNotEntered {
    link_back,       // a link back to a folder being walked
    walked_already,  // a folder walked already, reached by another way
    path_too_long,   // its path does not fit (max_path UTF-16 units)
    missing,         // there is no such folder (a tree the install lacks)
    unreadable,      // it is there but cannot be listed
};

struct FolderNote {
    std::string path;
    FolderNotEntered reason = FolderNotEntered::unreadable;
    std::string system_reason;  // unreadable: the system's words for why
    // The folder as the system names it (platform::real_path's form); empty
    // when it is not there (missing).
    std::string system_path;
};

enum class FileNotRead {
    not_opened,       // the system would not open it (system_reason says why)
    header_rejected,  // too short for the header, or a field that does not match
    path_too_long,    // its path does not fit (max_path UTF-16 units)
    locked,           // another program held it locked for over a second
                      // (system_reason says how)
};

struct FileNote {
    std::string path;
    FileNotRead reason = FileNotRead::not_opened;
    std::string system_reason;
    HeaderRejection rejection;
    std::string system_path;  // the file as the system names it
};

struct FacilityFileNote {
    std::string path;
    std::uint64_t length = 0;  // bytes
    std::int32_t airports = 0;
    // The file's airports: `airports` records from here along the list, as
    // the scan left it (before the list is sorted); null when none.
    AirportRecord* newest = nullptr;
    WalkReport walk;
    std::string system_path;  // the file as the system names it
};

struct ScanReport {
    std::vector<FacilityFileNote> facility_files;  // in the order read
    std::vector<FileNote> files_not_read;
    std::vector<FolderNote> folders_not_entered;
};
