// The operating system as the rest of fieldroll sees it: process heap, the
// machine registry, file search, the current directory, and file streams.
//
// Paths handed to these procedures are the program's own: 8-bit text with
// backslash separators, at most max_path characters with the terminator.
// On Windows they go to the system unchanged. On POSIX they are mapped to
// real paths (posix_paths.h): backslashes become slashes and every
// component is matched without regard to ASCII case, an exact match
// winning when there is one.
//
// Threads: these procedures are for one thread. Some keep state between
// calls, all of it process-wide:
// - open listings (POSIX): open_listing registers each listing until
//   close_listing, innermost first; open_file, path_exists and
//   folder_identity consult them (see open_file);
// - the case-matching caches of posix_paths.cpp (POSIX): folder names and
//   folder paths already matched;
// - the standard descriptors and signal dispositions that prepare_process
//   sets up (POSIX), once, before the run;
// - the heap, registry, current-directory and file calls keep nothing.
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
#include <string>

namespace platform {

constexpr std::size_t max_path = 260;

// A zero-filled block from the process heap. Never null: when memory runs
// out the process ends at once, without a message.
void* alloc_zeroed(std::size_t size);
void free_block(void* block);

// Reads the text value `value` of key `key` under HKEY_LOCAL_MACHINE into
// `buffer`, always leaving it terminated inside its `size` bytes: a value
// that fills the buffer without a terminator is cut by one character, and
// a longer one leaves the buffer empty.
// Returns false when the key cannot be opened; the buffer is then unchanged.
bool read_machine_registry_text(const char* key, const char* value, char* buffer, std::size_t size);

// True when a file or folder exists at `path`. As Windows' file search
// finds no entry for a root, a path that names the root of a drive or of
// the file system ("\", "c:\", "z:\tmp\..") does not count, on POSIX too.
bool path_exists(const char* path);

// The current directory, terminated, without a trailing separator. False
// (and an empty buffer) when it cannot be had or does not fit `size`.
bool current_directory(char* buffer, std::size_t size);

// One entry of a folder listing.
struct FolderEntry {
    std::array<char, max_path> name{};
    bool is_directory = false;
};

// A folder listing in progress. Listings include "." and "..". Entries
// come in the order NTFS lists them on both systems: "." and "..", then
// by name compared after folding a-z to A-Z (see listed_before in
// folded_text.h). On Windows the file system gives that order (NTFS does;
// other file systems may not); on POSIX the listing sorts its entries.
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
// junctions): volume and file index on Windows, device and inode on POSIX.
struct FolderIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};
struct FolderIdentityHash {
    std::size_t operator()(const FolderIdentity& identity) const {
        return static_cast<std::size_t>((identity.index * 0x9E3779B97F4A7C15ull) ^ identity.volume);
    }
};
bool folder_identity(const char* path, FolderIdentity* identity);

// fopen through the program's path mapping.
//
// On POSIX a path that names the entry an open listing fetched last (its
// folder as the listing was opened, then the entry's name in any case, as
// the scanner builds it from the lower-cased name) is opened through the
// listing's open folder by the name as listed: no path component is
// matched again, so opening every file of a folder costs no folder read.
// Any other path is matched component by component. The same holds for
// path_exists and folder_identity.
//
// On POSIX a name opened for reading ("rb") opens only when it is a regular
// file, after links are followed: a FIFO, socket or device named like a
// file does not open, and the open never waits for one (as on Windows,
// where such names are not files of a folder).
std::FILE* open_file(const char* path, const char* mode);

// Positions in a stream as 64-bit byte offsets from its start, on both
// systems (the C library's long is 32 bits on Windows). seek_stream moves
// `file` to `offset`; stream_length finds how many bytes the stream holds
// by moving to its end, where it leaves the stream. Both keep no state and
// return false when the stream cannot do it.
bool seek_stream(std::FILE* file, std::uint64_t offset);
bool stream_length(std::FILE* file, std::uint64_t* length);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileGuard = std::unique_ptr<std::FILE, FileCloser>;

// What a text line ends with in a file opened for writing in text mode
// ("w"): Windows translates "\n" itself, elsewhere the program writes "\r\n"
// so that the Windows tools of the suite read the same bytes.
extern const char* const text_line_end;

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
    nothing,       // opening it for writing would fail: a folder, a read-only
                   // file, a file another program holds locked, a link loop
    new_file,      // a new file written beside it may take its place: there is
                   // no file yet, or it is a plain file
    writing_over,  // only opening it for writing reaches it: a device or a
                   // pipe, a link that cannot be followed (Windows)
};

struct FileToReplace {
    std::string path;  // the file itself, links followed
    ReplaceBy how = ReplaceBy::nothing;
};

// Finds the file that the program's `path` names, following symbolic links
// to the file they lead to (on POSIX also a link to a file not there yet,
// which the new file will create, as opening the link for writing would).
// Keeps nothing.
FileToReplace find_file_to_replace(const char* path);

// Creates a new, empty file for writing in text mode in the folder of
// `file`, under a name that no entry there has: created exclusively, never
// opening or following an existing entry. POSIX: it takes the old file's
// permission bits, and its owner and group where this user may set them.
// Null when it cannot be created; `*may_write_over` then tells whether the
// old file may still be written over in place (the folder refuses new
// entries) or not (the disk is full or failing: writing over would lose it).
std::FILE* create_beside(const FileToReplace& file, std::string* new_path, bool* may_write_over);

// Writes what `file`'s stream holds and has the system put the file's data
// on the disk (POSIX fsync, Windows FlushFileBuffers). False when a write
// or the flush fails; a file that the system cannot flush (a device, a
// pipe) is not a failure.
bool flush_to_disk(std::FILE* file);

// Puts the closed file `new_path` in place of `file`. POSIX: renames it over
// the old file, then flushes the folder to the disk. Windows: moves it over
// the old file, retrying for about a second while another program has the
// old file open in a way that prevents it (readers that share writing but
// not deletion, virus scanners, sync clients). False, both files left as
// they were, when the old file cannot be replaced: also when it has other
// names (hard links), which a new file would part from it.
bool put_in_place(const std::string& new_path, const FileToReplace& file);

// Opens `file` for writing in text mode, emptying it: fopen(path, "w").
std::FILE* open_to_write_over(const FileToReplace& file);

// Removes the file `path` (a system path, as create_beside gives it).
void remove_file(const std::string& path);

// Sets up the process before the run. POSIX: each of the standard
// descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no
// file the program opens takes its number (and the console's text with
// it); SIGPIPE and SIGXFSZ are ignored, so that writing to a console pipe
// nobody reads or beyond the file size limit fails with an error the
// program handles, instead of ending it. Windows: nothing to do.
// Changes process-wide state: the standard descriptors and the signals'
// dispositions.
void prepare_process();

}  // namespace platform
