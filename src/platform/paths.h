// Paths as the program names them, and as the system does.
//
// The program's paths are UTF-8 text with backslash separators, at most
// max_path UTF-16 units with the terminator (see path_units), held in
// buffers of path_buffer_size bytes. Windows converts them to UTF-16 for
// the wide calls; a path that is not valid UTF-8 names nothing. POSIX maps
// them to real paths (posix_paths.h): backslashes become slashes and each
// component is matched without regard to ASCII case, an exact match first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/path_text.h"

namespace platform {

// The longest path, in UTF-16 units with its terminator, as Windows counts
// it (MAX_PATH).
constexpr std::size_t max_path = 260;
// Bytes that hold any path of max_path units in UTF-8: a unit takes at
// most 3 bytes (a character beyond the BMP takes 4 bytes for 2 units).
constexpr std::size_t path_buffer_size = 3 * max_path;

// True when a file or folder exists at `path`, its components matched
// without regard to ASCII case where they are not there as spelled (as
// real_path matches them). As Windows' file search finds no entry for a
// root, a path that names the root of a drive or of the file system ("\",
// "c:\", "z:\tmp\..") does not count, on POSIX too.
bool path_exists(const char* path);

// The path the system itself uses for the program's `path`: POSIX the
// real path it maps to (the drive letter to the Wine prefix's drive, each
// component that exists in its real case), links and ".." followed where
// it exists; Windows the full path, "." and ".." resolved. Empty when it maps to nothing (a drive
// the prefix lacks, a path Windows cannot take). For reports; keeps nothing of its own (POSIX: the
// path mapping's caches, as every path does).
std::string system_path(const char* path);

// The separator of the system's own paths (system_path's, real_path's):
// a backslash on Windows, a slash on POSIX.
#ifdef _WIN32
constexpr char system_separator = '\\';
#else
constexpr char system_separator = '/';
#endif

// The current directory, terminated, without a trailing separator. False
// (and an empty buffer) when it cannot be had or does not fit `size` bytes.
bool current_directory(char* buffer, std::size_t size);

// Makes the folder at the program's `path` and every folder above it that
// is missing. False when it is not a folder at the end. Keeps nothing
// (POSIX: the path mapping's caches, as every path does).
bool make_folders(const char* path);

// When the file or folder at the program's `path` was last written, in
// seconds since 1970-01-01 UTC; false when it cannot be looked at.
bool last_written(const char* path, std::int64_t* seconds);

// The path the system uses for the program's `path`, as the calls above
// would reach it: POSIX the real path it maps to (as spelled when that
// exists, then without its "." and ".." and links, which makes it shorter
// to walk; else each component matched without regard to case, through
// the path mapping's caches; empty when it maps to nothing, such as a
// drive the Wine prefix lacks); Windows the path as it is where it is
// there as spelled, else each component that is not matched against its
// folder's listing without regard to ASCII case (matching_name in
// folded_text.h): a folder made case-sensitive opens no "SCENEDB" when it
// holds "SceneDB". Unlike the calls below, for the one thread of the calls
// above. With `shortage`, tells there (short_of_resources, with the
// system's words) whether a folder on the way could not be read to match a
// name for want of resources: the path is then as spelled, and may lead
// nowhere only for that reason.
std::string real_path(const char* path, Failure* shortage = nullptr);
// The real path of the entry named exactly `name` in the folder at real
// path `folder`.
std::string real_entry_path(const std::string& folder, const char* name);

}  // namespace platform
