// Finding the folder FS2002 is installed in.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/registry.h"

// The simulator folder (UTF-8, at most max_path units with the terminator),
// without trailing backslashes or spaces, or empty when no folder was
// found. Process-wide state: written only by locate_simulator, read by the
// driver and the scanner (tests that set it put back what was there).
extern std::array<char, platform::path_buffer_size> simulator_root;

// The ways the locator tries, in its order.
enum class LocatorRoute {
    registry_folder,     // the folder the registry value names, trimmed
    default_folder,      // locator::default_folder
    x86_default_folder,  // the same under the Program Files folder of 32-bit programs
    parent_folder,       // the parent of the current directory, when it holds SCENEDB
};

// One way tried and what it found.
struct RouteTried {
    LocatorRoute route = LocatorRoute::registry_folder;
    // The folder the way names; empty when there is none (no Program Files
    // folder for 32-bit programs, no current directory) or it does not fit
    // (`fits` false).
    std::string folder;
    bool fits = true;
    // The path looked for (the folder itself, or for the parent its
    // SCENEDB), as the system names it (platform::system_path), and whether
    // it is there.
    std::string probed;
    std::string system_path;
    bool found = false;
};

// What the locator went through, for reports such as fieldroll-inspect's.
struct LocatorTrace {
    platform::RegistryRead registry;
    bool registry_key_found = false;  // in either view
    std::string registry_text;        // the value's text as read, before trimming
    std::string current_directory;    // when the last resort was tried
    // In the order tried; the last found one, if any, is the result
    std::vector<RouteTried> routes;
};

// Fills simulator_root: the folder the simulator recorded in the registry
// when it exists; with no recorded folder, the default installation folder,
// else the same folder under the Program Files folder of 32-bit programs
// ("C:\Program Files (x86)\Microsoft Games\FS2002"), when it exists;
// otherwise the parent of the current directory ("<current>\..") when it
// holds "SCENEDB"; otherwise empty. With `trace`, tells there what it went
// through; fieldroll locates without one.
void locate_simulator(LocatorTrace* trace = nullptr);

namespace locator {
constexpr const char* registry_key = "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\8.0";
constexpr const char* registry_value = "EXE Path";
constexpr const char* default_folder = "c:\\Program Files\\Microsoft Games\\FS2002";
// Under platform::program_files_x86_folder.
constexpr const char* x86_default_subfolder = "\\Microsoft Games\\FS2002";
constexpr const char* fallback_suffix = "\\..";
constexpr const char* probe_suffix = "\\SCENEDB";
}  // namespace locator
