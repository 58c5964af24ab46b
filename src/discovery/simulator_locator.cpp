#include "discovery/simulator_locator.h"

#include <cstring>

#include "platform/bounded_text.h"

std::array<char, platform::path_buffer_size> simulator_root{};

namespace {

// Removes trailing backslashes and spaces, in any mix, but never the first
// character.
void trim_folder_end(char* folder) {
    std::size_t end = std::strlen(folder);
    while (end > 1 && (folder[end - 1] == '\\' || folder[end - 1] == ' ')) --end;
    folder[end] = '\0';
}

// The folder FS2002's installer chooses by itself, in the Program Files
// folder, and on 64-bit Windows in the one for 32-bit programs.
bool installed_by_default() {
    if (copy_text(simulator_root, locator::default_folder) && platform::path_exists(simulator_root.data())) {
        return true;
    }
    return platform::program_files_x86_folder(simulator_root.data(), simulator_root.size()) &&
           append_path(simulator_root, locator::x86_default_subfolder) && platform::path_exists(simulator_root.data());
}

}  // namespace

void locate_simulator() {
    simulator_root.fill('\0');
    platform::read_machine_registry_text(locator::registry_key, locator::registry_value, simulator_root.data(),
                                         simulator_root.size());
    if (simulator_root[0] != '\0') {
        // The folder the simulator recorded is the only one tried before
        // the last resort.
        trim_folder_end(simulator_root.data());
        if (platform::path_exists(simulator_root.data())) return;
    } else if (installed_by_default()) {
        return;
    }

    // Last resort: the program was started in a subfolder of the simulator.
    std::array<char, platform::path_buffer_size> probe{};
    simulator_root[0] = '\0';
    if (platform::current_directory(probe.data(), probe.size()) &&
        append_path(probe, locator::fallback_suffix) && copy_path(simulator_root, probe.data()) &&
        append_path(probe, locator::probe_suffix) && platform::path_exists(probe.data())) {
        return;
    }
    simulator_root[0] = '\0';
}
