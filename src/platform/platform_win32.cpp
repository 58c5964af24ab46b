// Windows implementation of the platform layer.
#include "platform/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/folded_text.h"

namespace platform {

void* alloc_zeroed(std::size_t size) {
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY | HEAP_GENERATE_EXCEPTIONS, size == 0 ? 1 : size);
    if (block == nullptr) std::_Exit(1);
    return block;
}

void free_block(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

bool read_machine_registry_text(const char* key, const char* value, char* buffer, std::size_t size) {
    HKEY opened = nullptr;
    if (size == 0 || RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
    DWORD length = static_cast<DWORD>(size);
    const LONG result = RegQueryValueExA(opened, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &length);
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS) {
        // No such value, or one longer than the buffer: nothing usable.
        buffer[0] = '\0';
    } else {
        // The value may come without its terminator, filling the buffer.
        buffer[length < size ? length : size - 1] = '\0';
    }
    return true;
}

bool path_exists(const char* path) {
    WIN32_FIND_DATAA found;
    HANDLE probe = FindFirstFileA(path, &found);
    if (probe == INVALID_HANDLE_VALUE) return false;
    FindClose(probe);
    return true;
}

bool current_directory(char* buffer, std::size_t size) {
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
    if (length == 0 || length >= size) {
        if (size > 0) buffer[0] = '\0';
        return false;
    }
    return true;
}

struct FolderListing {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA pending{};
    bool has_pending = false;
};

FolderListing* open_listing(const char* pattern) {
    auto* listing = new FolderListing;
    listing->handle = FindFirstFileA(pattern, &listing->pending);
    if (listing->handle == INVALID_HANDLE_VALUE) {
        delete listing;
        return nullptr;
    }
    listing->has_pending = true;
    return listing;
}

bool next_entry(FolderListing* listing, FolderEntry* entry) {
    if (!listing->has_pending && !FindNextFileA(listing->handle, &listing->pending)) return false;
    listing->has_pending = false;
    const char* name = listing->pending.cFileName;
    const std::size_t length = strnlen(name, sizeof listing->pending.cFileName);
    const std::size_t kept = length < entry->name.size() ? length : entry->name.size() - 1;
    std::memcpy(entry->name.data(), name, kept);
    entry->name[kept] = '\0';
    entry->is_directory = (listing->pending.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

void close_listing(FolderListing* listing) {
    if (listing == nullptr) return;
    FindClose(listing->handle);
    delete listing;
}

bool folder_identity(const char* path, FolderIdentity* identity) {
    HANDLE folder = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(folder, &info) != 0;
    CloseHandle(folder);
    if (!known) return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

std::FILE* open_file(const char* path, const char* mode) { return std::fopen(path, mode); }

bool seek_stream(std::FILE* file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool stream_length(std::FILE* file, std::uint64_t* length) {
    if (_fseeki64(file, 0, SEEK_END) != 0) return false;
    const __int64 end = _ftelli64(file);
    if (end < 0) return false;
    *length = static_cast<std::uint64_t>(end);
    return true;
}

const char* const text_line_end = "\n";

namespace {

// How long a file that another program holds open is waited for.
constexpr ULONGLONG hold_waited_ms = 1000;
constexpr DWORD hold_pause_ms = 50;

// Another program has the file open in a way that keeps it from being
// replaced or removed, for now or for good.
bool held_by_another_program(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Runs `operation` until it succeeds, again and again for about a second
// while another program holds the file.
template <typename Operation>
bool retry_while_held(Operation operation) {
    const ULONGLONG start = GetTickCount64();
    while (!operation()) {
        if (!held_by_another_program(GetLastError()) || GetTickCount64() - start >= hold_waited_ms) return false;
        Sleep(hold_pause_ms);
    }
    return true;
}

// The folder part of `path`, with its separator; empty for the current one.
std::string folder_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return path.substr(0, separator + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
}

// The full path of the file open as `file`, links followed, without the
// "\\?\" prefix; empty when the system cannot tell.
std::string final_path_of(HANDLE file) {
    std::string path(max_path, '\0');
    DWORD length = GetFinalPathNameByHandleA(file, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleA(file, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
    if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

std::string full_path_of(const char* path) {
    std::string full(max_path, '\0');
    DWORD length = GetFullPathNameA(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length + 1);
        length = GetFullPathNameA(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    full.resize(length < full.size() ? length : 0);
    return full;
}

}  // namespace

FileToReplace find_file_to_replace(const char* path) {
    FileToReplace file;
    file.path = path;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // No file yet: a new one is created. What else cannot be looked at
        // is left to opening it, which then fails as it would have.
        file.how = GetLastError() == ERROR_FILE_NOT_FOUND ? ReplaceBy::new_file : ReplaceBy::writing_over;
        return file;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return file;
    // A file that another program holds without sharing writing cannot be
    // opened for writing, and is not replaced either.
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A symbolic link to no file shows its own attributes: opening it
        // for writing creates the file it names.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) file.how = ReplaceBy::writing_over;
        return file;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        file.how = ReplaceBy::writing_over;
    } else {
        // A link is written through: the new file goes where it leads.
        const std::string final_path = final_path_of(handle);
        if (!final_path.empty() && !same_folded(final_path, full_path_of(path))) file.path = final_path;
        file.how = ReplaceBy::new_file;
    }
    CloseHandle(handle);
    return file;
}

std::FILE* create_beside(const FileToReplace& file, std::string* new_path, bool* may_write_over) {
    *may_write_over = true;
    const std::string prefix = folder_of(file.path) + "fieldroll-" + std::to_string(GetCurrentProcessId()) + "-";
    constexpr int names_tried = 100;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < names_tried && handle == INVALID_HANDLE_VALUE; ++attempt) {
        *new_path = prefix + std::to_string(attempt) + ".tmp";
        handle = CreateFileA(new_path->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (handle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            *may_write_over = error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
            return nullptr;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    std::FILE* stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "w");
    if (stream == nullptr) {
        if (descriptor < 0) {
            CloseHandle(handle);
        } else {
            _close(descriptor);
        }
        DeleteFileA(new_path->c_str());
    }
    return stream;
}

bool flush_to_disk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Moving the file with MOVEFILE_WRITE_THROUGH does not flush its data.
    return GetFileType(handle) != FILE_TYPE_DISK || FlushFileBuffers(handle) != 0;
}

bool put_in_place(const std::string& new_path, const FileToReplace& file) {
    HANDLE old = CreateFileA(file.path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (old != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool other_names = GetFileInformationByHandle(old, &info) != 0 && info.nNumberOfLinks > 1;
        CloseHandle(old);
        if (other_names) return false;
    }
    return retry_while_held([&] {
        return MoveFileExA(new_path.c_str(), file.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
}

std::FILE* open_to_write_over(const FileToReplace& file) { return std::fopen(file.path.c_str(), "w"); }

void remove_file(const std::string& path) {
    retry_while_held([&] { return DeleteFileA(path.c_str()) != 0; });
}

void prepare_process() {}

}  // namespace platform
