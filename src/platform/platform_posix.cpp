// POSIX implementation of the platform layer: the heap, the Wine prefix's
// registry, folder listings, files and their replacement. Paths go through
// the case-insensitive mapping of posix_paths.cpp.
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/last_failure.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/table_replacement.h"
#include "platform/this_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/bounded_text.h"
#include "platform/folded_text.h"
#include "platform/interrupts.h"
#include "platform/path_text.h"
#include "platform/posix_paths.h"
#include "platform/temporary_names.h"
#include "platform/wine_registry.h"

namespace platform {

// A listing holds the whole folder, read at once by list_folder.
struct FolderListing {
    FolderContents contents;
    std::size_t next = 0;
};

namespace {

bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

// Runs `operation` on the native path, and again on the case-matched path
// when the first attempt found nothing.
template <typename Operation>
auto with_real_path(const char* program_path, bool fresh, Operation operation) {
    const std::string native = posix::native_path(program_path);
    errno = ENOENT;
    auto result = native.empty() ? decltype(operation(native)){} : operation(native);
    if (!result && is_missing(errno) && !native.empty()) {
        const std::string real = posix::resolve_case(real_system(), native, fresh);
        if (real != native) result = operation(real);
    }
    return result;
}

bool stat_real(const std::string& real, struct stat* info) { return stat(real.c_str(), info) == 0; }

// The path without its "." and ".." and links, as the kernel names what it
// leads to: one open (O_PATH: nothing is read, no device driver runs) and
// one read of the link /proc keeps for the descriptor, where realpath reads
// every component of the path as a link. False when the path cannot be
// opened (errno tells why); else `*named` is that path, empty where /proc
// cannot say.
bool proc_named_path(const std::string& native, std::string* named) {
    named->clear();
    const int entry = open(native.c_str(), O_PATH | O_CLOEXEC);
    if (entry < 0) return false;
    std::array<char, PATH_MAX> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(entry);
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    close(entry);
    const std::string_view text(target.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    // A name removed meanwhile is said with " (deleted)"; a truncated or
    // relative one (outside this process's root) is not a path.
    if (length > 0 && static_cast<std::size_t>(length) < target.size() && text.front() == '/' &&
        !text.ends_with(" (deleted)")) {
        *named = text;
    }
    return true;
}

std::string resolved_path(const std::string& native) {
    char* resolved = realpath(native.c_str(), nullptr);
    const std::string real = resolved != nullptr ? resolved : "";
    std::free(resolved);
    return real;
}

// proc_named_path's path, else realpath's; empty when it leads nowhere.
std::string canonical_path(const std::string& native) {
    std::string named;
    if (proc_named_path(native, &named) && !named.empty()) return named;
    return resolved_path(native);
}

// real_path, and whether what it gives is the canonical path (the path
// existed as written) rather than one whose names were matched.
std::string real_path_of(System& os, const char* path, Failure* shortage, bool* canonical) {
    if (shortage != nullptr) *shortage = Failure{};
    *canonical = false;
    const std::string native = posix::native_path(path);
    if (native.empty()) return native;
    // Without its "." and ".." and links, the path is shorter to walk
    // for every entry below it; it leads where the path leads. The open
    // that names it tells whether it is there.
    std::string followed;
    if (!proc_named_path(native, &followed)) {
        struct stat info {};
        if (is_missing(errno) || stat(native.c_str(), &info) != 0) {
            return is_missing(errno) ? posix::resolve_case(os, native, false, shortage) : native;
        }
    }
    if (followed.empty()) followed = resolved_path(native);
    *canonical = !followed.empty();
    return followed.empty() ? native : followed;
}

// The identity of the folder `info` describes: its device and inode.
bool identity_of(const struct stat& info, FolderIdentity* identity) {
    FolderFacts facts;
    facts.volume = static_cast<std::uint64_t>(info.st_dev);
    const auto inode = static_cast<std::uint64_t>(info.st_ino);
    facts.file_index = &inode;
    return identity_from(facts, identity);
}

int open_flags(const char* mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
        case 'w': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        case 'a': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        default: return update ? O_RDWR : O_RDONLY;
    }
}

}  // namespace

// Large blocks (the airport records, the sort index) are mapped with their
// pages made present at once: one call instead of a page fault for every
// 4 KiB, which costs far more on a virtual machine. A small header in
// front of every block tells free_block how it was obtained.
//
// Built with AddressSanitizer, every block comes from the C heap instead:
// the sanitizer watches the bounds of heap blocks, not of mapped pages, and
// a record written past the end of its block would go unseen.
#if defined(__SANITIZE_ADDRESS__)
#define FIELDROLL_HEAP_BLOCKS_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FIELDROLL_HEAP_BLOCKS_ONLY 1
#endif
#endif
#ifdef FIELDROLL_HEAP_BLOCKS_ONLY
constexpr std::size_t mapped_block_size = SIZE_MAX;
#else
constexpr std::size_t mapped_block_size = 256 * 1024;
#endif
constexpr std::size_t block_header = 16;

namespace {

// The real system's alloc_zeroed.
void* heap_block(std::size_t size) {
    if (size > SIZE_MAX - block_header) throw std::bad_alloc();
    const std::size_t total = size + block_header;
    char* block = nullptr;
    if (total >= mapped_block_size) {
        void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mapped != MAP_FAILED) block = static_cast<char*>(mapped);
    } else {
        block = static_cast<char*>(std::calloc(1, total));
    }
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &total, sizeof total);
    return block + block_header;
}

}  // namespace

void free_block(void* block) {
    if (block == nullptr) return;
    char* start = static_cast<char*>(block) - block_header;
    std::size_t total = 0;
    std::memcpy(&total, start, sizeof total);
    if (total >= mapped_block_size) {
        munmap(start, total);
    } else {
        std::free(start);
    }
}

bool read_machine_registry_text(const char* key, const char* value, char* buffer, std::size_t size,
                                RegistryRead* read) {
    return read_wine_registry_text(key, value, buffer, size, read);
}

namespace {

// /proc/self leads each process to its own folder: named as this process
// follows it, "/proc/<its id>", it would lead another program elsewhere,
// or nowhere once this one has ended. It keeps the name that leads every
// reader to its own.
std::string named_for_any_process(std::string path) {
    static const std::string own = "/proc/" + std::to_string(getpid());
    if (path.compare(0, own.size(), own) == 0 &&
        (path.size() == own.size() || path[own.size()] == '/')) {
        path.replace(0, own.size(), "/proc/self");
    }
    return path;
}

}  // namespace

std::string system_path(const char* path) {
    bool canonical = false;
    const std::string real = real_path_of(real_system(), path, nullptr, &canonical);
    if (real.empty() || canonical) return named_for_any_process(real);
    // Links and ".." as the system follows them, where the path exists
    // once its names are matched.
    const std::string followed = canonical_path(real);
    return named_for_any_process(followed.empty() ? real : followed);
}

bool path_exists(const char* path) {
    if (posix::names_a_root(path)) return false;
    struct stat info {};
    return with_real_path(path, false,
                          [&](const std::string& real) { return stat_real(real, &info); });
}

bool current_directory(char* buffer, std::size_t size) {
    if (size == 0) return false;
    if (getcwd(buffer, size) == nullptr) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

bool program_files_x86_folder(char* buffer, std::size_t size) {
    // Under Wine, as on Windows, in the prefix's drive C.
    if (size == 0) return false;
    buffer[0] = '\0';
    return append_text(buffer, size, "c:\\Program Files (x86)");
}

VirtualStoreSystem virtual_store_system() { return {}; }

bool make_folders(const char* program_path) {
    // The folders that are there in another case are taken as they are.
    const std::string path =
        posix::resolve_case(real_system(), posix::native_path(program_path), true);
    if (path.empty()) return false;
    // Each folder from the top down; those there already stay as they are.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0777);
    }
    mkdir(path.c_str(), 0777);
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool last_written(const char* path, std::int64_t* seconds) {
    struct stat info {};
    if (!with_real_path(path, false,
                        [&](const std::string& real) { return stat_real(real, &info); }))
        return false;
    *seconds = static_cast<std::int64_t>(info.st_mtime);
    return true;
}

namespace {

// The entries of the folder open as `folder`, with their types, in the
// order NTFS lists a folder, whatever order this file system keeps: the
// same install lists alike on every machine. Read straight from the
// system in batches (the C library's opendir would look at the folder a
// second time). False, with errno, when a batch cannot be read.
bool sorted_entries(int folder, std::vector<std::pair<std::string, unsigned char>>* entries) {
    struct Entry {  // as getdents64 lays each out
        ino64_t inode;
        off64_t next;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    // On the stack: a folder is listed on every reading thread, and a
    // block from the heap for each listing is one more allocation a folder.
    std::array<char, 32 * 1024> batch;
    for (;;) {
        const ssize_t got = getdents64(folder, batch.data(), batch.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        // Room for the batch's entries at once, rather than as they come.
        // An entry is read only where its fixed part lies within the batch.
        const auto fits = [&](ssize_t at) {
            return at + static_cast<ssize_t>(offsetof(Entry, name)) <= got;
        };
        std::size_t in_batch = 0;
        for (ssize_t at = 0; fits(at); ++in_batch) {
            unsigned short length = 0;
            std::memcpy(&length, batch.data() + at + offsetof(Entry, length), sizeof length);
            if (length == 0) break;
            at += length;
        }
        const std::size_t wanted = entries->size() + in_batch;
        if (wanted > entries->capacity())
            entries->reserve(std::max(wanted, 2 * entries->capacity()));
        for (ssize_t at = 0; fits(at);) {
            Entry entry{};
            std::memcpy(&entry, batch.data() + at, offsetof(Entry, name));
            const char* name = batch.data() + at + offsetof(Entry, name);
            entries->emplace_back(
                std::string(name, strnlen(name, static_cast<std::size_t>(got - at) -
                                                    offsetof(Entry, name))),
                entry.type);
            if (entry.length == 0) break;
            at += entry.length;
        }
    }
    std::sort(entries->begin(), entries->end(),
              [](const auto& a, const auto& b) { return listed_before(a.first, b.first); });
    return true;
}

// Whether the entry `name` of type `type` of the folder open as `folder`
// is a folder: a link to a folder counts as one, as Windows reports a
// junction.
bool listed_directory(int folder, const std::string& name, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat info {};
    return fstatat(folder, name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// Closes a descriptor when it goes.
class DescriptorGuard {
public:
    explicit DescriptorGuard(int descriptor) : descriptor_(descriptor) {}
    ~DescriptorGuard() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    // The descriptor, no longer closed here.
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

// A name longer than a path buffer cannot be named by the program.
bool nameable(const std::string& name) { return name.size() < path_buffer_size; }

}  // namespace

FolderListing* open_listing(System& os, const char* pattern) {
    // The program lists with "<folder>\*.*"; every entry matches.
    std::string folder(pattern);
    const std::size_t star = folder.rfind("*.*");
    if (star != std::string::npos && star + 3 == folder.size()) folder.erase(star);
    if (folder.empty()) folder.push_back('.');
    auto listing = std::make_unique<FolderListing>();
    os.list_folder(real_path(os, folder.c_str()), &listing->contents, Listing::entries);
    return listing->contents.listed ? listing.release() : nullptr;
}

bool next_entry(FolderListing* listing, FolderEntry* entry) {
    if (listing->next >= listing->contents.entries.size()) return false;
    const ListedEntry& listed = listing->contents.entries[listing->next++];
    // Listed names are nameable: shorter than the entry's buffer.
    std::memcpy(entry->name.data(), listed.name.c_str(), listed.name.size() + 1);
    entry->is_directory = listed.is_directory;
    return true;
}

void close_listing(FolderListing* listing) { delete listing; }

bool folder_identity(const char* path, FolderIdentity* identity) {
    struct stat info {};
    const bool found = with_real_path(
        path, false, [&](const std::string& real) { return stat_real(real, &info); });
    return found && identity_of(info, identity);
}

namespace {

// A stream on an open descriptor; the descriptor is closed when none can
// be made.
std::FILE* stream_of(int descriptor, const char* mode) {
    if (descriptor < 0) return nullptr;
    std::FILE* file = fdopen(descriptor, mode);
    if (file == nullptr) close(descriptor);
    return file;
}

}  // namespace

std::FILE* open_file(const char* path, const char* mode, Failure* failure) {
    // Names about to be written are matched against the folder as it is now.
    const bool writing = std::strpbrk(mode, "wa+") != nullptr;
    std::FILE* file = with_real_path(path, writing, [&](const std::string& real) -> std::FILE* {
        return stream_of(writing ? open(real.c_str(), open_flags(mode) | O_CLOEXEC, 0666)
                                 : posix::open_regular_file(AT_FDCWD, real.c_str()),
                         mode);
    });
    if (file == nullptr) tell_failure(failure, last_failure(path));
    return file;
}

namespace {

// Windows-1252 from 0x80 to 0x9F; from 0xA0 up it is Latin-1, the code
// points of the same number.
constexpr std::array<char16_t, 32> cp1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string ansi_text(std::string_view bytes) {
    if (valid_utf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        append_utf8(
            byte >= 0x80 && byte < 0xA0 ? cp1252_high[byte - 0x80] : static_cast<char16_t>(byte),
            &text);
    }
    return text;
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

bool start_terminal_colour(std::FILE* stream) {
    const char* no_colour = std::getenv("NO_COLOR");
    return (no_colour == nullptr || no_colour[0] == '\0') && is_terminal(stream);
}

void end_terminal_colour(std::FILE*) {}

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

bool print_text(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::string last_error_text() {
    const int error = errno;
    // A name that is not a regular file is refused with ENXIO, whose own
    // words ("No such device or address") would mislead.
    if (error == ENXIO) return "not a regular file";
    std::array<char, 256> words{};
    // The GNU strerror_r: the words may or may not be put in the buffer.
    return strerror_r(error, words.data(), words.size());
}

namespace {

bool short_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

}  // namespace

Failure last_failure(std::string path) {
    const FailureKind kind =
        short_of_resources(errno) ? FailureKind::short_of_resources : FailureKind::other;
    return Failure{kind, last_error_text(), std::move(path)};
}

Failure failure_of(const SystemError& error, std::string path) {
    errno = error.c_error;
    return last_failure(std::move(path));
}

std::vector<SystemError> shortage_errors() { return {{EMFILE, 0}, {ENFILE, 0}, {ENOMEM, 0}}; }

std::string real_path(System& os, const char* path, Failure* shortage) {
    bool canonical = false;
    return real_path_of(os, path, shortage, &canonical);
}

std::string real_entry_path(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

namespace {

// The folder this thread listed last, kept open: a file of it opened next
// is reached from it by its name alone, where its whole path would have
// the system look up every folder on the way again, for every file. Each
// thread keeps one at most, and gives it up where files run short.
class LastFolderListed {
public:
    ~LastFolderListed() { forget(); }
    void forget() {
        if (descriptor_ >= 0) close(descriptor_);
        descriptor_ = -1;
        path_.clear();
    }
    // Keeps `descriptor`, the folder at `path`, open; not where its path
    // finds no memory (the listing is done).
    void keep(const std::string& path, int descriptor) {
        forget();
        try {
            path_ = path;
            descriptor_ = descriptor;
        } catch (const std::bad_alloc&) {
            close(descriptor);
        }
    }
    // The folder's descriptor and the entry's name where `path` names an
    // entry of it; else AT_FDCWD and `path` itself.
    std::pair<int, const char*> reach(const std::string& path) const {
        const std::string_view name = posix_last_component(path);
        if (descriptor_ < 0 || name.empty() || posix_folder_of(path) != path_)
            return {AT_FDCWD, path.c_str()};
        return {descriptor_, name.data()};
    }

private:
    std::string path_;
    int descriptor_ = -1;
};
thread_local LastFolderListed last_folder_listed;

// The real system's list_folder.
void list_folder_entries(const std::string& folder, FolderContents* contents, Listing listing) {
    *contents = FolderContents{};
    // The folder listed before is given up first: a listing never holds two.
    last_folder_listed.forget();
    errno = ENOENT;  // an empty path names nothing
    const bool entries_wanted = listing != Listing::folder_only;
    int descriptor = -1;
    if (!folder.empty()) {
        descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    }
    // Closed also when memory runs out on the way.
    DescriptorGuard closer(descriptor);
    struct stat info {};
    bool identified = false;
    std::vector<std::pair<std::string, unsigned char>> entries;
    if (descriptor >= 0) {
        identified = fstat(descriptor, &info) == 0;
        if (entries_wanted && !sorted_entries(descriptor, &entries)) descriptor = -1;
    }
    if (descriptor < 0) {
        contents->failure = last_failure(folder);
        // A folder may be there, and known, without being readable.
        if (!identified) identified = !folder.empty() && stat(folder.c_str(), &info) == 0;
    }
    contents->identified = identified && identity_of(info, &contents->identity);
    if (descriptor < 0) return;
    contents->listed = true;
    const bool types_unknown = listing == Listing::entries_untyped;
    contents->entries.reserve(entries.size());
    for (auto& [name, type] : entries) {
        if (!nameable(name)) continue;
        const unsigned char listed_type =
            types_unknown ? static_cast<unsigned char>(DT_UNKNOWN) : type;
        const bool is_directory = listed_directory(descriptor, name, listed_type);
        contents->entries.push_back(
            ListedEntry{std::move(name), is_directory, listed_type == DT_REG});
    }
    last_folder_listed.keep(folder, closer.release());
}

}  // namespace

OpenedFile OpenedFile::open(const std::string& path, std::uint64_t* length, bool listed_as_file,
                            bool header_only) {
    OpenedFile file;
    if (path.empty()) {
        errno = ENOENT;
    } else {
        const auto open_from = [&](int folder, const char* name) {
            return listed_as_file ? posix::open_listed_file(folder, name, length)
                                  : posix::open_regular_file(folder, name, length);
        };
        const auto [folder, name] = last_folder_listed.reach(path);
        file.descriptor_ = open_from(folder, name);
        // Short of files, the folder kept open is given back first.
        if (file.descriptor_ < 0 && (errno == EMFILE || errno == ENFILE)) {
            last_folder_listed.forget();
            file.descriptor_ = open_from(AT_FDCWD, path.c_str());
        }
    }
    if (file.descriptor_ < 0) {
        file.failure_ = last_failure(path);
    } else if (header_only) {
        posix_fadvise(file.descriptor_, 0, 0, POSIX_FADV_RANDOM);
    }
    return file;
}

std::size_t OpenedFile::read(unsigned char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(descriptor_, bytes + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && !failure_) failure_ = last_failure();
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool OpenedFile::regular_file_length(std::uint64_t* length) {
    struct stat info {};
    if (fstat(descriptor_, &info) != 0) {
        failure_ = last_failure();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        failure_ = Failure{FailureKind::other, "not a regular file", {}};
        return false;
    }
    *length = static_cast<std::uint64_t>(info.st_size);
    return true;
}

std::FILE* OpenedFile::into_stream() { return stream_of(std::exchange(descriptor_, -1), "rb"); }

void OpenedFile::close() {
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

std::FILE* open_real_file(System& os, const std::string& path, std::uint64_t* length,
                          bool listed_as_file, bool header_only, Failure* failure) {
    OpenedFile file = os.open_file(path, length, listed_as_file, header_only);
    if (!file) {
        tell_failure(failure, file.failure());
        return nullptr;
    }
    std::FILE* stream = file.into_stream();
    if (stream == nullptr) tell_failure(failure, last_failure(path));
    return stream;
}

void reading_on(std::FILE* file) { posix_fadvise(fileno(file), 0, 0, POSIX_FADV_NORMAL); }

void lower_thread_priority() {
    // On Linux a thread has a niceness of its own, set through its id. It
    // starts with the niceness of the thread that made it: the process's,
    // which a user may have raised (nice -n 10) and which it stays below.
    constexpr int below_the_others = 10;
    constexpr int lowest = 19;
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) return;
    setpriority(PRIO_PROCESS, thread, std::min(current + below_the_others, lowest));
}

std::size_t open_files_free(std::size_t up_to) {
    // Descriptors are duplicated from a standard one (prepare_process keeps
    // them open), else from one opened for it, which counts as free too.
    int source = -1;
    for (int standard = 0; standard <= 2 && source < 0; ++standard) {
        if (fcntl(standard, F_GETFD) >= 0) source = standard;
    }
    const bool own_source = source < 0;
    if (own_source) source = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0) return 0;
    std::vector<int> held;
    held.reserve(up_to);
    while (held.size() + (own_source ? 1 : 0) < up_to) {
        const int duplicate = fcntl(source, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) break;
        held.push_back(duplicate);
    }
    for (const int duplicate : held) close(duplicate);
    if (own_source) close(source);
    return held.size() + (own_source ? 1 : 0);
}

bool seek_stream(std::FILE* file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool stream_length(std::FILE* file, std::uint64_t* length) {
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(file);
    if (end < 0) return false;
    *length = static_cast<std::uint64_t>(end);
    return true;
}

const bool console_closes_at_end = false;

const char* const text_line_end = "\r\n";

void echo_to_console(const char* text) {
    if (isatty(STDOUT_FILENO) != 0) return;
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return;
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t written = write(terminal, text, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
    close(terminal);
}

namespace {

// How many links in a row a path may pass through, as the system allows.
constexpr int max_links_followed = 40;

bool opens_for_writing(const std::string& path) {
    // Without emptying it, and without waiting for a reader of a pipe. The
    // name was found to be a file, not a link: a link put there since is
    // not followed.
    const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

// The folder refuses new entries, as opposed to having no room for them.
bool refused(int error) {
    return error != ENOSPC && error != EDQUOT && error != EIO && error != ENOMEM;
}

// Whether a plain open may follow the link `link`, whose own status is
// `info`, as Linux lets it with fs.protected_symlinks set: in a folder that
// is sticky and writable by all (/tmp, a shared drop folder) only a link
// of the user who follows it or of the folder's owner; anywhere else any
// link. Otherwise another user's link there could have the table written
// over a file of this user's.
bool may_follow_link(const std::string& link, const struct stat& info) {
    if (info.st_uid == geteuid()) return true;
    const std::string folder(posix_folder_of(link));
    struct stat folder_info {};
    if (stat(folder.empty() ? "." : folder.c_str(), &folder_info) != 0) return false;
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    return (folder_info.st_mode & shared) != shared || folder_info.st_uid == info.st_uid;
}

}  // namespace

FileToReplace find_file_to_replace(const char* path) {
    FileToReplace file;
    file.path = posix::resolve_case(real_system(), posix::native_path(path), true);
    if (file.path.empty()) return file;
    for (int links = 0; links <= max_links_followed; ++links) {
        struct stat info {};
        if (lstat(file.path.c_str(), &info) != 0) {
            // No file there yet (or a link to none): a new one is created,
            // where the folder allows it. What else cannot be looked at is
            // left to opening it, which then fails as it would have.
            const bool missing = is_missing(errno);
            file.reach = missing ? WriteReach::plain_file : WriteReach::only_by_opening;
            if (!missing) file.obstacle = ReplaceObstacle::not_examined;
            return file;
        }
        if (S_ISLNK(info.st_mode)) {
            if (!may_follow_link(file.path, info)) {
                file.obstacle = ReplaceObstacle::foreign_link;
                return file;
            }
            std::string target(
                static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + max_path, '\0');
            const ssize_t length = readlink(file.path.c_str(), target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
                file.obstacle = ReplaceObstacle::link_loop;
                return file;
            }
            target.resize(static_cast<std::size_t>(length));
            std::string next = target;
            if (target.front() != '/') {
                next = real_entry_path(std::string(posix_folder_of(file.path)), target.c_str());
            }
            // A link that the system follows elsewhere than its text says,
            // as /proc/self/fd/1 (where /dev/stdout leads) to a pipe reads
            // "pipe:[N]": what it opens is written to through it.
            struct stat next_info {};
            struct stat opened {};
            if (lstat(next.c_str(), &next_info) != 0 && is_missing(errno) &&
                stat(file.path.c_str(), &opened) == 0) {
                if (S_ISDIR(opened.st_mode)) {
                    file.obstacle = ReplaceObstacle::folder;
                } else {
                    file.reach = WriteReach::only_by_opening;
                    file.obstacle = S_ISREG(opened.st_mode) ? ReplaceObstacle::not_examined
                                                            : ReplaceObstacle::device;
                }
                return file;
            }
            file.path = std::move(next);
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            file.obstacle = ReplaceObstacle::folder;
            return file;
        }
        if (!S_ISREG(info.st_mode)) {
            // A device or a pipe is written to, never replaced.
            file.reach = WriteReach::only_by_opening;
            file.obstacle = ReplaceObstacle::device;
            return file;
        }
        const bool writable = opens_for_writing(file.path);
        file.reach = writable ? WriteReach::plain_file : WriteReach::refused;
        if (!writable) file.obstacle = ReplaceObstacle::read_only_file;
        return file;
    }
    file.obstacle = ReplaceObstacle::link_loop;
    return file;
}

ReplaceOutlook look_at_replacement(const FileToReplace& file) {
    ReplaceOutlook outlook;
    if (file.path.empty()) return outlook;
    struct stat info {};
    outlook.exists = stat(file.path.c_str(), &info) == 0;
    if (!outlook.exists && !is_missing(errno)) outlook.file_reason = std::strerror(errno);
    outlook.other_names = outlook.exists && S_ISREG(info.st_mode) && info.st_nlink > 1;
    if (file.obstacle == ReplaceObstacle::read_only_file && !opens_for_writing(file.path)) {
        outlook.file_reason = std::strerror(errno);
    }
    // As create_beside needs it: entries may be added to the folder.
    const std::string folder(posix_folder_of(file.path));
    outlook.folder_takes_new_files =
        faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    if (!outlook.folder_takes_new_files) outlook.folder_reason = std::strerror(errno);
    return outlook;
}

namespace {

constexpr const char* access_acl = "system.posix_acl_access";

// The names of the extended attributes of `path` (not following a link),
// each terminated; empty when it has none or they cannot be read.
std::vector<char> attribute_names(const std::string& path) {
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t size = llistxattr(path.c_str(), nullptr, 0);
        if (size <= 0) return {};
        std::vector<char> names(static_cast<std::size_t>(size));
        const ssize_t got = llistxattr(path.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            if (!names.empty() && names.back() != '\0') names.push_back('\0');
            return names;
        }
        if (errno != ERANGE) return {};  // ERANGE: it grew meanwhile
    }
    return {};
}

bool attribute_value(const std::string& path, const char* name, std::vector<char>* value) {
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t size = lgetxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) return false;
        value->resize(static_cast<std::size_t>(size));
        const ssize_t got = lgetxattr(path.c_str(), name, value->data(), value->size());
        if (got >= 0) {
            value->resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

// Gives the open file `to` the extended attributes of the file `from`: its
// access control list, and the user's own attributes, and those of the
// system's that this user may set. A list that `to` inherited from its
// folder's default one goes when `from` has none. False when `to` may be
// left with a list other than `from`'s.
bool copy_attributes(const std::string& from, int to) {
    bool list_found = false;
    bool list_kept = true;
    const std::vector<char> names = attribute_names(from);
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
        const char* name = &names[at];
        const bool copied = attribute_value(from, name, &value) &&
                            fsetxattr(to, name, value.data(), value.size(), 0) == 0;
        if (std::strcmp(name, access_acl) == 0) {
            list_found = true;
            list_kept = copied;
        }
    }
    if (!list_found && fremovexattr(to, access_acl) != 0 && errno != ENODATA && errno != ENOTSUP)
        list_kept = false;
    return list_kept;
}

// Gives the new file open as `descriptor` what the old file `from` (of
// status `old`) has: its owner and group where this user may give them (a
// user may give a file only a group of their own), its extended
// attributes and its permission bits.
void keep_old_file(const std::string& from, const struct stat& old, int descriptor) {
    if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
        const int group_given = fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
        static_cast<void>(group_given);  // else it keeps this user's group
    }
    mode_t mode = old.st_mode & 07777;
    // With an access control list the group bits are its mask, wider than
    // the group's own entry: without the list they would widen the group.
    if (!copy_attributes(from, descriptor)) mode &= ~static_cast<mode_t>(S_IRWXG);
    fchmod(descriptor, mode);
}

}  // namespace

std::FILE* create_beside(System& os, const FileToReplace& file, std::string* new_path,
                         bool* may_write_over, Failure* failure) {
    *may_write_over = true;
    const std::string folder(posix_folder_of(file.path));
    struct stat old {};
    const bool has_old = stat(file.path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Open to no one the old file keeps out, not even while it is written.
    const mode_t first_mode = has_old ? (old.st_mode & (S_IRUSR | S_IWUSR)) : 0666;
    int descriptor = -1;
    for (int attempt = 0; attempt < temporary_names_tried && descriptor < 0; ++attempt) {
        *new_path = real_entry_path(
            folder, temporary_name(static_cast<std::uint64_t>(getpid()), attempt).c_str());
        descriptor = os.create_new_file(*new_path, first_mode);
        if (descriptor < 0 && errno != EEXIST) {
            *may_write_over = refused(errno);
            tell_failure(failure, last_failure(*new_path));
            return nullptr;
        }
    }
    if (descriptor < 0) {
        tell_failure(failure, last_failure(*new_path));
        return nullptr;
    }
    if (has_old) keep_old_file(file.path, old, descriptor);
    std::FILE* stream = fdopen(descriptor, "w");
    if (stream == nullptr) {
        tell_failure(failure, last_failure(*new_path));
        close(descriptor);
        unlink(new_path->c_str());
    }
    return stream;
}

void remove_stale_files_beside(const FileToReplace& file) {
    if (file.path.empty()) return;
    const std::string folder(posix_folder_of(file.path));
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    const uid_t user = geteuid();
    while (const dirent* entry = readdir(dir)) {
        std::uint64_t process = 0;
        if (!temporary_name_process(entry->d_name, &process) ||
            process > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
            continue;
        }
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != user) {
            continue;
        }
        // EPERM: a process of another user runs under that number.
        if (kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

bool put_in_place(System& os, const std::string& new_path, const FileToReplace& file) {
    struct stat old {};
    if (stat(file.path.c_str(), &old) == 0 && old.st_nlink > 1) return false;
    if (!os.move_over(new_path, file.path)) return false;
    // The rename is on the disk once the folder is: until then a power cut
    // could bring the old name back.
    os.flush_folder(std::string(posix_folder_of(file.path)));
    return true;
}

namespace {

// How long a FIFO is waited for without a word.
constexpr auto fifo_waited_silently = std::chrono::seconds(1);
constexpr int fifo_pause_ms = 20;

// Opens the FIFO `path` for writing, which succeeds once a program opens it
// for reading: tried without waiting for a second, then waited on after
// `notice` on standard error. -1 with errno when it cannot be opened.
int open_fifo_when_read(const std::string& path, const char* notice) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < fifo_waited_silently) {
        const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
            return descriptor;
        }
        if (errno != ENXIO) return -1;  // ENXIO: no reader yet
        poll(nullptr, 0, fifo_pause_ms);
    }
    std::fputs(notice, stderr);
    std::fflush(stderr);
    return open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

}  // namespace

std::FILE* open_to_write_over(const FileToReplace& file, const char* waiting_notice) {
    struct stat info {};
    if (stat(file.path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        return stream_of(open_fifo_when_read(file.path, waiting_notice), "w");
    }
    return std::fopen(file.path.c_str(), "w");
}

void remove_file(const std::string& path) { unlink(path.c_str()); }

void prepare_process() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is this one, as the lower ones are open.
        int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        // Without /dev/null (a bare chroot) the root folder holds the place:
        // reading or writing it fails, as a closed descriptor would.
        if (opened < 0) opened = open("/", O_RDONLY | O_DIRECTORY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// The signals that interrupt the program, and what they did before the
// handlers took them.
constexpr std::array<int, 3> interrupt_signals = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, interrupt_signals.size()> actions_before{};
std::array<bool, interrupt_signals.size()> signal_taken{};

extern "C" void take_interrupt_signal(int number) {
    const int error = errno;
    interrupts::arrived(number);
    errno = error;
}

}  // namespace

void interrupts::install_handlers() {
    struct sigaction action {};
    action.sa_handler = take_interrupt_signal;
    // One interrupt at a time; a write under way goes on once it is taken.
    sigemptyset(&action.sa_mask);
    for (const int number : interrupt_signals) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < interrupt_signals.size(); ++i) {
        // A signal the program was started ignoring (nohup) stays ignored.
        signal_taken[i] = sigaction(interrupt_signals[i], nullptr, &actions_before[i]) == 0 &&
                          actions_before[i].sa_handler != SIG_IGN &&
                          sigaction(interrupt_signals[i], &action, nullptr) == 0;
    }
}

void interrupts::restore_handlers() {
    for (std::size_t i = 0; i < interrupt_signals.size(); ++i) {
        if (signal_taken[i]) sigaction(interrupt_signals[i], &actions_before[i], nullptr);
        signal_taken[i] = false;
    }
}

void interrupts::remove_now(const char* path) { unlink(path); }

void interrupts::end_now(int code) {
    // As the signal ends a program that does not take it.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(code, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, code);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(code);
    _exit(128 + code);
}

// The operating system itself, as System hands it to the program.
class RealSystem final : public System {
public:
    void list_folder(const std::string& folder, FolderContents* contents,
                     Listing listing) override {
        list_folder_entries(folder, contents, listing);
    }

    bool read_names(const std::string& real_folder, NamesRead* read, Failure* failure) override {
        return posix::read_folder_names(real_folder, read, failure);
    }

    OpenedFile open_file(const std::string& path, std::uint64_t* length, bool listed_as_file,
                         bool header_only) override {
        return OpenedFile::open(path, length, listed_as_file, header_only);
    }

    bool flush_to_disk(std::FILE* file) override {
        if (std::fflush(file) != 0) return false;
        return fsync(fileno(file)) == 0 || errno == EINVAL || errno == ENOTSUP;
    }

    bool move_over(const std::string& from, const std::string& to) override {
        return std::rename(from.c_str(), to.c_str()) == 0;
    }

    bool flush_folder(const std::string& folder) override {
        const int descriptor =
            open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) return false;
        const bool flushed = fsync(descriptor) == 0;
        close(descriptor);
        return flushed;
    }

    int create_new_file(const std::string& path, unsigned int mode) override {
        return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    }

    void* alloc_zeroed(std::size_t size) override { return heap_block(size); }
};

System& real_system() {
    static RealSystem system;
    return system;
}

}  // namespace platform
