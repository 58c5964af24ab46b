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
// Threads: these procedures are for one thread, but for those declared
// under "Calls for any thread" below. Some keep state between calls, all
// of it process-wide:
// - the case-matching caches of posix_paths.cpp (POSIX): folder names and
//   folder paths already matched;
// - the standard descriptors and signal dispositions that prepare_process
//   sets up (POSIX), once, before the run;
// - the time of the console's last write-out (see buffer_console);
// - what an interrupt does (on_interrupt): the file it removes, and an
//   interrupt that waits for the write to end;
// - the call plans of tests, and their counts (see plan_calls);
// - the heap, registry, current-directory, console and file calls keep
//   nothing.
// A second thread may only use them once the first has stopped.
//
// Adding a call: declare it here with its contract, implement it in
// platform_win32.cpp and platform_posix.cpp, and keep every system header
// inside those two files.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The longest path, in UTF-16 units with its terminator, as Windows counts
// it (MAX_PATH).
constexpr std::size_t max_path = 260;
// Bytes that hold any path of max_path units in UTF-8: a unit takes at
// most 3 bytes (a character beyond the BMP takes 4 bytes for 2 units).
constexpr std::size_t path_buffer_size = 3 * max_path;

// A zero-filled block from the process heap. Never null: when memory runs
// out it throws std::bad_alloc, as `new` does, so that the run ends as any
// other failed run (its error message, the old table kept, the pause).
void* alloc_zeroed(std::size_t size);
void free_block(void* block);

// What reading a registry value went through, for reports such as
// fieldroll-inspect's. One view of the key as it was looked up:
struct RegistryViewRead {
    const char* view = "";  // "32-bit" or "64-bit"
    std::string key;        // as looked up: Windows "HKEY_LOCAL_MACHINE\...",
                            // POSIX the section name of "system.reg"
    bool key_found = false;
    bool value_found = false;
    std::string text;       // the text it gives; empty when it gives none
                            // (no value, an empty one, one too long)
};
struct RegistryRead {
    // POSIX: the Wine prefix named (by WINEPREFIX, else HOME's ".wine"),
    // whether it is a folder, and its "system.reg" and whether it was read
    // (a regular file). Windows: all empty, the registry is the system's.
    std::string wine_prefix;
    const char* wine_prefix_named_by = "";  // "WINEPREFIX", "HOME" or ""
    bool wine_prefix_found = false;
    std::string registry_file;
    bool registry_file_read = false;
    bool win64 = false;  // POSIX: the prefix is "#arch=win64"
    std::vector<RegistryViewRead> views;  // in the order they were read
    int view_used = -1;                   // the index of the view whose text was taken
};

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
// is then unchanged. With `read`, tells there what the reading went through
// (for reports; it costs only when asked for).
bool read_machine_registry_text(const char* key, const char* value, char* buffer, std::size_t size,
                                RegistryRead* read = nullptr);

// True when a file or folder exists at `path`, its components matched
// without regard to ASCII case where they are not there as spelled (as
// real_path matches them). As Windows' file search finds no entry for a
// root, a path that names the root of a drive or of the file system ("\",
// "c:\", "z:\tmp\..") does not count, on POSIX too.
bool path_exists(const char* path);

// The path the system itself uses for the program's `path`: POSIX the
// real path it maps to (the drive letter to the Wine prefix's drive, each
// component that exists in its real case), links and ".." followed where
// it exists; Windows the full path, "." and ".." resolved. Empty when it maps to nothing (a drive the prefix lacks,
// a path Windows cannot take). For reports; keeps nothing of its own
// (POSIX: the path mapping's caches, as every path does).
std::string system_path(const char* path);

// The separator of the system's own paths (system_path's, real_path's):
// a backslash on Windows, a slash on POSIX.
#ifdef _WIN32
constexpr char system_separator = '\\';
#else
constexpr char system_separator = '/';
#endif

// Whether `path` is a network path, "\\server\share\...": it begins with
// two separators (backslashes or slashes; the "\\?\" and "\\.\" forms
// too). Windows reaches it through the network; POSIX maps it to nothing,
// so that no call here finds anything there and system_path gives an empty
// path. The path's text alone decides: the same on both systems.
constexpr bool names_network_path(std::string_view path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

// The current directory, terminated, without a trailing separator. False
// (and an empty buffer) when it cannot be had or does not fit `size` bytes.
bool current_directory(char* buffer, std::size_t size);

// The folder that 32-bit programs are installed in on 64-bit Windows, such
// as "C:\Program Files (x86)": on Windows the known folder
// FOLDERID_ProgramFilesX86, on POSIX "c:\Program Files (x86)", which the
// path mapping takes to the Wine prefix's drive C. False (and an empty
// buffer) when there is none or it does not fit `size` bytes.
bool program_files_x86_folder(char* buffer, std::size_t size);

// What Windows' file virtualization (UAC) turns on, for the table the
// suite's tools read. Those tools are 32-bit programs without a manifest:
// Windows gives them a write they may not make in a protected folder in
// the user's VirtualStore instead, and from then on shows them that copy
// first. fieldroll, a 64-bit program, is never virtualized itself.
struct VirtualStoreSystem {
    // The folders whose writes are virtualized: Windows the known folders
    // FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86 and FOLDERID_Windows
    // (those the system gives); POSIX none, there is no virtualization.
    std::vector<std::string> virtualized;
    // The folder that holds the user's VirtualStore: Windows the known
    // folder FOLDERID_LocalAppData; POSIX empty.
    std::string local_app_data;
    // Whether this process runs elevated (Windows: TokenElevation); a
    // program that runs elevated is never virtualized. POSIX: false.
    bool elevated = false;
};
// Asks the system. Keeps nothing.
VirtualStoreSystem virtual_store_system();

// Makes the folder at the program's `path` and every folder above it that
// is missing. False when it is not a folder at the end. Keeps nothing
// (POSIX: the path mapping's caches, as every path does).
bool make_folders(const char* path);

// When the file or folder at the program's `path` was last written, in
// seconds since 1970-01-01 UTC; false when it cannot be looked at.
bool last_written(const char* path, std::int64_t* seconds);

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
        const std::uint64_t mixed = (identity.index[0] * 0x9E3779B97F4A7C15ull ^ identity.index[1]) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed ^ identity.volume) ^ std::hash<std::string>()(identity.final_path);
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
std::FILE* open_file(const char* path, const char* mode);

// Text that Windows programs wrote in the system's ANSI code page, such as
// the simulator's scenery.cfg, as UTF-8, the program's own text. Windows:
// converted from the ANSI code page (CP_ACP). POSIX, which has no such code
// page: kept as it is when it is valid UTF-8, else each byte taken as
// Windows-1252, the code page of Western systems (the five bytes it leaves
// undefined become the control characters of the same number, as Windows
// converts them). Keeps nothing.
std::string ansi_text(std::string_view bytes);

// True when `stream` is a terminal (Windows: a console). Keeps nothing.
bool is_terminal(std::FILE* stream);

// Whether text written to `stream` may carry colour (the terminal's SGR
// control sequences): it is a terminal, and NO_COLOR is unset or empty.
// Windows: the console's virtual terminal processing is turned on for it
// where it was off (false when the console cannot take it);
// end_terminal_colour turns it back off then. POSIX keeps nothing.
bool start_terminal_colour(std::FILE* stream);
void end_terminal_colour(std::FILE* stream);

// The program's arguments as UTF-8 text: POSIX `argv` as it is; Windows the
// process's wide command line converted, so that names in any language
// arrive whole whatever the system's code page. Keeps nothing.
std::vector<std::string> program_arguments(int argc, char** argv);

// Writes the UTF-8 `text` to `stream`. Windows: when the stream is a
// console, what it holds is written out and the text goes to the console
// as UTF-16 (WriteConsoleW), so that every letter shows whatever the
// console's code page, which is never changed (an interrupted program
// cannot leave it changed); bytes that are not UTF-8 show as U+FFFD.
// Otherwise, and on POSIX (terminals take UTF-8), the bytes as they are.
// False when the write failed. Keeps nothing.
bool print_text(std::FILE* stream, std::string_view text);

// The system's words for why the last call of this thread that failed
// (open_file, open_listing, open_real_file) failed, for reports such as
// fieldroll-inspect's: POSIX strerror(errno), Windows the message of
// GetLastError(). Call it right after the failure. Keeps nothing; any
// thread may call it.
std::string last_error_text();

// Calls for any thread: the scan reads ahead of itself on threads of its
// own (discovery/read_ahead.h), which list folders and read files through
// these. They keep nothing between calls and share no state, neither with
// each other nor with the calls above: no path caches. They take the system's own paths, which real_path gives for the
// program's paths, and real_entry_path for an entry as its folder listed it.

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
// above. With `short_of_resources`, tells there whether a folder on the
// way could not be read to match a name for want of resources (the path is
// then as spelled, and may lead nowhere only for that reason;
// last_error_text tells which).
std::string real_path(const char* path, bool* short_of_resources = nullptr);
// The real path of the entry named exactly `name` in the folder at real
// path `folder`.
std::string real_entry_path(const std::string& folder, const char* name);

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
    bool listed = false;      // false: the folder does not exist or cannot be read
    std::string error;        // then the system's words for why (last_error_text)
    // Not listed because the system was short of resources, as
    // last_error_short_of_resources tells: another try may succeed.
    bool short_of_resources = false;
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
// not open: last_error_text and last_error_short_of_resources tell why.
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
std::FILE* open_real_file(const std::string& path, std::uint64_t* length, bool listed_as_file = false,
                          bool header_only = false);
void reading_on(std::FILE* file);

// A file opened for reading as open_real_file opens it, read straight from
// the system: each read asks for the bytes it wants and nothing more, and
// no stream is made unless into_stream asks for one (a stream takes one
// more call to make). For the scan, which reads the header of every file
// and the rest of few.
class OpenedFile {
public:
    // Opens as open_real_file does; empty when it does not open.
    static OpenedFile open(const std::string& path, std::uint64_t* length, bool listed_as_file, bool header_only);
    OpenedFile() = default;
    ~OpenedFile() { close(); }
    OpenedFile(OpenedFile&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1)), stream_(std::exchange(other.stream_, nullptr)),
          unbuffered_(other.unbuffered_), failed_(other.failed_) {}
    OpenedFile& operator=(OpenedFile&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = std::exchange(other.descriptor_, -1);
            stream_ = std::exchange(other.stream_, nullptr);
            unbuffered_ = other.unbuffered_;
            failed_ = other.failed_;
        }
        return *this;
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    explicit operator bool() const { return descriptor_ >= 0 || stream_ != nullptr; }
    // Reads up to `size` bytes on from where the file stands: fewer only at
    // its end, or when a read fails (failed; then last_error_text and
    // last_error_locked tell why).
    std::size_t read(unsigned char* bytes, std::size_t size);
    bool failed() const;
    // The length of the file, once it is known to be a regular file;
    // false otherwise (last_error_text: "not a regular file").
    bool regular_file_length(std::uint64_t* length) const;
    // The file as a stream standing where it stands, or null (the file
    // closed) when none can be made; this is then empty.
    std::FILE* into_stream();
    void close();

private:
    int descriptor_ = -1;           // POSIX
    std::FILE* stream_ = nullptr;   // Windows: the C library's own reads,
    bool unbuffered_ = false;       // without its buffer once read is used
    bool failed_ = false;           // POSIX: a read failed
};


// Whether the last call of this thread that failed (list_folder,
// open_real_file) did so because the process or the system was
// short of resources: as many files open as allowed, or too little memory
// for the call (POSIX EMFILE, ENFILE, ENOMEM; Windows the C library's
// EMFILE, ENFILE, ENOMEM and ERROR_TOO_MANY_OPEN_FILES,
// ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY, ERROR_NO_SYSTEM_RESOURCES).
// Another try may succeed once others are closed or freed; the name is
// not known to be missing or unreadable.
bool last_error_short_of_resources();

// Whether the last call of this thread that failed (open_real_file, or a
// read of the stream it gave) did so because another program holds the
// file open without sharing it, or holds a lock on its bytes (Windows
// ERROR_SHARING_VIOLATION or ERROR_LOCK_VIOLATION: a scenery manager, a
// virus scanner): another try may succeed once it lets go. POSIX: false,
// files are never locked so.
bool last_error_locked();

// Lowers the priority of the calling thread below the program's other
// threads (Linux: a niceness of 10 for this thread alone; Windows:
// THREAD_PRIORITY_BELOW_NORMAL), for threads that mostly wait for the disk:
// when they have work for the processor, the thread that uses what they
// read goes first. Keeps nothing.
void lower_thread_priority();

// How many more files the process could open now, counted up to `up_to`.
// POSIX: descriptors are duplicated until the system refuses one or
// `up_to` are held, and then closed: what the limit (RLIMIT_NOFILE) leaves
// after the descriptors open, inherited ones too, and what the system has
// left. Windows: the C library's streams (_getmaxstdio) less the three
// standard ones. The C library's table of streams is the process's own and
// holds only those when a program starts; handles a parent passes on are
// not streams, and Windows gives a process millions of handles. Keeps
// nothing.
std::size_t open_files_free(std::size_t up_to);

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
    cannot_be_written,  // opening it for writing would fail: a folder, a
                        // read-only file, one another program holds locked,
                        // a link loop
    new_file,      // a new file written beside it may take its place: there is
                   // no file yet, or it is a plain file
    writing_over,  // only opening it for writing reaches it: a device or a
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
std::FILE* create_beside(const FileToReplace& file, std::string* new_path, bool* may_write_over);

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

// What an interrupt of the program does: Ctrl+C, Ctrl+Break or closing the
// console window (Windows), SIGINT, SIGTERM or SIGHUP (POSIX). Without
// anything set, the system's default: the program ends at once.
enum class OnInterrupt {
    end_now,      // the program ends at once, as without anything set
    hold,         // the interrupt waits for the next call
    remove_file,  // `path` is removed (a file not yet in place), then the
                  // program ends
    finish,       // the program goes on (a write that must not be cut
                  // short); it ends at the next call
};
// Sets what an interrupt does from now on. An interrupt that came while
// the last call said hold or finish takes effect now: the program ends
// (removing `path` first with remove_file), unless this call says hold or
// finish again. The program ends as the interrupt ends it: POSIX killed by
// the signal (a shell shows 128 + its number, 130 for Ctrl+C); Windows
// with STATUS_CONTROL_C_EXIT (0xC000013A), as Ctrl+C ends a program.
//
// Between a call other than end_now and the next end_now the program's
// handlers are installed: POSIX for the signals that are not ignored (a
// run under nohup keeps ignoring SIGHUP), restarting interrupted system
// calls; Windows with SetConsoleCtrlHandler. The handlers run on any
// thread (Windows: one of the system's) and only remove a file and end
// the program, or note the interrupt. State: the mode, the file's path
// and an interrupt held, process-wide.
void on_interrupt(OnInterrupt what, const std::string& path = {});

// Holds interrupts for its life, then puts back the default (end_now):
// what they do in between is set with on_interrupt.
struct InterruptGuard {
    InterruptGuard() { on_interrupt(OnInterrupt::hold); }
    ~InterruptGuard() { on_interrupt(OnInterrupt::end_now); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// Sets up the process before the run. POSIX: each of the standard
// descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no
// file the program opens takes its number (and the console's text with
// it); SIGPIPE and SIGXFSZ are ignored, so that writing to a console pipe
// nobody reads or beyond the file size limit fails with an error the
// program handles, instead of ending it. Windows: nothing to do.
// Changes process-wide state: the standard descriptors and the signals'
// dispositions.
void prepare_process();

// Whether the console window of a program started by a double click closes
// as soon as it ends (Windows), so that a program meant to be read waits
// for ENTER first; false on POSIX, where programs run in a terminal.
extern const bool console_closes_at_end;

// Shows `text` on the console the user is looking at when standard output
// goes elsewhere: when standard output is not a console (a file, a pipe)
// and the program has one, `text` is written there as well. Windows: the
// console the process is attached to ("CONOUT$"); POSIX: the controlling
// terminal ("/dev/tty"). Does nothing when standard output is the console,
// or there is none. Standard output is not touched. Keeps nothing.
void echo_to_console(const char* text);

// Standard output written in batches (console.cpp, the same on both
// systems). Written a line at a time, or on a Windows console a character
// at a time, a run's thousands of progress lines cost more than its work;
// in batches the bytes and their order are the same.
// - buffer_console makes standard output fully buffered; call it before
//   anything is printed.
// - console_written, called after the program printed something, writes
//   the batch out once 100 ms have passed since the last time, so that the
//   counters still move on the screen while the work goes on.
// - flush_console writes the batch out now: before any wait (for the user,
//   for another thread, for the disk) and at the end.
// State: the time of the last write-out, for the one thread that prints.
void buffer_console();
void console_written();
void flush_console();

// True for "/np" or "--no-pause" in any case: the option that ends a run
// without waiting for ENTER (console.cpp). Keeps nothing.
bool is_no_pause(const char* argument);

// Waits for the user to press ENTER, after showing the prompt
// "Press ENTER key to finish..." on `prompt_stream`: the line typed, of
// any length, is read from standard input and discarded. End of input ends
// the wait too. With the prompt on standard output sent to a file
// ("fieldroll > log.txt"), it is shown on the console as well
// (echo_to_console), so that the user knows what the program waits for.
// The same on both systems (console.cpp).
void wait_for_enter(std::FILE* prompt_stream);

// Test hooks: the calls through which the scan lists folders and opens
// files, counted, and made to wait or fail on purpose, so that tests can
// see what the program does when the system refuses them (call_plans.cpp,
// the same on both systems). A test plans a kind of call: from then on its
// calls are counted from 1, each waits the plan's delay, and those the
// plan names fail with its error as the system would fail them (errno,
// and on Windows GetLastError, set), or throw std::bad_alloc as when
// memory runs out. Without a plan the calls cost one atomic load more.
// While any kind is planned, the calls of every kind are also noted in
// the order they are made (planned_calls_made).
// Any thread may make the calls; plans are set and ended while no other
// thread makes them. State: the plans, their counts and the calls noted,
// process-wide.
enum class PlannedCall {
    listing,       // list_folder; on POSIX also open_listing, which lists
                   // through it, and the reading of a folder's names to match
                   // a name in another case
    file_open,     // open_real_file
    disk_flush,    // flush_to_disk's request to the system (fsync,
                   // FlushFileBuffers): failed, flush_to_disk is false
    replace,       // put_in_place's rename (POSIX) or move (Windows): failed,
                   // put_in_place is false and both files stay
    folder_flush,  // POSIX: put_in_place's flush of the folder after the
                   // rename (a failure is not told). Windows moves with
                   // MOVEFILE_WRITE_THROUGH and makes no such call.
    heap_block,    // alloc_zeroed: a failure throws std::bad_alloc whatever
                   // the plan's error. Counted, but not among the calls
                   // noted (planned_calls_made): every folder walked takes
                   // blocks.
};
constexpr std::size_t planned_call_kinds = 6;

// A failure as the system gives it: errno, and on Windows the code of
// GetLastError (POSIX: 0).
struct SystemError {
    int c_error = 0;
    std::uint32_t system_error = 0;
};

struct CallPlan {
    std::uint64_t fail_from = 0;  // the first call that fails, counted from 1; 0: none
    std::uint64_t failures = 1;   // how many calls in a row fail from there
    SystemError error;
    bool out_of_memory = false;   // they throw std::bad_alloc instead
    std::chrono::microseconds delay{0};  // every call from `delay_from` on waits this long first
    // Listings: their entries come without a type, as file systems without
    // one give them (POSIX DT_UNKNOWN: some network and FUSE file systems),
    // so that each is looked at to tell a folder. Windows: no effect, its
    // listings always tell.
    bool types_unknown = false;
    std::uint64_t delay_from = 1;  // the first call that waits, counted from 1
};

// Plans the calls of `kind` and counts them afresh.
void plan_calls(PlannedCall kind, const CallPlan& plan);
// How many calls of `kind` were made since it was planned (a kind not
// planned: since plans were last ended).
std::uint64_t calls_made(PlannedCall kind);
// The calls made since a kind was last planned, of every kind, in the
// order they were made (the first 1,000).
std::vector<PlannedCall> planned_calls_made();
// Every call is made as the system makes it again; counting stops.
void end_call_plans();
// The failures that say the system is short of resources, as each system
// gives them (see last_error_short_of_resources).
std::vector<SystemError> shortage_errors();


}  // namespace platform
