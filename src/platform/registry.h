// The machine registry and the system's known folders.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// What reading a registry value went through, for reports such as
// fieldroll-inspect's. One view of the key as it was looked up:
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
    // POSIX: the Wine prefix named (by WINEPREFIX, else HOME's ".wine"),
    // whether it is a folder, and its "system.reg" and whether it was read
    // (a regular file). Windows: all empty, the registry is the system's.
    std::string wine_prefix;
    const char* wine_prefix_named_by = "";  // "WINEPREFIX", "HOME" or ""
    bool wine_prefix_found = false;
    std::string registry_file;
    bool registry_file_read = false;
    bool win64 = false;                   // POSIX: the prefix is "#arch=win64"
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

}  // namespace platform
