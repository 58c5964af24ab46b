#include "inspect/report_words.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "facility/facility_reader.h"

namespace inspect {

std::string formatted(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

WalkOutcome walk_outcome(const FacilityFileNote& file) {
    switch (file.walk.end) {
        case WalkEnd::end_mark: return WalkOutcome::end_mark;
        case WalkEnd::other_kind: return WalkOutcome::other_kind;
        case WalkEnd::record_cut_short:
            if (file.walk.offset == file.length) return WalkOutcome::no_end_mark;
            return file.walk.offset > file.length ? WalkOutcome::past_end_of_file : WalkOutcome::record_cut_short;
        case WalkEnd::subrecord_cut_short: return WalkOutcome::subrecord_cut_short;
        case WalkEnd::payload_cut_short: return WalkOutcome::payload_cut_short;
        case WalkEnd::record_stalls: return WalkOutcome::record_stalls;
        case WalkEnd::subrecord_stalls: return WalkOutcome::subrecord_stalls;
    }
    return WalkOutcome::end_mark;
}

namespace {

// The name of each value of an enumeration, in the order of its values.
template <typename Enum, std::size_t N>
const char* name_of(Enum value, const std::array<const char*, N>& names) {
    const auto at = static_cast<std::size_t>(value);
    return at < N ? names[at] : "";
}

// The words for an entry skipped for its length.
std::string path_too_long_words() {
    return formatted("its path is longer than Windows allows (%zu UTF-16 units with the terminator)", platform::max_path);
}

}  // namespace

bool too_short(const HeaderRejection& rejection) { return std::strcmp(rejection.field, "length") == 0; }

const char* code_of(Subject subject) {
    static constexpr std::array<const char*, 3> names = {"located", "named_folder", "named_files"};
    return name_of(subject, names);
}

const char* code_of(WalkOutcome outcome) {
    static constexpr std::array<const char*, 9> names = {
        "end_mark",          "other_kind",          "no_end_mark",       "past_end_of_file", "record_cut_short",
        "subrecord_cut_short", "payload_cut_short", "record_stalls", "subrecord_stalls"};
    return name_of(outcome, names);
}

const char* code_of(FolderNotEntered reason) {
    static constexpr std::array<const char*, 5> names = {"link_back", "walked_already", "path_too_long", "missing",
                                                         "unreadable"};
    return name_of(reason, names);
}

const char* code_of(const FileNote& note) {
    if (note.reason == FileNotRead::header_rejected) {
        return too_short(note.rejection) ? "too_short" : "header_field";
    }
    switch (note.reason) {
        case FileNotRead::not_opened: return "not_opened";
        case FileNotRead::locked: return "locked";
        case FileNotRead::path_too_long:
        case FileNotRead::header_rejected: break;
    }
    return "path_too_long";
}

const char* code_of(LocatorRoute route) {
    static constexpr std::array<const char*, 4> names = {"registry_folder", "default_folder", "x86_default_folder",
                                                         "parent_folder"};
    return name_of(route, names);
}

const char* code_of(TableFate fate) {
    static constexpr std::array<const char*, 6> names = {"created",    "replaced",        "written_over_in_place",
                                                         "written_to", "left_to_opening", "not_written"};
    return name_of(fate, names);
}

const char* code_of(platform::ReplaceObstacle obstacle) {
    static constexpr std::array<const char*, 7> names = {"none",      "folder", "read_only",   "held_open",
                                                         "link_loop", "device", "not_examined"};
    return name_of(obstacle, names);
}

const char* code_of(StoreStep step) {
    static constexpr std::array<const char*, 3> names = {"none", "replace_copy", "write_copy"};
    return name_of(step, names);
}

namespace {

std::string offset_words(std::uint64_t offset) {
    return formatted("offset %llu (0x%llX)", static_cast<unsigned long long>(offset),
                     static_cast<unsigned long long>(offset));
}

}  // namespace

std::string words_for(const FacilityFileNote& file) {
    const std::string at = offset_words(file.walk.offset);
    std::string words;
    switch (walk_outcome(file)) {
        case WalkOutcome::end_mark: break;
        case WalkOutcome::other_kind:
            words = formatted("the record at %s is of kind %u, neither a record (1) nor the chain's end mark (0): the "
                              "walk ends there",
                              at.c_str(), file.walk.kind);
            break;
        case WalkOutcome::no_end_mark:
            words = "the chain's end mark is missing: the records run to the end of the file, at " + at;
            break;
        case WalkOutcome::past_end_of_file:
            words = "the chain leads to " + at + ", past the end of the file (" +
                    formatted("%llu bytes): the file is cut short, or a record's length or the first record's offset "
                              "is wrong",
                              static_cast<unsigned long long>(file.length));
            break;
        case WalkOutcome::record_cut_short: words = "the file ends inside the head of the record at " + at; break;
        case WalkOutcome::subrecord_cut_short:
            words = "the file ends inside the head of the sub-record at " + at;
            break;
        case WalkOutcome::payload_cut_short:
            words = "a payload is cut short: the file ends inside the identifier or position of the sub-record at " +
                    at + " (that airport is not made)";
            break;
        case WalkOutcome::record_stalls:
            words = "the length of the record at " + at + " does not move the walk forward: the walk ends there";
            break;
        case WalkOutcome::subrecord_stalls:
            words = "the length of the sub-record at " + at + " does not move the walk forward: the walk ends there";
            break;
    }
    if (file.walk.chains_stopped > 0) {
        if (!words.empty()) words += "; ";
        words += formatted("%llu sub-record chain%s ran on past %s record further than a file of this size allows "
                           "and ended at %s record's end",
                           static_cast<unsigned long long>(file.walk.chains_stopped),
                           file.walk.chains_stopped == 1 ? "" : "s", file.walk.chains_stopped == 1 ? "its" : "their",
                           file.walk.chains_stopped == 1 ? "its" : "their");
    }
    return words;
}

std::string words_for(const FileNote& note) {
    switch (note.reason) {
        case FileNotRead::not_opened: return "could not be opened: " + note.system_reason;
        case FileNotRead::locked:
            return "another program held it locked for over a second, and it was skipped (" + note.system_reason + ")";
        case FileNotRead::path_too_long: return path_too_long_words();
        case FileNotRead::header_rejected: break;
    }
    const HeaderRejection& rejection = note.rejection;
    if (too_short(rejection)) {
        return formatted("too short for the facility header: %u bytes, the header takes %u", rejection.found,
                         rejection.wanted);
    }
    // The format word is 16 bits, the other fields 32.
    const int digits = rejection.offset == facility::format_word_at ? 4 : 1;
    const std::string expected =
        rejection.wanted == 0 ? std::string("any value but 0") : formatted("0x%0*X", digits, rejection.wanted);
    return formatted("not a facility file: its %s (at 0x%02zX) is 0x%0*X, a facility file has %s", rejection.field,
                     rejection.offset, digits, rejection.found, expected.c_str());
}

std::string words_for(const FolderNote& note) {
    switch (note.reason) {
        case FolderNotEntered::link_back: return "a link back to a folder being walked";
        case FolderNotEntered::walked_already: return "a folder walked already, reached by another way";
        case FolderNotEntered::path_too_long: return path_too_long_words();
        case FolderNotEntered::missing: return "not there";
        case FolderNotEntered::unreadable:
            return "could not be listed" + (note.system_reason.empty() ? std::string() : ": " + note.system_reason);
    }
    return "";
}

const char* words_for(LocatorRoute route) {
    switch (route) {
        case LocatorRoute::registry_folder: return "the folder the registry names";
        case LocatorRoute::default_folder: return "the default folder";
        case LocatorRoute::x86_default_folder: return "the default folder of 32-bit programs";
        case LocatorRoute::parent_folder: return "the parent of the current folder, if it holds SCENEDB";
    }
    return "";
}

namespace {

// "3 days" and the like, for a span of `seconds` (not negative).
std::string span_words(std::int64_t seconds) {
    const auto count = [](std::int64_t n, const char* unit) {
        return formatted("%lld %s%s", static_cast<long long>(n), unit, n == 1 ? "" : "s");
    };
    if (seconds < 120) return count(seconds, "second");
    if (seconds < 2 * 3600) return count(seconds / 60, "minute");
    if (seconds < 2 * 86400) return count(seconds / 3600, "hour");
    return count(seconds / 86400, "day");
}

}  // namespace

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
            words += "there, written " + span_words(*table.copy_newer_by > 0 ? *table.copy_newer_by : -*table.copy_newer_by) +
                     (*table.copy_newer_by > 0 ? " after" : " before") + " the table here";
        }
        words += "; the suite's tools, run as a standard user, read it and not Airports.txt here";
    }
    switch (table.store_step) {
        case StoreStep::none:
            if (table.store.exists) words += "; fieldroll leaves it as it is";
            break;
        case StoreStep::replace_copy: words += "; fieldroll replaces it too, so that they read the new table"; break;
        case StoreStep::write_copy:
            words += "; this user may not write Airports.txt here, so fieldroll writes the table to the copy, "
                     "where they read it";
            break;
    }
    return words;
}

std::string words_for(const TableOutlook& table) {
    const platform::ReplaceOutlook& outlook = table.outlook;
    if (table.fate == TableFate::not_written && table.store_step == StoreStep::write_copy) {
        return "this user may not write it here: fieldroll writes the table to its copy in the VirtualStore "
               "instead, where the suite's tools read it";
    }
    const auto reason = [](const std::string& words) { return words.empty() ? std::string() : " (" + words + ")"; };
    switch (table.fate) {
        case TableFate::created: return "there is none yet: it will be created";
        case TableFate::replaced: return "it can be replaced: the new table is written beside it and takes its place";
        case TableFate::written_to: return "it is a device or a pipe: the table is written to it, never replaced";
        case TableFate::left_to_opening:
            return "it cannot be looked at" + reason(outlook.file_reason) + ": opening it for writing decides";
        case TableFate::written_over_in_place:
            if (!outlook.folder_takes_new_files) {
                return "its folder is not writable" + reason(outlook.folder_reason) +
                       ", only the table is: it is written over in place, where a failing write (a full disk) can "
                       "damage it";
            }
            if (outlook.other_names) {
                return "it has other names (hard links): it is written over in place, once the complete new table "
                       "was written beside it, so that every name shows it";
            }
            return "another program holds it open: it is written over in place, once the complete new table was "
                   "written beside it and the replacement was retried for about a second";
        case TableFate::not_written: break;
    }
    std::string why;
    switch (table.file.obstacle) {
        case platform::ReplaceObstacle::folder: why = "a folder has that name"; break;
        case platform::ReplaceObstacle::read_only: why = "it is read-only" + reason(outlook.file_reason); break;
        case platform::ReplaceObstacle::held_open: why = "another program holds it locked"; break;
        case platform::ReplaceObstacle::link_loop: why = "its links lead round in a loop"; break;
        case platform::ReplaceObstacle::device:
        case platform::ReplaceObstacle::not_examined:
        case platform::ReplaceObstacle::none:
            why = table.file.path.empty() ? std::string("its name cannot be taken")
                                          : "there is none and its folder is not writable" + reason(outlook.folder_reason);
            break;
    }
    return "it cannot be written: " + why + "; fieldroll would end with \"ERROR: Unable to create file Airports.txt\"";
}

std::string shown_path(const std::string& path, const std::string& root) {
    if (!root.empty() && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '\\') {
        return path.substr(root.size() + 1);
    }
    return path;
}

}  // namespace inspect
