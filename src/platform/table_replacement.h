// Replacing a file without losing the old one: the table's way to disk.
#pragma once

#include <cstdio>
#include <string>

#include "platform/failure.h"

namespace platform {

class System;

// To replace a file: find_file_to_replace, then create_beside, System::flush_to_disk and
// put_in_place; where that cannot be done, open_to_write_over.
// Paths in FileToReplace and new files' paths are system paths (POSIX: real paths, case
// matched; Windows: as given, or the link's target).

// What opening a file for writing ("w") would reach. How it is replaced, if at all, is
// decided from this (replace_by, airports/table_fate.h).
enum class WriteReach {
    refused,          // opening it would fail: a folder, a read-only file, one another
                      // program holds locked, a link loop, a path that names nothing here
    plain_file,       // no file yet, or a plain file
    only_by_opening,  // only opening it tells what it reaches: a device or a pipe, a name
                      // that cannot be looked at, a link that cannot be followed (Windows)
};

// What find_file_to_replace found in the way: named in reports, and the VirtualStore's step
// (refused_for_want_of_rights, airports/table_fate.h).
enum class ReplaceObstacle {
    none,
    folder,          // a folder has the name (refused)
    read_only_file,  // the file may not be written: Windows its read-only
                     // attribute or its rights; POSIX any refusal to open it
                     // for writing (refused)
    held_open,       // another program holds it locked (Windows; refused)
    link_loop,       // links that lead round, or too many in a row (refused)
    device,          // a device or a pipe (only_by_opening)
    not_examined,    // it cannot be looked at (only_by_opening)
    foreign_link,    // POSIX: a link that another user made in a shared
                     // folder (sticky and writable by all), which the
                     // system does not let a plain open follow (refused)
};

struct FileToReplace {
    std::string path;  // the file itself, links followed
    WriteReach reach = WriteReach::refused;
    ReplaceObstacle obstacle = ReplaceObstacle::none;
};

// Finds the file the program's `path` leads to, following links as a plain open would
// (POSIX: also to a file not there yet; in a sticky folder writable by all, only this user's
// or the folder owner's links, else foreign_link). A link to a device, FIFO or socket is
// written through. Keeps nothing.
FileToReplace find_file_to_replace(const char* path);

// True when program paths `a` and `b` lead to one existing file (links followed), or, where
// neither exists, would create the same path (ASCII case ignored). Keeps nothing.
bool same_file(const char* a, const char* b);

// What else decides how a found file is written, for reports; only looks, never writes.
struct ReplaceOutlook {
    bool exists = false;
    // It has other names (hard links): it is written over in place.
    bool other_names = false;
    // Windows: another program has it open without sharing deletion: it is written over in
    // place after held_open_wait_ms of retries; file_reason holds the system's words.
    bool held_open = false;
    // This user may make new files in its folder.
    bool folder_takes_new_files = false;
    // The system's words for what keeps the file from being written or looked at, and for
    // what keeps new files out of its folder; empty where nothing is in the way.
    std::string file_reason;
    std::string folder_reason;
};
ReplaceOutlook look_at_replacement(const FileToReplace& file);

// How long put_in_place retries while another program holds the old file open (Windows),
// in steps of 50 ms.
constexpr unsigned int held_open_wait_ms = 5000;

// Creates a new, empty file for writing in text mode in `file`'s folder, named
// "fieldroll-<process id>-<n>.tmp" with the first free n in 0..99, exclusively (never
// opening or following an existing entry); sets `*new_path`.
// POSIX: it takes the old file's owner, group, extended attributes and permissions where it
// may, never wider than the old file's. Windows: another thread may remove it while open.
// Null when it cannot be created; `*may_write_over` then tells whether the old file may still
// be written over (false: the disk is full or failing); `*failure` (when not null) tells why.
// The file is created through `os` (System::create_new_file, POSIX).
std::FILE* create_beside(System& os, const FileToReplace& file, std::string* new_path,
                         bool* may_write_over, Failure* failure = nullptr);

// Removes from `file`'s folder the files create_beside made for a process that no longer
// runs: only names exactly as it makes them, only files (POSIX: regular files of this user).
// Keeps nothing.
void remove_stale_files_beside(const FileToReplace& file);

// Puts the closed file `new_path` in `file`'s place through `os` (System::move_over; POSIX:
// then System::flush_folder). Windows: retries for up to held_open_wait_ms while another
// program's open prevents it. False, both files left as they were, when the old file cannot
// be replaced, also when it has other names (hard links).
bool put_in_place(System& os, const std::string& new_path, const FileToReplace& file);

// Opens `file` for writing in text mode, emptying it: fopen(path, "w").
// POSIX: a FIFO opens once a reader opens it; after a second of waiting, `waiting_notice`
// goes to standard error and the open waits on.
std::FILE* open_to_write_over(const FileToReplace& file, const char* waiting_notice);

// Removes the file at system path `path` (as create_beside gives it).
void remove_file(const std::string& path);

}  // namespace platform
