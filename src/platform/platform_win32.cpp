// Windows implementation of the platform layer. Every call is a wide one:
// the program's UTF-8 paths are converted to UTF-16 on the way in and the
// system's names back to UTF-8 on the way out, so that names in any
// language reach the file whatever the system's code page.
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/last_failure.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/table_replacement.h"
#include "platform/this_process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bounded_text.h"
#include "platform/folded_text.h"
#include "platform/interrupts.h"
#include "platform/path_text.h"
#include "platform/temporary_names.h"

namespace platform {
namespace {

// Closes a handle when it goes out of scope.
struct HandleCloser {
    void operator()(void* handle) const { CloseHandle(handle); }
};
using HandleGuard = std::unique_ptr<void, HandleCloser>;

// The program's UTF-8 text as UTF-16. False when it is not valid UTF-8:
// such a path names nothing.
bool to_wide(const char* text, std::wstring* wide) {
    wide->clear();
    const int length = static_cast<int>(strnlen(text, 32767));
    if (length == 0) return true;
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
    if (units <= 0) return false;
    wide->resize(static_cast<std::size_t>(units));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, wide->data(), units) ==
           units;
}

// `units` units of UTF-16 as terminated UTF-8 in `buffer`. False, with the
// buffer empty, when they are not valid UTF-16 or do not fit `size` bytes.
bool to_utf8(const wchar_t* text, std::size_t units, char* buffer, std::size_t size) {
    if (size == 0) return false;
    buffer[0] = '\0';
    if (units == 0) return true;
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text,
                                          static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0 || static_cast<std::size_t>(bytes) >= size) return false;
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(units), buffer, bytes,
                        nullptr, nullptr);
    buffer[bytes] = '\0';
    return true;
}

// UTF-16 text of any length as UTF-8; empty when it is not valid UTF-16.
std::string utf8_of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                        text.data(), bytes, nullptr, nullptr);
    return text;
}

bool is_string_type(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The text of `value` in one view of the key, into `text` (at least
// path_buffer_size bytes): empty when the value is missing or does not
// fit. False when the key cannot be opened in that view. `*value_found`
// tells whether the value is there at all.
bool read_registry_view(const std::wstring& key, const std::wstring& value, REGSAM view, char* text,
                        bool* value_found) {
    text[0] = '\0';
    *value_found = false;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) !=
        ERROR_SUCCESS) {
        return false;
    }
    // Room for max_path units; other types are held to max_path bytes below.
    std::array<wchar_t, max_path> data{};
    DWORD type = REG_NONE;
    DWORD length = sizeof data;
    const LONG result = RegQueryValueExW(opened, value.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &length);
    RegCloseKey(opened);
    *value_found = result == ERROR_SUCCESS || result == ERROR_MORE_DATA;
    // No such value, or one longer than the buffer: nothing usable.
    if (result != ERROR_SUCCESS) return true;
    if (is_string_type(type)) {
        const std::size_t units = length / sizeof(wchar_t);
        std::size_t end = 0;
        while (end < units && data[end] != L'\0') ++end;
        // Data that fills the buffer without a terminator loses its last unit.
        if (end == max_path) --end;
        to_utf8(data.data(), end, text, path_buffer_size);
        return true;
    }
    if (length > max_path) return true;
    const char* bytes = reinterpret_cast<const char*>(data.data());
    std::size_t end = strnlen(bytes, length);
    if (end == max_path) --end;
    std::memcpy(text, bytes, end);
    text[end] = '\0';
    return true;
}

std::wstring full_path_of(const std::wstring& path) {
    std::wstring full(max_path, L'\0');
    DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length + 1);
        length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    full.resize(length < full.size() ? length : 0);
    return full;
}

// The full path of the file open as `file`, links followed, without the
// "\\?\" prefix; empty when the system cannot tell.
std::wstring final_path_of(HANDLE file) {
    std::wstring path(max_path, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

// The system's words for `error`, without the full stop and line end.
std::string text_of_error(DWORD error) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text =
        length > 0 && message != nullptr ? std::wstring(message, length) : std::wstring();
    if (message != nullptr) LocalFree(message);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    return text.empty() ? "system error " + std::to_string(error) : utf8_of(text);
}

}  // namespace

namespace {

// The real system's alloc_zeroed.
void* heap_block(std::size_t size) {
    // Without HEAP_GENERATE_EXCEPTIONS: a failure gives null, which becomes
    // the C++ exception the callers handle rather than a structured one.
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void free_block(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

bool read_machine_registry_text(const char* key, const char* value, char* buffer, std::size_t size,
                                RegistryRead* read) {
    std::wstring wide_key;
    std::wstring wide_value;
    if (size == 0 || !to_wide(key, &wide_key) || !to_wide(value, &wide_value)) return false;
    bool opened = false;
    std::array<char, path_buffer_size> text_buffer{};
    char* text = text_buffer.data();
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        bool value_found = false;
        const bool key_found = read_registry_view(wide_key, wide_value, view, text, &value_found);
        opened = key_found || opened;
        if (read != nullptr) {
            read->views.push_back(RegistryViewRead{view == KEY_WOW64_32KEY ? "32-bit" : "64-bit",
                                                   std::string("HKEY_LOCAL_MACHINE\\") + key,
                                                   key_found, value_found, text});
            if (text[0] != '\0') read->view_used = static_cast<int>(read->views.size()) - 1;
        }
        if (text[0] != '\0') break;
    }
    if (!opened) return false;
    // Text longer than the caller's buffer leaves it empty.
    buffer[0] = '\0';
    append_text(buffer, size, text);
    return true;
}

namespace {

// Whether the file search finds an entry at `wide`: none for a root.
bool found_by_search(const std::wstring& wide) {
    WIN32_FIND_DATAW found;
    HANDLE probe = FindFirstFileW(wide.c_str(), &found);
    if (probe == INVALID_HANDLE_VALUE) return false;
    FindClose(probe);
    return true;
}

bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The names in the folder `folder` (UTF-16, ending with a separator or
// empty for the current one), as UTF-8.
std::vector<std::string> names_in(const std::wstring& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = utf8_of(found.cFileName);
        if (!name.empty()) names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// `path` with each component that is not there as spelled replaced by the
// name its folder lists for it without regard to case (matching_name), as
// the POSIX layer matches every path: a folder marked case-sensitive (from
// WSL) opens no "SCENEDB" when it holds "SceneDB". Components that match
// nothing are kept as they are, and the caller's call then fails as it
// would have. Only a path that is not there as spelled costs listings.
std::wstring case_matched(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES || !is_missing(GetLastError()))
        return path;
    // The root stays as it is: a drive ("C:\"), a share ("\\server\share\").
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == L':') {
        start = path.size() > 2 && is_separator(path[2]) ? 3 : 2;
    }
    if (path.rfind(L"\\\\", 0) == 0) {
        const std::size_t share = path.find_first_of(wide_separators, 2);
        const std::size_t end =
            share == std::wstring::npos ? share : path.find_first_of(wide_separators, share + 1);
        start = end == std::wstring::npos ? path.size() : end + 1;
    } else if (start == 0 && !path.empty() && is_separator(path[0])) {
        start = 1;
    }
    std::wstring matched = path.substr(0, start);
    bool reached = true;  // the folder so far is there
    for (std::size_t at = start; at < path.size();) {
        const std::size_t end = std::min(path.find_first_of(wide_separators, at), path.size());
        std::wstring component = path.substr(at, end - at);
        if (reached && !component.empty() && component != L"." && component != L"..") {
            const std::wstring spelled = matched + component;
            if (GetFileAttributesW(spelled.c_str()) == INVALID_FILE_ATTRIBUTES) {
                std::wstring wide_match;
                const std::vector<std::string> names = names_in(matched);
                const std::string wanted = utf8_of(component);
                const std::string match(matching_name(names, wanted));
                if (!match.empty() && to_wide(match.c_str(), &wide_match)) {
                    component = wide_match;
                } else {
                    reached = false;
                }
            }
        }
        matched += component;
        if (end < path.size()) matched += path[end];
        at = end + 1;
    }
    return matched;
}

}  // namespace

bool path_exists(const char* path) {
    std::wstring wide;
    if (!to_wide(path, &wide)) return false;
    if (found_by_search(wide)) return true;
    if (!is_missing(GetLastError())) return false;
    const std::wstring matched = case_matched(wide);
    return matched != wide && found_by_search(matched);
}

std::string system_path(const char* path) {
    std::wstring wide;
    if (!to_wide(path, &wide) || wide.empty()) return {};
    return utf8_of(full_path_of(wide));
}

bool current_directory(char* buffer, std::size_t size) {
    if (size == 0) return false;
    buffer[0] = '\0';
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return false;
    std::wstring wide(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, wide.data());
    if (length == 0 || length >= needed) return false;
    return to_utf8(wide.data(), length, buffer, size);
}

namespace {

// The known folder `id`, as UTF-8; empty when the system gives none.
std::string known_folder(REFKNOWNFOLDERID id) {
    PWSTR folder = nullptr;
    const bool known = SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &folder));
    std::string text = known ? utf8_of(folder) : std::string();
    CoTaskMemFree(folder);
    return text;
}

}  // namespace

bool program_files_x86_folder(char* buffer, std::size_t size) {
    if (size == 0) return false;
    buffer[0] = '\0';
    const std::string folder = known_folder(FOLDERID_ProgramFilesX86);
    return !folder.empty() && append_text(buffer, size, folder.c_str());
}

VirtualStoreSystem virtual_store_system() {
    VirtualStoreSystem system;
    for (const KNOWNFOLDERID* id :
         {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_Windows}) {
        std::string folder = known_folder(*id);
        if (!folder.empty()) system.virtualized.push_back(std::move(folder));
    }
    system.local_app_data = known_folder(FOLDERID_LocalAppData);
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) != 0) {
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        system.elevated =
            GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0 &&
            elevation.TokenIsElevated != 0;
        CloseHandle(token);
    }
    return system;
}

bool make_folders(const char* path) {
    std::wstring wide;
    if (!to_wide(path, &wide) || wide.empty()) return false;
    // Each folder from the top down; those there already stay as they are.
    for (std::size_t at = wide.find_first_of(wide_separators, 1); at != std::wstring::npos;
         at = wide.find_first_of(wide_separators, at + 1)) {
        if (at > 0 && wide[at - 1] == L':') continue;  // the drive's root
        CreateDirectoryW(wide.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(wide.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool last_written(const char* path, std::int64_t* seconds) {
    std::wstring wide;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!to_wide(path, &wide) ||
        GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) == 0)
        return false;
    // 100-nanosecond steps since 1601-01-01.
    constexpr std::int64_t steps_per_second = 10000000;
    constexpr std::int64_t seconds_from_1601_to_1970 = 11644473600;
    const std::uint64_t steps =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    *seconds = static_cast<std::int64_t>(steps / steps_per_second) - seconds_from_1601_to_1970;
    return true;
}

// A listing holds the whole folder, read at once by list_folder.
struct FolderListing {
    FolderContents contents;
    std::size_t next = 0;
};

FolderListing* open_listing(System& os, const char* pattern) {
    // The program lists with "<folder>\*.*"; every entry matches.
    std::string folder(pattern);
    const std::size_t star = folder.rfind("*.*");
    if (star != std::string::npos && star + 3 == folder.size()) folder.erase(star);
    if (folder.empty()) folder.push_back('.');
    auto* listing = new FolderListing;
    os.list_folder(real_path(os, folder.c_str()), &listing->contents, Listing::entries);
    if (!listing->contents.listed) {
        delete listing;
        return nullptr;
    }
    return listing;
}

bool next_entry(FolderListing* listing, FolderEntry* entry) {
    if (listing->next >= listing->contents.entries.size()) return false;
    const ListedEntry& listed = listing->contents.entries[listing->next++];
    // Listed names fit: at most MAX_PATH units, which take path_buffer_size bytes.
    entry->name[0] = '\0';
    append_text(entry->name.data(), entry->name.size(), listed.name.c_str());
    entry->is_directory = listed.is_directory;
    return true;
}

void close_listing(FolderListing* listing) { delete listing; }

namespace {

// The identity of the folder open as `folder`, by the rule of identity_from.
bool identity_of(HANDLE folder, FolderIdentity* identity) {
    FolderFacts facts;
    FILE_ID_INFO id_info{};
    std::array<std::uint64_t, 2> file_id{};
    if (GetFileInformationByHandleEx(folder, FileIdInfo, &id_info, sizeof id_info) != 0) {
        facts.volume = id_info.VolumeSerialNumber;
        static_assert(sizeof id_info.FileId == sizeof file_id);
        std::memcpy(file_id.data(), &id_info.FileId, sizeof file_id);
        facts.file_id = &file_id;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    std::uint64_t file_index = 0;
    if (identity_from(facts, identity)) return true;
    if (GetFileInformationByHandle(folder, &info) != 0) {
        facts.volume = info.dwVolumeSerialNumber;
        file_index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        facts.file_index = &file_index;
        if (identity_from(facts, identity)) return true;
    }
    // No index identifies it (some network shares): the path it is reached
    // by once every link is followed does.
    facts.final_path = utf8_of(final_path_of(folder));
    return identity_from(facts, identity);
}

}  // namespace

bool folder_identity(const char* path, FolderIdentity* identity) {
    std::wstring wide;
    if (!to_wide(path, &wide)) return false;
    HANDLE folder = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const bool known = identity_of(folder, identity);
    CloseHandle(folder);
    return known;
}

std::FILE* open_file(const char* path, const char* mode, Failure* failure) {
    std::wstring wide_path;
    std::wstring wide_mode;
    std::FILE* file = nullptr;
    if (!to_wide(path, &wide_path) || !to_wide(mode, &wide_mode)) {
        SetLastError(ERROR_INVALID_NAME);
    } else {
        file = _wfopen(wide_path.c_str(), wide_mode.c_str());
    }
    if (file == nullptr) tell_failure(failure, last_failure(path));
    return file;
}

std::string ansi_text(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size() < 0x7FFFFFFF ? bytes.size() : 0x7FFFFFFF);
    const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), units);
    return utf8_of(wide);
}

std::string real_path(System&, const char* path, Failure* shortage) {
    if (shortage != nullptr) *shortage = Failure{};
    std::wstring wide;
    if (!to_wide(path, &wide)) return path;
    const std::wstring matched = case_matched(wide);
    return matched == wide ? std::string(path) : utf8_of(matched);
}

std::string real_entry_path(const std::string& folder, const char* name) {
    if (folder.empty() || is_separator(folder.back())) return folder + name;
    return folder + "\\" + name;
}

namespace {

// Clears what the last failure left, so that the next one is told alone:
// some calls set only errno, others only the system's code.
void clear_last_error() {
    errno = 0;
    SetLastError(ERROR_SUCCESS);
}

void set_last_error(const SystemError& error) {
    errno = error.c_error;
    SetLastError(error.system_error);
}

// The real system's list_folder: one handle gives the folder's identity and its entries.
// Whether a folder can be listed is told by listing it.
void list_folder_entries(const std::string& folder, FolderContents* contents, Listing listing) {
    *contents = FolderContents{};
    clear_last_error();
    std::wstring wide;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (to_wide(folder.c_str(), &wide)) {
        handle = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    } else {
        SetLastError(ERROR_INVALID_NAME);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        contents->failure = last_failure(folder);
        // A folder may be there, and known, without being readable.
        contents->identified = folder_identity(folder.c_str(), &contents->identity);
        return;
    }
    const HandleGuard listed_folder(handle);
    contents->identified = identity_of(handle, &contents->identity);
    // Entries in batches of up to 16 KiB (some 150 names, more than most
    // folders hold), the buffer aligned for the records.
    std::vector<std::uint64_t> batch(16 * 1024 / sizeof(std::uint64_t));
    std::array<char, path_buffer_size> name{};
    FILE_INFO_BY_HANDLE_CLASS asked = FileFullDirectoryRestartInfo;
    bool listed = true;
    while (GetFileInformationByHandleEx(handle, asked, batch.data(),
                                        static_cast<DWORD>(batch.size() * sizeof batch[0])) != 0) {
        asked = FileFullDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(batch.data());
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes + at);
            // A name that is not valid UTF-16 could not be named again.
            if (to_utf8(entry->FileName, entry->FileNameLength / sizeof(wchar_t), name.data(),
                        name.size())) {
                constexpr DWORD not_plain =
                    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
                contents->entries.push_back(ListedEntry{
                    name.data(), (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                    (entry->FileAttributes & not_plain) == 0});
            }
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
        // Not a folder, or one that cannot be read.
        listed = false;
        SetLastError(error);
        contents->failure = last_failure(folder);
        contents->entries.clear();
    }
    contents->listed = listed;
    // In the order NTFS lists a folder, whatever this file system keeps.
    std::sort(
        contents->entries.begin(), contents->entries.end(),
        [](const ListedEntry& a, const ListedEntry& b) { return listed_before(a.name, b.name); });
    if (listing == Listing::folder_only) contents->entries.clear();
}

}  // namespace

OpenedFile OpenedFile::open(const std::string& path, std::uint64_t* length, bool, bool) {
    OpenedFile file;
    clear_last_error();
    file.stream_ = open_file(path.c_str(), "rb", &file.failure_);
    if (file.stream_ != nullptr && length != nullptr && !file.regular_file_length(length))
        *length = 0;
    return file;
}

std::size_t OpenedFile::read(unsigned char* bytes, std::size_t size) {
    // Read straight into the program's own buffers: a stream buffer would
    // only copy every byte twice.
    if (!std::exchange(unbuffered_, true)) std::setvbuf(stream_, nullptr, _IONBF, 0);
    const std::size_t done = std::fread(bytes, 1, size, stream_);
    if (done < size && std::ferror(stream_) != 0 && !failure_) failure_ = last_failure();
    return done;
}

bool OpenedFile::regular_file_length(std::uint64_t* length) {
    // One question to the system; the C library's length moves the file
    // pointer to the end and back.
    LARGE_INTEGER found{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)));
    if (GetFileSizeEx(handle, &found) == 0) {
        failure_ = last_failure();
        return false;
    }
    *length = found.QuadPart > 0 ? static_cast<std::uint64_t>(found.QuadPart) : 0;
    return true;
}

std::FILE* OpenedFile::into_stream() { return std::exchange(stream_, nullptr); }

void OpenedFile::close() {
    if (stream_ != nullptr) std::fclose(std::exchange(stream_, nullptr));
}

std::FILE* open_real_file(System& os, const std::string& path, std::uint64_t* length,
                          bool listed_as_file, bool header_only, Failure* failure) {
    OpenedFile file = os.open_file(path, length, listed_as_file, header_only);
    if (!file) tell_failure(failure, file.failure());
    return file.into_stream();
}

void reading_on(std::FILE*) {}

Failure last_failure(std::string path) {
    // The C library tells a full table of streams by errno alone.
    const DWORD error = GetLastError();
    const bool short_of_resources =
        errno == EMFILE || errno == ENFILE || errno == ENOMEM ||
        error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
        error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES;
    const bool locked = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    const FailureKind kind = short_of_resources ? FailureKind::short_of_resources
                             : locked           ? FailureKind::locked
                                                : FailureKind::other;
    return Failure{kind, last_error_text(), std::move(path)};
}

Failure failure_of(const SystemError& error, std::string path) {
    set_last_error(error);
    return last_failure(std::move(path));
}

std::vector<SystemError> shortage_errors() {
    return {{EMFILE, ERROR_SUCCESS},
            {0, ERROR_TOO_MANY_OPEN_FILES},
            {0, ERROR_NOT_ENOUGH_MEMORY},
            {0, ERROR_NO_SYSTEM_RESOURCES}};
}

void lower_thread_priority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

std::size_t open_files_free(std::size_t up_to) {
    constexpr int standard_streams = 3;
    const int streams = _getmaxstdio() - standard_streams;
    return streams <= 0 ? 0 : std::min(up_to, static_cast<std::size_t>(streams));
}

std::string last_error_text() {
    // A failure of the C library's own (a full table of streams) leaves
    // the system's code clear, and is told by errno.
    const DWORD error = GetLastError();
    const int c_error = errno;
    if (error == ERROR_SUCCESS && c_error != 0) {
        std::array<char, 256> words{};
        if (strerror_s(words.data(), words.size(), c_error) == 0) return words.data();
    }
    return text_of_error(error);
}

bool is_terminal(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

namespace {
// The console mode start_terminal_colour changed, to be put back.
DWORD mode_before_colour = 0;
bool colour_turned_on = false;
}  // namespace

bool start_terminal_colour(std::FILE* stream) {
    const wchar_t* no_colour = _wgetenv(L"NO_COLOR");
    if (no_colour != nullptr && no_colour[0] != L'\0') return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    if (SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) return false;
    mode_before_colour = mode;
    colour_turned_on = true;
    return true;
}

void end_terminal_colour(std::FILE* stream) {
    if (!colour_turned_on) return;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle != INVALID_HANDLE_VALUE) SetConsoleMode(handle, mode_before_colour);
    colour_turned_on = false;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
        return arguments;
    }
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_of(wide[i]));
    LocalFree(wide);
    return arguments;
}

bool print_text(std::FILE* stream, std::string_view text) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) {
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    }
    std::fflush(stream);
    if (text.empty()) return true;
    // Without MB_ERR_INVALID_CHARS: bytes that are not UTF-8 become U+FFFD.
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    // In pieces: a console takes only so much in one call, and a piece
    // never ends between the two halves of a surrogate pair.
    constexpr std::size_t piece = 8192;
    for (std::size_t at = 0; at < wide.size();) {
        std::size_t length = std::min(piece, wide.size() - at);
        if (at + length < wide.size() && IS_HIGH_SURROGATE(wide[at + length - 1])) --length;
        DWORD written = 0;
        if (WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(length), &written,
                          nullptr) == 0 ||
            written == 0) {
            return false;
        }
        at += written;
    }
    return true;
}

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

const bool console_closes_at_end = true;

const char* const text_line_end = "\n";

namespace {

// How long a file that another program holds open is waited for, in steps.
constexpr ULONGLONG hold_waited_ms = held_open_wait_ms;
constexpr DWORD hold_pause_ms = 50;

// Another program has the file open in a way that keeps it from being
// replaced or removed, for now or for good.
bool held_by_another_program(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// Runs `operation` until it succeeds, again and again for up to
// held_open_wait_ms while another program holds the file.
template <typename Operation>
bool retry_while_held(Operation operation) {
    const ULONGLONG start = GetTickCount64();
    while (!operation()) {
        if (!held_by_another_program(GetLastError()) || GetTickCount64() - start >= hold_waited_ms)
            return false;
        Sleep(hold_pause_ms);
    }
    return true;
}

// Upper-case forms compared, as the file system compares names.
bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

FileToReplace find_file_to_replace(const char* path) {
    FileToReplace file;
    file.path = path;
    std::wstring wide;
    if (!to_wide(path, &wide)) return file;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // No file yet: a new one is created. What else cannot be looked at
        // is left to opening it, which then fails as it would have.
        const bool missing = GetLastError() == ERROR_FILE_NOT_FOUND;
        file.reach = missing ? WriteReach::plain_file : WriteReach::only_by_opening;
        if (!missing) file.obstacle = ReplaceObstacle::not_examined;
        return file;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        file.obstacle = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                            ? ReplaceObstacle::folder
                            : ReplaceObstacle::read_only_file;
        return file;
    }
    // A file that another program holds without sharing writing cannot be
    // opened for writing, and is not replaced either.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A symbolic link to no file shows its own attributes: opening it
        // for writing creates the file it names.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            file.reach = WriteReach::only_by_opening;
        if (error == ERROR_CANT_RESOLVE_FILENAME) {
            file.obstacle = ReplaceObstacle::link_loop;
        } else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            file.obstacle = ReplaceObstacle::held_open;
        } else if (file.reach == WriteReach::refused) {
            file.obstacle = ReplaceObstacle::read_only_file;
        }
        return file;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        file.reach = WriteReach::only_by_opening;
        file.obstacle = ReplaceObstacle::device;
    } else {
        // A link is written through: the new file goes where it leads.
        const std::wstring final_path = final_path_of(handle);
        if (!final_path.empty() && !same_path(final_path, full_path_of(wide)))
            file.path = utf8_of(final_path);
        file.reach = WriteReach::plain_file;
    }
    CloseHandle(handle);
    return file;
}

ReplaceOutlook look_at_replacement(const FileToReplace& file) {
    ReplaceOutlook outlook;
    std::wstring wide;
    if (file.path.empty() || !to_wide(file.path.c_str(), &wide)) return outlook;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    outlook.exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!outlook.exists && GetLastError() != ERROR_FILE_NOT_FOUND)
        outlook.file_reason = last_error_text();
    if (file.obstacle == ReplaceObstacle::read_only_file &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        outlook.file_reason = "the file has the read-only attribute";
    }
    if (outlook.exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // What put_in_place meets: other names, and a program holding the
        // file open without sharing its deletion.
        HANDLE handle = CreateFileW(wide.c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            outlook.held_open = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
            if (outlook.file_reason.empty()) outlook.file_reason = text_of_error(error);
        } else {
            BY_HANDLE_FILE_INFORMATION info{};
            outlook.other_names =
                GetFileInformationByHandle(handle, &info) != 0 && info.nNumberOfLinks > 1;
            CloseHandle(handle);
        }
    }
    // As create_beside needs it: this user may add files to the folder.
    const std::string folder(windows_folder_of(file.path));
    std::wstring wide_folder;
    if (to_wide(folder.empty() ? "." : folder.c_str(), &wide_folder)) {
        HANDLE handle = CreateFileW(wide_folder.c_str(), FILE_ADD_FILE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        outlook.folder_takes_new_files = handle != INVALID_HANDLE_VALUE;
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        } else {
            outlook.folder_reason = last_error_text();
        }
    }
    return outlook;
}

std::FILE* create_beside(System&, const FileToReplace& file, std::string* new_path,
                         bool* may_write_over, Failure* failure) {
    *may_write_over = true;
    const std::string folder(windows_folder_of(file.path));
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < temporary_names_tried && handle == INVALID_HANDLE_VALUE;
         ++attempt) {
        *new_path = folder + temporary_name(GetCurrentProcessId(), attempt);
        std::wstring wide;
        if (!to_wide(new_path->c_str(), &wide)) {
            SetLastError(ERROR_INVALID_NAME);
            tell_failure(failure, last_failure(*new_path));
            return nullptr;
        }
        // Shared for deletion: an interrupt removes it while it is open.
        handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (handle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS) {
            *may_write_over = error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
            tell_failure(failure, last_failure(*new_path));
            return nullptr;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        tell_failure(failure, last_failure(*new_path));
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    std::FILE* stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "w");
    if (stream == nullptr) {
        tell_failure(failure, last_failure(*new_path));
        if (descriptor < 0) {
            CloseHandle(handle);
        } else {
            _close(descriptor);
        }
        remove_file(*new_path);
    }
    return stream;
}

void remove_stale_files_beside(const FileToReplace& file) {
    const std::string folder(windows_folder_of(file.path));
    std::wstring pattern;
    if (file.path.empty() || !to_wide((folder + "fieldroll-*.tmp").c_str(), &pattern)) return;
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        std::array<char, path_buffer_size> name{};
        std::uint64_t process = 0;
        const std::size_t units =
            wcsnlen(found.cFileName, sizeof found.cFileName / sizeof(wchar_t));
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !to_utf8(found.cFileName, units, name.data(), name.size()) ||
            !temporary_name_process(name.data(), &process) || process > MAXDWORD) {
            continue;
        }
        // A process that runs, of any user, opens or is refused; one that
        // is gone is an invalid parameter.
        HANDLE running =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
        if (running != nullptr) {
            CloseHandle(running);
            continue;
        }
        if (GetLastError() != ERROR_INVALID_PARAMETER) continue;
        std::wstring wide;
        if (to_wide((folder + name.data()).c_str(), &wide)) DeleteFileW(wide.c_str());
    } while (FindNextFileW(listing, &found) != 0);
    FindClose(listing);
}

bool put_in_place(System& os, const std::string& new_path, const FileToReplace& file) {
    std::wstring to;
    if (!to_wide(file.path.c_str(), &to)) return false;
    HANDLE old = CreateFileW(to.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (old != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool other_names =
            GetFileInformationByHandle(old, &info) != 0 && info.nNumberOfLinks > 1;
        CloseHandle(old);
        if (other_names) return false;
    }
    return os.move_over(new_path, file.path);
}

// Windows folders hold no FIFOs: the open never waits for a reader.
std::FILE* open_to_write_over(const FileToReplace& file, const char*) {
    return open_file(file.path.c_str(), "w");
}

void remove_file(const std::string& path) {
    std::wstring wide;
    if (!to_wide(path.c_str(), &wide)) return;
    retry_while_held([&] { return DeleteFileW(wide.c_str()) != 0; });
}

namespace {

BOOL WINAPI console_event_handler(DWORD event) {
    return interrupts::take_console_event(event) ? TRUE : FALSE;
}

}  // namespace

bool interrupts::take_console_event(unsigned long event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return false;
    arrived(static_cast<int>(event) + 1);
    // Held: the program ends on its own thread once its write is done (and
    // for a closed window the system ends it some seconds after anyway);
    // this thread of the system's waits for that.
    for (;;) Sleep(INFINITE);
}

void interrupts::install_handlers() { SetConsoleCtrlHandler(console_event_handler, TRUE); }

void interrupts::restore_handlers() { SetConsoleCtrlHandler(console_event_handler, FALSE); }

void interrupts::remove_now(const char* path) {
    std::wstring wide;
    if (to_wide(path, &wide)) DeleteFileW(wide.c_str());
}

void interrupts::end_now(int) {
    // At once, as Ctrl+C ends a program: no stream is flushed and no exit
    // routine runs, which could wait for a lock that another thread holds.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void prepare_process() {}

void echo_to_console(const char* text) {
    DWORD mode = 0;
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0)
        return;
    HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(console, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(console);
}

// The operating system itself, as System hands it to the program.
class RealSystem final : public System {
public:
    void list_folder(const std::string& folder, FolderContents* contents,
                     Listing listing) override {
        list_folder_entries(folder, contents, listing);
    }

    bool read_names(const std::string&, NamesRead*, Failure*) override { return false; }

    OpenedFile open_file(const std::string& path, std::uint64_t* length, bool listed_as_file,
                         bool header_only) override {
        return OpenedFile::open(path, length, listed_as_file, header_only);
    }

    bool flush_to_disk(std::FILE* file) override {
        if (std::fflush(file) != 0) return false;
        HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
        if (handle == INVALID_HANDLE_VALUE) return false;
        // Moving the file with MOVEFILE_WRITE_THROUGH does not flush its data.
        if (GetFileType(handle) != FILE_TYPE_DISK) return true;
        return FlushFileBuffers(handle) != 0;
    }

    bool move_over(const std::string& from, const std::string& to) override {
        std::wstring wide_from;
        std::wstring wide_to;
        if (!to_wide(from.c_str(), &wide_from) || !to_wide(to.c_str(), &wide_to)) return false;
        return retry_while_held([&] {
            return MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        });
    }

    bool flush_folder(const std::string&) override { return true; }

    int create_new_file(const std::string&, unsigned int) override {
        errno = ENOSYS;
        return -1;
    }

    void* alloc_zeroed(std::size_t size) override { return heap_block(size); }
};

System& real_system() {
    static RealSystem system;
    return system;
}

}  // namespace platform
