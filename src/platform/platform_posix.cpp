// POSIX implementation of the platform layer: the heap, the Wine prefix's
// registry, folder listings, files and their replacement. Paths go through
// the case-insensitive mapping of posix_paths.cpp.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/bounded_text.h"
#include "platform/folded_text.h"
#include "platform/posix_paths.h"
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
        const std::string real = posix::resolve_case(native, fresh);
        if (real != native) result = operation(real);
    }
    return result;
}

bool stat_real(const std::string& real, struct stat* info) { return stat(real.c_str(), info) == 0; }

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

void* alloc_zeroed(std::size_t size) {
    const std::size_t total = size + block_header;
    char* block = nullptr;
    if (total >= mapped_block_size) {
        void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mapped != MAP_FAILED) block = static_cast<char*>(mapped);
    } else {
        block = static_cast<char*>(std::calloc(1, total));
    }
    if (block == nullptr) std::_Exit(1);
    std::memcpy(block, &total, sizeof total);
    return block + block_header;
}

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

std::string system_path(const char* path) {
    const std::string real = real_path(path);
    if (real.empty()) return real;
    // Links and ".." as the system follows them, where the path exists.
    char* canonical = realpath(real.c_str(), nullptr);
    if (canonical == nullptr) return real;
    std::string result(canonical);
    std::free(canonical);
    return result;
}

bool path_exists(const char* path) {
    if (posix::names_a_root(path)) return false;
    struct stat info {};
    return with_real_path(path, false, [&](const std::string& real) { return stat_real(real, &info); });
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
    const std::string path = posix::resolve_case(posix::native_path(program_path), true);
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
    if (!with_real_path(path, false, [&](const std::string& real) { return stat_real(real, &info); })) return false;
    *seconds = static_cast<std::int64_t>(info.st_mtime);
    return true;
}

namespace {

// The entries of the folder open as `dir`, with their types, in the order
// NTFS lists a folder, whatever order this file system keeps: the same
// install lists alike on every machine.
std::vector<std::pair<std::string, unsigned char>> sorted_entries(DIR* dir) {
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (const dirent* entry = readdir(dir)) entries.emplace_back(entry->d_name, entry->d_type);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return listed_before(a.first, b.first); });
    return entries;
}

// Whether the entry `name` of type `type` of the folder open as `dir` is a
// folder: a link to a folder counts as one, as Windows reports a junction.
bool listed_directory(DIR* dir, const std::string& name, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat info {};
    return fstatat(dirfd(dir), name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// A name longer than a path buffer cannot be named by the program.
bool nameable(const std::string& name) { return name.size() < path_buffer_size; }

}  // namespace

FolderListing* open_listing(const char* pattern) {
    // The program lists with "<folder>\*.*"; every entry matches.
    std::string folder(pattern);
    const std::size_t star = folder.rfind("*.*");
    if (star != std::string::npos && star + 3 == folder.size()) folder.erase(star);
    if (folder.empty()) folder.push_back('.');
    auto listing = std::make_unique<FolderListing>();
    list_folder(real_path(folder.c_str()), &listing->contents);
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
    const bool found = with_real_path(path, false, [&](const std::string& real) { return stat_real(real, &info); });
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

std::FILE* open_file(const char* path, const char* mode) {
    // Names about to be written are matched against the folder as it is now.
    const bool writing = std::strpbrk(mode, "wa+") != nullptr;
    return with_real_path(path, writing, [&](const std::string& real) -> std::FILE* {
        return stream_of(writing ? open(real.c_str(), open_flags(mode) | O_CLOEXEC, 0666)
                                 : posix::open_regular_file(AT_FDCWD, real.c_str()),
                         mode);
    });
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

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

bool last_error_out_of_files() { return errno == EMFILE || errno == ENFILE; }

bool last_error_locked() { return false; }

std::string real_path(const char* path) {
    const std::string native = posix::native_path(path);
    struct stat info {};
    if (native.empty()) return native;
    if (stat(native.c_str(), &info) != 0) return is_missing(errno) ? posix::resolve_case(native, false) : native;
    // Without its "." and ".." and links, the path is shorter to walk
    // for every entry below it; it leads where the path leads.
    char* resolved = realpath(native.c_str(), nullptr);
    const std::string real = resolved != nullptr ? resolved : native;
    std::free(resolved);
    return real;
}

std::string real_entry_path(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void list_folder(const std::string& folder, FolderContents* contents) {
    *contents = FolderContents{};
    errno = ENOENT;  // an empty path names nothing
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    struct stat info {};
    bool identified = false;
    if (dir == nullptr) {
        contents->error = last_error_text();
        // A folder may be there, and known, without being readable.
        identified = !folder.empty() && stat(folder.c_str(), &info) == 0;
    } else {
        identified = fstat(dirfd(dir), &info) == 0;
    }
    contents->identified = identified && identity_of(info, &contents->identity);
    if (dir == nullptr) return;
    contents->listed = true;
    for (auto& [name, type] : sorted_entries(dir)) {
        if (!nameable(name)) continue;
        const bool is_directory = listed_directory(dir, name, type);
        contents->entries.push_back(ListedEntry{std::move(name), is_directory});
    }
    closedir(dir);
}

std::FILE* open_real_file(const std::string& path, std::uint64_t* length) {
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    const int descriptor = posix::open_regular_file(AT_FDCWD, path.c_str(), length);
    if (descriptor >= 0) posix_fadvise(descriptor, 0, 0, POSIX_FADV_RANDOM);
    return stream_of(descriptor, "rb");
}

void reading_on(std::FILE* file) { posix_fadvise(fileno(file), 0, 0, POSIX_FADV_NORMAL); }

void lower_thread_priority() {
    // On Linux a thread has a niceness of its own, set through its id.
    constexpr int below_the_others = 10;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), below_the_others);
}

std::size_t open_files_allowed() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur);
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

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool opens_for_writing(const std::string& path) {
    // Without emptying it, and without waiting for a reader of a pipe.
    const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

// The folder refuses new entries, as opposed to having no room for them.
bool refused(int error) { return error != ENOSPC && error != EDQUOT && error != EIO && error != ENOMEM; }

}  // namespace

FileToReplace find_file_to_replace(const char* path) {
    FileToReplace file;
    file.path = posix::resolve_case(posix::native_path(path), true);
    if (file.path.empty()) return file;
    for (int links = 0; links <= max_links_followed; ++links) {
        struct stat info {};
        if (lstat(file.path.c_str(), &info) != 0) {
            // No file there yet (or a link to none): a new one is created,
            // where the folder allows it. What else cannot be looked at is
            // left to opening it, which then fails as it would have.
            const bool missing = is_missing(errno);
            file.how = missing ? ReplaceBy::new_file : ReplaceBy::writing_over;
            if (!missing) file.obstacle = ReplaceObstacle::not_examined;
            return file;
        }
        if (S_ISLNK(info.st_mode)) {
            std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + max_path, '\0');
            const ssize_t length = readlink(file.path.c_str(), target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
                file.obstacle = ReplaceObstacle::link_loop;
                return file;
            }
            target.resize(static_cast<std::size_t>(length));
            file.path = target.front() == '/' ? target : real_entry_path(folder_of(file.path), target.c_str());
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            file.obstacle = ReplaceObstacle::folder;
            return file;
        }
        if (!S_ISREG(info.st_mode)) {
            // A device or a pipe is written to, never replaced.
            file.how = ReplaceBy::writing_over;
            file.obstacle = ReplaceObstacle::device;
            return file;
        }
        const bool writable = opens_for_writing(file.path);
        file.how = writable ? ReplaceBy::new_file : ReplaceBy::nothing;
        if (!writable) file.obstacle = ReplaceObstacle::read_only;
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
    if (file.obstacle == ReplaceObstacle::read_only && !opens_for_writing(file.path)) {
        outlook.file_reason = std::strerror(errno);
    }
    // As create_beside needs it: entries may be added to the folder.
    const std::string folder = folder_of(file.path);
    outlook.folder_takes_new_files =
        faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    if (!outlook.folder_takes_new_files) outlook.folder_reason = std::strerror(errno);
    return outlook;
}

std::FILE* create_beside(const FileToReplace& file, std::string* new_path, bool* may_write_over) {
    *may_write_over = true;
    const std::string folder = folder_of(file.path);
    const std::string prefix = "fieldroll-" + std::to_string(getpid()) + "-";
    constexpr int names_tried = 100;
    int descriptor = -1;
    for (int attempt = 0; attempt < names_tried && descriptor < 0; ++attempt) {
        *new_path = real_entry_path(folder, (prefix + std::to_string(attempt) + ".tmp").c_str());
        descriptor = open(new_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST) {
            *may_write_over = refused(errno);
            return nullptr;
        }
    }
    if (descriptor < 0) return nullptr;
    // The new file takes over the old one's permissions, and its owner and
    // group where this user may give them (a user may give a file only a
    // group of their own).
    struct stat old {};
    if (stat(file.path.c_str(), &old) == 0) {
        if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
            const int group_given = fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
            static_cast<void>(group_given);  // else it keeps this user's group
        }
        fchmod(descriptor, old.st_mode & 07777);
    }
    std::FILE* stream = fdopen(descriptor, "w");
    if (stream == nullptr) {
        close(descriptor);
        unlink(new_path->c_str());
    }
    return stream;
}

bool flush_to_disk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    return fsync(fileno(file)) == 0 || errno == EINVAL || errno == ENOTSUP;
}

bool put_in_place(const std::string& new_path, const FileToReplace& file) {
    struct stat old {};
    if (stat(file.path.c_str(), &old) == 0 && old.st_nlink > 1) return false;
    if (std::rename(new_path.c_str(), file.path.c_str()) != 0) return false;
    // The rename is on the disk once the folder is: until then a power cut
    // could bring the old name back.
    const std::string folder = folder_of(file.path);
    const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
    return true;
}

std::FILE* open_to_write_over(const FileToReplace& file) { return std::fopen(file.path.c_str(), "w"); }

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

}  // namespace platform
