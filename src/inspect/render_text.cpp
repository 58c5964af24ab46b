// The report as text: a summary, then Discovery, Files, Duplicates, the
// table and its changes.
#include "inspect/render.h"

#include <cstring>
#include <string>

#include "app/version.h"
#include "inspect/report_words.h"

namespace inspect {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

const char* plural(std::size_t count) { return count == 1 ? "" : "s"; }

std::string count_of(std::size_t count, const char* thing) {
    return formatted("%zu %s%s", count, thing, plural(count));
}

// The route the simulator folder was found by.
const char* found_as(LocatorRoute route) {
    return route == LocatorRoute::parent_folder ? "the parent of the current folder, which holds SCENEDB"
                                                : words_for(route);
}

void render_registry(const platform::RegistryRead& registry, bool key_found, std::string* out) {
    if (!registry.wine_prefix_named_by[0] && registry.wine_prefix.empty() && registry.views.empty()) {
        *out += "  Registry: no Wine prefix is named (neither WINEPREFIX nor HOME is set)\n";
        return;
    }
    if (registry.wine_prefix_named_by[0] != '\0') {
        *out += "  Wine prefix: " + registry.wine_prefix + " (named by " + registry.wine_prefix_named_by + ")";
        if (!registry.wine_prefix_found) {
            *out += ": not a folder, so there is no registry\n";
            return;
        }
        *out += registry.win64 ? ", 64-bit (#arch=win64)\n" : "\n";
        *out += "  Registry file: " + registry.registry_file +
                (registry.registry_file_read ? "\n" : ": not read (missing, or not a regular file)\n");
    }
    for (std::size_t i = 0; i < registry.views.size(); ++i) {
        const platform::RegistryViewRead& view = registry.views[i];
        *out += formatted("  Registry, %s view: %s", view.view, view.key.c_str());
        if (!view.key_found) {
            *out += ": no such key\n";
        } else if (!view.value_found) {
            *out += ": no \"EXE Path\" value\n";
        } else if (view.text.empty()) {
            *out += ": \"EXE Path\" gives no text (empty, or too long for 260 characters)\n";
        } else {
            *out += ": \"EXE Path\" = " + quoted(view.text) +
                    (static_cast<int>(i) == registry.view_used ? " (taken)\n" : "\n");
        }
    }
    if (registry.views.empty() && !key_found) *out += "  Registry: the key was not looked up\n";
}

void render_discovery(const InspectReport& report, std::string* out) {
    *out += "\nDiscovery\n";
    if (report.subject == Subject::named_folder) {
        *out += "  The simulator folder was named on the command line: " + report.named_folder + "\n";
        return;
    }
    const LocatorTrace& trace = report.discovery;
    render_registry(trace.registry, trace.registry_key_found, out);
    if (!trace.registry_text.empty()) {
        *out += "  Value as read: " + quoted(trace.registry_text) + "\n";
    }
    std::size_t number = 0;
    for (const RouteTried& route : trace.routes) {
        *out += formatted("  %zu. %s: ", ++number, words_for(route.route));
        if (route.route == LocatorRoute::registry_folder) *out += "trimmed to ";
        if (route.folder.empty()) {
            *out += route.route == LocatorRoute::parent_folder ? "the current folder cannot be had\n"
                                                               : "there is no such folder on this system\n";
            continue;
        }
        *out += route.folder;
        if (!route.fits) {
            *out += formatted(": longer than a path may be (%zu UTF-16 units)\n", platform::max_path);
            continue;
        }
        const std::string& probed = route.system_path.empty() ? route.probed : route.system_path;
        if (route.route == LocatorRoute::parent_folder) {
            *out += "\n     its SCENEDB, " + probed;
        } else if (route.system_path.empty()) {
            *out += "\n     no drive of this system holds it (no Wine prefix maps the drive)";
        } else if (route.system_path != route.folder) {
            *out += "\n     on this system " + route.system_path;
        }
        *out += route.found ? ": there, taken\n" : ": not there\n";
    }
    if (report.simulator_root.empty()) {
        *out += "  No simulator folder was found: fieldroll ends with \"ERROR: Unable to locate FS2002 in "
                "computer\"\n";
    }
}

void render_files(const InspectReport& report, std::string* out) {
    const ScanReport& scan = report.scan;
    const std::string& root = report.simulator_root;
    *out += "\nFiles\n";
    *out += formatted("  Facility files read (%zu, %d airports):\n", scan.facility_files.size(), report.airport_total);
    for (const FacilityFileNote& file : scan.facility_files) {
        *out += formatted("    %6d  %s\n", file.airports, shown_path(file.path, root).c_str());
        if (report.subject == Subject::named_files) {
            for (const AirportRecord* record : airports_of(file)) *out += "            " + table_line(*record) + "\n";
        }
    }
    if (const std::size_t in_part = read_in_part(scan); in_part > 0) {
        *out += formatted("  Facility files whose walk ended before their end (%zu):\n", in_part);
        for (const FacilityFileNote& file : scan.facility_files) {
            if (read_whole(file)) continue;
            *out += "    " + shown_path(file.path, root) + formatted(" (%d airports): ", file.airports) +
                    words_for(file) + "\n";
        }
    }
    if (!scan.files_not_read.empty()) {
        *out += formatted("  .bgl names not read as facility files (%zu):\n", scan.files_not_read.size());
        for (const FileNote& note : scan.files_not_read) {
            *out += "    " + shown_path(note.path, root) + ": " + words_for(note) + "\n";
        }
    }
    if (!scan.folders_not_entered.empty()) {
        *out += formatted("  Folders not entered (%zu):\n", scan.folders_not_entered.size());
        for (const FolderNote& note : scan.folders_not_entered) {
            *out += "    " + shown_path(note.path, root) + ": " + words_for(note) + "\n";
        }
    }
}

void render_duplicates(const InspectReport& report, std::string* out) {
    *out += "\nDuplicates\n";
    if (report.duplicates.empty()) {
        *out += "  No identifier was found more than once.\n";
        return;
    }
    *out += "  Identifiers found more than once, without regard to case; the first line is the one the suite's\n"
            "  tools find first in Airports.txt (the airport found latest: add-on scenery before the database).\n";
    for (const Duplicate& duplicate : report.duplicates) {
        const TableAirport& first = report.airports[duplicate.first];
        *out += formatted("  %.4s (%zu airports):\n", first.line.c_str(), duplicate.count);
        for (std::size_t at = duplicate.first; at < duplicate.first + duplicate.count; ++at) {
            const TableAirport& airport = report.airports[at];
            const std::string& file = report.scan.facility_files[airport.file].path;
            *out += "    " + airport.line + "  " + shown_path(file, report.simulator_root) + "\n";
        }
    }
}

void render_table(const TableOutlook& table, std::string* out) {
    *out += "\nThe table\n";
    *out += "  Airports.txt in the current folder";
    if (!table.file.path.empty() && table.file.path != "Airports.txt") *out += " (" + table.file.path + ")";
    *out += ": " + words_for(table) + "\n";
    if (const std::string store = virtual_store_words(table); !store.empty()) {
        *out += "  Its VirtualStore copy, " + table.store.path + ": " + store + "\n";
    }
}

void render_changes(const TableChanges& changes, std::string* out) {
    *out += "\nChanges since " + changes.table + "\n";
    if (!changes.read) {
        *out += "  It could not be read: " + changes.error + "\n";
        return;
    }
    if (!changes.other_lines.empty()) {
        *out += formatted("  %zu line%s of it %s not table lines (the first: line %zu)\n", changes.other_lines.size(),
                          plural(changes.other_lines.size()), changes.other_lines.size() == 1 ? "is" : "are",
                          changes.other_lines.front());
    }
    if (changes.added.empty() && changes.removed.empty() && changes.moved.empty()) {
        *out += formatted("  None: its %zu airports are the ones the scan finds now.\n", changes.unchanged);
        return;
    }
    if (!changes.added.empty()) {
        *out += formatted("  Added (%zu):\n", changes.added.size());
        for (const std::string& line : changes.added) *out += "    " + line + "\n";
    }
    if (!changes.removed.empty()) {
        *out += formatted("  Removed (%zu):\n", changes.removed.size());
        for (const std::string& line : changes.removed) *out += "    " + line + "\n";
    }
    if (!changes.moved.empty()) {
        *out += formatted("  Moved (%zu), position or elevation changed:\n", changes.moved.size());
        for (const MovedAirport& moved : changes.moved) {
            *out += "    " + moved.old_line + "\n      now " + moved.new_line + "\n";
        }
    }
}

void render_summary(const InspectReport& report, std::string* out) {
    const ScanReport& scan = report.scan;
    *out += "Summary\n";
    if (report.subject != Subject::named_files) {
        if (report.simulator_root.empty()) {
            *out += "  Simulator folder: none found\n";
            return;
        }
        *out += "  Simulator folder: " + report.simulator_root;
        if (report.simulator_system_path != report.simulator_root && !report.simulator_system_path.empty()) {
            *out += " (" + report.simulator_system_path + ")";
        }
        if (report.subject == Subject::located && !report.discovery.routes.empty()) {
            *out += std::string(", found as ") + found_as(report.discovery.routes.back().route);
        } else if (report.subject == Subject::named_folder) {
            *out += ", named on the command line";
        }
        *out += "\n";
    }
    *out += "  Facility files: " + count_of(scan.facility_files.size(), "file") + formatted(", %d airports", report.airport_total) +
            formatted("; %zu ended before their end\n", read_in_part(scan));
    *out += "  Not read: " + count_of(scan.files_not_read.size(), ".bgl name") + " not read as facility files\n";
    if (report.subject == Subject::named_files) return;
    *out += "  Folders not entered: " + formatted("%zu\n", scan.folders_not_entered.size());
    *out += "  Duplicates: " + count_of(report.duplicates.size(), "identifier") + " found more than once\n";
    if (report.table) *out += "  The table: Airports.txt: " + words_for(*report.table) + "\n";
    if (report.changes) {
        const TableChanges& changes = *report.changes;
        *out += "  Changes since " + changes.table + ": ";
        *out += changes.read ? formatted("%zu added, %zu removed, %zu moved\n", changes.added.size(),
                                         changes.removed.size(), changes.moved.size())
                             : "it could not be read\n";
    }
}

}  // namespace

std::string render_text(const InspectReport& report) {
    std::string out = std::string("fieldroll-inspect ") + fieldroll_version + ": what fieldroll finds, and why\n\n";
    render_summary(report, &out);
    if (report.subject != Subject::named_files) render_discovery(report, &out);
    if (report.subject == Subject::named_files || !report.simulator_root.empty()) {
        render_files(report, &out);
        if (report.subject != Subject::named_files) render_duplicates(report, &out);
    }
    if (report.table) render_table(*report.table, &out);
    if (report.changes) render_changes(*report.changes, &out);
    return out;
}

}  // namespace inspect
