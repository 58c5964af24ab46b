// Finding the folder FS2002 is installed in.
#pragma once

#include <array>

#include "platform/platform.h"

// The simulator folder (UTF-8, at most max_path units with the terminator),
// without trailing backslashes or spaces, or empty when no folder was
// found. Process-wide state: written only by locate_simulator, read by the
// driver and the scanner (tests that set it put back what was there).
extern std::array<char, platform::path_buffer_size> simulator_root;

// Fills simulator_root: the folder the simulator recorded in the registry
// when it exists; with no recorded folder, the default installation folder,
// else the same folder under the Program Files folder of 32-bit programs
// ("C:\Program Files (x86)\Microsoft Games\FS2002"), when it exists;
// otherwise the parent of the current directory ("<current>\..") when it
// holds "SCENEDB"; otherwise empty.
void locate_simulator();

namespace locator {
constexpr const char* registry_key = "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\8.0";
constexpr const char* registry_value = "EXE Path";
constexpr const char* default_folder = "c:\\Program Files\\Microsoft Games\\FS2002";
// Under platform::program_files_x86_folder.
constexpr const char* x86_default_subfolder = "\\Microsoft Games\\FS2002";
constexpr const char* fallback_suffix = "\\..";
constexpr const char* probe_suffix = "\\SCENEDB";
}  // namespace locator
