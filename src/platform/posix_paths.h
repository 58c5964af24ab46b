// How the POSIX layer turns the program's paths into real ones, and opens
// files for reading. Exposed for the platform's own files and tests; the
// rest of the program goes through paths.h and files.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/failure.h"
#include "platform/system.h"

namespace platform::posix {

// The program path with slashes for backslashes, repeated separators and a
// trailing separator removed, and a drive-letter path ("c:\...") taken to
// the drive it names (see drive_folder), its "." and ".." taken by their
// names as Windows takes them, ".." never above the drive's root
// ("c:\..\Games" is "c:\Games"). Empty when the path cannot exist: a drive
// the prefix lacks, a network path ("\\server\share", names_network_path).
std::string native_path(const char* program_path);

// The real path of `native`: each component that does not exist as spelled
// is replaced by an entry of its folder whose name differs only in ASCII
// case. Components that match nothing are kept as they are, so the caller's
// operation then fails as it would have. With `fresh` the folders consulted
// are read again instead of taken from the cache (for names about to be
// written). With `shortage`, set there when a folder could not be read for
// want of resources (EMFILE, ENFILE, ENOMEM); the path's matching is then
// not kept. Folders' names are read through `os` (System::read_names).
std::string resolve_case(System& os, const std::string& native, bool fresh,
                         Failure* shortage = nullptr);

// What the real system's read_names does: the names of `real_folder`, and its time of change
// before they were read; false with `*failure` set when it cannot be read.
bool read_folder_names(const std::string& real_folder, NamesRead* read, Failure* failure);

// How many times a folder's names were read to match a name (not counting
// the listings the program asked for). A folder is read once, when a name
// in it is first asked for by another spelling; later names are matched
// from memory. Lets tests check that matching stays cheap.
std::size_t folder_reads();

// The Unix folder that stands for Windows drive `letter` (a to z), or empty.
std::string drive_folder(char letter);

// Whether the program path names the root of a drive or of the file system
// once its "." and ".." are taken as Windows takes them, a relative path
// from the current directory: "\", "/", "c:", "c:\", "\.", "z:\tmp\..".
// Windows' file search finds no entry for a root, so it does not exist for
// path_exists either.
bool names_a_root(const char* program_path);

// Opens the real path `path` (relative to the open folder `folder`, or
// AT_FDCWD) for reading, close-on-exec. Only a regular file, after links
// are followed, is opened: a FIFO, socket or device gives -1 with errno
// ENXIO, and is only looked at (O_PATH), never opened, so that no writer
// or device waits and no driver runs. Otherwise -1 with the errno of the
// open. With `length`, the file's length as it was opened.
int open_regular_file(int folder, const char* path, std::uint64_t* length = nullptr);
// The same for a name its folder's listing gave as a regular file: opened
// at once, with one look at what was opened. The name may have changed
// since it was listed. A link in its place is not followed here: it is
// looked at as open_regular_file looks, and followed from there. Anything
// else that is not a regular file is closed again (ENXIO); the open itself
// neither waits (O_NONBLOCK) nor takes a terminal for the process
// (O_NOCTTY). Without `length` what was opened is not looked at: the
// caller looks before it trusts more than a first read of it.
int open_listed_file(int folder, const char* path, std::uint64_t* length);

}  // namespace platform::posix
