// Paths as the program names them, and as the system does.
// Program paths: UTF-8, backslash separators, at most max_path UTF-16 units with the
// terminator (path_units), in buffers of path_buffer_size bytes; one that is not valid UTF-8
// names nothing. POSIX maps them to real paths, components matched ignoring ASCII case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/path_text.h"

namespace platform {

class System;

// The longest path, in UTF-16 units with its terminator, as Windows counts
// it (MAX_PATH).
constexpr std::size_t max_path = 260;
// Bytes that hold any path of max_path units in UTF-8 (at most 3 bytes a unit).
constexpr std::size_t path_buffer_size = 3 * max_path;

// True when a file or folder exists at the program's `path` (case matched as real_path
// does). False for a root ("\", "c:\", "z:\tmp\..") on both systems.
bool path_exists(const char* path);

// The system's path for the program's `path`, for reports: POSIX the real path (drive to
// the Wine prefix's drive, real case, links and ".." followed where it exists); Windows the
// full path, "." and ".." resolved. Empty when it maps to nothing (a drive the prefix lacks,
// a path Windows cannot take). POSIX fills the path mapping's caches.
std::string system_path(const char* path);

// The separator of system paths (system_path's, real_path's).
#ifdef _WIN32
constexpr char system_separator = '\\';
#else
constexpr char system_separator = '/';
#endif

// The current directory, terminated, without a trailing separator.
// False, the buffer empty, when it cannot be had or does not fit `size` bytes.
bool current_directory(char* buffer, std::size_t size);

// Makes the folder at the program's `path` and every missing folder above it.
// False when it is not a folder at the end. POSIX fills the path mapping's caches.
bool make_folders(const char* path);

// When the program's `path` was last written, in seconds since 1970-01-01 UTC; false when
// it cannot be looked at.
bool last_written(const char* path, std::int64_t* seconds);

// The system path the calls above reach for the program's `path`, for the any-thread calls:
// POSIX the real path (case matched through the caches; empty when it maps to nothing);
// Windows as spelled where it exists, else each missing component matched ignoring ASCII
// case (matching_name). Call on the thread of the calls above (the path mapping's caches).
// `*shortage` (when not null): short_of_resources when a folder on the way could not be
// read for want of resources; the path is then as spelled. POSIX reads folders' names
// through `os`.
std::string real_path(System& os, const char* path, Failure* shortage = nullptr);
// The real path of the entry named exactly `name` in the folder at real path `folder`.
std::string real_entry_path(const std::string& folder, const char* name);

}  // namespace platform
