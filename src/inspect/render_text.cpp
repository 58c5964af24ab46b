// The report as text: a summary, the problems with what to do about each,
// then Discovery, Files, Duplicates, the Scenery library, the table and
// its changes.
#include "inspect/render.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "airports/airport_file.h"
#include "airports/airport_record.h"
#include "app/version.h"
#include "inspect/report_words.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace inspect {
namespace {

// Text from outside the program, in quotes.
std::string quoted(const std::string& text) {
    // The quotes are added around what shown_text returns, so shown_text never changes the quotes
    // themselves.
    std::string shown = "\"";
    shown += shown_text(text);
    shown += '"';
    return shown;
}

// Only a count of exactly one drops the "s", so zero reads as plural, as in "0 files".
const char* plural(std::size_t count) { return count == 1 ? "" : "s"; }

// The terminal's colours (SGR sequences), for the problems and the summary.
constexpr const char* bold = "\x1B[1m";
constexpr const char* bold_red = "\x1B[1;31m";
constexpr const char* red = "\x1B[31m";
constexpr const char* green = "\x1B[32m";
// SGR 0 resets every attribute, so one reset ends any of the colours above.
constexpr const char* plain = "\x1B[0m";

// `text` (already shown as the report shows it) in `colour` when the
// options ask for colour.
std::string painted(const std::string& text, const char* colour, const TextOptions& options) {
    // With colour off the text comes back untouched and the report holds no escape sequences. With
    // colour on, the reset follows the text so the colour does not run on into what comes after.
    return options.colour ? colour + text + plain : text;
}

std::string count_of(std::size_t count, const char* thing) {
    // For example, count_of(3, "file") gives "3 files" and count_of(1, ".bgl file") gives "1 .bgl
    // file".
    return formatted("%zu %s%s", count, thing, plural(count));
}

// The other scenery's line, as the summary and the files' section begin it.
std::string other_scenery_line(const ScanReport& scan) {
    // The summary and the Files section both start from this line, so they give the same count.
    // The verb agrees with it: 1 gives "that is not a facility file", and 0 or 2 give "that are
    // not facility files".
    const std::size_t count = other_scenery_count(scan);
    return "  Other scenery: " + count_of(count, ".bgl file") +
           (count == 1 ? " that is not a facility file" : " that are not facility files");
}

// The route the simulator folder was found by.
const char* found_as(LocatorRoute route) {
    // The parent-folder route gets its own words here, naming SCENEDB. Every other route uses the
    // words texts_of gives it.
    return route == LocatorRoute::parent_folder
               ? "the parent of the current folder, which holds SCENEDB"
               : texts_of(route).words;
}

// Writes the Wine prefix and the registry file when a prefix was named, then one line per registry
// view read, in the order of `registry.views`.
void render_registry(const platform::RegistryRead& registry, bool key_found, std::string* out) {
    // Nothing named, no prefix and no view read: one line says so and nothing else of the registry
    // is written. An empty C string in wine_prefix_named_by means nothing named the prefix.
    if (!registry.wine_prefix_named_by[0] && registry.wine_prefix.empty() &&
        registry.views.empty()) {
        *out += "  Registry: no Wine prefix is named (neither WINEPREFIX nor HOME is set)\n";
        return;
    }
    // The prefix name is shown with what named it. The registry file line follows only when the
    // prefix is a folder.
    if (registry.wine_prefix_named_by[0] != '\0') {
        *out += "  Wine prefix: " + shown_text(registry.wine_prefix) + " (named by " +
                registry.wine_prefix_named_by + ")";
        // Without the prefix folder there is no registry file, so the views are not written
        // either.
        if (!registry.wine_prefix_found) {
            *out += ": not a folder, so there is no registry\n";
            return;
        }
        *out += registry.win64 ? ", 64-bit (#arch=win64)\n" : "\n";
        *out +=
            "  Registry file: " + shown_text(registry.registry_file) +
            (registry.registry_file_read ? "\n" : ": not read (missing, or not a regular file)\n");
    }
    // The view lines come in order; the view whose index equals view_used is marked as taken.
    // view_used is an int, so i is cast for the compare, and a negative view_used marks no view.
    for (std::size_t i = 0; i < registry.views.size(); ++i) {
        const platform::RegistryViewRead& view = registry.views[i];
        *out += formatted("  Registry, %s view: %s", view.view, shown_text(view.key).c_str());
        // The checks go from the outside in: the key, then its "EXE Path" value, then the value's
        // text. Only the first that fails is reported, so each view gets exactly one reason.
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
    // Only when no view was read and the key was not found does it say the key was never looked
    // up.
    if (registry.views.empty() && !key_found) *out += "  Registry: the key was not looked up\n";
}

// Writes the Discovery section: the registry, each route tried with what was probed, and what to
// do when no folder was found.
void render_discovery(const InspectReport& report, std::string* out) {
    *out += "\nDiscovery\n";
    // A folder named on the command line needs no search, so no registry or route is shown.
    if (report.subject == Subject::named_folder) {
        *out += "  The simulator folder was named on the command line: " +
                shown_program_path(report.named_folder) + "\n";
        return;
    }
    const LocatorTrace& trace = report.discovery;
    // The key's found flag is passed along, so render_registry can tell an unread key from one
    // never looked up.
    render_registry(trace.registry, trace.registry_key_found, out);
    // The raw value is shown only when there is one, before the routes that use it.
    if (!trace.registry_text.empty()) {
        *out += "  Value as read: " + quoted(trace.registry_text) + "\n";
    }
    // Routes are numbered from 1, in the order the trace holds them.
    std::size_t number = 0;
    for (const RouteTried& route : trace.routes) {
        *out += formatted("  %zu. %s: ", ++number, texts_of(route.route).words);
        // The registry route's folder is what is left of the read value after trimming, so the
        // line says so before showing it.
        if (route.route == LocatorRoute::registry_folder) *out += "trimmed to ";
        // An empty folder means the route gave none. For the parent route that means the current
        // folder could not be had; for the others, no such folder exists here.
        if (route.folder.empty()) {
            *out += route.route == LocatorRoute::parent_folder
                        ? "the current folder cannot be had\n"
                        : "there is no such folder on this system\n";
            continue;
        }
        *out += shown_program_path(route.folder);
        // A folder longer than platform::max_path UTF-16 units is not probed, so its line ends
        // with the limit.
        if (!route.fits) {
            *out +=
                formatted(": longer than a path may be (%zu UTF-16 units)\n", platform::max_path);
            continue;
        }
        // When the folder maps to a system path, that path is what was probed and shown; otherwise
        // the route's own probed path is used.
        const std::string& probed = route.system_path.empty() ? route.probed : route.system_path;
        // One extra line at most. The parent route shows its SCENEDB. Other routes with no system
        // path say a network path is not mapped or that no drive holds the folder. A system path
        // that differs from the folder is shown; an equal one adds nothing.
        if (route.route == LocatorRoute::parent_folder) {
            *out += "\n     its SCENEDB, " + shown_program_path(probed);
        } else if (route.system_path.empty()) {
            *out += platform::names_network_path(route.folder)
                        ? "\n     a network path, not mapped"
                        : "\n     no drive of this system holds it (no Wine prefix maps the drive)";
        } else if (route.system_path != route.folder) {
            *out += "\n     on this system " + shown_text(route.system_path);
        }
        *out += route.found ? ": there, taken\n" : ": not there\n";
    }
    // With no simulator folder, the steps from discovery_to_do close the section, and the later
    // sections that need the folder are not written (see render_text).
    if (report.simulator_root.empty()) {
        *out +=
            "  No simulator folder was found: fieldroll ends with \"ERROR: Unable to locate FS2002 "
            "in "
            "computer\"\n";
        *out += "  What to do:\n";
        for (const std::string& step : discovery_to_do(trace)) *out += "    " + step + "\n";
    }
}

// What needs attention, each with what to do, before anything else.
void render_problems(const InspectReport& report, const std::vector<Problem>& problems,
                     const TextOptions& options, std::string* out) {
    // With no problems the section, heading included, is left out; the summary already says
    // "none".
    if (problems.empty()) return;
    *out += "\n" + painted(formatted("Problems (%zu)", problems.size()), bold_red, options) + "\n";
    // A problem with no path belongs to the table, so the table's name is shown in its place.
    for (const Problem& problem : problems) {
        *out +=
            "  " + painted(shown_path(problem.path.empty() ? std::string(table_name) : problem.path,
                                      problem.system_path, report),
                           red, options);
        // A negative count means the number of airports does not apply, so a problem with zero
        // airports still shows "(0 airports)".
        if (problem.airports >= 0) *out += formatted(" (%d airports)", problem.airports);
        *out += ": " + shown_text(words_for(problem, report)) + "\n";
        *out += std::string("    What to do: ") + texts_of(problem.kind).to_do + "\n";
    }
}

// Writes the Files section: the facility files read, the other scenery, and the folders passed
// over. Entries that are problems appear under Problems instead.
void render_files(const InspectReport& report, const TextOptions& options, std::string* out) {
    const ScanReport& scan = report.scan;
    // Named files are few, and shown with their airports.
    const bool list_all = options.verbose || report.subject == Subject::named_files;
    *out += "\nFiles\n";
    *out += formatted("  Facility files read (%zu, %d airports)", scan.facility_files.size(),
                      report.airport_total);
    *out += list_all                      ? ":\n"
            : scan.facility_files.empty() ? "\n"
                                          : ", each listed with --verbose\n";
    for (const FacilityFileNote& file : scan.facility_files) {
        // Without list_all the loop stops before its first file, so only the count line shows.
        if (!list_all) break;
        *out += formatted("    %6d  %s\n", file.airports,
                          shown_path(file.path, file.system_path, report).c_str());
        // Files named on the command line are few, so each airport of theirs follows as its table
        // line.
        if (report.subject == Subject::named_files) {
            for (const AirportRecord* record : airports_of(file)) {
                *out += "            " + shown_text(table_line(*record)) + "\n";
            }
        }
    }
    // The heading appears only when there is other scenery, but its entries are listed only with
    // list_all.
    if (other_scenery_count(scan) > 0) {
        // A file named on the command line says why it is not a facility file.
        *out += other_scenery_line(scan) + (list_all ? ":\n" : ", each listed with --verbose\n");
        for (const FileNote& note : scan.files_not_read) {
            // Notes that are problems are skipped here because render_problems already lists them
            // with what to do.
            if (!list_all || is_problem(note)) continue;
            *out += "    " + shown_path(note.path, note.system_path, report) + ": " +
                    shown_text(words_for(note)) + "\n";
        }
    }
    // Folders that are problems are left out of the count, so the heading's number matches the
    // lines under it. The heading is written only when at least one is left.
    const std::size_t passed_over = static_cast<std::size_t>(
        std::count_if(scan.folders_not_entered.begin(), scan.folders_not_entered.end(),
                      [](const FolderNote& note) { return !is_problem(note); }));
    if (passed_over > 0) {
        *out += formatted("  Folders passed over (%zu):\n", passed_over);
        for (const FolderNote& note : scan.folders_not_entered) {
            if (is_problem(note)) continue;
            *out += "    " + shown_path(note.path, note.system_path, report) + ": " +
                    shown_text(words_for(note)) + "\n";
        }
    }
}

// Writes the Duplicates section: each identifier found more than once, then every table line that
// has it, with the file it came from.
void render_duplicates(const InspectReport& report, std::string* out) {
    *out += "\nDuplicates\n";
    if (report.duplicates.empty()) {
        *out += "  No identifier was found more than once.\n";
        return;
    }
    *out +=
        "  Identifiers found more than once, without regard to case; the first line is the one the "
        "suite's\n"
        "  tools find first in Airports.txt (the airport found latest: add-on scenery before the "
        "database).\n";
    // Each duplicate is a run of consecutive table lines: `count` lines from `first`. table_lines
    // and airports share their indexes, so first 10 and count 3 take entries 10, 11 and 12 of
    // both.
    for (const Duplicate& duplicate : report.duplicates) {
        // The identifier is the first column of the run's first line, its first ident_length
        // characters.
        const std::string_view line = report.table_lines[duplicate.first];
        *out += "  " + shown_text(line.substr(0, AirportRecord::ident_length)) +
                formatted(" (%zu airports):\n", duplicate.count);
        for (std::size_t at = duplicate.first; at < duplicate.first + duplicate.count; ++at) {
            // The airport's `file` indexes the scan's facility files, which give the path shown
            // beside each line.
            const FacilityFileNote& file = report.scan.facility_files[report.airports[at].file];
            *out += "    " + shown_text(report.table_lines[at]) + "  " +
                    shown_path(file.path, file.system_path, report) + "\n";
        }
    }
}

// The identifiers of `airports` as the table writes them, without the
// padding of its four columns.
std::string idents_of(const std::vector<const AirportRecord*>& airports) {
    // The identifiers are joined by single spaces with none before the first, so an empty list
    // gives an empty string.
    std::string idents;
    for (const AirportRecord* record : airports) {
        // The identifier column is cut from the table line and its trailing padding dropped; an
        // ident column written as "AB  " gives "AB".
        std::string ident = table_line(*record).substr(0, AirportRecord::ident_length);
        while (!ident.empty() && ident.back() == ' ') ident.pop_back();
        idents += (idents.empty() ? "" : " ") + ident;
    }
    return idents;
}

// A file in the table indexes the scan's facility files, and one found only by the library indexes
// the `outside` scan. `file.file` must be an index into whichever list in_table picks.
const FacilityFileNote& note_of(const LibraryInspection& inspection, const LibraryFile& file,
                                const InspectReport& report) {
    return file.in_table ? report.scan.facility_files[file.file]
                         : inspection.outside.facility_files[file.file];
}

// The library's file as the text shows it.
std::string shown_file(const LibraryInspection& inspection, const LibraryFile& file,
                       const InspectReport& report) {
    // Both kinds of library file are shown the same way, through their facility file note.
    const FacilityFileNote& note = note_of(inspection, file, report);
    return shown_path(note.path, note.system_path, report);
}

// Where the simulator takes a copy from, or why it does not.
std::string copy_source(const library::FileLoad& load,
                        const library::SceneryLibrary& scenery_library) {
    // An area load names the area and its layer, and a database load names the database. Any other
    // load is reported as not loaded, with the reason words_for gives.
    switch (load.load) {
        case library::Load::area:
            return formatted("%s, layer %d", area_name(scenery_library.areas[load.area]).c_str(),
                             scenery_library.areas[load.area].layer);
        case library::Load::database: return "the facility database";
        default: return "not loaded: " + words_for(load, scenery_library);
    }
}

// The library's files of `files` grouped by the area they belong to (the
// areas highest layer first), then those of the facility database, then
// those of no area; `show` writes each file's lines.
template <typename Show>
void render_by_area(const InspectReport& report, const std::vector<std::size_t>& files, Show show,
                    std::string* out) {
    // The report must hold a library inspection here; every caller goes through render_library,
    // which reads it first.
    const LibraryInspection& inspection = *report.library;
    const library::SceneryLibrary& scenery_library = inspection.library;
    const std::size_t areas = scenery_library.areas.size();
    // Group keys: the area's place in `listed`, then the database, then none.
    std::vector<std::size_t> place(areas, inspection.listed.size());
    for (std::size_t i = 0; i < inspection.listed.size(); ++i) place[inspection.listed[i]] = i;
    const std::size_t database = inspection.listed.size() + 1;
    const std::size_t no_area = database + 1;
    // A file with an area index in range takes that area's key; otherwise its load decides between
    // the database group and no area.
    const auto group_of = [&](const LibraryFile& file) {
        if (file.load.area < areas) return place[file.load.area];
        return file.load.folder == library::Load::database ? database : no_area;
    };
    std::vector<std::size_t> sorted = files;
    // stable_sort keeps the files within a group in the order the caller gave them.
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        return group_of(inspection.files[a]) < group_of(inspection.files[b]);
    });
    // Walks the sorted list one run of equal group keys at a time; `end` stops at the first file
    // of the next group.
    for (std::size_t first = 0; first < sorted.size();) {
        const LibraryFile& lead = inspection.files[sorted[first]];
        const std::size_t group = group_of(lead);
        std::size_t end = first;
        while (end < sorted.size() && group_of(inspection.files[sorted[end]]) == group) ++end;
        std::string name;
        // Every group other than the database and no area is named after the area of its first
        // file.
        if (group == database) {
            name = "The facility database";
        } else if (group == no_area) {
            name = "No area";
        } else {
            const library::Area& area = scenery_library.areas[lead.load.area];
            name = area_name(area) + formatted(", layer %d", area.layer);
        }
        *out += "    " + shown_text(name) + " (" + count_of(end - first, "file") + "):\n";
        // `show` writes each file's own lines under the group heading.
        for (std::size_t i = first; i < end; ++i) show(inspection.files[sorted[i]]);
        first = end;
    }
}

// Writes each listed area with its layer, whether it is active, its folder's state and the
// facility files found in it. The listed order is highest layer first.
void render_areas(const InspectReport& report, std::string* out) {
    const LibraryInspection& inspection = *report.library;
    const library::SceneryLibrary& scenery_library = inspection.library;
    *out += "  Areas, as the simulator's Scenery Library lists them (highest layer first):\n";
    if (inspection.listed.empty()) *out += "    none\n";
    for (const std::size_t index : inspection.listed) {
        const library::Area& area = scenery_library.areas[index];
        // disk.areas shares its indexes with the library's areas, so `index` picks the same area
        // in both.
        const library::AreaOnDisk& place = inspection.disk.areas[index];
        *out += formatted("    layer %d, ", area.layer) + shown_text(area_name(area)) +
                (area.active ? ": active\n" : ": inactive\n");
        // A folder that is not there is shown as scenery.cfg names it.
        const std::string& system_path =
            place.state == library::FolderState::missing ? std::string() : place.system_path;
        *out += "      " + shown_path(place.path.folder, system_path, report) + ": " +
                shown_text(words_for(place)) + "\n";
        // A folder that is not relative and was found at a different system path is also shown as
        // scenery.cfg wrote it. Without this line a user could not match the report to the file.
        if (place.path.place != library::Place::relative && !system_path.empty() &&
            system_path != place.path.folder) {
            *out += "      as scenery.cfg names it: " + shown_text(place.path.folder) + "\n";
        }
        // Without scenery in the folder there are no files to list, and the "no facility file"
        // line would mislead.
        if (!place.scenery_there) continue;
        const std::vector<std::size_t>& files = inspection.area_files[index];
        if (files.empty()) *out += "      no facility file in its scenery folder\n";
        for (const std::size_t i : files) {
            const LibraryFile& file = inspection.files[i];
            *out += "      " + shown_file(inspection, file, report) +
                    formatted(" (%zu): ", file.airports.size()) +
                    shown_text(idents_of(file.airports)) + "\n";
        }
    }
}

// Writes the count of identifiers the library finds more than once, then each whose table order
// and layer order part ways. Every one is written with --verbose.
void render_library_duplicates(const InspectReport& report, const TextOptions& options,
                               std::string* out) {
    const LibraryInspection& inspection = *report.library;
    const library::SceneryLibrary& scenery_library = inspection.library;
    *out += formatted(
        "  Identifiers found more than once: %zu; %zu whose first line in the table is not the "
        "copy of "
        "the highest layer\n",
        inspection.duplicates.size(), inspection.used_not_first);
    if (inspection.duplicates.empty()) return;
    *out +=
        "    (the copy of the highest layer is the one fieldroll /library writes first; the "
        "facility database is\n"
        "    below every area; which copy FS2002 itself uses for an airport found twice is not "
        "documented)\n";
    std::size_t left_out = 0;
    for (const LibraryDuplicate& duplicate : inspection.duplicates) {
        // A `used` index past the last copy means the simulator loads none of the copies.
        const bool none = duplicate.used >= duplicate.copies.size();
        // The first line of the table agrees with the library only when the copy of the highest
        // layer is the table's first.
        const bool first = !none && duplicate.copies[duplicate.used].table_first;
        // By default only those where the table and the highest layer part ways.
        if (!options.verbose && (none || first)) {
            ++left_out;
            continue;
        }
        // Every copy has the same identifier, so the first copy's line gives it.
        const std::string_view line = duplicate.copies.front().line;
        *out += "    " + shown_text(line.substr(0, AirportRecord::ident_length)) +
                formatted(" (%zu airports): ", duplicate.copies.size());
        if (none) {
            *out += "the simulator loads none of them\n";
        } else if (first) {
            *out += "the table's first line is the copy of the highest layer\n";
        } else {
            *out += "the table's first line is not the copy of the highest layer\n";
        }
        // Each copy is marked as the table's first, the highest layer's, or absent from the table,
        // and where the simulator takes it from.
        for (std::size_t i = 0; i < duplicate.copies.size(); ++i) {
            const LibraryCopy& copy = duplicate.copies[i];
            const LibraryFile& file = inspection.files[copy.file];
            std::string marks;
            if (copy.table_first) marks += "the table's first; ";
            if (i == duplicate.used) marks += "the highest layer's; ";
            if (!file.in_table) marks += "not in the table; ";
            *out += "      " + shown_text(copy.line) + "  " + shown_file(inspection, file, report) +
                    "  (" + marks + shown_text(copy_source(file.load, scenery_library)) + ")\n";
        }
    }
    // The closing line is written only when something was left out, which never happens with
    // --verbose.
    if (left_out > 0) {
        *out += formatted(
            "    %zu more, whose first line is the copy of the highest layer or that the simulator "
            "does not load, each listed with --verbose\n",
            left_out);
    }
}

// Writes the Scenery library section. It stops after one line unless scenery.cfg was read;
// otherwise the sections follow in the order of the code below.
void render_library(const InspectReport& report, const TextOptions& options, std::string* out) {
    const LibraryInspection& inspection = *report.library;
    const library::SceneryLibrary& scenery_library = inspection.library;
    const std::string scenery_cfg =
        shown_path(scenery_library.path, inspection.system_path, report);
    // Each state other than `read` writes a one-line section and returns, so only a read file
    // reaches the counts below.
    switch (scenery_library.state) {
        case library::FileState::missing:
            *out += "\nScenery library: there is no scenery.cfg in the simulator folder\n";
            return;
        case library::FileState::folder:
            *out += "\nScenery library: " + scenery_cfg + " is a folder, not a file\n";
            return;
        case library::FileState::unreadable:
            *out += "\nScenery library: " + scenery_cfg +
                    " cannot be read: " + shown_text(why_unreadable(scenery_library)) + "\n";
            return;
        case library::FileState::read: break;
    }
    *out += "\nScenery library\n";
    *out += "  " + scenery_cfg +
            formatted(": %llu lines, ", static_cast<unsigned long long>(scenery_library.lines)) +
            count_of(scenery_library.areas.size(), "area") +
            formatted(" (%zu used, %zu active); %zu used area%s whose folder is not there\n",
                      inspection.listed.size(), inspection.disk.active.size(),
                      inspection.folders_missing, plural(inspection.folders_missing));
    // The heading counts the notes kept plus the ones left out; 5 kept and 12 left out give
    // "(17)", five lines, then "and 12 more".
    if (!scenery_library.notes.empty()) {
        *out += formatted("  Lines that give nothing (%zu):\n",
                          scenery_library.notes.size() + scenery_library.notes_left_out);
        for (const library::Note& note : scenery_library.notes) {
            *out += formatted("    line %llu: ", static_cast<unsigned long long>(note.line)) +
                    words_for(note) + "\n";
        }
        if (scenery_library.notes_left_out > 0)
            *out += formatted("    and %zu more\n", scenery_library.notes_left_out);
    }
    // Unused areas are counted first, so the heading is written only when there is at least one,
    // with its number.
    std::size_t unused = 0;
    for (const library::Area& area : scenery_library.areas)
        unused += area.unused != library::Unused::none ? 1 : 0;
    if (unused > 0) {
        *out += formatted("  Areas not used (%zu):\n", unused);
        for (const library::Area& area : scenery_library.areas) {
            if (area.unused == library::Unused::none) continue;
            *out += "    " + shown_text(area_name(area)) +
                    formatted(" (line %llu): ", static_cast<unsigned long long>(area.line)) +
                    shown_text(words_for(area)) + "\n";
        }
    }

    *out += formatted("  In the table, not loaded by the simulator (%s):\n",
                      count_of(inspection.not_loaded.size(), "facility file").c_str());
    if (inspection.not_loaded.empty()) *out += "    none\n";
    // Files the simulator does not load are grouped by area, each with the reason and then its
    // airports as table lines.
    render_by_area(
        report, inspection.not_loaded,
        [&](const LibraryFile& file) {
            *out += "      " + shown_file(inspection, file, report) + ": " +
                    shown_text(words_for(file.load, scenery_library)) + "\n";
            for (const AirportRecord* record : file.airports)
                *out += "        " + shown_text(table_line(*record)) + "\n";
        },
        out);
    *out += formatted("  Loaded by the simulator, not in the table (%s):\n",
                      count_of(inspection.not_in_table.size(), "facility file").c_str());
    if (inspection.not_in_table.empty()) *out += "    none\n";
    // Files loaded but absent from the table show only their identifiers, because they have no
    // line in the table.
    render_by_area(
        report, inspection.not_in_table,
        [&](const LibraryFile& file) {
            *out += "      " + shown_file(inspection, file, report) + ": " +
                    shown_text(idents_of(file.airports)) + "\n";
        },
        out);
    render_library_duplicates(report, options, out);
    // The area listing is long, so without --verbose only the count of used areas is written.
    if (options.verbose) {
        render_areas(report, out);
    } else {
        *out += "  Areas: " + count_of(inspection.listed.size(), "used area") +
                ", each listed with --verbose\n";
    }
}

// Writes where a run from the current folder writes the table, and its VirtualStore copy when
// there is one.
void render_table(const InspectReport& report, std::string* out) {
    const TableOutlook& table = *report.table;
    *out += "\nThe table\n";
    *out += std::string("  ") + table_name + " in the current folder";
    // The path is shown only when it is more than the bare table name.
    if (!table.file.path.empty() && table.file.path != table_name) {
        *out += " (" + shown_path(table.file.path, table.system_path, report) + ")";
    }
    *out += ": " + shown_text(words_for(table)) + "\n";
    // The VirtualStore line appears only when virtual_store_words gives some words.
    if (const std::string store = virtual_store_words(table); !store.empty()) {
        *out += "  Its VirtualStore copy, " +
                shown_path(table.store.path, table.store_system_path, report) + ": " +
                shown_text(store) + "\n";
    }
}

// Writes `*out` to `file` once it holds a batch, so that a list as long as
// the old table is never held whole.
void write_batch(std::string* out, std::FILE* file) {
    // 64 KiB: below it the text stays buffered. Printing everything gathered so far, then
    // clearing, keeps the earlier sections ahead of the lines that follow them.
    constexpr std::size_t batch = 64 * 1024;
    if (out->size() < batch) return;
    platform::print_text(file, *out);
    out->clear();
}

// Writes the changes against an earlier table: it could not be read, it is not a table, it is
// unchanged, or its added, removed and moved lines. `file` is where long lists are printed early.
void render_changes(const TableChanges& changes, std::string* out, std::FILE* file) {
    *out += "\nChanges since " + shown_text(changes.table) + "\n";
    // An unreadable earlier table gives only its error.
    if (!changes.read) {
        *out += "  It could not be read: " + shown_text(changes.error) + "\n";
        return;
    }
    // When the file is judged not to be an airport table nothing is compared. The count of other
    // lines and the first of them show why.
    if (changes.not_a_table) {
        *out += formatted(
            "  It is not an airport table: %zu of its %zu lines are not table lines (the first: "
            "line "
            "%zu), so nothing is compared\n",
            changes.other_line_count, changes.lines, changes.other_lines.front());
        return;
    }
    // A table with a few stray lines is still compared; the lines are counted here, with the first
    // one named.
    if (changes.other_line_count > 0) {
        *out +=
            formatted("  %zu line%s of it %s not table lines (the first: line %zu)\n",
                      changes.other_line_count, plural(changes.other_line_count),
                      changes.other_line_count == 1 ? "is" : "are", changes.other_lines.front());
    }
    // Nothing added, removed or moved: one line gives the count of airports that match.
    if (changes.added.empty() && changes.removed.count == 0 && changes.moved.empty()) {
        *out += formatted("  None: its %zu airports are the ones the scan finds now.\n",
                          changes.unchanged);
        return;
    }
    if (!changes.added.empty()) {
        *out += formatted("  Added (%zu):\n", changes.added.size());
        for (const std::string& line : changes.added) *out += "    " + shown_text(line) + "\n";
    }
    if (changes.removed.count > 0) {
        *out += formatted("  Removed (%zu):\n", changes.removed.count);
        // The removed list can be as long as the old table, so it is printed in batches as it
        // goes. Only this list is batched.
        for_each_line(changes.removed, [&](std::string_view line) {
            *out += "    " + shown_text(line) + "\n";
            write_batch(out, file);
        });
    }
    if (!changes.moved.empty()) {
        *out += formatted("  Moved (%zu), position or elevation changed:\n", changes.moved.size());
        // Each moved airport shows its old line, then its new one on the next line.
        for (const MovedAirport& moved : changes.moved) {
            *out += "    " + shown_text(moved.old_line) + "\n      now " +
                    shown_text(moved.new_line) + "\n";
        }
    }
}

// Writes the summary. The problems are passed in so it shares one list with render_problems.
void render_summary(const InspectReport& report, const std::vector<Problem>& problems,
                    const TextOptions& options, std::string* out) {
    const ScanReport& scan = report.scan;
    *out += painted("Summary", bold, options) + "\n";
    // Named files have no simulator folder, so that line is skipped.
    if (report.subject != Subject::named_files) {
        // With no folder the summary ends here; the remaining counts would all be of nothing.
        if (report.simulator_root.empty()) {
            *out += "  Simulator folder: none found; what to do is under Discovery below\n";
            return;
        }
        // The folder a user can go to.
        *out += "  Simulator folder: " + shown_text(report.simulator_system_path.empty()
                                                        ? report.simulator_root
                                                        : report.simulator_system_path);
        // For a located folder, the route shown is the last one in the trace.
        if (report.subject == Subject::located && !report.discovery.routes.empty()) {
            *out += std::string(", found as ") + found_as(report.discovery.routes.back().route);
        } else if (report.subject == Subject::named_folder) {
            *out += ", named on the command line";
        }
        *out += "\n";
    }
    *out += problems.empty()
                ? "  Problems: " + painted("none", green, options) + "\n"
                : "  Problems: " + painted(formatted("%zu", problems.size()), bold_red, options) +
                      ", each listed below with what to do\n";
    *out += "  Facility files: " + count_of(scan.facility_files.size(), "file") + ", " +
            count_of(static_cast<std::size_t>(report.airport_total), "airport") +
            formatted("; %zu cut short\n", cut_short_count(scan));
    *out += other_scenery_line(scan) + "\n";
    // For named files the summary ends after the file counts; folders, duplicates, library and
    // table do not apply.
    if (report.subject == Subject::named_files) return;
    *out += "  Folders not entered: " + formatted("%zu\n", scan.folders_not_entered.size());
    *out += "  Duplicates: " + count_of(report.duplicates.size(), "identifier") +
            " found more than once\n";
    if (report.library) {
        const LibraryInspection& inspection = *report.library;
        const library::SceneryLibrary& scenery_library = inspection.library;
        *out += "  Scenery library: ";
        // A missing scenery.cfg is told apart; a folder and an unreadable file both say it cannot
        // be read.
        if (scenery_library.state != library::FileState::read) {
            *out += scenery_library.state == library::FileState::missing
                        ? "no scenery.cfg\n"
                        : "scenery.cfg cannot be read\n";
        } else {
            *out += count_of(inspection.listed.size(), "area") +
                    formatted(
                        " used, %zu active, %zu whose folder is not there; %zu facility files in "
                        "the table not "
                        "loaded, %zu loaded not in the table; %zu identifiers whose first line is "
                        "not the "
                        "highest layer's\n",
                        inspection.disk.active.size(), inspection.folders_missing,
                        inspection.not_loaded.size(), inspection.not_in_table.size(),
                        inspection.used_not_first);
        }
    }
    // Where a run from this folder writes the table, whole, so that a run
    // from the wrong folder shows.
    if (report.table) {
        *out += "  The table: " +
                shown_text(report.table->system_path.empty() ? std::string(table_name)
                                                             : report.table->system_path) +
                ": " + shown_text(words_for(*report.table)) + "\n";
    }
    // The one-line form of the Changes section, with the same three outcomes as render_changes.
    if (report.changes) {
        const TableChanges& changes = *report.changes;
        *out += "  Changes since " + shown_text(changes.table) + ": ";
        if (!changes.read) {
            *out += "it could not be read\n";
        } else if (changes.not_a_table) {
            *out += "it is not an airport table\n";
        } else {
            *out += formatted("%zu added, %zu removed, %zu moved\n", changes.added.size(),
                              changes.removed.count, changes.moved.size());
        }
    }
}

}  // namespace

// Builds the whole report in one string, in this order: the version line, the summary, the
// problems, discovery, files, duplicates, library, table and changes. The string is printed once
// at the end, except that long removed lists are printed in batches.
void render_text(const InspectReport& report, std::FILE* out, const TextOptions& options) {
    std::string text = std::string("fieldroll-inspect ") + fieldroll_version +
                       ": what fieldroll finds, and why\n\n";
    // The problems are worked out once and passed to both the summary and the Problems section, so
    // their counts agree.
    const std::vector<Problem> problems = problems_of(report);
    render_summary(report, problems, options, &text);
    render_problems(report, problems, options, &text);
    if (report.subject != Subject::named_files) render_discovery(report, &text);
    // Files, duplicates and library need either named files or a found simulator folder; otherwise
    // Discovery has already said what to do.
    if (report.subject == Subject::named_files || !report.simulator_root.empty()) {
        render_files(report, options, &text);
        if (report.subject != Subject::named_files) render_duplicates(report, &text);
        if (report.library) render_library(report, options, &text);
    }
    if (report.table) render_table(report, &text);
    // The changes get the stream as well, so render_changes can print the report so far before a
    // long removed list.
    if (report.changes) render_changes(*report.changes, &text, out);
    // Prints whatever is left after any batches, or the whole report when there were none.
    platform::print_text(out, text);
}

}  // namespace inspect
