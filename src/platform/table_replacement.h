// Replacing a file without losing the old one: the table's way to disk.
#pragma once

#include <cstdio>
#include <string>

#include "platform/failure.h"

namespace platform {

// Writing a file anew without losing the old one: the new version is
// written beside it and takes its place only when it is complete and on the
// disk. Where it cannot take the old one's place, the old file is written
// over in place, as opening it for writing does.
//
// Paths in FileToReplace and the new file's path are the system's own
// (POSIX: real paths, case matched; Windows: as given, or the link's target).

// What opening a file for writing ("w") would reach, and how it can be
// replaced.
enum class ReplaceBy {
    cannot_be_written,  // opening it for writing would fail: a folder, a
                        // read-only file, one another program holds locked,
                        // a link loop
    new_file,           // a new file written beside it may take its place: there is
                        // no file yet, or it is a plain file
    writing_over,       // only opening it for writing reaches it: a device or a
                        // pipe, a link that cannot be followed (Windows)
};

// Why a file is not replaced by a new one: what find_file_to_replace found
// in the way, for reports. It does not change what the writer does.
enum class ReplaceObstacle {
    none,
    folder,          // a folder has the name (cannot_be_written)
    read_only_file,  // the file may not be written: Windows its read-only
                     // attribute or its rights; POSIX any refusal to open it
                     // for writing
                     // (cannot_be_written)
    held_open,       // another program holds it locked (Windows;
                     // cannot_be_written)
    link_loop,       // links that lead round, or too many in a row
                     // (cannot_be_written)
    device,          // a device or a pipe (writing_over)
    not_examined,    // it cannot be looked at (writing_over: opening it
                     // decides)
    foreign_link,    // POSIX: a link that another user made in a shared
                     // folder (sticky and writable by all), which the
                     // system does not let a plain open follow
                     // (cannot_be_written)
};

struct FileToReplace {
    std::string path;  // the file itself, links followed
    ReplaceBy how = ReplaceBy::cannot_be_written;
    ReplaceObstacle obstacle = ReplaceObstacle::none;
};

// Finds the file that the program's `path` names, following symbolic links
// to the file they lead to (on POSIX also a link to a file not there yet,
// which the new file will create, as opening the link for writing would).
// On POSIX a link is followed only where the system would let a plain open
// follow it, as Linux does with fs.protected_symlinks set (whatever it is
// set to here): in a folder that is sticky and writable by all, only a link
// of this user's or of the folder's owner; any other one is the obstacle
// foreign_link. A link that leads to a device, a FIFO or a socket (such as
// /dev/stdout, whatever it is) is written to through the link, as opening
// it does. Keeps nothing.
FileToReplace find_file_to_replace(const char* path);

// True when `a` and `b` (program paths) name one file, links followed:
// both lead to one existing file (its identity, as folder_identity gives
// it), or, where neither is there yet, writing either would create the
// same path (compared without regard to ASCII case). Keeps nothing.
bool same_file(const char* a, const char* b);

// What else decides how a file that find_file_to_replace found is written,
// for reports such as fieldroll-inspect's: it only looks, never writes.
struct ReplaceOutlook {
    bool exists = false;
    // Other names (hard links): written over in place, so that every name
    // shows the new file.
    bool other_names = false;
    // Windows: another program has it open without sharing its deletion
    // (the suite's tools, editors): it cannot be replaced while they do, and
    // is written over in place after up to held_open_wait_ms of retries;
    // file_reason then holds the system's words for it.
    bool held_open = false;
    // New files may be made in its folder (POSIX: the folder is writable
    // and searchable for this user; Windows: this user may add files to it).
    bool folder_takes_new_files = false;
    // The system's words for what keeps the file from being written or
    // looked at (a read-only file, one held locked, one that cannot be
    // looked at), and for what keeps new files out of its folder; empty
    // where nothing is in the way.
    std::string file_reason;
    std::string folder_reason;
};
ReplaceOutlook look_at_replacement(const FileToReplace& file);

// How long put_in_place retries while another program holds the old file
// open (Windows), in steps of 50 ms.
constexpr unsigned int held_open_wait_ms = 5000;

// Creates a new, empty file for writing in text mode in the folder of
// `file`, named "fieldroll-<process id>-<n>.tmp" with the first n from 0 to
// 99 that no entry there has: created exclusively, never opening or
// following an existing entry. POSIX: it takes the old file's owner and
// group where this user may set them, its extended attributes (its access
// control list among them) and its permission bits, and its permissions
// are never wider than the old file's, not even while it is written (with
// an access control list that cannot be copied, the group bits, which are
// then the list's mask, are dropped). Windows: another thread may remove
// it while it is open (see on_interrupt).
// Null when it cannot be created; `*may_write_over` then tells whether the
// old file may still be written over in place (the folder refuses new
// entries) or not (the disk is full or failing: writing over would lose it).
// `*failure` (when not null) tells why it was not created.
std::FILE* create_beside(const FileToReplace& file, std::string* new_path, bool* may_write_over,
                         Failure* failure = nullptr);

// Removes, from the folder of `file`, the files that create_beside made for
// a process that no longer runs (one killed, or a power cut, while it wrote
// them). Only names exactly as create_beside makes them count, and only
// files (POSIX: regular files of this user), whose process is gone (POSIX:
// kill(pid, 0) fails with ESRCH; Windows: OpenProcess fails with
// ERROR_INVALID_PARAMETER); a process that runs, of any user, keeps its
// files. Keeps nothing.
void remove_stale_files_beside(const FileToReplace& file);

// Writes what `file`'s stream holds and has the system put the file's data
// on the disk (POSIX fsync, Windows FlushFileBuffers). False when a write
// or the flush fails; a file that the system cannot flush (a device, a
// pipe) is not a failure.
bool flush_to_disk(std::FILE* file);

// Puts the closed file `new_path` in place of `file`. POSIX: renames it over
// the old file, then flushes the folder to the disk. Windows: moves it over
// the old file, retrying for up to held_open_wait_ms while another program
// has the old file open in a way that prevents it (readers that share
// writing but not deletion, virus scanners, sync clients). False, both
// files left as they were, when the old file cannot be replaced: also when
// it has other names (hard links), which a new file would part from it.
bool put_in_place(const std::string& new_path, const FileToReplace& file);

// Opens `file` for writing in text mode, emptying it: fopen(path, "w").
// A FIFO (POSIX) opens once a program opens it for reading: when none has
// after a second, `waiting_notice` is written to standard error, and the
// open waits on.
std::FILE* open_to_write_over(const FileToReplace& file, const char* waiting_notice);

// Removes the file `path` (a system path, as create_beside gives it).
void remove_file(const std::string& path);

}  // namespace platform
