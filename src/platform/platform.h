// The operating system as the rest of fieldroll sees it: process heap, the
// machine registry, file search, the current directory, the Program Files
// folder of 32-bit programs, file streams, and the console.
//
// Paths handed to these procedures are the program's own: UTF-8 text with
// backslash separators, at most max_path UTF-16 units with the terminator
// (as Windows counts a path; see path_units), held in buffers of
// path_buffer_size bytes. On Windows they are converted to UTF-16 here and
// go to the system's wide calls, so names in any language work whatever
// the system's code page; a path that is not valid UTF-8 names nothing.
// On POSIX they are mapped to real paths (posix_paths.h): backslashes
// become slashes and every component is matched without regard to ASCII
// case, an exact match winning when there is one; other bytes pass as
// they are.
//
// Threads: these procedures are for one thread. Some keep state between
// calls, all of it process-wide:
// - open listings (POSIX): open_listing registers each listing until
//   close_listing, innermost first; open_file, path_exists and
//   folder_identity consult them (see open_file);
// - the case-matching caches of posix_paths.cpp (POSIX): folder names and
//   folder paths already matched;
// - the heap, registry, current-directory and console calls keep nothing.
// A second thread may only use them once the first has stopped.
//
// Adding a call: declare it here with its contract, implement it in
// platform_win32.cpp and platform_posix.cpp, and keep every system header
// inside those two files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace platform {

// The longest path, in UTF-16 units with its terminator, as Windows counts
// it (MAX_PATH).
constexpr std::size_t max_path = 260;
// Bytes that hold any path of max_path units in UTF-8: a unit takes at
// most 3 bytes (a character beyond the BMP takes 4 bytes for 2 units).
constexpr std::size_t path_buffer_size = 3 * max_path;

// A zero-filled block from the process heap. Never null: when memory runs
// out the process ends at once, without a message.
void* alloc_zeroed(std::size_t size);
void free_block(void* block);

// Reads the value `value` of key `key` under HKEY_LOCAL_MACHINE as text
// into `buffer`, always leaving it terminated inside its `size` bytes.
//
// The key is looked up as a 32-bit program sees it, then in the 64-bit
// view: on 64-bit Windows the installers of 32-bit programs such as FS2002
// write to the 32-bit view (KEY_WOW64_32KEY, "SOFTWARE\Wow6432Node\..."),
// and a value put in the 64-bit view by hand is found too. The first view
// whose value gives a text wins.
//
// The text is taken as a buffer of max_path characters would take it:
// - for the string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) the value's
//   UTF-16 units up to the first terminator, converted to UTF-8;
// - for any other type the value's bytes up to the first zero byte, as
//   they are;
// data (in units for string types, in bytes otherwise) that fills max_path
// without a terminator is cut by one, longer data gives nothing, as does a
// text that does not fit `size` bytes (path_buffer_size holds them all).
// On POSIX the registry is the Wine prefix's (wine_registry.h).
//
// Returns false when the key cannot be opened in either view; the buffer
// is then unchanged.
bool read_machine_registry_text(const char* key, const char* value, char* buffer, std::size_t size);

// True when a file or folder exists at `path`.
bool path_exists(const char* path);

// The current directory, terminated, without a trailing separator. False
// (and an empty buffer) when it cannot be had or does not fit `size` bytes.
bool current_directory(char* buffer, std::size_t size);

// The folder that 32-bit programs are installed in on 64-bit Windows, such
// as "C:\Program Files (x86)": on Windows the known folder
// FOLDERID_ProgramFilesX86, on POSIX "c:\Program Files (x86)", which the
// path mapping takes to the Wine prefix's drive C. False (and an empty
// buffer) when there is none or it does not fit `size` bytes.
bool program_files_x86_folder(char* buffer, std::size_t size);

// One entry of a folder listing.
struct FolderEntry {
    std::array<char, path_buffer_size> name{};  // UTF-8
    bool is_directory = false;
};

// A folder listing in progress. Listings include "." and "..". Names come
// in UTF-8; on Windows a name that is not valid UTF-16 (a lone surrogate)
// could not be named again and is left out.
struct FolderListing;

// Starts listing the entries that `pattern` names. The only pattern the
// program uses is a folder path followed by "*.*" (every entry). Null when
// the folder does not exist or cannot be read.
FolderListing* open_listing(const char* pattern);
// Fetches the next entry; false when there is none left.
bool next_entry(FolderListing* listing, FolderEntry* entry);
void close_listing(FolderListing* listing);

struct ListingCloser {
    void operator()(FolderListing* listing) const { close_listing(listing); }
};
using ListingGuard = std::unique_ptr<FolderListing, ListingCloser>;

// What identifies a folder however it is reached (through links or
// junctions): on Windows the volume serial number and the 128-bit file ID
// where the file system gives one (FileIdInfo), else the 64-bit file index
// (in the first half); on POSIX the device and the inode (first half).
struct FolderIdentity {
    std::uint64_t volume = 0;
    std::array<std::uint64_t, 2> index{};
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};
// False when the folder's identity is unknown: it cannot be opened, the
// system will not tell, or it gives an index that identifies nothing (0,
// or all bits set; network shares and some virtual drives give such an
// index to every folder). A folder whose identity is unknown cannot be
// taken for another one, such as a link back to a folder being walked.
bool folder_identity(const char* path, FolderIdentity* identity);

// fopen through the program's path mapping.
//
// On POSIX a path that names the entry an open listing fetched last (its
// folder as the listing was opened, then the entry's name as listed, or
// in another case) is opened through the listing's open folder by the name
// as listed: no path component is matched again, so opening every file of
// a folder costs no folder read.
// Any other path is matched component by component. The same holds for
// path_exists and folder_identity.
std::FILE* open_file(const char* path, const char* mode);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileGuard = std::unique_ptr<std::FILE, FileCloser>;

// What a text line ends with in a file opened for writing in text mode
// ("w"): Windows translates "\n" itself, elsewhere the program writes "\r\n"
// so that the Windows tools of the suite read the same bytes.
extern const char* const text_line_end;

// Shows `text` on the console the user is looking at when standard output
// goes elsewhere: when standard output is not a console (a file, a pipe)
// and the program has one, `text` is written there as well. Windows: the
// console the process is attached to ("CONOUT$"); POSIX: the controlling
// terminal ("/dev/tty"). Does nothing when standard output is the console,
// or there is none. Standard output is not touched. Keeps nothing.
void echo_to_console(const char* text);

// False when an entry named `path` exists that could not be replaced by a
// new file: a folder, a read-only file, a file locked by another process.
bool replaceable(const char* path);
// Puts the file `source` in place of `target`, replacing it when it exists.
bool replace_file(const char* source, const char* target);
// Removes the file `path` if it exists.
void remove_file(const char* path);

}  // namespace platform
