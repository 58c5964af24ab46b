#include "app/driver.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "airports/airport_file.h"
#include "airports/airport_order.h"
#include "airports/airport_record.h"
#include "diagnostics/error_reporter.h"
#include "discovery/scenery_library.h"
#include "discovery/scenery_scanner.h"
#include "discovery/simulator_locator.h"
#include "platform/console.h"
#include "platform/folded_text.h"
#include "platform/this_process.h"

namespace {

constexpr const char* library_option = "/library";

// The folders fieldroll /library reads after the database tree: the
// scenery folder of each active area of the Scenery Library, the lowest
// layer first. False, after the error, when the library cannot be read.
bool library_folders(platform::System& os, std::vector<std::string>* folders) {
    library::SceneryLibrary scenery_library;
    try {
        library::read_scenery_library(os, simulator_root.data(), &scenery_library);
        if (scenery_library.state == library::FileState::read) {
            *folders = library::folders_to_read(simulator_root.data(), scenery_library);
            return true;
        }
        // Short of resources, as a default run that cannot open a file.
        if (scenery_library.state == library::FileState::unreadable &&
            scenery_library.unreadable == library::Unreadable::resources) {
            report_error(scenery_library.path.c_str(), 0, "", nullptr, 0,
                         error_code::input_not_read);
            return false;
        }
    } catch (const std::bad_alloc&) {
        report_error(scenery_library.path.c_str(), 0, "", nullptr, 0, error_code::input_not_read);
        return false;
    }
    report_library_unreadable(library::library_system_path(simulator_root.data()).c_str());
    return false;
}

constexpr const char* usage =
    "fieldroll finds the installed FS2002 flight simulator (its folder named in the\n"
    "registry, the default folders, or the parent of the current folder), reads the\n"
    "airport facility files (.bgl) of its scenery and writes the airport table\n"
    "Airports.txt in the current folder for the Corvane suite's tools. The table that\n"
    "was there is replaced only by a complete new one.\n"
    "\n"
    "Usage: fieldroll [/np] [/library]\n"
    "  /np       end without waiting for ENTER (first argument only, any case;\n"
    "            --no-pause too): for scripts and scheduled runs\n"
    "  /library  the airports of what the simulator's Scenery Library (scenery.cfg)\n"
    "            loads, instead of both scenery trees (any place, any case)\n"
    "  /?, -?, -h, --help  this text; nothing is scanned or written\n"
    "\n"
    "Exit status: 0 when Airports.txt was written, 1 otherwise.\n"
    "\n"
    "To learn why an airport is missing or which copy of it the table lists, run\n"
    "fieldroll-inspect (fieldroll-inspect --help): it explains the table and writes\n"
    "nothing.\n";

// The options fieldroll takes, for the note on one it does not understand.
constexpr std::array<const char*, 3> known_options = {"/np", "/library", "--help"};

// The edit distance between two arguments, letters compared without regard
// to case; enough to tell a typo of an option from another word.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = platform::fold_char(a[i - 1]) == platform::fold_char(b[j - 1]);
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// An argument as a note shows it: control characters as '?', so that
// nothing in it acts on the terminal, and cut at 80 characters.
std::string shown_argument(std::string_view argument) {
    constexpr std::size_t longest = 80;
    std::string shown(argument.substr(0, longest));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
    }
    if (argument.size() > longest) shown += "...";
    return shown;
}

}  // namespace

std::string passed_over_note(const char* argument, bool first, bool pauses) {
    const std::string_view text =
        argument == nullptr ? std::string_view() : std::string_view(argument);
    if (text.empty() || (text[0] != '/' && text[0] != '-')) return "";  // a word, not an option
    if (is_library_option(argument)) return "";
    if (first && (platform::is_no_pause(argument) || is_help_option(argument))) return "";
    const std::string shown = shown_argument(text);
    if (platform::is_no_pause(argument)) {
        return "fieldroll: " + shown + " passed over: it counts only as the first argument" +
               (pauses ? ", so the run waits for ENTER at the end\n" : "\n");
    }
    if (is_help_option(argument))
        return "fieldroll: " + shown + " passed over: it counts only as the first argument\n";
    std::string note = "fieldroll: " + shown + " not understood, passed over";
    // A typo of an option (/libary, -np, --library) is named with the option.
    for (const char* option : known_options) {
        const std::size_t allowed = std::string_view(option).size() > 4 ? 2 : 1;
        if (text.size() <= 2 * std::string_view(option).size() &&
            edit_distance(text, option) <= allowed) {
            return note + "; did you mean " + option + "?\n";
        }
    }
    return note + " (the options: /np first, /library, --help first)\n";
}

bool is_help_option(const char* argument) {
    for (const char* help : {"/?", "-?", "-h", "--help"}) {
        if (platform::same_folded(argument, help)) return true;
    }
    return false;
}

bool is_library_option(const char* argument) {
    return platform::same_folded(argument, library_option);
}

// Collects the airports (with /library, from what the simulator loads),
// puts them in order and writes the table: true when it was written.
bool make_airport_table(platform::System& os, bool from_library) {
    AirportRecord* list_head = nullptr;  // its records live until the process ends
    std::int32_t airport_count = 0;
    ScanState scan;
    scan.os = &os;
    bool collected = false;
    if (from_library) {
        std::vector<std::string> folders;
        if (!library_folders(os, &folders)) return false;
        std::printf("\nCollecting airports now...\n");
        collected = collect_library_airports(folders, &list_head, &airport_count, &scan);
    } else {
        std::printf("\nCollecting airports now...\n");
        collected = collect_airports(&list_head, &airport_count, &scan);
    }
    // The final counts are on the screen while the list is put in order.
    platform::flush_console();
    if (!collected) {
        // Part of the install could not be read: the table it would give is
        // not the install's, and the one there stays as it is.
        report_error(scan.unread.data(), 0, "", nullptr, 0, error_code::input_not_read);
        return false;
    }
    TableOrder order;
    try {
        sort_airports(os, &list_head, static_cast<std::uint32_t>(airport_count), &order);
    } catch (const std::bad_alloc&) {
        // No memory to put the list in order: no table can be made of it.
        report_error(table_name, 0, "", nullptr, 0, error_code::file_not_created);
        return false;
    }
    if (write_airport_file(os, order.records) != WriteOutcome::written) return false;
    std::printf("\nAirport collection completed\n\n");
    return true;
}

int run_fieldroll(platform::System& os, int argc, char** argv) {
    bool pause_at_end = true;
    bool written = false;

    platform::prepare_process();
    platform::buffer_console();
    std::printf("FS2002 Fieldroll for Corvane, version %s\n\n", fieldroll_version);
    if (argc > 1 && argv[1] != nullptr && is_help_option(argv[1])) {
        // Asked how it is used: it says so, and ends without scanning,
        // writing or waiting.
        std::printf("%s", usage);
        platform::flush_console();
        return 0;
    }
    if (argc > 1 && argv[1] != nullptr && platform::is_no_pause(argv[1])) pause_at_end = false;
    bool from_library = false;
    for (int i = 1; i < argc; ++i)
        from_library = from_library || (argv[i] != nullptr && is_library_option(argv[i]));
    // Arguments it passes over are named on standard error, after the
    // banner, so that a typo does not go unseen; the console stays as it is.
    std::string notes;
    for (int i = 1; i < argc; ++i) notes += passed_over_note(argv[i], i == 1, pause_at_end);
    if (!notes.empty()) {
        platform::flush_console();
        std::fputs(notes.c_str(), stderr);
        std::fflush(stderr);
    }

    try {
        locate_simulator();
    } catch (const std::bad_alloc&) {
        simulator_root[0] = '\0';  // the way to it could not be followed
    }
    if (simulator_root[0] == '\0') {
        report_error("", 0, "", nullptr, 0, error_code::simulator_not_found);
    } else {
        std::printf("FS2002 located\n");
        try {
            written = make_airport_table(os, from_library);
        } catch (const std::bad_alloc&) {
            // Between the stages, which say what memory that runs out costs
            // them: the install was not read whole, and the table stays.
            report_error(simulator_root.data(), 0, "", nullptr, 0, error_code::input_not_read);
        }
    }

    if (pause_at_end) platform::wait_for_enter(stdout);
    platform::flush_console();
    return written ? 0 : 1;
}
