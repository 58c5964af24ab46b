// The program's Windows-style paths on a POSIX file system: backslashes
// become slashes, drive letters go to the Wine prefix's drives, and every
// component is matched without regard to ASCII case, as Windows matches it.
//
// Matching a name by another spelling means reading its folder's names.
// Two caches keep that cheap for a walk, which asks for many names in the
// same few folders before it moves on:
// - the names of recently read folders (max_named_folders), so that the
//   second, third, ... name asked for in a folder costs no read, nor does a
//   name that is not there while the folder has not changed;
// - the real path of each folder path the program has spelled
//   (max_mapped_folders), so that a deep path is not matched component by
//   component again for every file in it.
// Both are emptied when full rather than aged: a walk that has left a
// folder rarely comes back, and a miss only costs one folder read.
//
// Process-wide state, for one thread.
#include "platform/posix_paths.h"
#include "platform/last_failure.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <memory>

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/folded_text.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/wine_registry.h"

namespace platform::posix {
namespace {

std::string fold(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = fold_char(c);
    return folded;
}

// The names of one folder: as spelled, and by their case-folded spelling
// (the smallest spelling wins when several fold alike, so the choice does
// not depend on listing order: the rule of matching_name in folded_text.h,
// which the Windows layer uses, kept here in maps for a walk's many names).
struct FolderNames {
    std::unordered_set<std::string> exact;
    std::unordered_map<std::string, std::string> folded;
    // The folder's time of change when its names were read, and whether
    // that time tells every change since: a name added later changes it,
    // unless the change came within the clock's tick of an earlier one,
    // which only a time well before the reading rules out.
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;
    bool change_tells = false;
};

// A walk works in one folder at a time, and a path names a few folders
// above it: 64 folders hold every level of the deepest path that fits the
// program's 260-character buffers (at most 130 levels of one-letter names,
// but real trees are under a dozen deep) with room for the folders a
// lookup of a sibling tree touches.
constexpr std::size_t max_named_folders = 64;
// A folder path costs a few hundred bytes here: 4096 of them cover every
// folder of a large add-on collection in well under 2 MiB.
constexpr std::size_t max_mapped_folders = 4096;

std::unordered_map<std::string, FolderNames> names_by_folder;
// Native folder path (as the program spells it) to its real path.
std::unordered_map<std::string, std::string> real_folder_of;
std::size_t folder_read_count = 0;

FolderNames make_names(const NamesRead& read) {
    FolderNames result;
    result.changed_seconds = read.changed_seconds;
    result.changed_nanoseconds = read.changed_nanoseconds;
    result.change_tells = read.change_tells;
    for (const std::string& name : read.names) {
        result.exact.insert(name);
        auto [it, inserted] = result.folded.emplace(fold(name), name);
        if (!inserted && name < it->second) it->second = name;
    }
    return result;
}

void store_names(const std::string& real_folder, FolderNames names) {
    if (names_by_folder.size() >= max_named_folders) names_by_folder.clear();
    names_by_folder[real_folder] = std::move(names);
}

// Whether the folder has changed since `names` were read of it.
bool changed_since(const std::string& real_folder, const FolderNames& names) {
    if (!names.change_tells) return true;
    struct stat info {};
    if (stat(real_folder.empty() ? "." : real_folder.c_str(), &info) != 0) return true;
    return info.st_mtim.tv_sec != names.changed_seconds ||
           info.st_mtim.tv_nsec != names.changed_nanoseconds;
}

const FolderNames* folder_names(System& os, const std::string& real_folder, bool reload,
                                Failure* shortage) {
    if (!reload) {
        auto it = names_by_folder.find(real_folder);
        if (it != names_by_folder.end()) return &it->second;
    }
    NamesRead read;
    Failure failure;
    if (!os.read_names(real_folder, &read, &failure)) {
        if (failure.short_of_resources()) *shortage = std::move(failure);
        return nullptr;
    }
    ++folder_read_count;
    store_names(real_folder, make_names(read));
    return &names_by_folder[real_folder];
}

// The real spelling of `component` inside `real_folder`, or empty.
std::string match_component(System& os, const std::string& real_folder,
                            const std::string& component, bool fresh, Failure* shortage) {
    bool reloaded = fresh;
    const FolderNames* names = folder_names(os, real_folder, fresh, shortage);
    while (names != nullptr) {
        if (names->exact.count(component) != 0) return component;
        auto it = names->folded.find(fold(component));
        if (it != names->folded.end()) return it->second;
        // The names may be older than the entry: read once more, unless the
        // folder has not changed since (a walk asks for many names that are
        // not there, such as the folders of areas that are gone).
        if (reloaded || !changed_since(real_folder, *names)) break;
        reloaded = true;
        names = folder_names(os, real_folder, true, shortage);
    }
    return {};
}

void append_component(std::string* path, std::string_view component) {
    if (!path->empty() && path->back() != '/') path->push_back('/');
    path->append(component);
}

}  // namespace

std::string drive_folder(char letter) {
    letter = fold_char(letter);
    if (letter < 'a' || letter > 'z') return {};
    const std::string prefix = wine_prefix();
    if (prefix.empty()) return {};
    struct stat info {};
    std::string device = prefix + "/dosdevices/" + letter + ":";
    if (stat(device.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return device;
    if (letter == 'c') {
        std::string drive_c = prefix + "/drive_c";
        if (stat(drive_c.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return drive_c;
    }
    return {};
}

std::string native_path(const char* program_path) {
    std::string_view text(program_path);
    if (names_network_path(text)) return {};
    std::string result;
    const bool has_drive =
        text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
    if (has_drive) {
        // As Windows takes a full path: "." and ".." by their names, ".."
        // never above the drive's root.
        result = drive_folder(text[0]);
        if (result.empty()) return {};
        text.remove_prefix(2);
        std::vector<std::string_view> components;
        while (!text.empty()) {
            const std::size_t separator = text.find_first_of(separators);
            const std::string_view component = text.substr(0, separator);
            text.remove_prefix(separator == std::string_view::npos ? text.size() : separator + 1);
            if (component == "..") {
                if (!components.empty()) components.pop_back();
            } else if (!component.empty() && component != ".") {
                components.push_back(component);
            }
        }
        for (const std::string_view component : components) append_component(&result, component);
        return result;
    }
    for (char c : text) {
        if (c == '\\') c = '/';
        if (c == '/' && !result.empty() && result.back() == '/') continue;
        result.push_back(c);
    }
    result.resize(trimmed_end(result, Trim::separators).size());
    return result;
}

std::string resolve_case(System& os, const std::string& native, bool fresh, Failure* shortage) {
    Failure unused;
    if (shortage == nullptr) shortage = &unused;
    if (native.empty() || native == "/") return native;
    const std::string leaf(posix_last_component(native));
    const std::string folder(posix_folder_of(native));

    std::string real_folder;
    if (folder == "/") {
        real_folder = "/";
    } else if (!folder.empty()) {
        auto it = real_folder_of.find(folder);
        if (it != real_folder_of.end() && !fresh) {
            real_folder = it->second;
        } else {
            const bool short_before = shortage->short_of_resources();
            real_folder = resolve_case(os, folder, fresh, shortage);
            // A folder matched without all its names is not kept.
            if (real_folder_of.size() >= max_mapped_folders) real_folder_of.clear();
            if (shortage->short_of_resources() == short_before)
                real_folder_of[folder] = real_folder;
        }
    }
    std::string match;
    if (leaf != "." && leaf != "..")
        match = match_component(os, real_folder, leaf, fresh, shortage);
    append_component(&real_folder, match.empty() ? leaf : match);
    return real_folder;
}

bool read_folder_names(const std::string& real_folder, NamesRead* read, Failure* failure) {
    DIR* dir = opendir(real_folder.empty() ? "." : real_folder.c_str());
    if (dir == nullptr) {
        *failure = last_failure(real_folder);
        return false;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
    // The time of change before the names: a name added while they are
    // read changes it after.
    struct stat info {};
    timespec now{};
    if (fstat(dirfd(dir), &info) == 0 && clock_gettime(CLOCK_REALTIME, &now) == 0) {
        read->changed_seconds = info.st_mtim.tv_sec;
        read->changed_nanoseconds = info.st_mtim.tv_nsec;
        read->change_tells = now.tv_sec > info.st_mtim.tv_sec + 1;
    }
    while (const dirent* entry = readdir(dir)) read->names.emplace_back(entry->d_name);
    return true;
}

std::size_t folder_reads() { return folder_read_count; }

bool names_a_root(const char* program_path) {
    std::string_view text(program_path);
    const bool has_drive = text.size() >= 2 && text[1] == ':' && fold_char(text[0]) >= 'a' &&
                           fold_char(text[0]) <= 'z';
    if (has_drive) text.remove_prefix(2);
    // A drive letter alone names no folder Windows' search finds.
    if (has_drive && text.empty()) return true;
    std::size_t depth = 0;  // folders below the root
    if (text.empty() || (text[0] != '\\' && text[0] != '/')) {
        std::array<char, 4096> current{};
        if (getcwd(current.data(), current.size()) == nullptr) return false;
        for (std::string_view rest(current.data()); !rest.empty();) {
            const std::size_t slash = rest.find('/');
            if (rest.substr(0, slash) != "") ++depth;
            rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        }
    }
    while (!text.empty()) {
        const std::size_t separator = text.find_first_of(separators);
        const std::string_view component = text.substr(0, separator);
        if (component == "..") {
            if (depth > 0) --depth;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        text.remove_prefix(separator == std::string_view::npos ? text.size() : separator + 1);
    }
    return depth == 0;
}

namespace {

// Opens for reading the regular file `entry` (an O_PATH descriptor) looked
// at as `looked_at`, which `path` in `folder` named. Through /proc it is
// the very file looked at; without /proc (a bare chroot) the name is opened
// again, without waiting, and must still lead to that file.
int reopen_for_reading(int entry, int folder, const char* path, const struct stat& looked_at) {
    const std::string own = "/proc/self/fd/" + std::to_string(entry);
    int descriptor = open(own.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0 || errno != ENOENT) return descriptor;
    descriptor = openat(folder, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return -1;
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || info.st_dev != looked_at.st_dev ||
        info.st_ino != looked_at.st_ino || fcntl(descriptor, F_SETFL, O_RDONLY) != 0) {
        close(descriptor);
        errno = ENXIO;
        return -1;
    }
    return descriptor;
}

}  // namespace

int open_regular_file(int folder, const char* path, std::uint64_t* length) {
    // The entry is only looked at (O_PATH) until it is known to be a
    // regular file: opening a FIFO would let a program waiting to write to
    // it go on, and opening a device has its driver open it (a terminal
    // taken as a controlling one, a tape rewound, a modem dialled).
    const int entry = openat(folder, path, O_PATH | O_CLOEXEC);
    if (entry < 0) return -1;
    struct stat info {};
    int descriptor = -1;
    if (fstat(entry, &info) == 0 && S_ISREG(info.st_mode)) {
        descriptor = reopen_for_reading(entry, folder, path, info);
    } else {
        errno = ENXIO;
    }
    const int error = errno;
    close(entry);
    errno = error;
    if (descriptor >= 0 && length != nullptr) *length = static_cast<std::uint64_t>(info.st_size);
    return descriptor;
}

int open_listed_file(int folder, const char* path, std::uint64_t* length) {
    const int descriptor =
        openat(folder, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return errno == ELOOP ? open_regular_file(folder, path, length) : -1;
    if (length == nullptr) return descriptor;
    struct stat info {};
    const bool looked_at = fstat(descriptor, &info) == 0;
    if (!looked_at || !S_ISREG(info.st_mode)) {
        const int error = looked_at ? ENXIO : errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    // A regular file reads the same with or without O_NONBLOCK.
    *length = static_cast<std::uint64_t>(info.st_size);
    return descriptor;
}

}  // namespace platform::posix
