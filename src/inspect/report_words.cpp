#include "inspect/report_words.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "facility/facility_reader.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/table_replacement.h"
#include "platform/utf8_text.h"

// A value left out of a switch over its enum does not compile.
#pragma GCC diagnostic error "-Wswitch"

namespace inspect {

// Formats in two passes. The first vsnprintf, given a null buffer, only measures the length; the
// second writes into a buffer one char longer, which leaves room for the terminator. Only `length`
// chars are kept in the string. For example, formatted("%d", 42) measures 2, allocates 3 and
// returns "42".
std::string formatted(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // A va_list cannot be used again once vsnprintf has consumed it, so the second pass needs this
    // copy, taken before the first pass.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text;
    // A negative length (an encoding error) or empty output gives an empty string; the copy is
    // still ended below.
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

// Maps how the record walk stopped to a reported outcome. Only record_cut_short is split, by
// comparing the offset where the walk stopped with the file's length.
WalkOutcome walk_outcome(const FacilityFileNote& file) {
    switch (file.walk.end) {
        case WalkEnd::end_mark: return WalkOutcome::end_mark;
        case WalkEnd::other_kind: return WalkOutcome::other_kind;
        case WalkEnd::record_cut_short:
            // With a 1000-byte file: offset 1000 means the records ran exactly to the end with no
            // end mark; 1200 means the chain pointed past the end; 996 means the file ends inside
            // a record head.
            if (file.walk.offset == file.length) return WalkOutcome::no_end_mark;
            return file.walk.offset > file.length ? WalkOutcome::past_end_of_file
                                                  : WalkOutcome::record_cut_short;
        case WalkEnd::subrecord_cut_short: return WalkOutcome::subrecord_cut_short;
        case WalkEnd::payload_cut_short: return WalkOutcome::payload_cut_short;
        case WalkEnd::record_stalls: return WalkOutcome::record_stalls;
        case WalkEnd::subrecord_stalls: return WalkOutcome::subrecord_stalls;
    }
    // Reached only for a value outside WalkEnd's named enumerators.
    return WalkOutcome::end_mark;
}

namespace {

// The words for an entry skipped for its length.
std::string path_too_long_words() {
    // Shared by the file and folder notes, so both say the same thing about an overlong path.
    return formatted(
        "its path is longer than Windows allows (%zu UTF-16 units with the terminator)",
        platform::max_path);
}

}  // namespace

// Gives a problem kind its code, the stable text that names the kind, and to_do, the advice shown
// with it.
Texts texts_of(ProblemKind kind) {
    using enum ProblemKind;
    // Shared by the two header kinds (file_too_short and damaged_header): the whole file is left
    // out, unlike cut_short, which keeps the airports before the cut.
    constexpr const char* damaged =
        "a damaged facility file, whose airports are not in the table: install its scenery again";
    switch (kind) {
        case file_not_opened:
            return {.code = "file_not_opened",
                    .to_do =
                        "fieldroll passes it over: give your user the right to read it (or "
                        "bring back the drive or share it is on), then run fieldroll again"};
        case file_locked:
            return {.code = "file_locked",
                    .to_do =
                        "close the program that holds it (the simulator, a scenery tool), "
                        "then run fieldroll again"};
        case file_path_too_long:
            return {.code = "file_path_too_long",
                    .to_do =
                        "fieldroll passes it over: move its folder higher up or give it a "
                        "shorter name"};
        case file_too_short: return {.code = "file_too_short", .to_do = damaged};
        case damaged_header: return {.code = "damaged_header", .to_do = damaged};
        case cut_short:
            return {.code = "cut_short",
                    .to_do =
                        "a damaged facility file: the table has the airports before the cut, "
                        "not those after it; install its scenery again"};
        case folder_unreadable:
            return {.code = "folder_unreadable",
                    .to_do =
                        "what it holds is not in the table: give your user the right to list "
                        "it, then run fieldroll again"};
        case folder_path_too_long:
            return {.code = "folder_path_too_long",
                    .to_do =
                        "what it holds is not in the table: move it higher up or give it a "
                        "shorter name"};
        case library_unreadable:
            return {.code = "library_unreadable",
                    .to_do =
                        "fieldroll /library would end with an error: let your user read "
                        "scenery.cfg, or start the simulator once to write it again"};
        case table_not_written:
            return {.code = "table_not_written",
                    .to_do =
                        "fieldroll would end with an error and write no table: make "
                        "Airports.txt writable, or run fieldroll in another folder"};
    }
    return {};
}

// Says why scenery.cfg could not be read. A system failure is given as the system's own message; a
// shortage of resources wraps that message with advice; too_large and no_area are described from
// the library's own limits.
std::string why_unreadable(const library::SceneryLibrary& scenery_library) {
    switch (scenery_library.unreadable) {
        case library::Unreadable::system: return scenery_library.system_reason;
        case library::Unreadable::resources:
            return "the system was short of resources (" + scenery_library.system_reason +
                   "): close other programs and run it again";
        case library::Unreadable::too_large:
            // The limit is shown in whole MiB, so integer division rounds any remainder down.
            return formatted(
                "it holds more than %llu MiB, more than any Scenery Library (or it grew while it "
                "was read)",
                static_cast<unsigned long long>(library::size_limit / (1024 * 1024)));
        case library::Unreadable::no_area:
            return "no [Area.NNN] section can be read from it (it is empty, or not text in an "
                   "encoding the simulator "
                   "writes)";
    }
    return "";
}

// Looks up the note behind a problem. problem.index must be a valid index into the list that
// matches its kind, and the library and table kinds expect report.library and report.table to be
// set.
std::string words_for(const Problem& problem, const InspectReport& report) {
    switch (problem.kind) {
        // cut_short files were read, so their notes are in facility_files; the five kinds below
        // were not read at all and are in files_not_read.
        case ProblemKind::cut_short: return words_for(report.scan.facility_files[problem.index]);
        case ProblemKind::file_not_opened:
        case ProblemKind::file_locked:
        case ProblemKind::file_path_too_long:
        case ProblemKind::file_too_short:
        case ProblemKind::damaged_header:
            return words_for(report.scan.files_not_read[problem.index]);
        case ProblemKind::folder_unreadable:
        case ProblemKind::folder_path_too_long:
            return words_for(report.scan.folders_not_entered[problem.index]);
        case ProblemKind::library_unreadable: {
            const library::SceneryLibrary& scenery_library = report.library->library;
            // A folder in the place of scenery.cfg gets its own words; any other state is
            // explained by why_unreadable.
            return scenery_library.state == library::FileState::folder
                       ? "a folder, not a file"
                       : "cannot be read: " + why_unreadable(scenery_library);
        }
        case ProblemKind::table_not_written: return words_for(*report.table);
    }
    return "";
}

// A header rejection counts as a too-short file when the rejected field is the one named "length".
// The comparison is by text, so rejection.field must point to a terminated string.
bool too_short(const HeaderRejection& rejection) {
    return std::strcmp(rejection.field, "length") == 0;
}

// Each overload from here on gives an enum value its code, which mostly repeats the enumerator's
// name.
Texts texts_of(Subject subject) {
    switch (subject) {
        case Subject::located: return {"located"};
        case Subject::named_folder: return {"named_folder"};
        case Subject::named_files: return {"named_files"};
    }
    return {};
}

Texts texts_of(WalkOutcome outcome) {
    switch (outcome) {
        case WalkOutcome::end_mark: return {"end_mark"};
        case WalkOutcome::other_kind: return {"other_kind"};
        case WalkOutcome::no_end_mark: return {"no_end_mark"};
        case WalkOutcome::past_end_of_file: return {"past_end_of_file"};
        case WalkOutcome::record_cut_short: return {"record_cut_short"};
        case WalkOutcome::subrecord_cut_short: return {"subrecord_cut_short"};
        case WalkOutcome::payload_cut_short: return {"payload_cut_short"};
        case WalkOutcome::record_stalls: return {"record_stalls"};
        case WalkOutcome::subrecord_stalls: return {"subrecord_stalls"};
    }
    return {};
}

Texts texts_of(FolderNotEntered reason) {
    switch (reason) {
        case FolderNotEntered::link_back: return {"link_back"};
        case FolderNotEntered::walked_already: return {"walked_already"};
        case FolderNotEntered::path_too_long: return {"path_too_long"};
        case FolderNotEntered::missing: return {"missing"};
        case FolderNotEntered::unreadable: return {"unreadable"};
    }
    return {};
}

Texts texts_of(FileNotRead reason) {
    switch (reason) {
        case FileNotRead::not_opened: return {"not_opened"};
        case FileNotRead::locked: return {"locked"};
        case FileNotRead::path_too_long: return {"path_too_long"};
        // One cut short is "too_short" (code_of(FileNote)).
        case FileNotRead::header_rejected: return {"header_field"};
    }
    return {};
}

// Gives a file note its code. A header rejection on the length field becomes "too_short"; every
// other note takes code_of for its reason.
const char* code_of(const FileNote& note) {
    const bool cut_short = note.reason == FileNotRead::header_rejected && too_short(note.rejection);
    return cut_short ? "too_short" : code_of(note.reason);
}

// Besides the code, each route carries a description of the place where the simulator was looked
// for.
Texts texts_of(LocatorRoute route) {
    switch (route) {
        case LocatorRoute::registry_folder:
            return {"registry_folder", "the folder the registry names"};
        case LocatorRoute::default_folder: return {"default_folder", "the default folder"};
        case LocatorRoute::x86_default_folder:
            return {"x86_default_folder", "the default folder of 32-bit programs"};
        case LocatorRoute::parent_folder:
            return {"parent_folder", "the parent of the current folder, if it holds SCENEDB"};
    }
    return {};
}

Texts texts_of(TableFate fate) {
    switch (fate) {
        case TableFate::created: return {"created"};
        case TableFate::replaced: return {"replaced"};
        case TableFate::written_over_in_place: return {"written_over_in_place"};
        case TableFate::written_to: return {"written_to"};
        case TableFate::left_to_opening: return {"left_to_opening"};
        case TableFate::not_written: return {"not_written"};
    }
    return {};
}

Texts texts_of(platform::ReplaceObstacle obstacle) {
    switch (obstacle) {
        case platform::ReplaceObstacle::none: return {"none"};
        case platform::ReplaceObstacle::folder: return {"folder"};
        // The code is "read_only", not the enumerator's full name.
        case platform::ReplaceObstacle::read_only_file: return {"read_only"};
        case platform::ReplaceObstacle::held_open: return {"held_open"};
        case platform::ReplaceObstacle::link_loop: return {"link_loop"};
        case platform::ReplaceObstacle::device: return {"device"};
        case platform::ReplaceObstacle::not_examined: return {"not_examined"};
        case platform::ReplaceObstacle::foreign_link: return {"foreign_link"};
    }
    return {};
}

Texts texts_of(library::FileState state) {
    switch (state) {
        case library::FileState::read: return {"read"};
        case library::FileState::missing: return {"missing"};
        case library::FileState::folder: return {"folder"};
        case library::FileState::unreadable: return {"unreadable"};
    }
    return {};
}

Texts texts_of(library::NoteKind kind) {
    switch (kind) {
        case library::NoteKind::long_line: return {"long_line"};
        case library::NoteKind::not_understood: return {"not_understood"};
        case library::NoteKind::bad_area_section: return {"bad_area_section"};
        case library::NoteKind::too_many_areas: return {"too_many_areas"};
        case library::NoteKind::bad_section: return {"bad_section"};
    }
    return {};
}

Texts texts_of(library::Unused unused) {
    switch (unused) {
        case library::Unused::none: return {"none"};
        case library::Unused::number_taken: return {"number_taken"};
        case library::Unused::no_local: return {"no_local"};
        case library::Unused::remote_only: return {"remote_only"};
        case library::Unused::no_layer: return {"no_layer"};
        case library::Unused::bad_layer: return {"bad_layer"};
    }
    return {};
}

Texts texts_of(library::Place place) {
    switch (place) {
        case library::Place::relative: return {"relative"};
        case library::Place::drive: return {"drive"};
        case library::Place::network: return {"network"};
        case library::Place::current_drive: return {"current_drive"};
    }
    return {};
}

Texts texts_of(library::FolderState state) {
    switch (state) {
        case library::FolderState::there: return {"there"};
        case library::FolderState::missing: return {"missing"};
        case library::FolderState::not_a_folder: return {"not_a_folder"};
        case library::FolderState::unreadable: return {"unreadable"};
        case library::FolderState::not_mapped: return {"not_mapped"};
        case library::FolderState::too_long: return {"too_long"};
    }
    return {};
}

Texts texts_of(library::Load load) {
    switch (load) {
        case library::Load::area: return {"area"};
        case library::Load::database: return {"database"};
        case library::Load::area_inactive: return {"area_inactive"};
        case library::Load::below_scenery_folder: return {"below_scenery_folder"};
        case library::Load::outside_scenery_folder: return {"outside_scenery_folder"};
        case library::Load::no_area: return {"no_area"};
        case library::Load::disabled_by_name: return {"disabled_by_name"};
    }
    return {};
}

Texts texts_of(StoreStep step) {
    switch (step) {
        case StoreStep::none: return {"none"};
        case StoreStep::replace_copy: return {"replace_copy"};
        case StoreStep::write_copy: return {"write_copy"};
    }
    return {};
}

namespace {

// Shows an offset both in decimal and in hex: 4096 becomes "offset 4096 (0x1000)".
std::string offset_words(std::uint64_t offset) {
    return formatted("offset %llu (0x%llX)", static_cast<unsigned long long>(offset),
                     static_cast<unsigned long long>(offset));
}

}  // namespace

// Describes how the walk through a facility file ended. A clean end mark with no stopped chains
// gives an empty string; any stopped sub-record chains are added after "; ".
std::string words_for(const FacilityFileNote& file) {
    const std::string at = offset_words(file.walk.offset);
    std::string words;
    // Uses walk_outcome, so the sentence agrees with the code the report shows for the same file.
    switch (walk_outcome(file)) {
        case WalkOutcome::end_mark: break;
        case WalkOutcome::other_kind:
            words = formatted(
                "the record at %s is of kind %u, neither a record (1) nor the chain's end mark "
                "(0): the "
                "walk ends there",
                at.c_str(), file.walk.kind);
            break;
        case WalkOutcome::no_end_mark:
            words =
                "the chain's end mark is missing: the records run to the end of the file, at " + at;
            break;
        case WalkOutcome::past_end_of_file:
            words = "the chain leads to " + at + ", past the end of the file (" +
                    formatted(
                        "%llu bytes): the file is cut short, or a record's length or the first "
                        "record's offset "
                        "is wrong",
                        static_cast<unsigned long long>(file.length));
            break;
        case WalkOutcome::record_cut_short:
            words = "the file ends inside the head of the record at " + at;
            break;
        case WalkOutcome::subrecord_cut_short:
            words = "the file ends inside the head of the sub-record at " + at;
            break;
        case WalkOutcome::payload_cut_short:
            words =
                "a payload is cut short: the file ends inside the identifier or position of the "
                "sub-record at " +
                at + " (that airport is not made)";
            break;
        case WalkOutcome::record_stalls:
            words = "the length of the record at " + at +
                    " does not move the walk forward: the walk ends there";
            break;
        case WalkOutcome::subrecord_stalls:
            words = "the length of the sub-record at " + at +
                    " does not move the walk forward: the walk ends there";
            break;
    }
    // With chains_stopped of 2, the clause reads "2 sub-record chains ran on past their record ...
    // at their record's end"; with 1, it drops the "s" and uses "its".
    if (file.walk.chains_stopped > 0) {
        if (!words.empty()) words += "; ";
        words += formatted(
            "%llu sub-record chain%s ran on past %s record further than a file of this size allows "
            "and ended at %s record's end",
            static_cast<unsigned long long>(file.walk.chains_stopped),
            file.walk.chains_stopped == 1 ? "" : "s",
            file.walk.chains_stopped == 1 ? "its" : "their",
            file.walk.chains_stopped == 1 ? "its" : "their");
    }
    return words;
}

// The three reasons other than a header rejection return at once. A header rejection breaks out of
// the switch and is described from the rejected field below.
std::string words_for(const FileNote& note) {
    switch (note.reason) {
        case FileNotRead::not_opened: return "could not be opened: " + note.system_reason;
        case FileNotRead::locked:
            return "another program held it locked for over a second, and it was skipped (" +
                   note.system_reason + ")";
        case FileNotRead::path_too_long: return path_too_long_words();
        case FileNotRead::header_rejected: break;
    }
    const HeaderRejection& rejection = note.rejection;
    // For a length rejection, found holds the file's size and wanted holds the header's size, both
    // in bytes.
    if (too_short(rejection)) {
        return formatted(
            rejection.facility_marked
                ? "it carries the facility format word and signature, but ends inside the facility "
                  "header: %u bytes, the header takes %u"
                : "too short for the facility header: %u bytes, the header takes %u",
            rejection.found, rejection.wanted);
    }
    // The format word is 16 bits, the other fields 32.
    const int digits = rejection.offset == facility::format_word_at ? 4 : 1;
    // A wanted value of 0 marks a field whose only rule is that it is not zero.
    const std::string expected = rejection.wanted == 0
                                     ? std::string("any value but 0")
                                     : formatted("0x%0*X", digits, rejection.wanted);
    return formatted(
        "%s: its %s (at 0x%02zX) is 0x%0*X, a facility file has %s",
        rejection.facility_marked
            ? "a damaged facility file: it carries the facility format word and signature, but"
            : "not a facility file",
        rejection.field, rejection.offset, digits, rejection.found, expected.c_str());
}

// Describes why a folder was not entered; the path_too_long case shares its words with files.
std::string words_for(const FolderNote& note) {
    switch (note.reason) {
        case FolderNotEntered::link_back: return "a link back to a folder being walked";
        case FolderNotEntered::walked_already:
            return "a folder walked already, reached by another way";
        case FolderNotEntered::path_too_long: return path_too_long_words();
        case FolderNotEntered::missing: return "not there";
        case FolderNotEntered::unreadable:
            // The system's message is added only when there is one.
            return "could not be listed" +
                   (note.system_reason.empty() ? std::string() : ": " + note.system_reason);
    }
    return "";
}

// Builds advice for when the simulator's folder was not found. At most one diagnosis step is
// added, from the first check below that matches; two "Or" alternatives always follow it. If the
// registry route found its folder, only those two are returned.
std::vector<std::string> discovery_to_do(const LocatorTrace& trace) {
    const platform::RegistryRead& registry = trace.registry;
    // Wine is taken to be in use when wine_prefix_named_by is not empty.
    const bool under_wine = registry.wine_prefix_named_by[0] != '\0';
    const std::string set_prefix =
        "set WINEPREFIX to the Wine prefix FS2002 is installed in (the folder that holds its "
        "drive_c and "
        "system.reg), as in: WINEPREFIX=~/.wine-fs2002 fieldroll";
    std::vector<std::string> steps;
    // Finds the registry route among those tried; end() means it was never tried.
    const auto registry_route = std::find_if(
        trace.routes.begin(), trace.routes.end(),
        [](const RouteTried& route) { return route.route == LocatorRoute::registry_folder; });
    // Without Wine and with no registry views read, nothing named a prefix to read.
    if (!under_wine && registry.views.empty()) {
        steps.push_back("No Wine prefix is named (neither WINEPREFIX nor HOME is set): " +
                        set_prefix);
    } else if (under_wine && !registry.wine_prefix_found) {
        steps.push_back("The Wine prefix " + shown_text(registry.wine_prefix) +
                        " is not there: " + set_prefix);
    } else if (under_wine && !registry.registry_file_read) {
        steps.push_back("The Wine prefix " + shown_text(registry.wine_prefix) +
                        " has no registry (system.reg): " + set_prefix);
    } else if (registry_route == trace.routes.end()) {
        steps.push_back(
            under_wine
                ? "The Wine prefix " + shown_text(registry.wine_prefix) +
                      " does not have FS2002 in its registry: " + set_prefix
                : std::string("The registry does not name FS2002's folder (its installer writes "
                              "it there): install the simulator again"));
    } else if (!registry_route->found) {
        steps.push_back(
            "The registry names a folder that is not there: the simulator was moved or removed; "
            "install "
            "it again" +
            std::string(under_wine ? ", or " + set_prefix : ""));
    }
    // The example path uses "/" under Wine and "\\" otherwise.
    steps.push_back(
        "Or run fieldroll in the Corvane suite's folder inside the simulator folder (go there "
        "first, as in: cd "
        "FS2002" +
        std::string(under_wine ? "/" : "\\") +
        "Corvane): without the registry, fieldroll takes the parent of the folder it runs in when "
        "that holds "
        "SCENEDB, and the parent of this one does not");
    steps.push_back(
        "Or name the simulator folder to this report (fieldroll-inspect FOLDER) to see what "
        "fieldroll "
        "would find there");
    return steps;
}

namespace {

// "3 days" and the like, for a span of `seconds` (not negative).
std::string span_words(std::int64_t seconds) {
    // Adds an "s" to the unit for any count but 1.
    const auto count = [](std::int64_t n, const char* unit) {
        return formatted("%lld %s%s", static_cast<long long>(n), unit, n == 1 ? "" : "s");
    };
    // Each unit starts at a count of 2, and the division truncates: 119 seconds stays in seconds,
    // 7199 gives "119 minutes", 7200 gives "2 hours", 90000 gives "25 hours" and 172800 gives "2
    // days".
    if (seconds < 120) return count(seconds, "second");
    if (seconds < 2 * 3600) return count(seconds / 60, "minute");
    if (seconds < 2 * 86400) return count(seconds / 3600, "hour");
    return count(seconds / 86400, "day");
}

}  // namespace

// Describes the VirtualStore copy of the table, and is empty when no copy path is known.
// copy_newer_by is optional signed seconds: absent gives plain "there", 0 means written at the
// same time, positive means the copy is newer. The clause after it comes from store_step.
std::string virtual_store_words(const TableOutlook& table) {
    if (table.store.path.empty()) return {};
    std::string words;
    if (!table.store.exists) {
        words += "none; the suite's tools read Airports.txt here";
    } else {
        if (!table.copy_newer_by) {
            words += "there";
        } else if (*table.copy_newer_by == 0) {
            words += "there, written when the table here was";
        } else {
            words += "there, written " +
                     span_words(*table.copy_newer_by > 0 ? *table.copy_newer_by
                                                         : -*table.copy_newer_by) +
                     (*table.copy_newer_by > 0 ? " after" : " before") + " the table here";
        }
        words += "; the suite's tools, run as a standard user, read it and not Airports.txt here";
    }
    switch (table.store_step) {
        case StoreStep::none:
            if (table.store.exists) words += "; fieldroll leaves it as it is";
            break;
        case StoreStep::replace_copy:
            words += "; fieldroll replaces it too, so that they read the new table";
            break;
        case StoreStep::write_copy:
            words +=
                "; this user may not write Airports.txt here, so fieldroll writes the table to the "
                "copy, "
                "where they read it";
            break;
    }
    return words;
}

// Says what fieldroll would do with Airports.txt. A table that cannot be written here but can go
// to its copy is handled first. Other fates return from the switch; not_written falls through to
// explain the obstacle.
std::string words_for(const TableOutlook& table) {
    const platform::ReplaceOutlook& outlook = table.outlook;
    if (table.fate == TableFate::not_written && table.store_step == StoreStep::write_copy) {
        return "this user may not write it here: fieldroll writes the table to its copy in the "
               "VirtualStore "
               "instead, where the suite's tools read it";
    }
    // Puts a non-empty reason in parentheses after a leading space, and leaves out an empty one.
    const auto reason = [](const std::string& words) {
        return words.empty() ? std::string() : " (" + words + ")";
    };
    switch (table.fate) {
        case TableFate::created: return "there is none yet: it will be created";
        case TableFate::replaced:
            return "it can be replaced: the new table is written beside it and takes its place";
        case TableFate::written_to:
            return "it is a device or a pipe: the table is written to it, never replaced";
        case TableFate::left_to_opening:
            return "it cannot be looked at" + reason(outlook.file_reason) +
                   ": opening it for writing decides";
        case TableFate::written_over_in_place:
            // The three in-place cases are checked in order: an unwritable folder, then hard
            // links, and otherwise a file held open.
            if (!outlook.folder_takes_new_files) {
                return "its folder is not writable" + reason(outlook.folder_reason) +
                       ", only the table is: it is written over in place, where a failing write (a "
                       "full disk) can "
                       "damage it";
            }
            if (outlook.other_names) {
                return "it has other names (hard links): it is written over in place, once the "
                       "complete new table "
                       "was written beside it, so that every name shows it";
            }
            return "another program holds it open" + reason(outlook.file_reason) +
                   ": it is written over in place, once the complete new table was written beside "
                   "it and the "
                   "replacement was retried for " +
                   std::to_string(platform::held_open_wait_ms / 1000) + " seconds";
        case TableFate::not_written: break;
    }
    std::string why;
    switch (table.file.obstacle) {
        case platform::ReplaceObstacle::folder: why = "a folder has that name"; break;
        case platform::ReplaceObstacle::read_only_file:
            why = "it is read-only" + reason(outlook.file_reason);
            break;
        case platform::ReplaceObstacle::held_open: why = "another program holds it locked"; break;
        case platform::ReplaceObstacle::link_loop: why = "its links lead round in a loop"; break;
        case platform::ReplaceObstacle::foreign_link:
            why =
                "it is a link that another user made in a shared folder (sticky and writable by "
                "all), which the "
                "system does not let a plain open follow";
            break;
        case platform::ReplaceObstacle::device:
        case platform::ReplaceObstacle::not_examined:
        case platform::ReplaceObstacle::none:
            // An empty path means the name itself could not be resolved; otherwise the file is
            // absent and its folder is unwritable.
            why = table.file.path.empty() ? std::string("its name cannot be taken")
                                          : "there is none and its folder is not writable" +
                                                reason(outlook.folder_reason);
            break;
    }
    return "it cannot be written: " + why +
           "; fieldroll would end with \"ERROR: Unable to create file Airports.txt\"";
}

// Explains a note left by reading scenery.cfg, using the reader's own line and area limits.
std::string words_for(const library::Note& note) {
    switch (note.kind) {
        case library::NoteKind::long_line:
            return formatted("longer than %zu bytes: passed over", library::line_limit);
        case library::NoteKind::not_understood:
            return "neither a section, a key=value line nor a comment: passed over";
        case library::NoteKind::bad_area_section:
            return "[" + note.section +
                   "] is no area: its number is not a run of digits (its keys are passed over)";
        case library::NoteKind::too_many_areas:
            return formatted("more than %zu areas: the rest are passed over", library::area_limit);
        case library::NoteKind::bad_section:
            return formatted(
                "opens a section that cannot be read (no closing ], a zero byte, or longer than "
                "%zu "
                "bytes): the keys below it belong to no area",
                library::line_limit);
    }
    return "";
}

// Says why an area section is not used, and returns an empty string for a used area.
std::string words_for(const library::Area& area) {
    switch (area.unused) {
        case library::Unused::none: return "";
        case library::Unused::number_taken:
            // first_line is the line of the earlier section that has the same number.
            return formatted(
                "an earlier section, at line %llu, has the same number: only that one is used",
                static_cast<unsigned long long>(area.first_line));
        case library::Unused::no_local: return "it names no Local folder";
        case library::Unused::remote_only:
            return "it names only a Remote folder: a CD or network area, which the simulator "
                   "copies to its cache "
                   "folder and reads there; fieldroll does not read it";
        case library::Unused::no_layer: return "it has no Layer";
        case library::Unused::bad_layer:
            return "its Layer \"" + area.layer_text + "\" is not a whole number";
    }
    return "";
}

// Describes the state on disk of an area's folder.
std::string words_for(const library::AreaOnDisk& area) {
    switch (area.state) {
        case library::FolderState::there:
            return area.scenery_there ? "there" : "there, without a scenery folder";
        case library::FolderState::missing: return "not there";
        case library::FolderState::not_a_folder: return "a file, not a folder";
        case library::FolderState::unreadable:
            return "it cannot be listed" +
                   (area.system_reason.empty() ? std::string() : ": " + area.system_reason);
        case library::FolderState::not_mapped:
            // not_mapped is split by the kind of path: a network path, or a drive that nothing on
            // this system provides.
            return area.path.place == library::Place::network
                       ? "a network path, not mapped on this system"
                       : "no drive of this system holds it (no Wine prefix maps the drive)";
        case library::FolderState::too_long:
            return formatted(
                "its scenery folder would be longer than Windows allows (%zu UTF-16 units)",
                platform::max_path);
    }
    return "";
}

// Names an area by its section, adding the title in quotes. A section "Area.003" with the title
// "Default Terrain" gives Area.003 "Default Terrain".
std::string area_name(const library::Area& area) {
    if (area.title.empty()) return area.section;
    // "@IDS_..." names a string of the simulator's resources, not a title.
    if (area.title.front() == '@') return area.section + " (resource string " + area.title + ")";
    return area.section + " \"" + area.title + "\"";
}

std::string words_for(const library::FileLoad& load,
                      const library::SceneryLibrary& scenery_library) {
    // When the area index is past the end of the area list, the name is left empty.
    const bool named = load.area < scenery_library.areas.size();
    const std::string area = named ? area_name(scenery_library.areas[load.area]) : std::string();
    switch (load.load) {
        case library::Load::area:
            return formatted("loaded through %s, layer %d", area.c_str(),
                             scenery_library.areas[load.area].layer);
        case library::Load::database: return "loaded as part of the facility database";
        case library::Load::area_inactive: return "its area, " + area + ", is inactive";
        case library::Load::below_scenery_folder:
            return "it lies below the scenery folder of " + area +
                   ", where the simulator does not look";
        case library::Load::outside_scenery_folder:
            return "it lies in the folder of " + area +
                   ", outside its scenery folder, the only one the simulator reads";
        case library::Load::no_area: return "no area names a folder above it";
        case library::Load::disabled_by_name:
            return "its name does not end in .bgl: disabled by renaming";
    }
    return "";
}

namespace {

// What follows `folder` and a `separator` in `path`; empty when `path`
// does not lie in `folder`.
std::string_view below(std::string_view path, std::string_view folder, char separator) {
    // Returns the part of path after folder. Path must be strictly longer than folder and start
    // with it, so a path equal to the folder gives an empty result.
    if (folder.empty() || path.size() <= folder.size() ||
        path.compare(0, folder.size(), folder) != 0)
        return {};
    path.remove_prefix(folder.size());
    // When folder has no trailing separator, the next char must be one. With folder "C:\FS", the
    // path "C:\FS\Scenery" gives "Scenery", but "C:\FS2\a" gives an empty result. path.front() is
    // valid here because path was longer than folder.
    if (folder.back() != separator) {
        if (path.front() != separator) return {};
        path.remove_prefix(1);
    }
    return path;
}

}  // namespace

// Backslashes are converted only in paths that begin with this system's separator.
std::string shown_program_path(std::string path) {
    // A path of this system's own (POSIX: from its root) takes its
    // separator; a Windows name that maps to nothing here ("D:\\Gone")
    // stays as it was written.
    if (!path.empty() && path.front() == platform::system_separator) {
        std::replace(path.begin(), path.end(), '\\', platform::system_separator);
    }
    return shown_text(path);
}

// Shows a path relative to the simulator folder when it lies inside it. A path of the system's own
// is tried first, against simulator_system_path; otherwise the program's path is tried against
// simulator_root, with "\\" as the separator. With root "C:\FS2002" and a '/' system separator,
// "C:\FS2002\Scenery\a.bgl" shows as "Scenery/a.bgl".
std::string shown_path(const std::string& path, const std::string& system_path,
                       const InspectReport& report) {
    if (!system_path.empty()) {
        const std::string_view relative =
            below(system_path, report.simulator_system_path, platform::system_separator);
        return shown_text(relative.empty() ? std::string_view(system_path) : relative);
    }
    std::string relative(below(path, report.simulator_root, '\\'));
    // A path outside the simulator folder is shown in full.
    if (relative.empty()) return shown_program_path(path);
    std::replace(relative.begin(), relative.end(), '\\', platform::system_separator);
    return shown_text(relative);
}

std::string shown_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const platform::Utf8Character character = platform::utf8_character(text, at);
        if (character.length == 0 || character.code < 0x20 || character.code == 0x7F) {
            shown += formatted("\\x%02X", static_cast<unsigned char>(text[at]));
            ++at;
        } else if (character.code >= 0x80 && character.code <= 0x9F) {
            shown += formatted("\\u%04X", character.code);
            at += character.length;
        } else {
            shown.append(text.substr(at, character.length));
            at += character.length;
        }
    }
    return shown;
}

}  // namespace inspect
