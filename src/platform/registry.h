// The machine registry and the system's known folders.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// What reading a registry value went through, for reports. One view of the key as looked up:
struct RegistryViewRead {
    const char* view = "";  // "32-bit" or "64-bit"
    std::string key;        // as looked up: Windows "HKEY_LOCAL_MACHINE\...",
                            // POSIX the section name of "system.reg"
    bool key_found = false;
    bool value_found = false;
    std::string text;  // the text it gives; empty when it gives none
                       // (no value, an empty one, one too long)
};
struct RegistryRead {
    // POSIX: the Wine prefix (WINEPREFIX, else HOME's ".wine"), whether it is a folder, its
    // "system.reg" and whether that was read. Windows: all empty.
    std::string wine_prefix;
    const char* wine_prefix_named_by = "";  // "WINEPREFIX", "HOME" or ""
    bool wine_prefix_found = false;
    std::string registry_file;
    bool registry_file_read = false;
    bool win64 = false;                   // POSIX: the prefix is "#arch=win64"
    std::vector<RegistryViewRead> views;  // in the order they were read
    int view_used = -1;                   // the index of the view whose text was taken
};

// Reads value `value` of HKEY_LOCAL_MACHINE key `key` as UTF-8 text into `buffer`, always
// terminated within `size` bytes (path_buffer_size holds any). POSIX: the Wine prefix's.
// Looks in the 32-bit view, then the 64-bit one; the first whose value gives a text wins.
// The text: string types' UTF-16 units, other types' bytes, up to the first terminator;
// data of exactly max_path units or bytes without one is cut by one, longer data or a text
// over `size` gives an empty text.
// False, the buffer unchanged, when the key opens in neither view; else true, the text
// empty where no view's value gives one.
// `*read` (when not null) tells what the reading went through.
bool read_machine_registry_text(const char* key, const char* value, char* buffer, std::size_t size,
                                RegistryRead* read = nullptr);

// The folder of 32-bit programs: Windows FOLDERID_ProgramFilesX86; POSIX
// "c:\Program Files (x86)". False, the buffer empty, when there is none or it does not fit.
bool program_files_x86_folder(char* buffer, std::size_t size);

// What Windows' file virtualization (UAC) turns on, for the table the suite's tools read.
struct VirtualStoreSystem {
    // The folders whose writes are virtualized: Windows FOLDERID_ProgramFiles,
    // FOLDERID_ProgramFilesX86 and FOLDERID_Windows (those the system gives); POSIX none.
    std::vector<std::string> virtualized;
    // The folder holding the user's VirtualStore: Windows FOLDERID_LocalAppData; POSIX empty.
    std::string local_app_data;
    // Whether this process runs elevated (Windows: TokenElevation). POSIX: false.
    bool elevated = false;
};
// Asks the system. Keeps nothing.
VirtualStoreSystem virtual_store_system();

}  // namespace platform
