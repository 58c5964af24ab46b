// Helpers shared by the tests: folders of their own, files, console
// capture, and runs of the built program.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "airports/airport_record.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "scenery/scenery_writer.h"

namespace test {

#ifdef _WIN32
constexpr bool on_windows = true;
#else
constexpr bool on_windows = false;
#endif

// Sets a variable of this process's environment (empty text: removes it)
// and puts back what was there when it goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::string saved_;
};

// Keeps the process-wide simulator_root, and puts it back when it goes.
class ScopedSimulatorRoot {
public:
    ScopedSimulatorRoot();
    ~ScopedSimulatorRoot();
    ScopedSimulatorRoot(const ScopedSimulatorRoot&) = delete;
    ScopedSimulatorRoot& operator=(const ScopedSimulatorRoot&) = delete;

private:
    std::array<char, platform::path_buffer_size> saved_;
};

// The path as the program names it: UTF-8 text (scenery::path_of goes the
// other way). On Windows path::string() would give the system's code page.
std::string utf8(const std::filesystem::path& path);

// An empty folder for the running test, under the build's test tree.
std::filesystem::path fresh_folder();

// A simulator install laid out from `description` (as make_scenery reads
// it) in a fresh folder, and the empty folder inside it that the program is
// started from, where it finds the install as the parent folder.
struct Install {
    std::filesystem::path root;
    std::filesystem::path run_folder;
};
Install make_install(const std::string& description);

// An install whose Scenery Library (scenery.cfg) differs from the table's
// two trees in every way: areas outside both trees (one by a path relative
// to the simulator folder, one on a drive of its own), an inactive area, a
// pack no area names, files below and beside an area's scenery folder,
// one identifier (KSEA) in the database and three areas, another (ACTV)
// in the database and one area (and in a file of that area disabled by
// renaming, read after the area's own), two areas of one layer, an area that names a folder of the
// facility database, two areas that name one folder, files disabled by renaming (in the database
// tree and in an active area), and areas fieldroll cannot read (missing, a file, a CD, and on POSIX
// a network path). `environment` is what a run needs to find the drive (POSIX: a Wine prefix whose
// drive D holds it).
struct LibraryInstall {
    Install install;
    std::vector<std::pair<std::string, std::string>> environment;
};
LibraryInstall make_library_install();

// The folder links that tests/CMakeLists.txt lays out for the Windows
// build, which cannot make them under Wine: FS2002, whose
// SCENEDB/AFDFILES/SCENERY/world holds "up" (a link to SCENERY), "self" (a
// link to world) and an empty apt.bgl, and whose "ADDON SCENERY/linked"
// links to "outside", which holds an empty linked.bgl. The build's on
// Windows; elsewhere the same laid out in a fresh folder.
std::filesystem::path link_fixture();

std::string read_file(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

// What `action` printed to standard output.
std::string console_of(const std::function<void()>& action);

// The program's banner, which it prints first, and the prompt it prints
// before it waits for ENTER.
extern const std::string banner;
extern const std::string prompt;

// Console text as it reaches a file: on Windows each "\n" becomes "\r\n".
std::string as_console(const std::string& text);

// The last name in a program path ("...\name" or "...\name\"; "/" also
// parts names).
std::string leaf(std::string path);

// Lines of Airports.txt: each ends with "\r\n" on every platform.
std::string as_table(const std::vector<std::string>& lines);

// The table line of airport `ident` at 1 N, 1 E, 1 m, its identifier
// padded to four columns as the table has it.
std::string line_at_one_degree(const std::string& ident);

// The identifier numbered `index`: four letters, AAAA, AAAB, ..., which
// sort as they are numbered.
std::string numbered_ident(int index);

struct Run {
    int status = -1;
    std::string output;
    std::string error;             // its standard error
    std::string terminal;          // what appeared on its terminal, when it had one
    bool answered = false;         // see platform::ProgramRun::answer_when_shown
    int signal = 0;                // POSIX: the signal that ended it, if one did
    bool overdue = false;          // ended at platform::ProgramRun::deadline
    std::uint64_t peak_bytes = 0;  // the largest resident memory it reached
};

// Runs fieldroll in `folder` with `arguments`, feeding it `input`. The
// program sees no Wine prefix unless `environment` names one.
Run run_fieldroll(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                  const std::string& input = "",
                  std::vector<std::pair<std::string, std::string>> environment = {});

// As run_fieldroll, started the way `how` says (closed or unread output, a
// file size limit, an unprivileged user); its folder, input and output are
// filled in here, and its program when `how` names none (fieldroll).
Run run_fieldroll_as(platform::ProgramRun how, const std::filesystem::path& folder,
                     const std::vector<std::string>& arguments, const std::string& input = "");

// What the program that run_fieldroll_as runs in `folder` has written to
// standard error so far, for ProgramRun::when.
std::string error_so_far(const std::filesystem::path& folder);

// Runs fieldroll as run_fieldroll does, on a terminal of its own (a console
// window, as the user sees it): standard output goes to the terminal, or to
// a file as with "fieldroll > log.txt".
Run run_fieldroll_on_terminal(const std::filesystem::path& folder,
                              const std::vector<std::string>& arguments, const std::string& input,
                              bool output_on_terminal);

// The airport facility file of `airports` written at `path`.
void write_facility(const std::filesystem::path& path,
                    const std::vector<scenery::Airport>& airports);

// Wine's "system.reg" as the tests write it: the first lines of a 64-bit
// prefix's file, and the line that opens the simulator's key in the 64-bit
// and in the 32-bit view.
constexpr const char* wine_registry_header =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
constexpr const char* wine_fs_section =
    "[Software\\\\Microsoft\\\\Microsoft Games\\\\Flight Simulator\\\\8.0] 1700000000\n";
constexpr const char* wine_fs_section32 =
    "[Software\\\\Wow6432Node\\\\Microsoft\\\\Microsoft Games\\\\Flight Simulator\\\\8.0] "
    "1700000000\n";

// A value's text as Wine writes it in "system.reg": backslashes and quotes
// escaped.
std::string registry_escaped(const std::string& text);

// `bytes` as the list after "hex:", its lines continued after every
// `per_line` bytes (0: on one line).
std::string registry_hex(const std::string& bytes, std::size_t per_line = 0);

// Opens a stream on a temporary file holding `bytes`, positioned at its
// start; the file goes away when the stream is closed.
std::FILE* stream_of(const scenery::Bytes& bytes);

}  // namespace test
