/*
 * Builds what the tests work on and compares against. It lays out simulator installs, scenery
 * libraries and folder links in a folder of each test's own, reads and writes files, and captures
 * standard output. It also runs the built program with its input, output, error and terminal
 * routed through files beside the test folder, then gathers its status and usage. The remaining
 * helpers produce text in the forms the program and Wine write: console line ends, table lines,
 * identifiers and registry values.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "app/version.h"
#include "discovery/simulator_locator.h"

#include "platform/process.h"
#include "scenery/scenery_description.h"

namespace test {

// The old value is read before the new one is set, and the destructor writes that saved text back.
ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value)
    : name_(name), saved_(platform::environment_value(name)) {
    platform::set_environment(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    platform::set_environment(name_.c_str(), saved_.c_str());
}

// Copies the whole simulator_root buffer, so anything a test writes into it is undone when this
// goes.
ScopedSimulatorRoot::ScopedSimulatorRoot() : saved_(simulator_root) {}

ScopedSimulatorRoot::~ScopedSimulatorRoot() { simulator_root = saved_; }

// The u8string's code units are copied byte for byte into a plain std::string.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The folder is named Suite.Test. Parameterized gtest names carry '/', which is replaced by '_' so
// that the name stays one folder.
std::filesystem::path fresh_folder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::filesystem::path folder = std::filesystem::path(FIELDROLL_TEST_ROOT) / name;
    std::error_code ignored;
    // Owner permissions are restored first so that a folder a test left read-only can still be
    // removed. Errors are ignored because the folder often does not exist yet.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(folder, ignored);
    // Unlike the calls above, this one throws if the folder cannot be made.
    std::filesystem::create_directories(folder);
    return folder;
}

Install make_install(const std::string& description) {
    Install install;
    // The run folder sits inside the root, so the program started there finds the install as its
    // parent folder.
    install.root = fresh_folder() / "FS2002";
    install.run_folder = install.root / "Fieldroll";
    std::filesystem::create_directories(install.run_folder);
    scenery::build_from_description(description, install.root.string());
    return install;
}

LibraryInstall make_library_install() {
    LibraryInstall made;
    made.install = make_install(R"(
facility SCENEDB/AFDFILES/SCENERY/world/apt.bgl
  airport KSEA 1 1 1
  airport ACTV 9 9 9
facility SCENEDB/AFDFILES/SCENERY/world/scenery/db.bgl
  airport DBSC 1 1 1
facility SCENEDB/AFDFILES/SCENERY/world/apt.bgl.bak
  airport DBAK 1 1 1
facility ADDON SCENERY/Active/scenery/a.bgl
  airport ACTV 1 1 1
  airport KSEA 2 2 2
facility ADDON SCENERY/Active/scenery/old.BGL.off
  airport ACTV 8 8 8
facility ADDON SCENERY/Active/scenery/deeper/below.bgl
  airport BELW 1 1 1
facility ADDON SCENERY/Active/beside.bgl
  airport BSDE 1 1 1
facility ADDON SCENERY/Inactive/scenery/i.bgl
  airport INAC 1 1 1
facility ADDON SCENERY/Low/scenery/l.bgl
  airport KSEA 3 3 3
facility ADDON SCENERY/Unnamed/scenery/u.bgl
  airport UNNM 1 1 1
facility ADDON SCENERY/EqualA/scenery/e.bgl
  airport EQUL 7 7 7
facility ADDON SCENERY/EqualB/scenery/e.bgl
  airport EQUL 5 5 5
facility Scenery/Outside/scenery/o.bgl
  airport OUTR 1 1 1
file "Scenery/a file" 10
)");
    // The drive: on POSIX drive D of a Wine prefix, on Windows the drive the
    // tests' folders are on.
    const std::filesystem::path drive = made.install.root.parent_path() / "drive";
    // The drive is a sibling of the install root, outside both of the install's trees.
    scenery::build_from_description(
        "facility FS Addons/Alpine/scenery/alp.bgl\n  airport ALPS 1 1 1\n  airport KSEA 4 4 4\n",
        utf8(drive));
    // Outside Windows the area names drive D, and the Wine prefix below maps dosdevices/d: onto
    // the drive folder.
    std::string drive_folder = "D:\\FS Addons\\Alpine";
    if (on_windows) {
        drive_folder = utf8(drive / "FS Addons" / "Alpine");
    } else {
        const std::filesystem::path prefix = made.install.root.parent_path() / "prefix";
        std::filesystem::create_directories(prefix / "dosdevices");
        std::filesystem::create_directory_symlink(drive, prefix / "dosdevices" / "d:");
        made.environment.emplace_back("WINEPREFIX", utf8(prefix));
    }
    // Area.3 and Area.4 name one folder in different case, one with a trailing backslash. Area.5
    // and Area.7 share layer 15, Area.9 names the database folder, Area.10's folder is never made,
    // Area.11 is Remote only, and Area.12 names a file.
    std::string areas =
        "[Area.1]\nTitle=Outside\nLocal=Scenery\\Outside\nLayer=5\nActive=TRUE\n"
        "[Area.2]\nTitle=Low\nLocal=ADDON SCENERY\\Low\nLayer=10\nActive=TRUE\n"
        "[Area.3]\nTitle=Active\nLocal=Addon Scenery\\Active\nLayer=20\nActive=TRUE\n"
        "[Area.4]\nTitle=Active again\nLocal=addon scenery\\ACTIVE\\\nLayer=25\nActive=TRUE\n"
        "[Area.5]\nTitle=Equal B\nLocal=ADDON SCENERY\\EqualB\nLayer=15\nActive=TRUE\n"
        "[Area.6]\nTitle=Inactive\nLocal=ADDON SCENERY\\Inactive\nLayer=40\nActive=FALSE\n"
        "[Area.7]\nTitle=Equal A\nLocal=ADDON SCENERY\\EqualA\nLayer=15\nActive=TRUE\n"
        "[Area.8]\nTitle=Alpine\nLocal=" +
        drive_folder +
        "\nLayer=30\nActive=TRUE\n"
        "[Area.9]\nTitle=Database\nLocal=SCENEDB\\AFDFILES\\SCENERY\\world\nLayer=1\nActive=TRUE\n"
        "[Area.10]\nTitle=Gone\nLocal=Addon Scenery\\Gone\nLayer=50\nActive=TRUE\n"
        "[Area.11]\nTitle=CD\nRemote=E:\\Scenery\nLayer=51\nActive=TRUE\n"
        "[Area.12]\nTitle=A file\nLocal=Scenery\\a file\nLayer=52\nActive=TRUE\n";
    // The network-path area is added only off Windows.
    if (!on_windows)
        areas += "[Area.13]\nTitle=Share\nLocal=\\\\server\\share\\Pack\nLayer=60\nActive=TRUE\n";
    write_text(made.install.root / "scenery.cfg", areas);
    return made;
}

// With FIELDROLL_LINK_FIXTURE defined, the build's fixture is used as it is; otherwise the same
// layout is made here.
std::filesystem::path link_fixture() {
#ifdef FIELDROLL_LINK_FIXTURE
    return FIELDROLL_LINK_FIXTURE;
#else
    namespace fs = std::filesystem;
    const fs::path fixture = fresh_folder();
    const fs::path scenery = fixture / "FS2002" / "SCENEDB" / "AFDFILES" / "SCENERY";
    fs::create_directories(scenery / "world");
    fs::create_directories(fixture / "FS2002" / "ADDON SCENERY");
    fs::create_directories(fixture / "outside");
    fs::create_directory_symlink(fixture / "outside",
                                 fixture / "FS2002" / "ADDON SCENERY" / "linked");
    // "up" points from world back to its parent SCENERY and "self" points to world itself, so
    // following either link loops.
    fs::create_directory_symlink(scenery, scenery / "world" / "up");
    fs::create_directory_symlink(scenery / "world", scenery / "world" / "self");
    write_text(scenery / "world" / "apt.bgl", "");
    write_text(fixture / "outside" / "linked.bgl", "");
    return fixture;
#endif
}

// Read in binary so that "\r\n" stays as written. A file that cannot be opened yields empty text.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    scenery::write_file(utf8(path), scenery::Bytes(text.begin(), text.end()));
}

// The first flush keeps earlier buffered output out of the capture, and the second pushes what
// action buffered into it.
std::string console_of(const std::function<void()>& action) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

const std::string banner =
    std::string("FS2002 Fieldroll for Corvane, version ") + fieldroll_version + "\n\n";
const std::string prompt = "Press ENTER key to finish...";

// On Windows "a\nb" becomes "a\r\nb"; elsewhere the text is returned as it is.
std::string as_console(const std::string& text) {
#ifdef _WIN32
    std::string result;
    for (char c : text) {
        if (c == '\n') result.push_back('\r');
        result.push_back(c);
    }
    return result;
#else
    return text;
#endif
}

// Trailing separators are stripped first: "C:\x\name\" gives "name". With no separator left,
// find_last_of gives npos, npos + 1 wraps to 0, and the whole text is returned.
std::string leaf(std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path.substr(path.find_last_of("\\/") + 1);
}

std::string as_table(const std::vector<std::string>& lines) {
    std::string table;
    for (const std::string& line : lines) table += line + "\r\n";
    return table;
}

// Four spaces are appended and four characters kept: "AB" becomes "AB  ", and a longer identifier
// is cut to four.
std::string line_at_one_degree(const std::string& ident) {
    return (ident + "    ").substr(0, 4) + ",N1* 0.00',E1* 0.00',3";
}

// Base 26, last letter first: index 27 gives B at column 3, leaving 1, then B at column 2, so
// "AABB". Digits beyond four letters are dropped.
std::string numbered_ident(int index) {
    std::string ident(4, 'A');
    for (int at = 3; at >= 0; --at, index /= 26) {
        ident[static_cast<std::size_t>(at)] = static_cast<char>('A' + index % 26);
    }
    return ident;
}

Run run_fieldroll_as(platform::ProgramRun how, const std::filesystem::path& folder,
                     const std::vector<std::string>& arguments, const std::string& input) {
    // Beside the folder, so that the program does not see them.
    const std::filesystem::path input_path = scenery::path_of(utf8(folder) + ".input");
    const std::filesystem::path output_path = scenery::path_of(utf8(folder) + ".output");
    const std::filesystem::path terminal_path = scenery::path_of(utf8(folder) + ".terminal");
    const std::filesystem::path error_path = scenery::path_of(utf8(folder) + ".error");
    write_text(input_path, input);

    // Unless the caller names WINEPREFIX, it points at a path beside the folder that this code
    // never creates.
    bool prefix_named = false;
    for (const auto& [name, value] : how.environment)
        prefix_named = prefix_named || name == "WINEPREFIX";
    if (!prefix_named) how.environment.emplace_back("WINEPREFIX", utf8(folder) + ".no-wine-prefix");

    if (how.program.empty()) how.program = FIELDROLL_PROGRAM;
    how.arguments = arguments;
    how.working_directory = utf8(folder);
    how.input_path = utf8(input_path);
    how.output_path = utf8(output_path);
    how.error_path = utf8(error_path);
    // A non-empty terminal_path only asks for a terminal; it is replaced here by the file beside
    // the folder.
    if (!how.terminal_path.empty()) how.terminal_path = utf8(terminal_path);
    Run result;
    platform::ProgramUsage usage;
    result.status = platform::run_program(how, &usage);
    // Wine, on a loaded machine, now and then fails to start a process: it
    // ends at once with a system status and not a byte written (or is not
    // started at all). Such a run is made once more; a program that fails
    // so itself fails so again.
    const auto status_bits = static_cast<std::uint32_t>(result.status);
    constexpr std::uint32_t system_failure = 0xC0000000u;
    // Only on Windows, and only when all three output files are empty. The input is written again
    // and the usage reset so that the second run starts as the first did. There is at most one
    // retry.
    if (on_windows && status_bits >= system_failure && read_file(output_path).empty() &&
        read_file(error_path).empty() && read_file(terminal_path).empty()) {
        std::fprintf(stderr,
                     "note: %s ended with status 0x%08X before it wrote anything; run once more\n",
                     how.program.c_str(), static_cast<unsigned>(status_bits));
        write_text(input_path, input);
        usage = platform::ProgramUsage{};
        result.status = platform::run_program(how, &usage);
    }
    result.answered = usage.answered;
    result.signal = usage.signal;
    result.overdue = usage.overdue;
    result.peak_bytes = usage.peak_bytes;
    result.output = read_file(output_path);
    result.terminal = read_file(terminal_path);
    result.error = read_file(error_path);
    // All four files are removed with errors ignored, since the terminal file, for one, may never
    // have been made.
    for (const auto& path : {input_path, output_path, terminal_path, error_path}) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return result;
}

// Reads the same ".error" file run_fieldroll_as names; it is only there while a run is under way.
std::string error_so_far(const std::filesystem::path& folder) {
    return read_file(scenery::path_of(utf8(folder) + ".error"));
}

Run run_fieldroll(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                  const std::string& input,
                  std::vector<std::pair<std::string, std::string>> environment) {
    platform::ProgramRun how;
    how.environment = std::move(environment);
    return run_fieldroll_as(how, folder, arguments, input);
}

Run run_fieldroll_on_terminal(const std::filesystem::path& folder,
                              const std::vector<std::string>& arguments, const std::string& input,
                              bool output_on_terminal) {
    platform::ProgramRun how;
    // Any non-empty text works here, since only its being non-empty is checked.
    how.terminal_path = "terminal";  // named in run_fieldroll_as
    how.output_on_terminal = output_on_terminal;
    return run_fieldroll_as(how, folder, arguments, input);
}

void write_facility(const std::filesystem::path& path,
                    const std::vector<scenery::Airport>& airports) {
    scenery::write_file(utf8(path), scenery::facility_file(airports));
}

// Worked case: C:\x becomes C:\\x, and a quote gains a backslash before it.
std::string registry_escaped(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\\' || c == '"') result.push_back('\\');
        result.push_back(c);
    }
    return result;
}

// Worked case: bytes 01 ab ff with per_line 2 give "01,ab,", then a backslash, a newline and two
// spaces, then "ff". No separator follows the last byte.
std::string registry_hex(const std::string& bytes, std::size_t per_line) {
    std::string hex;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[static_cast<unsigned char>(bytes[i]) >> 4];
        hex += digits[static_cast<unsigned char>(bytes[i]) & 15];
        if (i + 1 < bytes.size())
            hex += (per_line != 0 && (i + 1) % per_line == 0) ? ",\\\n  " : ",";
    }
    return hex;
}

// Returns nullptr when no temporary file can be made. Empty bytes give an empty stream, and the
// rewind puts reads at the start.
std::FILE* stream_of(const scenery::Bytes& bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return nullptr;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

}  // namespace test
