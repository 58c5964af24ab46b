/*
 * Works out where Windows file virtualization puts the table, and what becomes of that copy.
 * look_at_virtual_store joins the current folder with the table name and maps the result through
 * virtual_store_path. table_outcome reduces the writer's result and obstacle to written, refused
 * or failed. virtual_store_step combines the copy and that outcome into a StoreStep. An empty copy
 * path stands for a folder that is not virtualized and makes every step none.
 */
#include "airports/virtual_store.h"

#include <array>
#include <string_view>

#include "airports/table_fate.h"
#include "platform/folded_text.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/table_replacement.h"

std::string virtual_store_path(const std::string& path,
                               const platform::VirtualStoreSystem& system) {
    if (system.local_app_data.empty()) return {};
    for (const std::string& listed : system.virtualized) {
        const std::string_view folder = platform::trimmed_end(listed, platform::Trim::separators);
        // Skips empty entries, and paths no longer than the folder plus one character. This keeps
        // path[folder.size()] in range and leaves a name after it.
        if (folder.empty() || path.size() <= folder.size() + 1) continue;
        // The prefix must match in any ASCII case and be followed by a separator. "C:\Program
        // Files" therefore does not match "C:\Program Files (x86)\...".
        if (!platform::same_folded(std::string_view(path).substr(0, folder.size()), folder) ||
            !platform::is_separator(path[folder.size()])) {
            continue;
        }
        // "C:\Program Files (x86)\Corvane\Airports.txt" goes to
        // "...\VirtualStore\Program Files (x86)\Corvane\Airports.txt".
        const std::size_t drive = path.size() >= 2 && path[1] == ':' ? 2 : 0;
        const std::string_view local =
            platform::trimmed_end(system.local_app_data, platform::Trim::separators);
        // A backslash is added only when the path after the drive has no leading separator.
        // Exactly one then joins VirtualStore to it.
        const char* between = platform::is_separator(path[drive]) ? "" : "\\";
        return std::string(local) + "\\VirtualStore" + between + path.substr(drive);
    }
    return {};
}

StoreStep virtual_store_step(const VirtualStoreCopy& copy, TableOutcome outcome) {
    if (copy.path.empty()) return StoreStep::none;
    switch (outcome) {
        // A written table updates an existing copy; with no copy, none is made.
        case TableOutcome::written: return copy.exists ? StoreStep::replace_copy : StoreStep::none;
        // An elevated program is never virtualized: its writes never go to
        // the VirtualStore, and a refusal stays one.
        case TableOutcome::refused: return copy.elevated ? StoreStep::none : StoreStep::write_copy;
        case TableOutcome::failed: return StoreStep::none;
    }
    return StoreStep::none;
}

VirtualStoreCopy look_at_virtual_store(const char* table_name,
                                       const platform::VirtualStoreSystem& system) {
    VirtualStoreCopy copy;
    copy.elevated = system.elevated;
    if (system.virtualized.empty()) return copy;
    std::array<char, platform::path_buffer_size> folder{};
    // If the current folder cannot be read, the copy keeps an empty path and counts as not
    // virtualized.
    if (!platform::current_directory(folder.data(), folder.size())) return copy;
    std::string path = folder.data();
    // A separator is added unless the folder already ends with one, as "C:\" does.
    if (!path.empty() && !platform::is_separator(path.back())) path += "\\";
    copy.path = virtual_store_path(path + table_name, system);
    copy.exists = !copy.path.empty() && platform::path_exists(copy.path.c_str());
    return copy;
}

TableOutcome table_outcome(WriteOutcome result, platform::ReplaceObstacle obstacle) {
    if (result == WriteOutcome::written) return TableOutcome::written;
    // Only a not_created result whose obstacle is a rights refusal counts as refused; every other
    // failure is failed.
    return result == WriteOutcome::not_created && refused_for_want_of_rights(obstacle)
               ? TableOutcome::refused
               : TableOutcome::failed;
}
