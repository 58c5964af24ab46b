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

// One entry of a folder listing.
struct FolderEntry {
    std::array<char, path_buffer_size> name{};  // UTF-8
    bool is_directory = false;
};

// A folder listing in progress. Listings include "." and "..". Names come
// in UTF-8; on Windows a name that is not valid UTF-16 (a lone surrogate)
// could not be named again and is left out. Entries come in the order NTFS
// lists them on both systems: "." and "..", then by name compared after
// folding a-z to A-Z (see listed_before in folded_text.h). The listing
// sorts its entries so, whatever order the file system keeps (FAT32, exFAT
// and network shares list names in the order they were written). The
// folder is read whole when the listing starts (list_folder), and nothing
// is held open.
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
// (in the first half), else (some network shares and virtual drives give
// no index that identifies anything) the folder's final path, the path the
// system reaches it by once every link is followed; on POSIX the device and
// the inode (first half).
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
// False when the folder's identity is unknown: it cannot be opened, or the
// system tells nothing that identifies it. A folder whose identity is
// unknown cannot be taken for another one, such as a link back to a folder
// being walked.
bool folder_identity(const char* path, FolderIdentity* identity);

// What the system tells of a folder, and the identity it gives (the rule
// of folder_identity, one procedure for both systems and the tests):
// - `file_id`, the 128-bit ID, where it is neither 0 nor all bits set;
// - else `file_index`, the 64-bit index (POSIX: the inode), where it is
//   neither 0 nor all bits set: network shares and some virtual drives give
//   such an index to every folder;
// - else `final_path`, where it is not empty.
// Null where the system gave none. False when none identifies the folder.
struct FolderFacts {
    std::uint64_t volume = 0;
    const std::array<std::uint64_t, 2>* file_id = nullptr;
    const std::uint64_t* file_index = nullptr;
    std::string final_path;
};
bool identity_from(const FolderFacts& facts, FolderIdentity* identity);

// fopen through the program's path mapping. On POSIX a path that does not
// exist as spelled is matched component by component (posix_paths.h), each
// folder's names read once and then matched from memory; the same holds
// for path_exists and folder_identity.
//
// On POSIX a name opened for reading ("rb") opens only when it is a regular
// file, after links are followed: a FIFO, socket or device named like a
// file does not open, and the open never waits for one (as on Windows,
// where such names are not files of a folder). Such an entry is only
// looked at, never opened: a device's driver is not asked to open it, and
// a program waiting to write to a FIFO is not let go.
// Null when it does not open: `*failure` (when not null) tells why.
std::FILE* open_file(const char* path, const char* mode, Failure* failure = nullptr);

// Text that Windows programs wrote in the system's ANSI code page, such as
// the simulator's scenery.cfg, as UTF-8, the program's own text. Windows:
// converted from the ANSI code page (CP_ACP). POSIX, which has no such code
// page: kept as it is when it is valid UTF-8, else each byte taken as
// Windows-1252, the code page of Western systems (the five bytes it leaves
// undefined become the control characters of the same number, as Windows
// converts them). Keeps nothing.
std::string ansi_text(std::string_view bytes);

// Calls for any thread: the scan reads ahead of itself on threads of its
// own (discovery/read_ahead.h), which list folders and read files through
// these. They keep nothing between calls and share no state, neither with
// each other nor with the calls above: no path caches. They take the system's own paths, which
// real_path gives for the program's paths, and real_entry_path for an entry as its folder listed
// it.

// One entry of a folder, and a whole folder as list_folder reads it.
struct ListedEntry {
    std::string name;  // UTF-8, as listed
    bool is_directory = false;
    // The listing says it is a plain file (POSIX: DT_REG; Windows: neither
    // a folder, a reparse point nor a device), so that open_real_file may
    // open it at once. False where the listing cannot tell.
    bool listed_as_file = false;
};
struct FolderContents {
    bool identified = false;  // as folder_identity tells it
    FolderIdentity identity;
    bool listed = false;  // false: the folder does not exist or cannot be read
    Failure failure;      // then why; short of resources: another try may succeed
    std::vector<ListedEntry> entries;
};

// Lists the folder at real path `folder` whole: its identity as
// folder_identity finds it, and every entry that open_listing and
// next_entry would give, in the same order ("." and ".." too). Windows
// asks both of one handle of the folder (GetFileInformationByHandleEx:
// FileIdInfo, then its entries a batch at a time); a folder that cannot be
// listed is still identified where it can be opened at all.
void list_folder(const std::string& folder, FolderContents* contents);
// As list_folder, without the entries: whether the folder can be listed,
// why not, and its identity (POSIX: it is opened, not read).
void look_at_folder(const std::string& folder, FolderContents* contents);

// Opens the file at real path `path` for reading in binary mode, as
// open_file(path, "rb") opens the program's path (POSIX: only a regular
// file, after links are followed, and never waiting on one), and tells its
// length as it was opened, without moving the stream. Null when it does
// not open: `*failure` (when not null) tells why.
//
// `listed_as_file`: its folder's listing gave it as a plain file
// (ListedEntry::listed_as_file). POSIX then opens it at once, without
// waiting and without taking it as a terminal, rather than looking at the
// name first: one open instead of two. A link put in its place is looked
// at first, as any link is. With `length` null, what was opened is not
// looked at yet: most files are read no further than their header, and
// the rest are looked at by OpenedFile::regular_file_length before more is
// trusted; what is no longer a regular file is refused then.
//
// `header_only`: of most files only the header is read, and the system is
// asked not to read ahead of it (POSIX: POSIX_FADV_RANDOM; Windows: nothing
// is asked), which pays only where reads come from the disk. For a file to
// be read on, reading_on asks for the usual reading ahead again.
std::FILE* open_real_file(const std::string& path, std::uint64_t* length,
                          bool listed_as_file = false, bool header_only = false,
                          Failure* failure = nullptr);
void reading_on(std::FILE* file);

// A file opened for reading as open_real_file opens it, read straight from
// the system: each read asks for the bytes it wants and nothing more, and
// no stream is made unless into_stream asks for one (a stream takes one
// more call to make). For the scan, which reads the header of every file
// and the rest of few.
class OpenedFile {
public:
    // Opens as open_real_file does; empty when it does not open, with
    // failure() telling why.
    static OpenedFile open(const std::string& path, std::uint64_t* length, bool listed_as_file,
                           bool header_only);
    OpenedFile() = default;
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
    // Reads up to `size` bytes on from where the file stands: fewer only at
    // its end, or when a read fails (then failure() tells why).
    std::size_t read(unsigned char* bytes, std::size_t size);
    // Why it did not open, or why a read or regular_file_length failed.
    const Failure& failure() const { return failure_; }
    // The length of the file, once it is known to be a regular file;
    // false otherwise (failure(): "not a regular file").
    bool regular_file_length(std::uint64_t* length);
    // The file as a stream standing where it stands, or null (the file
    // closed) when none can be made; this is then empty.
    std::FILE* into_stream();
    void close();

private:
    int descriptor_ = -1;          // POSIX
    std::FILE* stream_ = nullptr;  // Windows: the C library's own reads,
    bool unbuffered_ = false;      // without its buffer once read is used
    Failure failure_;
};

// Positions in a stream as 64-bit byte offsets from its start, on both
// systems (the C library's long is 32 bits on Windows). seek_stream moves
// `file` to `offset`; stream_length finds how many bytes the stream holds
// by moving to its end, where it leaves the stream. Both keep no state and
// return false when the stream cannot do it.
bool seek_stream(std::FILE* file, std::uint64_t offset);
// fread of `size` bytes; fewer at the end or on a failure, told in
// `*failure` (when not null) as it happens.
std::size_t read_stream(std::FILE* file, void* bytes, std::size_t size, Failure* failure);
bool stream_length(std::FILE* file, std::uint64_t* length);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileGuard = std::unique_ptr<std::FILE, FileCloser>;

// What a text line ends with in a file opened for writing in text mode
// ("w"): Windows translates "\n" itself, elsewhere the program writes "\r\n"
// so that the Windows tools of the suite read the same bytes.
extern const char* const text_line_end;

}  // namespace platform
