#include "discovery/simulator_locator.h"

#include <string>
#include <string_view>
#include <utility>

#include "platform/bounded_text.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/registry.h"

std::array<char, platform::path_buffer_size> simulator_root{};

namespace {

// Whether `path` exists; with a trace, notes the way tried.
bool probe(LocatorTrace* trace, LocatorRoute route, const char* folder, const char* path) {
    const bool found = platform::path_exists(path);
    if (trace != nullptr)
        trace->routes.push_back(
            RouteTried{route, folder, true, path, platform::system_path(path), found});
    return found;
}

// Notes a way that names no folder, or none that fits.
void note_unusable(LocatorTrace* trace, LocatorRoute route, std::string folder) {
    if (trace != nullptr)
        trace->routes.push_back(RouteTried{route, std::move(folder), false, {}, {}, false});
}

// The folder FS2002's installer chooses by itself, in the Program Files
// folder, and on 64-bit Windows in the one for 32-bit programs.
bool installed_by_default(LocatorTrace* trace) {
    if (copy_text(simulator_root, locator::default_folder) &&
        probe(trace, LocatorRoute::default_folder, simulator_root.data(), simulator_root.data())) {
        return true;
    }
    std::array<char, platform::path_buffer_size> program_files{};
    if (!platform::program_files_x86_folder(program_files.data(), program_files.size())) {
        simulator_root[0] = '\0';
        note_unusable(trace, LocatorRoute::x86_default_folder, {});
        return false;
    }
    if (!copy_path(simulator_root, program_files.data()) ||
        !append_path(simulator_root, locator::x86_default_subfolder)) {
        note_unusable(trace, LocatorRoute::x86_default_folder,
                      std::string(program_files.data()) + locator::x86_default_subfolder);
        return false;
    }
    return probe(trace, LocatorRoute::x86_default_folder, simulator_root.data(),
                 simulator_root.data());
}

}  // namespace

void locate_simulator(LocatorTrace* trace) {
    simulator_root.fill('\0');
    const bool key_found = platform::read_machine_registry_text(
        locator::registry_key, locator::registry_value, simulator_root.data(),
        simulator_root.size(), trace != nullptr ? &trace->registry : nullptr);
    if (trace != nullptr) {
        trace->registry_key_found = key_found;
        trace->registry_text = simulator_root.data();
    }
    if (simulator_root[0] != '\0') {
        // The folder the simulator recorded is the only one tried before
        // the last resort.
        const std::string_view folder = simulator_root.data();
        const auto trim = platform::Trim::backslashes_and_spaces;
        simulator_root[platform::trimmed_end(folder, trim).size()] = '\0';
        if (probe(trace, LocatorRoute::registry_folder, simulator_root.data(),
                  simulator_root.data()))
            return;
    } else if (installed_by_default(trace)) {
        return;
    }

    // Last resort: the program was started in a subfolder of the simulator.
    std::array<char, platform::path_buffer_size> probe_path{};
    simulator_root[0] = '\0';
    const bool current = platform::current_directory(probe_path.data(), probe_path.size());
    if (trace != nullptr) trace->current_directory = probe_path.data();
    if (current && append_path(probe_path, locator::fallback_suffix) &&
        copy_path(simulator_root, probe_path.data()) &&
        append_path(probe_path, locator::probe_suffix)) {
        if (probe(trace, LocatorRoute::parent_folder, simulator_root.data(), probe_path.data()))
            return;
    } else {
        note_unusable(
            trace, LocatorRoute::parent_folder,
            current ? std::string(probe_path.data()) + locator::fallback_suffix : std::string());
    }
    simulator_root[0] = '\0';
}
