// fieldroll-inspect: explains the table fieldroll writes. It finds the
// simulator and scans it with fieldroll's own code, and reports what each
// step decided: the ways tried to find the simulator, every facility file
// and how its reading ended, every file and folder skipped and why, the
// identifiers found more than once and which one the table lists first,
// whether Airports.txt can be written, and what changes in it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "airports/airport_file.h"
#include "airports/table_fate.h"
#include "inspect/inspect_report.h"
#include "inspect/render.h"
#include "inspect/report_words.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/table_replacement.h"
#include "platform/this_process.h"

namespace {

constexpr const char* description =
    "fieldroll-inspect explains the airport table that fieldroll writes: how the simulator\n"
    "was found, which facility files gave airports and which .bgl files and folders were\n"
    "skipped and why, which identifiers were found more than once and which of them\n"
    "Airports.txt lists first, whether Airports.txt in the current folder can be written,\n"
    "what a new run would change in it, and where the table and the simulator's Scenery\n"
    "Library (scenery.cfg) part ways. It reads what fieldroll reads, and the library's\n"
    "folders, and writes nothing.";

// The help's closing paragraphs, after those of the options.
constexpr const char* closing =
    "Exit status: 0 when nothing needs attention; 2 when the report lists problems\n"
    "(files that could not be read or are damaged, folders that could not be listed,\n"
    "a table that cannot be written); 1 when no simulator was found, an argument was\n"
    "unusable, the scan could not read the whole install (too many files open, too\n"
    "little memory), memory ran out, or the report could not be written whole. On\n"
    "Windows it waits for ENTER at the end, as fieldroll does, unless given /np or\n"
    "--no-pause.\n"
    "\n"
    "Examples:\n"
    "  fieldroll-inspect                        the report for the simulator fieldroll finds\n"
    "  fieldroll-inspect --json --output report.json   the same as one JSON document\n"
    "  fieldroll-inspect \"C:\\Games\\FS2002\" --table old\\Airports.txt\n"
    "  fieldroll-inspect \"Addon Scenery\\My Field\\scenery\\AF2_FIELD.BGL\"";

// A folder named on the command line, without trailing separators and spaces.
std::string trimmed_folder(const std::string& folder) {
    return std::string(platform::trimmed_end(folder, platform::Trim::separators_and_spaces));
}

bool is_folder(platform::System& os, const std::string& path) {
    platform::ListingGuard listing(
        platform::open_listing(os, (trimmed_folder(path) + "\\*.*").c_str()));
    return listing != nullptr;
}

// Says `text` on standard error, a console showing it whatever its code page.
void complain(const std::string& text) {
    platform::print_text(stderr, "fieldroll-inspect: " + text + "\n");
}

struct Options {
    std::vector<std::string> paths;
    std::string table;
    bool table_named = false;
    std::string output;
    bool output_named = false;
    bool json = false;
    bool verbose = false;
    bool no_pause = false;  // --no-pause or /np
};

// An option of the command line, described here alone: CLI11 takes it and
// writes its help line from its row, and the help's footer takes its
// paragraph. It fills one member of Options: a flag, a value (and whether
// it was given), or the PATHs.
struct OptionRow {
    const char* names;  // as CLI11 takes them: "--verbose,-v"
    const char* help;
    bool Options::*flag = nullptr;
    std::string Options::*value = nullptr;
    bool Options::*given = nullptr;
    std::vector<std::string> Options::*values = nullptr;
    const char* value_name = "";  // a value's or the PATHs' name in the help
    const char* more = "";        // a paragraph of the footer
};

constexpr OptionRow option_rows[] = {
    {.names = "PATH",
     .help = "a simulator folder, or facility files",
     .values = &Options::paths,
     .more =
         "With no PATH it finds the simulator as fieldroll does, from the folder it is started\n"
         "in. A folder PATH names the simulator folder (the one holding SCENEDB); file PATHs\n"
         "name facility files, each read and reported alone."},
    {.names = "--json",
     .help = "the report as one JSON document (its fields: docs/inspect-report.md)",
     .flag = &Options::json},
    {.names = "--verbose,-v",
     .help = "list every facility file read and every .bgl file of another kind of scenery, not "
             "only their counts",
     .flag = &Options::verbose},
    {.names = "--table",
     .help = "the table to compare the scan with (default: Airports.txt in the current folder, "
             "when there is one)",
     .value = &Options::table,
     .given = &Options::table_named,
     .value_name = "FILE"},
    {.names = "--output",
     .help = "write the report to FILE in UTF-8 instead of to standard output",
     .value = &Options::output,
     .given = &Options::output_named,
     .value_name = "FILE",
     .more = "The report goes to standard output; with --output FILE it is written to FILE, in\n"
             "UTF-8 (PowerShell 5.1's > would turn it into UTF-16), never to the airport table."},
    {.names = "--no-pause",
     .help = "do not wait for ENTER at the end (Windows; /np too, in any case)",
     .flag = &Options::no_pause},
};

// The help's footer: the options' paragraphs, then the closing ones.
std::string footer() {
    std::string text;
    for (const OptionRow& row : option_rows) {
        if (*row.more != '\0') text += std::string(row.more) + "\n\n";
    }
    return text + closing;
}

// Parses the command line; false, with the exit status in `*status`, when
// the run ends here (help, or an argument CLI11 refuses).
bool parse_options(std::vector<std::string> arguments, Options* options, int* status) {
    CLI::App app(description, "fieldroll-inspect");
    app.footer(footer());
    std::vector<std::pair<CLI::Option*, bool Options::*>> given;
    for (const OptionRow& row : option_rows) {
        if (row.flag != nullptr) {
            app.add_flag(row.names, options->*row.flag, row.help);
        } else if (row.values != nullptr) {
            app.add_option(row.names, options->*row.values, row.help)->type_name(row.value_name);
        } else {
            CLI::Option* option = app.add_option(row.names, options->*row.value, row.help);
            option->type_name(row.value_name);
            given.emplace_back(option, row.given);
        }
    }
    // "/np" anywhere, as fieldroll takes it first.
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0 && platform::is_no_pause(arguments[i].c_str())) {
            options->no_pause = true;
        } else {
            kept.push_back(arguments[i]);
        }
    }
    std::vector<const char*> argv;
    for (const std::string& argument : kept) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        *status = app.exit(error) == 0 ? 0 : 1;
        return false;
    }
    for (const auto& [option, member] : given) options->*member = option->count() > 0;
    return true;
}

// Reads the arguments into a report; false, after saying why on standard
// error, when an argument cannot be used or no simulator was found.
bool make_report(platform::System& os, const Options& options, inspect::InspectReport* report) {
    std::string folder;
    std::vector<std::string> files;
    for (const std::string& path : options.paths) {
        if (is_folder(os, path)) {
            if (!folder.empty()) {
                complain("name one simulator folder, not two (" + inspect::shown_text(folder) +
                         ", " + inspect::shown_text(path) + ")");
                return false;
            }
            folder = trimmed_folder(path);
            continue;
        }
        platform::Failure failure;
        platform::FileGuard file(platform::open_file(path.c_str(), "rb", &failure));
        if (!file) {
            complain(inspect::shown_text(path) + ": " + inspect::shown_text(failure.words));
            return false;
        }
        files.push_back(path);
    }
    if (!folder.empty() && !files.empty()) {
        complain("name either a simulator folder or facility files, not both");
        return false;
    }
    if (!files.empty()) {
        if (options.table_named) {
            complain("--table compares a scanned simulator, not single files");
            return false;
        }
        inspect::inspect_files(os, files, report);
        return true;
    }

    // The table to compare with: named, or Airports.txt here when there is one.
    // It is opened here, so that one that cannot be read ends the run
    // before the scan, and read after the scan, a piece at a time.
    std::optional<inspect::TableChanges> changes;
    if (options.table_named || platform::path_exists(table_name)) {
        changes.emplace();
        changes->table = options.table_named ? options.table : std::string(table_name);
        const platform::FileGuard table(inspect::open_table(changes->table, &changes->error));
        changes->read = table != nullptr;
        if (options.table_named && !changes->read) {
            complain(inspect::shown_text(changes->table) + ": " +
                     inspect::shown_text(changes->error));
            return false;
        }
    }

    std::FILE* progress = platform::is_terminal(stderr) ? stderr : nullptr;
    if (!inspect::inspect_install(os, folder, progress, report)) {
        if (!report->unread.empty()) {
            complain(inspect::shown_text(report->unread) + " could not be read (" +
                     inspect::shown_text(report->unread_reason) +
                     "): the scan is incomplete, and fieldroll would end with ERROR: Unable to "
                     "read from file and "
                     "keep the table");
        } else if (report->no_database) {
            complain(inspect::shown_text(folder) +
                     ": no SCENEDB folder in it, so it is not a simulator folder: name the folder "
                     "that holds "
                     "SCENEDB, or none to find the simulator as fieldroll does");
        } else if (!folder.empty()) {
            complain(inspect::shown_text(folder) + ": the path is longer than Windows allows");
        } else {
            complain(
                "no simulator was found (ERROR: Unable to locate FS2002 in computer); the report "
                "says where it "
                "was looked for");
        }
        return false;
    }
    if (changes && changes->read) inspect::compare_table_file(report->table_lines, &*changes);
    report->changes = std::move(changes);
    return true;
}

// Removes the file it names when it goes, unless told to keep it: a report
// cut short leaves nothing behind.
class RemovedUnlessKept {
public:
    explicit RemovedUnlessKept(std::string path) : path_(std::move(path)) {}
    ~RemovedUnlessKept() {
        if (!path_.empty()) platform::remove_file(path_);
    }
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    void keep() { path_.clear(); }

private:
    std::string path_;
};

// Writes the report to the file --output names: a new file beside it that
// takes its place once complete, so that a failed write leaves what was
// there; where no new file can take its place (a device, a pipe, a folder
// that takes no new files, other names), written over in place, and a file
// left cut short removed. False, after saying why, when it was not written.
template <typename Render>
bool write_report_file(platform::System& os, const std::string& output, Render render) {
    const auto unwritten = [&] {
        complain(inspect::shown_text(output) + ": the report could not be written whole");
        return false;
    };
    const platform::FileToReplace target = platform::find_file_to_replace(output.c_str());
    const ReplaceBy how = replace_by(target);
    if (how == ReplaceBy::new_file) {
        // An interrupt while it is written removes the new file.
        const platform::InterruptGuard interrupts;
        std::string new_path;
        bool may_write_over = true;
        platform::Failure failure;
        if (std::FILE* file =
                platform::create_beside(os, target, &new_path, &may_write_over, &failure)) {
            RemovedUnlessKept made(new_path);
            platform::on_interrupt(platform::OnInterrupt::remove_file, new_path);
            bool written = false;
            try {
                render(file);
                written = std::ferror(file) == 0 && os.flush_to_disk(file);
            } catch (...) {
                std::fclose(file);
                throw;
            }
            written = std::fclose(file) == 0 && written;
            if (!written) return unwritten();
            if (platform::put_in_place(os, new_path, target)) {
                made.keep();
                return true;
            }
        } else if (!may_write_over) {
            complain(inspect::shown_text(output) + ": " + inspect::shown_text(failure.words));
            return false;
        }
    }
    platform::Failure failure;
    platform::FileGuard file(platform::open_file(output.c_str(), "w", &failure));
    if (!file) {
        complain(inspect::shown_text(output) + ": " + inspect::shown_text(failure.words));
        return false;
    }
    // A plain file written over and cut short goes; a device or a pipe is
    // only written to.
    RemovedUnlessKept written_over(how == ReplaceBy::new_file ? target.path : std::string());
    render(file.get());
    const bool written = std::ferror(file.get()) == 0;
    if (std::fclose(file.release()) != 0 || !written) return unwritten();
    written_over.keep();
    return true;
}

// Shows the report: on standard output, or written to the file --output
// names (in text mode, as ">" writes it). False, after saying why, when
// it could not be written whole.
bool show_report(platform::System& os, const Options& options,
                 const inspect::InspectReport& report) {
    const auto render = [&](std::FILE* out) {
        if (options.json) {
            inspect::render_json(report, out);
        } else {
            // Colour only for a terminal, never in a file.
            const bool colour = out == stdout && platform::start_terminal_colour(stdout);
            inspect::render_text(report, out, inspect::TextOptions{options.verbose, colour});
            if (colour) {
                std::fflush(stdout);
                platform::end_terminal_colour(stdout);
            }
        }
    };
    if (options.output_named) return write_report_file(os, options.output, render);
    render(stdout);
    // A full disk, a closed pipe: a report cut short is no report.
    const bool written = std::ferror(stdout) == 0;
    if (std::fflush(stdout) != 0 || !written) {
        complain("standard output: the report could not be written whole");
        return false;
    }
    return true;
}

// The report's file is never the table it compares with, nor the one
// fieldroll would write here: writing it there would put a report in
// place of the table. False, after saying so, when it is.
bool output_spares_tables(const Options& options) {
    if (!options.output_named) return true;
    std::vector<std::string> tables{table_name};
    if (options.table_named) tables.push_back(options.table);
    for (const std::string& table : tables) {
        if (platform::same_file(options.output.c_str(), table.c_str())) {
            complain("--output " + inspect::shown_text(options.output) +
                     " names the airport table " + inspect::shown_text(table) +
                     ": name another file for the report");
            return false;
        }
    }
    return true;
}

// Says that memory ran out, without taking any.
void complain_of_memory() {
    std::fputs("fieldroll-inspect: too little memory: the report could not be made\n", stderr);
    std::fflush(stderr);
}

int run(platform::System& os, int argc, char** argv) {
    platform::prepare_process();
    Options options;
    int status = 0;
    if (!parse_options(platform::program_arguments(argc, argv), &options, &status)) return status;

    if (!output_spares_tables(options)) return 1;

    bool out_of_memory = false;
    try {
        inspect::InspectReport report;
        const bool made = make_report(os, options, &report);
        // Like fsck or diff: 2 when the report lists problems.
        status = !made ? 1 : inspect::problems_of(report).empty() ? 0 : 2;
        // A report that found no simulator still shows where it looked; one
        // that never looked (an argument was unusable) shows nothing, nor one
        // whose scan stopped short.
        const bool shown = made || (options.paths.empty() && !report.discovery.routes.empty() &&
                                    report.unread.empty());
        if (shown && !show_report(os, options, report)) status = 1;
    } catch (const std::bad_alloc&) {
        // On this thread or the library's: what the report held is given
        // back before it is said.
        out_of_memory = true;
    }
    if (out_of_memory) {
        complain_of_memory();
        status = 1;
    }
    // A console window opened by a double click closes when the program
    // ends: on Windows it waits, as fieldroll does. The prompt goes to
    // standard error, away from a report sent to a file.
    if (!options.no_pause && platform::console_closes_at_end) platform::wait_for_enter(stderr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(platform::real_system(), argc, argv);
    std::fflush(stdout);
    std::exit(status);
}
