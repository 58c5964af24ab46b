// Files and folders: listing, identifying, opening and reading them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/paths.h"

namespace platform {

class System;

// One entry of a folder listing.
struct FolderEntry {
    std::array<char, path_buffer_size> name{};  // UTF-8
    bool is_directory = false;
};

// A folder listing, read whole when it starts; holds nothing open.
// Gives "." and "..", then the names sorted as NTFS lists them (listed_before), on both
// systems and whatever the file system's order. Names are UTF-8; Windows leaves out a name
// that is not valid UTF-16.
struct FolderListing;

// Starts listing what `pattern` names (a folder path and "*.*"), through `os`.
// Null when the folder does not exist or cannot be read.
FolderListing* open_listing(System& os, const char* pattern);
// Fetches the next entry; false when none is left.
bool next_entry(FolderListing* listing, FolderEntry* entry);
void close_listing(FolderListing* listing);

struct ListingCloser {
    void operator()(FolderListing* listing) const { close_listing(listing); }
};
using ListingGuard = std::unique_ptr<FolderListing, ListingCloser>;

// What identifies a folder however it is reached (links, junctions).
// Windows: the volume serial and the file ID or index, else the final path; POSIX: the device
// and the inode (index[0]).
struct FolderIdentity {
    std::uint64_t volume = 0;
    std::array<std::uint64_t, 2> index{};
    std::string final_path;  // Windows, where no index identifies the folder
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};
struct FolderIdentityHash {
    std::size_t operator()(const FolderIdentity& identity) const {
        const std::uint64_t mixed =
            (identity.index[0] * 0x9E3779B97F4A7C15ull ^ identity.index[1]) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed ^ identity.volume) ^
               std::hash<std::string>()(identity.final_path);
    }
};
// The identity of the folder at the program's `path`.
// False when it cannot be opened or nothing identifies it: then it equals no other folder.
bool folder_identity(const char* path, FolderIdentity* identity);

// What the system tells of a folder; null or empty where it gave nothing.
struct FolderFacts {
    std::uint64_t volume = 0;
    const std::array<std::uint64_t, 2>* file_id = nullptr;
    const std::uint64_t* file_index = nullptr;
    std::string final_path;
};
// The identity `facts` give, the one rule of folder_identity on both systems: `file_id`,
// else `file_index` (POSIX: the inode), each only when neither 0 nor all bits set, else a
// non-empty `final_path`. False when none identifies the folder.
bool identity_from(const FolderFacts& facts, FolderIdentity* identity);

// fopen of the program's `path`, through the path mapping (POSIX: case matched, posix_paths.h).
// POSIX "rb" opens only a regular file, links followed, and never waits on a FIFO or device.
// Null when it does not open; `*failure` (when not null) tells why.
std::FILE* open_file(const char* path, const char* mode, Failure* failure = nullptr);

// `bytes` in the system's ANSI code page (such as scenery.cfg) as UTF-8.
// Windows: converted from CP_ACP. POSIX: kept when valid UTF-8, else taken as Windows-1252.
// Keeps nothing.
std::string ansi_text(std::string_view bytes);

// The calls below may run on any thread (the scan's read-ahead threads use them).
// They share no state and keep no path caches; on POSIX a thread keeps open the folder it
// listed last (see System::list_folder). They take system paths: real_path of a program
// path, real_entry_path of a listed entry.

// One entry of a folder, and a whole folder as list_folder reads it.
struct ListedEntry {
    std::string name;  // UTF-8, as listed
    bool is_directory = false;
    // The listing says it is a plain file (POSIX: DT_REG; Windows: neither a folder, a
    // reparse point nor a device); false where it cannot tell.
    bool listed_as_file = false;
};
struct FolderContents {
    bool identified = false;  // as folder_identity tells it
    FolderIdentity identity;
    bool listed = false;  // false: the folder does not exist or cannot be read
    Failure failure;      // then why; short of resources: another try may succeed
    std::vector<ListedEntry> entries;
};

// System::list_folder lists a folder whole: its identity and the entries open_listing gives,
// in the same order ("." and ".." too). A folder that cannot be listed is still identified
// where it can be opened.

// Opens the file at real path `path` for reading in binary mode, as open_file(path, "rb"),
// and sets `*length` (when not null) to its length, the stream not moved.
// Null when it does not open; `*failure` (when not null) tells why.
// `listed_as_file`: its listing gave it as a plain file; POSIX then opens it at once
// (non-blocking, no controlling terminal). With `length` null, what opened is not yet checked
// to be a regular file: call OpenedFile::regular_file_length before reading past the header.
// `header_only`: asks the system not to read ahead (POSIX); reading_on asks for it again.
// Opened through `os` (System::open_file).
std::FILE* open_real_file(System& os, const std::string& path, std::uint64_t* length,
                          bool listed_as_file = false, bool header_only = false,
                          Failure* failure = nullptr);
void reading_on(std::FILE* file);

// A file opened as open_real_file opens it, read with the system's own reads, each asking
// for just the bytes it wants; a stream is made only by into_stream.
class OpenedFile {
public:
    OpenedFile() = default;
    // A file that did not open, for `failure`'s reason.
    explicit OpenedFile(Failure failure) : failure_(std::move(failure)) {}
    ~OpenedFile() { close(); }
    OpenedFile(OpenedFile&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1)),
          stream_(std::exchange(other.stream_, nullptr)),
          unbuffered_(other.unbuffered_),
          failure_(std::move(other.failure_)) {}
    OpenedFile& operator=(OpenedFile&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = std::exchange(other.descriptor_, -1);
            stream_ = std::exchange(other.stream_, nullptr);
            unbuffered_ = other.unbuffered_;
            failure_ = std::move(other.failure_);
        }
        return *this;
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    explicit operator bool() const { return descriptor_ >= 0 || stream_ != nullptr; }
    // Reads up to `size` bytes from where the file stands; fewer only at its end or when a
    // read fails (then failure() tells why).
    std::size_t read(unsigned char* bytes, std::size_t size);
    // Why it did not open, or why a read or regular_file_length failed.
    const Failure& failure() const { return failure_; }
    // The file's length once it is known to be a regular file; false otherwise
    // (failure(): "not a regular file").
    bool regular_file_length(std::uint64_t* length);
    // The file as a stream standing where it stands; this is then empty.
    // Null (the file closed) when none can be made.
    std::FILE* into_stream();
    void close();

private:
    friend class RealSystem;
    // The real system's open_file; empty when it does not open, failure() telling why.
    static OpenedFile open(const std::string& path, std::uint64_t* length, bool listed_as_file,
                           bool header_only);

    int descriptor_ = -1;          // POSIX
    std::FILE* stream_ = nullptr;  // Windows: the C library's own reads,
    bool unbuffered_ = false;      // without its buffer once read is used
    Failure failure_;
};

// 64-bit stream positions on both systems (Windows' long is 32 bits); no state kept.
// seek_stream moves `file` to `offset`; false when it cannot.
bool seek_stream(std::FILE* file, std::uint64_t offset);
// fread of `size` bytes; fewer at the end or on a failure, told in `*failure` (when not null).
std::size_t read_stream(std::FILE* file, void* bytes, std::size_t size, Failure* failure);
// The stream's length; leaves it at its end. False when it cannot tell.
bool stream_length(std::FILE* file, std::uint64_t* length);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileGuard = std::unique_ptr<std::FILE, FileCloser>;

// What to write at a line's end in a file opened with "w" so that it holds "\r\n" on both
// systems ("\n" on Windows, which translates it; "\r\n" elsewhere).
extern const char* const text_line_end;

}  // namespace platform
