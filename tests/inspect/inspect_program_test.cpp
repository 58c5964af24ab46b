// fieldroll-inspect run as a user runs it, on generated installs: its text
// report end to end for one install, and its JSON document, parsed, for
// every reason it gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/version.h"
#include "discovery/simulator_locator.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "scenery/scenery_description.h"
#include "scenery/scenery_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr bool windows = test::on_windows;

// Runs fieldroll-inspect in `folder`; without a Wine prefix unless
// `environment` names one.
test::Run inspect(const fs::path& folder, const std::vector<std::string>& arguments,
                  std::vector<std::pair<std::string, std::string>> environment = {},
                  bool unprivileged = false) {
    platform::ProgramRun how;
    how.program = FIELDROLL_INSPECT_PROGRAM;
    how.environment = std::move(environment);
    how.unprivileged = unprivileged;
    return test::run_fieldroll_as(how, folder, arguments);
}

Json json_of(const test::Run& run) {
    Json document = Json::parse(run.output, nullptr, false);
    EXPECT_FALSE(document.is_discarded())
        << "status " << run.status << (run.overdue ? " (overdue)" : "") << "\n"
        << run.output << run.error;
    if (!document.is_discarded()) {
        EXPECT_EQ(document["format"], 1);
    }
    return document;
}

// The line of the text report `output` that begins with `start`, without
// its line end (CR LF on Windows); empty when there is none.
std::string line_starting(const std::string& output, const std::string& start) {
    const std::size_t at = output.find(start);
    if (at == std::string::npos) return "";
    std::string line = output.substr(at, output.find('\n', at) - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A path below the simulator folder as the text report shows it: as the
// disk has it ("/" for the system's separator). Windows reaches the trees
// by the program's spelling of their folders, which it takes in any case,
// and names them so.
std::string on_disk(std::string path) {
    if (windows) {
        for (const auto& [disk, program] :
             {std::pair<std::string, std::string>{"SceneDB/AfdFiles/Scenery/",
                                                  "SCENEDB/AFDFILES/SCENERY/"},
              {"Addon Scenery/", "ADDON SCENERY/"}}) {
            if (path.compare(0, disk.size(), disk) == 0) path.replace(0, disk.size(), program);
        }
        std::replace(path.begin(), path.end(), '/', '\\');
    }
    return path;
}

TEST(InspectProgram, TextReportOfAnInstallEndToEnd) {
    // The folders on disk are not spelled as the program spells them.
    const test::Install install = test::make_install(R"(
facility SceneDB/AfdFiles/Scenery/world/apt.bgl
  airport KSEA 47.5 -122.5 131
  airport EGLL 51.5 -0.5 25
facility Addon Scenery/Pack/scenery/af2_ksea.bgl
  airport ksea 47.25 -122.25 130
facility Addon Scenery/Pack/scenery/broken.bgl
  airport AAAA 1 1 1
  airport BBBB 2 2 2
  airport CCCC 3 3 3
  truncate 380
facility Addon Scenery/Pack/scenery/objects.bgl
  airport NONE 1 1 1
  header format 2
)");
    const std::string root = test::utf8(install.root);
    const test::Run run = inspect(install.run_folder, {root, "--no-pause"});
    // The file cut short is a problem: status 2, as fsck or diff say it.
    EXPECT_EQ(run.status, 2) << run.error;
    EXPECT_EQ(run.error, "");
    // The folder a user can go to.
    const std::string real = windows ? root : test::utf8(fs::canonical(install.root));
    // Where a run from this folder writes the table, whole.
    const std::string table_here =
        (windows ? test::utf8(install.run_folder) : test::utf8(fs::canonical(install.run_folder))) +
        (windows ? "\\" : "/") + "Airports.txt";
    const std::string text =
        std::string("fieldroll-inspect ") + fieldroll_version +
        ": what fieldroll finds, and why\n"
        "\n"
        "Summary\n"
        "  Simulator folder: " +
        real +
        ", named on the command line\n"
        "  Problems: 1, each listed below with what to do\n"
        "  Facility files: 3 files, 5 airports; 1 cut short\n"
        "  Other scenery: 1 .bgl file that is not a facility file\n"
        "  Folders not entered: 0\n"
        "  Duplicates: 1 identifier found more than once\n"
        "  Scenery library: no scenery.cfg\n"
        "  The table: " +
        table_here +
        ": there is none yet: it will be created\n"
        "\n"
        "Problems (1)\n"
        "  " +
        on_disk("Addon Scenery/Pack/scenery/broken.bgl") +
        " (2 airports): a payload is cut short: the file ends inside the "
        "identifier or position of the sub-record at offset 360 (0x168) (that airport is not "
        "made)\n"
        "    What to do: a damaged facility file: the table has the airports before the cut, not "
        "those after it; "
        "install its scenery again\n"
        "\n"
        "Discovery\n"
        "  The simulator folder was named on the command line: " +
        root +
        "\n"
        "\n"
        "Files\n"
        "  Facility files read (3, 5 airports), each listed with --verbose\n"
        "  Other scenery: 1 .bgl file that is not a facility file, each listed with --verbose\n"
        "\n"
        "Duplicates\n"
        "  Identifiers found more than once, without regard to case; the first line is the one the "
        "suite's\n"
        "  tools find first in Airports.txt (the airport found latest: add-on scenery before the "
        "database).\n"
        "  ksea (2 airports):\n"
        "    ksea,N47* 15.00',W122* 15.00',427  " +
        on_disk("Addon Scenery/Pack/scenery/af2_ksea.bgl") +
        "\n"
        "    KSEA,N47* 30.00',W122* 30.00',430  " +
        on_disk("SceneDB/AfdFiles/Scenery/world/apt.bgl") +
        "\n"
        "\n"
        "Scenery library: there is no scenery.cfg in the simulator folder\n"
        "\n"
        "The table\n"
        "  Airports.txt in the current folder: there is none yet: it will be created\n";
    EXPECT_EQ(run.output, test::as_console(text));
    // --verbose lists what is normal too.
    const test::Run verbose = inspect(install.run_folder, {root, "--no-pause", "--verbose"});
    EXPECT_EQ(verbose.status, 2);
    const std::string files =
        "Files\n"
        "  Facility files read (3, 5 airports):\n"
        "         2  " +
        on_disk("SceneDB/AfdFiles/Scenery/world/apt.bgl") +
        "\n"
        "         1  " +
        on_disk("Addon Scenery/Pack/scenery/af2_ksea.bgl") +
        "\n"
        "         2  " +
        on_disk("Addon Scenery/Pack/scenery/broken.bgl") +
        "\n"
        "  Other scenery: 1 .bgl file that is not a facility file:\n"
        "    " +
        on_disk("Addon Scenery/Pack/scenery/objects.bgl") +
        ": not a facility file: its format word (at 0x00) is 0x0002, a "
        "facility file has 0x0001\n"
        "\n";
    EXPECT_NE(verbose.output.find(test::as_console(files)), std::string::npos) << verbose.output;
}

TEST(InspectProgram, JsonNamesEveryReasonAFileOrFolderIsSkippedOrCutShort) {
    const test::Install install = test::make_install(R"(
facility SCENEDB/AFDFILES/SCENERY/world/good.bgl
  airport GOOD 1 1 1
facility SCENEDB/AFDFILES/SCENERY/world/payload.bgl
  airport AAAA 1 1 1
  airport BBBB 2 2 2
  airport CCCC 3 3 3
  truncate 380
facility SCENEDB/AFDFILES/SCENERY/world/record-cut.bgl
  airport AAAA 1 1 1
  airport BBBB 2 2 2
  airport CCCC 3 3 3
  truncate 336
facility SCENEDB/AFDFILES/SCENERY/world/subrecord-cut.bgl
  airport AAAA 1 1 1
  airport BBBB 2 2 2
  airport CCCC 3 3 3
  truncate 364
facility SCENEDB/AFDFILES/SCENERY/world/no-end.bgl
  airport NEND 1 1 1
  no-end
facility SCENEDB/AFDFILES/SCENERY/world/past-end.bgl
  airport PAST 1 1 1
  header first 100000
facility SCENEDB/AFDFILES/SCENERY/world/other-kind.bgl
  airport KIND 1 1 1
  header first 164
facility SCENEDB/AFDFILES/SCENERY/world/record-loop.bgl
  airport LOOP 1 1 1
  loop-record
facility SCENEDB/AFDFILES/SCENERY/world/subrecord-loop.bgl
  loop-subrecord SLOP
costly to-the-end 8192 SCENEDB/AFDFILES/SCENERY/world/chains.bgl
file SCENEDB/AFDFILES/SCENERY/world/tiny.bgl 100
facility SCENEDB/AFDFILES/SCENERY/world/marker.bgl
  airport MARK 1 1 1
  header marker 2
facility SCENEDB/AFDFILES/SCENERY/world/required.bgl
  airport REQD 1 1 1
  header required 0
facility SCENEDB/AFDFILES/SCENERY/world/objects.bgl
  airport NONE 1 1 1
  header format 2
facility SCENEDB/AFDFILES/SCENERY/world/cut-header.bgl
  airport CUTH 1 1 1
  truncate 150
facility SCENEDB/AFDFILES/SCENERY/world/first0.bgl
  airport ZERO 1 1 1
  header first 0
scenery objects 6000 SCENEDB/AFDFILES/SCENERY/world/ordinary-objects.bgl
scenery synth 9000 SCENEDB/AFDFILES/SCENERY/world/ordinary-synth.bgl
scenery exclude 130 SCENEDB/AFDFILES/SCENERY/world/ordinary-exclude.bgl
scenery navaids 2400 SCENEDB/AFDFILES/SCENERY/world/ordinary-navaids.bgl
scenery menu 3000 SCENEDB/AFDFILES/SCENERY/world/ordinary-menu.bgl
scenery fs2004 5000 SCENEDB/AFDFILES/SCENERY/world/ordinary-fs2004.bgl
file SCENEDB/AFDFILES/SCENERY/world/empty.bgl 0
dir ADDON SCENERY
)");
    const fs::path world = install.root / "SCENEDB" / "AFDFILES" / "SCENERY" / "world";
    if (!windows) {
        fs::create_directory_symlink(world.parent_path(), world / "up");
        fs::create_directory_symlink(world, install.root / "ADDON SCENERY" / "again");
        ASSERT_TRUE(platform::make_fifo((world / "pipe.bgl").string().c_str()));
        fs::create_directories(world / "locked");
        fs::permissions(world / "locked", fs::perms::none);
    }
    // Unprivileged, so that the locked folder is locked for it too.
    const test::Run run =
        inspect(install.run_folder, {test::utf8(install.root), "--json", "/np"}, {}, true);
    if (!windows) fs::permissions(world / "locked", fs::perms::owner_all);
    EXPECT_EQ(run.status, 2) << run.error;
    const Json report = json_of(run);
    ASSERT_TRUE(report.is_object());

    std::map<std::string, Json> files;
    for (const Json& file : report["facility_files"]) files[test::leaf(file["path"])] = file;
    struct Walk {
        const char* file;
        const char* end;
        std::uint64_t offset;
        int airports;
    };
    const Walk walks[] = {
        {"good.bgl", "end_mark", 248, 1},
        {"payload.bgl", "payload_cut_short", 360, 2},
        {"record-cut.bgl", "record_cut_short", 328, 2},
        {"subrecord-cut.bgl", "subrecord_cut_short", 360, 2},
        {"no-end.bgl", "no_end_mark", 248, 1},
        {"past-end.bgl", "past_end_of_file", 100000, 0},
        {"other-kind.bgl", "other_kind", 164, 0},
        {"record-loop.bgl", "record_stalls", 248, 1},
        {"subrecord-loop.bgl", "subrecord_stalls", 200, 0},
    };
    for (const Walk& walk : walks) {
        ASSERT_TRUE(files.count(walk.file)) << walk.file;
        const Json& file = files[walk.file];
        EXPECT_EQ(file["walk"]["end"], walk.end) << walk.file;
        EXPECT_EQ(file["walk"]["offset"], walk.offset) << walk.file;
        EXPECT_EQ(file["airports"], walk.airports) << walk.file;
        EXPECT_EQ(file["read_whole"], std::string(walk.end) == "end_mark") << walk.file;
    }
    EXPECT_EQ(files["other-kind.bgl"]["walk"]["kind"], 164);
    EXPECT_GT(files["chains.bgl"]["walk"]["chains_stopped"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(files["chains.bgl"]["read_whole"], false);
    EXPECT_EQ(report["summary"]["cut_short"], 9);
    EXPECT_EQ(report["summary"]["ended_before_their_end"], 9);
    // Every .bgl that does not carry the facility signature is other
    // scenery: the ordinary files of an install share the facility files'
    // file type 1, an empty one is blanked on purpose, random bytes are
    // no facility file either.
    EXPECT_EQ(report["summary"]["other_scenery"], 9);

    std::map<std::string, Json> not_read;
    for (const Json& file : report["files_not_read"]) not_read[test::leaf(file["path"])] = file;
    EXPECT_EQ(not_read["tiny.bgl"]["reason"], "too_short");
    EXPECT_EQ(not_read["tiny.bgl"]["bytes"], 100);
    EXPECT_EQ(not_read["marker.bgl"]["reason"], "header_field");
    EXPECT_EQ(not_read["marker.bgl"]["field"], "section marker");
    EXPECT_EQ(not_read["marker.bgl"]["offset"], 0x90);
    EXPECT_EQ(not_read["marker.bgl"]["found"], 2);
    EXPECT_EQ(not_read["marker.bgl"]["expected"], 1);
    EXPECT_EQ(not_read["required.bgl"]["field"], "required field");
    EXPECT_EQ(not_read["required.bgl"]["expected"], "non-zero");
    EXPECT_EQ(not_read["objects.bgl"]["field"], "format word");

    // What needs attention, and what is another kind of scenery or a
    // folder met again.
    std::map<std::string, std::string> problems;
    for (const Json& problem : report["problems"]) {
        problems[test::leaf(problem["path"])] = problem["kind"];
        EXPECT_FALSE(problem["to_do"].get<std::string>().empty()) << problem;
    }
    // A damaged facility file only where the bytes say it was meant to be
    // one: the facility format word and signature, then a wrong field or
    // the end of the file inside the header.
    const std::pair<const char*, const char*> kinds[] = {
        {"payload.bgl", "cut_short"},
        {"chains.bgl", "cut_short"},
        {"cut-header.bgl", "file_too_short"},
        {"marker.bgl", "damaged_header"},
        {"required.bgl", "damaged_header"},
        {"first0.bgl", "damaged_header"},
        {"tiny.bgl", nullptr},
        {"objects.bgl", nullptr},
        {"empty.bgl", nullptr},
        {"ordinary-objects.bgl", nullptr},
        {"ordinary-synth.bgl", nullptr},
        {"ordinary-exclude.bgl", nullptr},
        {"ordinary-navaids.bgl", nullptr},
        {"ordinary-menu.bgl", nullptr},
        {"ordinary-fs2004.bgl", nullptr},
        {"good.bgl", nullptr},
    };
    for (const auto& [file, kind] : kinds) {
        EXPECT_EQ(problems.count(file) ? problems[file] : "", kind ? kind : "") << file;
        if (not_read.count(file)) {
            EXPECT_EQ(not_read[file]["problem"], kind != nullptr) << file;
        }
    }

    std::map<std::string, Json> folders;
    for (const Json& folder : report["folders_not_entered"])
        folders[test::leaf(folder["path"])] = folder;
    // Each file and folder named has its system path beside it, which
    // names it on disk as it is.
    for (const char* list :
         {"facility_files", "files_not_read", "folders_not_entered", "problems"}) {
        for (const Json& entry : report[list]) {
            if (entry.contains("kind") && entry["kind"] == "table_not_written") continue;
            ASSERT_TRUE(entry["system_path"].is_string()) << entry;
            const std::string system_path = entry["system_path"];
            EXPECT_EQ(test::leaf(system_path), test::leaf(entry["path"])) << entry;
            EXPECT_TRUE(fs::exists(fs::symlink_status(scenery::path_of(system_path)))) << entry;
        }
    }
    if (windows) {
        EXPECT_EQ(not_read.size(), 13u);
        EXPECT_TRUE(folders.empty());
        EXPECT_EQ(report["summary"]["problems"], 13);
        return;
    }
    EXPECT_EQ(not_read.size(), 14u);
    EXPECT_EQ(problems["pipe.bgl"], "file_not_opened");
    EXPECT_EQ(problems["locked"], "folder_unreadable");
    // Run unprivileged in root's folder, it finds the table cannot be written.
    EXPECT_EQ(problems["Airports.txt"], "table_not_written");
    EXPECT_EQ(report["summary"]["problems"], 16) << report["problems"];
    EXPECT_EQ(folders["up"]["problem"], false);
    EXPECT_EQ(folders["again"]["problem"], false);
    EXPECT_EQ(folders["locked"]["problem"], true);
    EXPECT_EQ(not_read["pipe.bgl"]["reason"], "not_opened");
    EXPECT_EQ(not_read["pipe.bgl"]["system_reason"], "not a regular file");
    EXPECT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders["up"]["reason"], "link_back");
    EXPECT_EQ(folders["again"]["reason"], "walked_already");
    EXPECT_EQ(folders["locked"]["reason"], "unreadable");
    EXPECT_EQ(folders["locked"]["system_reason"], "Permission denied");
}

TEST(InspectProgram, LibrarySectionSaysWhereTheTableAndTheSimulatorPartWays) {
    const test::LibraryInstall made = test::make_library_install();
    const test::Run run = inspect(made.install.run_folder, {"--json", "/np"}, made.environment);
    EXPECT_EQ(run.status, 0) << run.error;
    const Json report = json_of(run);
    const Json& library = report["library"];
    EXPECT_EQ(library["state"], "read");

    // In the table, not loaded by the simulator: each file and why.
    std::map<std::string, std::pair<std::string, Json>> not_loaded;
    for (const Json& file : library["not_loaded"])
        not_loaded[test::leaf(file["path"])] = {file["load"], file["area"]};
    EXPECT_EQ(not_loaded, (std::map<std::string, std::pair<std::string, Json>>{
                              {"below.bgl", {"below_scenery_folder", "Area.3"}},
                              {"beside.bgl", {"outside_scenery_folder", "Area.3"}},
                              {"i.bgl", {"area_inactive", "Area.6"}},
                              {"u.bgl", {"no_area", nullptr}},
                              {"apt.bgl.bak", {"disabled_by_name", nullptr}},
                              {"old.BGL.off", {"disabled_by_name", "Area.4"}}}));
    // Loaded by the simulator, not in the table: the areas outside both trees.
    std::map<std::string, Json> not_in_table;
    for (const Json& file : library["not_in_table"]) {
        not_in_table[test::leaf(file["path"])] =
            Json{file["area"], file["layer"], file["airports"]};
    }
    EXPECT_EQ(not_in_table,
              (std::map<std::string, Json>{{"o.bgl", Json{"Area.1", 5, {"OUTR"}}},
                                           {"alp.bgl", Json{"Area.8", 30, {"ALPS", "KSEA"}}}}));
    // The copy of the highest layer (the one fieldroll /library writes
    // first), of equal layers the area of the higher number; the database
    // below every area. A file disabled by renaming is never that copy.
    std::map<std::string, std::pair<std::string, bool>> used;
    for (const Json& duplicate : library["duplicates"]) {
        const Json& copy = duplicate["copies"][duplicate["used"].get<std::size_t>()];
        used[duplicate["ident"]] = {
            test::leaf(copy["file"]) + " " + copy["line"].get<std::string>(),
            duplicate["used_is_table_first"]};
    }
    EXPECT_EQ(used, (std::map<std::string, std::pair<std::string, bool>>{
                        {"ACTV", {"a.bgl ACTV,N1* 0.00',E1* 0.00',3", false}},
                        {"EQUL", {"e.bgl EQUL,N7* 0.00',E7* 0.00',23", false}},
                        {"KSEA", {"alp.bgl KSEA,N4* 0.00',E4* 0.00',13", false}}}));

    // The areas, highest layer first, then those not used; what each
    // folder is on this system.
    std::vector<std::string> order;
    std::map<std::string, Json> areas;
    for (const Json& area : library["areas"]) {
        order.push_back(area["section"]);
        areas[area["section"]] = area;
    }
    std::vector<std::string> expected_order = {"Area.12", "Area.10", "Area.6", "Area.8",
                                               "Area.4",  "Area.3",  "Area.7", "Area.5",
                                               "Area.2",  "Area.1",  "Area.9", "Area.11"};
    if (!windows) expected_order.insert(expected_order.begin(), "Area.13");
    EXPECT_EQ(order, expected_order);
    EXPECT_EQ(areas["Area.10"]["folder_state"], "missing");
    EXPECT_EQ(areas["Area.12"]["folder_state"], "not_a_folder");
    EXPECT_EQ(areas["Area.11"]["unused"], "remote_only");
    EXPECT_EQ(areas["Area.8"]["place"], "drive");
    EXPECT_EQ(areas["Area.8"]["folder_state"], "there");
    EXPECT_EQ(areas["Area.3"]["facility_files"].size(), 2u);
    EXPECT_EQ(areas["Area.4"]["facility_files"], areas["Area.3"]["facility_files"]);
    if (!windows) {
        EXPECT_EQ(areas["Area.13"]["place"], "network");
        EXPECT_EQ(areas["Area.13"]["folder_state"], "not_mapped");
        // Drive D of the Wine prefix.
        EXPECT_EQ(areas["Area.8"]["system_path"],
                  test::utf8(fs::canonical(made.install.root.parent_path() / "drive" / "FS Addons" /
                                           "Alpine")));
        // The text shows a folder outside the simulator folder whole, as the
        // system names it, and one that is not there as scenery.cfg does.
        const std::string text =
            inspect(made.install.run_folder, {"/np", "--verbose"}, made.environment).output;
        for (const std::string& line :
             {"      " + areas["Area.8"]["system_path"].get<std::string>() +
                  ": there\n      as scenery.cfg names it: D:\\FS Addons\\Alpine\n",
              std::string("      Addon Scenery/Gone: not there\n")}) {
            EXPECT_NE(text.find(line), std::string::npos) << line << text;
        }
    }
    // Each file has its system path beside it, within the simulator folder
    // or not, and scenery.cfg too.
    std::vector<Json> named = {library["not_loaded"], library["not_in_table"]};
    for (const Json& area : library["areas"]) {
        if (area.contains("facility_files")) named.push_back(area["facility_files"]);
    }
    for (const Json& duplicate : library["duplicates"]) named.push_back(duplicate["copies"]);
    for (const Json& duplicate : report["duplicates"]) named.push_back(duplicate["airports"]);
    named.push_back(Json::array({library}));
    for (const Json& list : named) {
        for (const Json& file : list) {
            const Json& path = file.contains("path") ? file["path"] : file["file"];
            ASSERT_TRUE(file["system_path"].is_string()) << file;
            EXPECT_EQ(test::leaf(file["system_path"]), test::leaf(path)) << file;
            EXPECT_TRUE(fs::is_regular_file(scenery::path_of(file["system_path"]))) << file;
        }
    }
    EXPECT_EQ(report["summary"]["library"],
              Json::parse(R"({"state": "read", "areas": )" + std::to_string(order.size()) +
                          R"(, "used": )" + std::to_string(order.size() - 1) + R"(, "active": )" +
                          std::to_string(order.size() - 2) + R"(, "folders_missing": )" +
                          (windows ? "2" : "3") +
                          R"(, "not_loaded": 6, "not_in_table": 2, "used_copy_not_first": 3})"));

    // A folder named scenery.cfg is no library.
    fs::rename(made.install.root / "scenery.cfg", made.install.root / "kept.cfg");
    fs::create_directories(made.install.root / "scenery.cfg");
    const test::Run folder_run =
        inspect(made.install.run_folder, {"--json", "/np"}, made.environment);
    const Json folder = json_of(folder_run);
    EXPECT_EQ(folder["library"]["state"], "folder");
    EXPECT_EQ(folder["summary"]["library"], Json::parse(R"({"state": "folder"})"));
    // fieldroll /library fails on it: a problem.
    EXPECT_EQ(folder_run.status, 2);
    ASSERT_EQ(folder["problems"].size(), 1u) << folder["problems"];
    EXPECT_EQ(folder["problems"][0]["kind"], "library_unreadable");

    // Nor is a file that gives no area: a problem, with why.
    fs::remove(made.install.root / "scenery.cfg");
    test::write_text(made.install.root / "scenery.cfg", "");
    const test::Run empty = inspect(made.install.run_folder, {"--json", "/np"}, made.environment);
    const Json no_area = json_of(empty);
    EXPECT_EQ(no_area["library"]["state"], "unreadable");
    bool problem_named = false;
    for (const Json& problem : no_area["problems"]) {
        if (problem["kind"] != "library_unreadable") continue;
        problem_named = true;
        EXPECT_NE(problem["words"].dump().find("no [Area.NNN] section can be read"),
                  std::string::npos)
            << problem;
    }
    EXPECT_TRUE(problem_named) << no_area["problems"];

    // A header it cannot read ends the area above it, and is named.
    fs::rename(made.install.root / "kept.cfg", made.install.root / "scenery.cfg");
    std::string text = test::read_file(made.install.root / "scenery.cfg");
    text.insert(
        0, "[Area.999]\r\nLocal=Scenery\\World\r\nLayer=1\r\n[Area.998\r\nLocal=Elsewhere\r\n");
    test::write_text(made.install.root / "scenery.cfg", text);
    const std::string cut = inspect(made.install.run_folder, {"/np"}, made.environment).output;
    EXPECT_NE(cut.find("line 4: opens a section that cannot be read (no closing ], a zero byte, or "
                       "longer than 8192 "
                       "bytes): the keys below it belong to no area"),
              std::string::npos)
        << cut;
    EXPECT_EQ(cut.find("Elsewhere"), std::string::npos) << cut;
}

// A Scenery Library of a real install's size: 120 areas, most of them the
// simulator's own, some of their folders missing, titles that are strings
// of the simulator's resources. By default the section shows what needs a
// decision; the areas one by one come with --verbose.
TEST(InspectProgram, LibrarySectionOfARealSizedLibraryShowsWhatNeedsADecision) {
    std::string description =
        "facility SCENEDB/AFDFILES/SCENERY/world/apt.bgl\n  airport KSEA 1 1 1\n";
    std::vector<scenery::LibraryArea> areas;
    for (int i = 0; i < 118; ++i) {
        const std::string name = "Region" + std::to_string(i);
        const std::string title = i % 10 == 0 ? "@IDS_SCENERY_REGION_" + std::to_string(i)
                                              : "Region " + std::to_string(i);
        areas.push_back(scenery::LibraryArea{title, "Scenery\\" + name, i + 1, true});
        // Two of the simulator's folders are gone.
        if (i % 40 != 39)
            description += "scenery objects 3000 Scenery/" + name + "/scenery/OBJ" +
                           std::to_string(i) + ".bgl\n";
    }
    description += "facility Addon Scenery/Pack/scenery/af2_pack.bgl\n  airport PACK 2 2 2\n";
    description += "facility Addon Scenery/Off/scenery/af2_off.bgl\n  airport OFFA 3 3 3\n";
    areas.push_back(scenery::LibraryArea{"Pack", "Addon Scenery\\Pack", 200, true});
    areas.push_back(scenery::LibraryArea{"Off", "Addon Scenery\\Off", 201, false});
    description += "text scenery.cfg\n";
    std::istringstream cfg(scenery::scenery_cfg(areas));
    for (std::string line; std::getline(cfg, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        description += "  |" + line + "\n";
    }
    const test::Install install = test::make_install(description);

    const test::Run run = inspect(install.run_folder, {"--no-pause"});
    EXPECT_EQ(run.status, 0) << run.error;
    const std::string& text = run.output;
    const std::size_t start = text.find(test::as_console("\nScenery library\n"));
    const std::size_t end = text.find(test::as_console("\nThe table\n"));
    ASSERT_NE(start, std::string::npos) << text;
    ASSERT_NE(end, std::string::npos) << text;
    const std::string section = text.substr(start, end - start);
    for (const std::string& part :
         {std::string("120 areas (120 used, 119 active); 2 used areas whose folder is not there\n"),
          "  In the table, not loaded by the simulator (1 facility file):\n"
          "    Area.00120 \"Off\", layer 201 (1 file):\n"
          "      " +
              on_disk("Addon Scenery/Off/scenery/af2_off.bgl") +
              ": its area, Area.00120 \"Off\", is inactive\n"
              "        OFFA,N3* 0.00',E3* 0.00',10\n",
          std::string(
              "  Loaded by the simulator, not in the table (0 facility files):\n    none\n"),
          std::string("  Areas: 120 used areas, each listed with --verbose\n")}) {
        EXPECT_NE(section.find(test::as_console(part)), std::string::npos) << part << section;
    }
    // The section reads at a glance: no area is listed one by one.
    EXPECT_LT(std::count(section.begin(), section.end(), '\n'), 16) << section;
    EXPECT_NE(text.find("  Scenery library: 120 areas used, 119 active, 2 whose folder is not "
                        "there; 1 facility files "
                        "in the table not loaded, 0 loaded not in the table; 0 identifiers whose "
                        "first line is not the "
                        "highest layer's"),
              std::string::npos)
        << text;

    const std::string verbose = inspect(install.run_folder, {"--no-pause", "--verbose"}).output;
    std::size_t listed = 0;
    for (std::size_t at = verbose.find("\n    layer "); at != std::string::npos;
         at = verbose.find("\n    layer ", at + 1)) {
        ++listed;
    }
    EXPECT_EQ(listed, 120u);
    // A string of the simulator's resources is no name.
    EXPECT_NE(verbose.find("layer 11, Area.00011 (resource string @IDS_SCENERY_REGION_10): active"),
              std::string::npos)
        << verbose;
    EXPECT_EQ(verbose.find("\"@IDS_"), std::string::npos);

    // A file named on the command line says why it is no facility file.
    const test::Run named = inspect(
        install.run_folder,
        {test::utf8(install.root / "Scenery" / "Region0" / "scenery" / "OBJ0.bgl"), "--no-pause"});
    EXPECT_EQ(named.status, 0) << named.error;
    EXPECT_NE(
        named.output.find(
            "not a facility file: its signature (at 0x76) is 0x0, a facility file has 0x87654321"),
        std::string::npos)
        << named.output;
}

// The library's rules at their edges, each seen in the report: a key
// written in capitals, two copies of one identifier in one area, copies
// found only outside the table, an inactive area outside both trees, an
// area without a scenery folder, and more lines that give nothing than
// are kept.
TEST(InspectProgram, LibraryRulesAtTheirEdgesShowInTheReport) {
    std::string description = R"(
facility SCENEDB/AFDFILES/SCENERY/world/apt.bgl
  airport KSEA 1 1 1
facility Addon Scenery/Twice/scenery/t1.bgl
  airport DUPL 1 1 1
facility Addon Scenery/Twice/scenery/t2.bgl
  airport DUPL 2 2 2
facility Scenery/Out/scenery/o1.bgl
  airport ONLY 1 1 1
facility Scenery/Out/scenery/o2.bgl
  airport ONLY 2 2 2
facility Scenery/InactiveOut/scenery/io.bgl
  airport INOU 1 1 1
dir Addon Scenery/Bare
text scenery.cfg
  |[Area.1]
  |Title=Inactive outside
  |Local=Scenery\InactiveOut
  |Layer=5
  |Active=FALSE
  |[Area.2]
  |Title=Twice
  |LOCAL=Addon Scenery\Twice
  |LAYER=10
  |ACTIVE=TRUE
  |[Area.3]
  |Title=Outside
  |Local=Scenery\Out
  |Layer=20
  |Active=TRUE
  |[Area.4]
  |Title=Bare
  |Local=Addon Scenery\Bare
  |Layer=30
  |Active=TRUE
)";
    for (int i = 0; i < 1500; ++i) description += "  |junk without an equals sign\n";
    const test::Install install = test::make_install(description);

    const test::Run run = inspect(install.run_folder, {"--json", "--no-pause"});
    EXPECT_EQ(run.status, 0) << run.error;
    const Json report = json_of(run);
    const Json& library = report["library"];
    std::map<std::string, Json> areas;
    for (const Json& area : library["areas"]) areas[area["section"]] = area;
    // A key in any case, as every other key.
    EXPECT_EQ(areas["Area.2"]["active"], true);
    std::map<std::string, const Json*> duplicates;
    for (const Json& duplicate : library["duplicates"]) duplicates[duplicate["ident"]] = &duplicate;
    ASSERT_EQ(duplicates.size(), 2u) << library["duplicates"];
    // Of two copies in one area, the one read last is the highest layer's,
    // and it is the table's first line.
    const Json& twice = *duplicates["DUPL"];
    EXPECT_EQ(test::leaf(twice["copies"][twice["used"].get<std::size_t>()]["file"]), "t2.bgl");
    EXPECT_EQ(twice["used_is_table_first"], true);
    // Counted: only ONLY, whose copies all lie outside the table.
    EXPECT_EQ(report["summary"]["library"]["used_copy_not_first"], 1);
    // Copies found only outside the table: none of them is the table's first.
    for (const Json& copy : (*duplicates["ONLY"])["copies"]) {
        EXPECT_EQ(copy["in_table"], false) << copy;
        EXPECT_EQ(copy["table_first"], false) << copy;
    }
    // An inactive area's file outside both trees is loaded by nobody.
    std::set<std::string> loaded_not_in_table;
    for (const Json& file : library["not_in_table"])
        loaded_not_in_table.insert(test::leaf(file["path"]));
    EXPECT_EQ(loaded_not_in_table, (std::set<std::string>{"o1.bgl", "o2.bgl"}));

    const test::Run text = inspect(install.run_folder, {"--no-pause", "--verbose"});
    // Every line that gives nothing is counted, those not kept too.
    EXPECT_NE(text.output.find(test::as_console("  Lines that give nothing (1500):\n")),
              std::string::npos);
    EXPECT_NE(text.output.find(test::as_console("    and 500 more\n")), std::string::npos);
    EXPECT_EQ(library["notes"].size() + library["notes_left_out"].get<std::size_t>(), 1500u);
    // An area without a scenery folder is said to lack it, once.
    const std::string bare = text.output.substr(text.output.find("Area.4 \"Bare\""));
    const std::string bare_area = bare.substr(0, bare.find("\n    layer "));
    EXPECT_NE(bare_area.find("there, without a scenery folder"), std::string::npos) << bare_area;
    EXPECT_EQ(bare_area.find("no facility file in its scenery folder"), std::string::npos)
        << bare_area;
}

// A folder whose path Windows cannot take: what it holds is not in the
// table, which needs attention.
TEST(InspectProgram, FolderWhosePathIsTooLongIsAProblem) {
    const test::Install install =
        test::make_install("facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport KSEA 1 1 1\n");
    const std::string root = test::utf8(install.root);
    const std::size_t base = root.size() + std::string("\\ADDON SCENERY\\").size();
    const fs::path deep =
        install.root / "ADDON SCENERY" / std::string(platform::max_path - base - 1, 'd');
    try {
        test::write_facility(deep / "af2.bgl", {{"DEEP", 1, 1, 1}});
    } catch (const std::exception&) {
        GTEST_SKIP() << "this file system takes no paths that long";
    }
    const test::Run run = inspect(install.run_folder, {root, "--json", "/np"});
    EXPECT_EQ(run.status, 2) << run.error;
    const Json report = json_of(run);
    ASSERT_EQ(report["problems"].size(), 1u) << report["problems"];
    EXPECT_EQ(report["problems"][0]["kind"], "folder_path_too_long");
}

// The sample install looks like a real one: its ordinary scenery files
// are no problem, only the download cut short that is there on purpose.
TEST(InspectProgram, SampleInstallShowsOnlyItsDamagedFileAsAProblem) {
    const test::Install install = test::make_install(
        test::read_file(fs::path(FIELDROLL_SOURCE_DIR) / "samples" / "sample-install.txt"));
    const test::Run run = inspect(install.run_folder, {"--json", "--no-pause"});
    EXPECT_EQ(run.status, 2) << run.error;
    const Json report = json_of(run);
    ASSERT_EQ(report["problems"].size(), 1u) << report["problems"];
    EXPECT_EQ(test::leaf(report["problems"][0]["path"]), "AF2_GREECE.BGL");
    EXPECT_EQ(report["problems"][0]["kind"], "cut_short");
    EXPECT_GE(report["summary"]["other_scenery"].get<int>(), 8);
}

TEST(InspectProgram, ReportIsTheSameWhenNoThreadCanStart) {
    if (windows) GTEST_SKIP() << "a process limit is set through POSIX";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer needs a thread of its own";
#endif
    const test::LibraryInstall made = test::make_library_install();
    const auto run_with = [&](std::uint64_t processes) {
        platform::ProgramRun how;
        how.program = FIELDROLL_INSPECT_PROGRAM;
        how.environment = made.environment;
        // The leak check stops the program's threads with one of its own.
        how.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
        how.unprivileged = true;
        how.processes_limit = processes;
        return test::run_fieldroll_as(how, made.install.run_folder, {"--json", "/np"});
    };
    const test::Run threads = run_with(0);
    // The program alone: the library is looked at after the sort, the scan
    // reads on its own thread.
    const test::Run alone = run_with(1);
    EXPECT_EQ(json_of(threads)["library"]["state"], "read") << threads.error;
    EXPECT_EQ(alone.status, threads.status) << alone.error;
    EXPECT_EQ(alone.output, threads.output);
}

#ifdef FIELDROLL_LINK_FIXTURE
TEST(InspectProgram, LinksBackAreNamedOnWindows) {
    // Laid out by the build: world/up and world/self lead back up.
    const fs::path fixture = FIELDROLL_LINK_FIXTURE;
    // Empty, as the build lays them out: a scanner test that ran before
    // may have written airports into them (entries stay, for tests that
    // list the fixture meanwhile).
    for (const fs::path& file :
         {fixture / "FS2002" / "SCENEDB" / "AFDFILES" / "SCENERY" / "world" / "apt.bgl",
          fixture / "outside" / "linked.bgl"}) {
        fs::resize_file(file, 0);
    }
    const test::Run run =
        inspect(test::fresh_folder(), {test::utf8(fixture / "FS2002"), "--json", "/np"});
    const Json report = json_of(run);
    // The fixture's .bgl files are empty, other scenery (some add-ons blank
    // a stock file on purpose); the links back are no problem either.
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(report["problems"], Json::array());
    EXPECT_EQ(report["summary"]["other_scenery"], 2);
    std::set<std::string> links_back;
    for (const Json& folder : report["folders_not_entered"]) {
        if (folder["reason"] == "link_back") links_back.insert(test::leaf(folder["path"]));
    }
    EXPECT_EQ(links_back, (std::set<std::string>{"self", "up"}));
}
#endif

TEST(InspectProgram, NoSimulatorShowsWhereItLookedAndEndsWithStatusOne) {
    const fs::path folder = test::fresh_folder();
    const test::Run text = inspect(folder, {"/np"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.error.find("no simulator was found"), std::string::npos) << text.error;
    EXPECT_NE(text.output.find("Simulator folder: none found"), std::string::npos) << text.output;
    // What to do comes after where it looked: where to run fieldroll instead.
    const std::size_t to_do = text.output.find("  What to do:");
    EXPECT_NE(to_do, std::string::npos) << text.output;
    EXPECT_NE(text.output.find("the Corvane suite's folder inside the simulator folder", to_do),
              std::string::npos);

    const test::Run run = inspect(folder, {"--json", "--no-pause"});
    EXPECT_EQ(run.status, 1);
    const Json report = json_of(run);
    EXPECT_TRUE(report["discovery"]["simulator_folder"].is_null());
    EXPECT_EQ(report["discovery"]["current_directory"], test::utf8(folder));
    std::vector<std::string> routes;
    for (const Json& route : report["discovery"]["routes"]) {
        routes.push_back(route["route"]);
        EXPECT_EQ(route["found"], false) << route.dump();
    }
    EXPECT_EQ(routes,
              (std::vector<std::string>{"default_folder", "x86_default_folder", "parent_folder"}));
    EXPECT_EQ(report["discovery"]["routes"][2]["folder"], test::utf8(folder) + "\\..");
}

TEST(InspectProgram, RegistryRouteNamesTheViewAndTheFolder) {
    const fs::path folder = test::fresh_folder();
    std::vector<std::pair<std::string, std::string>> environment;
    std::string registered;
    fs::path installed;
    if (windows) {
        installed = folder / "FS2002";
        registered = test::utf8(installed) + "\\ ";
        for (const auto view : {platform::RegistryView::bits64, platform::RegistryView::bits32}) {
            platform::delete_machine_registry_key(locator::registry_key, view);
        }
        ASSERT_TRUE(platform::write_machine_registry_value(
            locator::registry_key, locator::registry_value, registered.c_str(),
            registered.size() + 1, platform::RegistryType::text, platform::RegistryView::bits32));
    } else {
        // A 64-bit prefix whose value is in the key's own view only.
        const fs::path prefix = folder / "prefix";
        installed = prefix / "drive_c" / "games" / "fs2002";
        registered = "C:\\Games\\FS2002\\ ";
        test::write_text(prefix / "system.reg",
                         std::string("WINE REGISTRY Version 2\n#arch=win64\n\n") +
                             test::wine_fs_section +
                             "\"EXE Path\"=\"C:\\\\Games\\\\FS2002\\\\ \"\n");
        environment.emplace_back("WINEPREFIX", test::utf8(prefix));
    }
    scenery::build_from_description(
        "facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport REGY 1 1 1\n", test::utf8(installed));
    fs::create_directories(folder / "run");
    const test::Run run = inspect(folder / "run", {"--json", "/np"}, environment);
    const test::Run text_run = inspect(folder / "run", {"/np"}, environment);
    if (windows) {
        for (const auto view : {platform::RegistryView::bits64, platform::RegistryView::bits32}) {
            platform::delete_machine_registry_key(locator::registry_key, view);
        }
    }
    EXPECT_EQ(run.status, 0) << run.error;
    const Json report = json_of(run);
    const Json& registry = report["discovery"]["registry"];
    EXPECT_EQ(registry["value"], registered);
    // The 32-bit view first; the 64-bit one only when that gives no text.
    ASSERT_EQ(registry["views"].size(), windows ? 1u : 2u) << registry.dump();
    EXPECT_EQ(registry["views"][0]["view"], "32-bit");
    EXPECT_EQ(registry["views"][0]["key_found"], windows);
    EXPECT_EQ(registry["view_used"], windows ? "32-bit" : "64-bit");
    const Json& used = registry["views"][windows ? 0 : 1];
    EXPECT_EQ(used["value_found"], true);
    EXPECT_EQ(used["text"], registered);
    const std::string expected_folder = registered.substr(0, registered.size() - 2);
    ASSERT_EQ(report["discovery"]["routes"].size(), 1u);
    const Json& route = report["discovery"]["routes"][0];
    EXPECT_EQ(route["route"], "registry_folder");
    EXPECT_EQ(route["folder"], expected_folder);
    EXPECT_EQ(route["found"], true);
    EXPECT_EQ(report["discovery"]["simulator_folder"], expected_folder);
    if (!windows) {
        // The Windows path as this system finds it, in the prefix's drive C
        // and in the real case of each folder.
        EXPECT_EQ(route["system_path"], test::utf8(fs::canonical(installed)));
        EXPECT_EQ(registry["wine_prefix"]["path"], test::utf8(folder / "prefix"));
        EXPECT_EQ(registry["wine_prefix"]["named_by"], "WINEPREFIX");
        EXPECT_EQ(registry["wine_prefix"]["registry_file_read"], true);
    }
    EXPECT_EQ(report["summary"]["airports"], 1);
    // The text report marks the view whose value was taken, and only it.
    const std::string taken =
        std::string("  Registry, ") + (windows ? "32-bit" : "64-bit") + " view: ";
    const std::string taken_line = line_starting(text_run.output, taken);
    ASSERT_GT(taken_line.size(), taken.size()) << text_run.output;
    EXPECT_EQ(taken_line.substr(taken_line.size() - std::string(" (taken)").size()), " (taken)")
        << taken_line;
    EXPECT_EQ(text_run.output.find(" (taken)"), text_run.output.rfind(" (taken)"))
        << text_run.output;
}

TEST(InspectProgram, SimulatorFoundAsTheParentOfTheCurrentFolderIsSummedUpSo) {
    // Found as "...\Fieldroll\..", its folders spelled otherwise on disk.
    const test::Install install =
        test::make_install("facility SceneDB/AfdFiles/Scenery/apt.bgl\n  airport ONE 1 1 1\n");
    const test::Run run = inspect(install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0) << run.error;
    // The folder a user can go to.
    const std::string real = test::utf8(windows ? install.root : fs::canonical(install.root));
    EXPECT_EQ(line_starting(run.output, "  Simulator folder: "),
              "  Simulator folder: " + real +
                  ", found as the parent of the current folder, which holds SCENEDB");

    // Each path of the JSON has the path the system names it by beside it,
    // which other programs can take as it is; a folder that is not there
    // has none.
    const Json report = json_of(inspect(install.run_folder, {"--json", "/np"}));
    ASSERT_EQ(report["facility_files"].size(), 1u);
    const Json& file = report["facility_files"][0];
    const fs::path apt = install.root / "SceneDB" / "AfdFiles" / "Scenery" / "apt.bgl";
    EXPECT_EQ(test::read_file(scenery::path_of(file["system_path"].get<std::string>())),
              test::read_file(apt))
        << file;
    if (!windows) {
        EXPECT_EQ(file["system_path"], test::utf8(fs::canonical(apt)));
    }
    EXPECT_EQ(report["discovery"]["simulator_system_path"], real);
    ASSERT_EQ(report["folders_not_entered"].size(), 1u);
    const Json& addon = report["folders_not_entered"][0];
    EXPECT_EQ(addon["reason"], "missing");
    EXPECT_EQ(addon["system_path"], nullptr) << addon;
}

// Identifiers the table shows as '?' (a comma, a control character) sort
// in the table by what they hold, not by what is shown: the table fieldroll
// just wrote is unchanged all the same.
TEST(InspectProgram, UnchangedTableWithIdentifiersShownAsQuestionMarksIsUnchanged) {
    const test::Install install = test::make_install(
        "facility SCENEDB/AFDFILES/SCENERY/world/apt.bgl\n"
        "  airport A,B 1 1 1\n"
        "  airport A\x01Z 2 2 2\n"
        "  airport A1B 3 3 3\n"
        "  airport A@B 4 4 4\n");
    const test::Run written = test::run_fieldroll(install.run_folder, {"/np"});
    ASSERT_EQ(written.status, 0) << written.output;
    const test::Run run = inspect(install.run_folder, {"--json", "/np"});
    EXPECT_EQ(run.status, 0) << run.error;
    const Json changes = json_of(run)["changes"];
    EXPECT_EQ(changes["added"], Json::array());
    EXPECT_EQ(changes["removed"], Json::array());
    EXPECT_EQ(changes["moved"], Json::array());
    EXPECT_EQ(changes["unchanged"], 4);
}

// An old table is read a piece at a time and only the lines reported are
// kept: against a 57 MB table whose every line is removed the report
// peaks near the table's own size, not twice it.
TEST(InspectProgram, OldTableIsKeptOnceWhileItIsCompared) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory is no measure of the program's";
#endif
    const test::Install install =
        test::make_install("facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport KSEA 1 1 1\n");
    std::string table;
    table.reserve(60u << 20);
    std::array<char, 64> line{};
    for (std::uint32_t i = 0; table.size() < (57u << 20); ++i) {
        std::snprintf(line.data(), line.size(), "%c%c%c%c,N%u* %u.00',E%u* 0.00',%u\r\n",
                      'A' + i % 26, 'A' + i / 26 % 26, 'A' + i / 676 % 26, 'A' + i / 17576 % 26,
                      i % 89, i % 60, i % 179, i % 9000);
        table += line.data();
    }
    test::write_text(install.run_folder / "Airports.txt", table);
    const test::Run run = inspect(install.run_folder, {"--json", "/np"});
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_GT(run.output.size(), table.size() / 2);
    EXPECT_LT(run.peak_bytes, table.size() + table.size() / 3 + (16u << 20))
        << "table " << table.size();
}

TEST(InspectProgram, ChangesAgainstAnOldTableMatchIdentifiersAsTheTableDoes) {
    const test::Install install = test::make_install(R"(
facility SCENEDB/AFDFILES/SCENERY/world/apt.bgl
  airport SAME 1 1 1
  airport MOVE 2 2 2
  airport KDUP 3 3 3
  airport KDUP 4 4 4
  airport NEWA 5 5 5
)");
    // KDUP's lines are matched in table order (the one found later first):
    // the first is the same, the second moved; "same" is SAME, in any case.
    const std::string old_table = test::as_table({
        "KDUP,N4* 0.00',E4* 0.00',13",
        "KDUP,N9* 0.00',E9* 0.00',13",
        "MOVE,N2* 0.00',E2* 0.00',99",
        "OLDA,N6* 0.00',E6* 0.00',3",
        "a line that is no table line",
        "same,N1* 0.00',E1* 0.00',3",
    });
    const fs::path elsewhere = install.root / "old.txt";
    test::write_text(elsewhere, old_table);
    test::write_text(install.run_folder / "Airports.txt", old_table);
    for (const std::string& table : {test::utf8(elsewhere), std::string()}) {
        std::vector<std::string> arguments = {"--json", "/np"};
        if (!table.empty()) arguments.insert(arguments.end(), {"--table", table});
        const test::Run run = inspect(install.run_folder, arguments);
        EXPECT_EQ(run.status, 0) << run.error;
        const Json changes = json_of(run)["changes"];
        EXPECT_EQ(changes["table"], table.empty() ? "Airports.txt" : table);
        EXPECT_EQ(changes["added"], Json::array({"NEWA,N5* 0.00',E5* 0.00',16"}));
        EXPECT_EQ(changes["removed"], Json::array({"OLDA,N6* 0.00',E6* 0.00',3"}));
        EXPECT_EQ(changes["moved"], Json::parse(R"([
            {"old": "KDUP,N9* 0.00',E9* 0.00',13", "new": "KDUP,N3* 0.00',E3* 0.00',10"},
            {"old": "MOVE,N2* 0.00',E2* 0.00',99", "new": "MOVE,N2* 0.00',E2* 0.00',7"}])"));
        EXPECT_EQ(changes["unchanged"], 2);
        EXPECT_EQ(changes["other_lines"], Json::array({5}));
        EXPECT_EQ(changes["not_a_table"], false);
    }
    // A file of which most lines are not table lines (one holds a table
    // line by chance) is no airport table: nothing is compared.
    const fs::path readme = install.root / "README.md";
    test::write_text(readme, "# Notes\n\nKSEA,N47* 30.00',W122* 30.00',430\nsee above\n");
    const test::Run run =
        inspect(install.run_folder, {"--json", "/np", "--table", test::utf8(readme)});
    EXPECT_EQ(run.status, 0) << run.error;
    const Json report = json_of(run);
    EXPECT_EQ(report["changes"]["not_a_table"], true);
    EXPECT_EQ(report["changes"]["added"], Json::array());
    EXPECT_EQ(report["changes"]["removed"], Json::array());
    EXPECT_EQ(report["changes"]["moved"], Json::array());
    EXPECT_TRUE(report["summary"]["changes"].is_null());
    const test::Run text = inspect(install.run_folder, {"/np", "--table", test::utf8(readme)});
    EXPECT_NE(text.output.find(test::as_console(
                  "  It is not an airport table: 3 of its 4 lines are not table lines "
                  "(the first: line 1), so nothing is compared\n")),
              std::string::npos)
        << text.output;
}

TEST(InspectProgram, TableStateIsWhatFieldrollMeets) {
    const auto all = fs::perms::all;
    const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto closed_folder =
        read_only | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // A foreign link: Airports.txt links elsewhere, made by another user
    // in the folder, which is sticky and writable by all.
    enum class Table { none, plain, read_only, hard_linked, folder, held_open, foreign_link };
    struct Case {
        const char* name;
        Table table;
        bool folder_writable;
        const char* fate;
        const char* obstacle;
    };
    const Case cases[] = {
        {"no table", Table::none, true, "created", "none"},
        {"a table", Table::plain, true, "replaced", "none"},
        {"a read-only table", Table::read_only, true, "not_written", "read_only"},
        {"a table with another name", Table::hard_linked, true, "written_over_in_place", "none"},
        {"a folder of that name", Table::folder, true, "not_written", "folder"},
        {"a table held open", Table::held_open, true, "written_over_in_place", "none"},
        {"a table in a folder closed to writing", Table::plain, false, "written_over_in_place",
         "none"},
        {"no table in a folder closed to writing", Table::none, false, "not_written", "none"},
        {"another user's link in a shared folder", Table::foreign_link, true, "not_written",
         "foreign_link"},
    };
    for (const Case& c : cases) {
        // Windows folders are not closed by their attributes; POSIX lets
        // others replace a file held open.
        if (windows ? !c.folder_writable || c.table == Table::foreign_link
                    : c.table == Table::held_open)
            continue;
        const test::Install install =
            test::make_install("facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport ONE 1 1 1\n");
        const fs::path table = install.run_folder / "Airports.txt";
        if (c.table == Table::folder) fs::create_directories(table);
        const bool plain_file =
            c.table != Table::none && c.table != Table::folder && c.table != Table::foreign_link;
        if (plain_file) test::write_text(table, "OLD ,N1* 0.00',E1* 0.00',3\r\n");
        if (c.table == Table::hard_linked)
            fs::create_hard_link(table, install.root / "other name.txt");
        if (plain_file) fs::permissions(table, c.table == Table::read_only ? read_only : all);
        std::FILE* reader =
            c.table == Table::held_open ? std::fopen(table.string().c_str(), "r") : nullptr;
        fs::permissions(install.run_folder, c.folder_writable ? all : closed_folder);
        if (c.table == Table::foreign_link) {
            test::write_text(install.root / "mine.txt", "MINE\r\n");
            fs::create_symlink(install.root / "mine.txt", table);
            // Only root gives a link to another user.
            if (!platform::set_link_owner(test::utf8(table), 12345, 12345)) continue;
            fs::permissions(install.run_folder, all | fs::perms::sticky_bit);
        }

        const test::Run run = inspect(install.run_folder, {"--json", "/np"}, {}, true);
        platform::ProgramRun how;
        how.unprivileged = true;
        const test::Run fieldroll = test::run_fieldroll_as(how, install.run_folder, {"/np"});
        if (reader != nullptr) std::fclose(reader);
        fs::permissions(install.run_folder, all);
        if (c.table == Table::read_only) fs::permissions(table, all);

        // A table that cannot be written is a problem: status 2.
        EXPECT_EQ(run.status, std::string(c.fate) == "not_written" ? 2 : 0) << c.name << run.error;
        const Json state = json_of(run)["table"];
        EXPECT_EQ(state["fate"], c.fate) << c.name;
        EXPECT_EQ(state["obstacle"], c.obstacle) << c.name;
        EXPECT_EQ(state["other_names"], c.table == Table::hard_linked) << c.name;
        EXPECT_EQ(state["held_open"], c.table == Table::held_open) << c.name;
        EXPECT_EQ(state["folder_takes_new_files"], c.folder_writable) << c.name;
        EXPECT_TRUE(state["virtual_store"].is_null()) << c.name << ": not under Program Files";
        // Where it is, or will be, as the system names it.
        const fs::path where = c.table == Table::foreign_link ? install.root / "mine.txt" : table;
        const fs::path system_path = scenery::path_of(state["system_path"].get<std::string>());
        EXPECT_TRUE(system_path.is_absolute()) << c.name << system_path;
        EXPECT_EQ(fs::weakly_canonical(system_path), fs::weakly_canonical(where)) << c.name;
        // Changes are summed up only against a table that could be read.
        const Json summed_up = json_of(run)["summary"]["changes"];
        if (c.table == Table::folder || c.table == Table::none) {
            EXPECT_TRUE(summed_up.is_null()) << c.name << summed_up.dump();
        } else if (c.table == Table::plain) {
            EXPECT_EQ(summed_up, Json::parse(R"({"added": 1, "removed": 1, "moved": 0})"))
                << c.name;
        }
        // What fieldroll then does.
        EXPECT_EQ(fieldroll.status, std::string(c.fate) == "not_written" ? 1 : 0)
            << c.name << fieldroll.output;
    }
}

TEST(InspectProgram, VirtualStoreCopyUnderProgramFilesIsNamedWithItsAge) {
    if (!windows) GTEST_SKIP() << "no virtualization outside Windows";
    // Wine's Program Files (x86) and LocalAppData, as fieldroll finds them.
    const platform::VirtualStoreSystem system = platform::virtual_store_system();
    ASSERT_GE(system.virtualized.size(), 2u);
    const fs::path base = scenery::path_of(system.virtualized[1]) / "fieldroll-inspect-test";
    const fs::path root = base / "FS2002";
    const fs::path run_folder = root / "Corvane";
    const fs::path store = scenery::path_of(system.local_app_data) / "VirtualStore";
    const fs::path copy = store / run_folder.relative_path() / "Airports.txt";
    fs::remove_all(base);
    fs::remove_all(store / base.relative_path());
    scenery::build_from_description(
        "facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport ONE 1 1 1\n", test::utf8(root));
    fs::create_directories(run_folder);
    test::write_text(run_folder / "Airports.txt", "OLD ,N1* 0.00',E1* 0.00',3\r\n");
    for (const bool with_copy : {false, true}) {
        if (with_copy) {
            test::write_text(copy, "OLD ,N1* 0.00',E1* 0.00',3\r\n");
            fs::last_write_time(
                copy, fs::last_write_time(run_folder / "Airports.txt") - std::chrono::hours(72));
        }
        const test::Run run = inspect(run_folder, {"--json", "/np"});
        EXPECT_EQ(run.status, 0) << run.error;
        const Json state = json_of(run)["table"]["virtual_store"];
        ASSERT_TRUE(state.is_object()) << run.output;
        EXPECT_EQ(state["path"], test::utf8(copy));
        EXPECT_EQ(state["exists"], with_copy);
        EXPECT_EQ(state["suite_reads"], with_copy ? "virtual_store" : "table");
        EXPECT_EQ(state["fieldroll"], with_copy ? "replace_copy" : "none");
        if (with_copy) {
            EXPECT_EQ(state["newer_than_table_by_seconds"], -72 * 3600);
            const test::Run text = inspect(run_folder, {"/np"});
            EXPECT_NE(
                text.output.find(
                    "  Its VirtualStore copy, " + test::utf8(copy) +
                    ": there, written 3 days before the table here; the suite's tools, run as a "
                    "standard user, read it and not Airports.txt here; fieldroll replaces it too"),
                std::string::npos)
                << text.output;
        } else {
            EXPECT_TRUE(state["newer_than_table_by_seconds"].is_null());
        }
    }
    fs::remove_all(base);
    fs::remove_all(store / base.relative_path());
}

TEST(InspectProgram, FileHeldLockedByAnotherProgramIsNamed) {
    if (!windows) GTEST_SKIP() << "POSIX files are never held locked";
    const test::Install install = test::make_install(R"(
facility SCENEDB/AFDFILES/SCENERY/a.bgl
  airport AAAA 1 1 1
facility SCENEDB/AFDFILES/SCENERY/held.bgl
  airport HELD 1 1 1
)");
    platform::HeldFile* held = platform::hold_file(
        test::utf8(install.root / "SCENEDB" / "AFDFILES" / "SCENERY" / "held.bgl"));
    ASSERT_NE(held, nullptr);
    const test::Run run = inspect(install.run_folder, {"--json", "/np"});
    const test::Run fieldroll = test::run_fieldroll(install.run_folder, {"/np"});
    platform::release_file(held);
    // fieldroll skips it, as a file that does not open.
    EXPECT_EQ(fieldroll.status, 0) << fieldroll.output;
    EXPECT_EQ(test::read_file(install.run_folder / "Airports.txt"),
              test::as_table({test::line_at_one_degree("AAAA")}));
    const Json skipped = json_of(run)["files_not_read"];
    ASSERT_EQ(skipped.size(), 1u) << run.output;
    EXPECT_NE(skipped[0]["path"].get<std::string>().find("SCENERY\\held.bgl"), std::string::npos)
        << skipped[0];
    EXPECT_EQ(skipped[0]["reason"], "locked");
    EXPECT_FALSE(skipped[0]["system_reason"].get<std::string>().empty());
}

TEST(InspectProgram, OutputFileHoldsTheReportInUtf8) {
    // Names in any language, as the report shows them: PowerShell 5.1's ">"
    // would have turned them into UTF-16.
    const std::string folder =
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC";  // Łódź 東京
    const test::Install install =
        test::make_install("dir SCENEDB/AFDFILES/SCENERY\nfacility \"ADDON SCENERY/" + folder +
                           "/apt.bgl\"\n  airport ONE 1 1 1\n");
    const std::string root = test::utf8(install.root);
    for (const bool json : {false, true}) {
        std::vector<std::string> arguments = {root, "/np", "--verbose"};
        if (json) arguments.push_back("--json");
        const test::Run shown = inspect(install.run_folder, arguments);
        ASSERT_EQ(shown.status, 0) << shown.error;
        ASSERT_NE(shown.output.find(folder), std::string::npos) << shown.output;
        arguments.insert(arguments.end(), {"--output", "report.txt"});
        const test::Run written = inspect(install.run_folder, arguments);
        EXPECT_EQ(written.status, 0) << written.error;
        EXPECT_EQ(written.output, "");
        EXPECT_EQ(test::read_file(install.run_folder / "report.txt"), shown.output)
            << "json " << json;
        fs::remove(install.run_folder / "report.txt");
    }
    // A file that cannot be written: said on standard error, status 1.
    const test::Run unwritable =
        inspect(install.run_folder, {root, "/np", "--output", "no folder/report.txt"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.error.find("no folder"), std::string::npos) << unwritable.error;
    EXPECT_EQ(unwritable.output, "");
}

// A report that cannot be written whole (a full disk, a file size limit,
// a pipe whose reader has gone) ends with a message and status 1, and
// --output leaves no file cut short: a file that was there keeps what it
// held, a new one is not made.
TEST(InspectProgram, ReportNotWrittenWholeEndsWithStatusOne) {
    if (windows) GTEST_SKIP() << "file size limits and pipes are set up through POSIX";
    const test::Install install = test::make_install(
        "facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport ONE 1 1 1\n  airport TWO 2 2 2\n");
    const std::string root = test::utf8(install.root);
    const fs::path kept = install.run_folder / "kept.txt";
    for (const bool json : {false, true}) {
        std::vector<std::string> arguments = {root, "--verbose"};
        if (json) arguments.push_back("--json");
        const test::Run whole = inspect(install.run_folder, arguments);
        ASSERT_EQ(whole.status, 0) << whole.error;
        ASSERT_GT(whole.output.size(), 512u);
        struct Case {
            const char* name;
            std::vector<std::string> output;  // --output and its file, or none
            bool limited;                     // written beyond the file size limit
            bool unread;                      // into a pipe whose reader has gone
        };
        const Case cases[] = {
            {"standard output, file size limit", {}, true, false},
            {"standard output, pipe", {}, false, true},
            {"--output, a file that was there", {"--output", "kept.txt"}, true, false},
            {"--output, a new file", {"--output", "new.txt"}, true, false},
        };
        for (const Case& failure : cases) {
            const std::string what = std::string(failure.name) + (json ? ", json" : "");
            test::write_text(kept, "kept\n");
            platform::ProgramRun how;
            how.program = FIELDROLL_INSPECT_PROGRAM;
            if (failure.limited) how.file_size_limit = 512;
            how.output_unread = failure.unread;
            std::vector<std::string> run_arguments = arguments;
            run_arguments.insert(run_arguments.end(), failure.output.begin(), failure.output.end());
            const test::Run cut = test::run_fieldroll_as(how, install.run_folder, run_arguments);
            EXPECT_EQ(cut.signal, 0) << what;
            EXPECT_EQ(cut.status, 1) << what << ": " << cut.error;
            EXPECT_NE(cut.error.find("the report could not be written whole"), std::string::npos)
                << what << ": " << cut.error;
            EXPECT_EQ(test::read_file(kept), "kept\n") << what;
            EXPECT_FALSE(fs::exists(install.run_folder / "new.txt")) << what;
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(install.run_folder))
                left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"kept.txt"}) << what;
        }
    }
}

// --output never names the table the report compares with, nor the one
// fieldroll would write here, by any name: it is refused before the scan,
// and the table stays as it was.
TEST(InspectProgram, OutputNamingTheTableIsRefused) {
    const test::Install install =
        test::make_install("facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport ONE 1 1 1\n");
    const std::string root = test::utf8(install.root);
    const fs::path table = install.run_folder / "Airports.txt";
    const fs::path other = install.run_folder / "old.txt";
    const std::string old_line = "ONE ,N1* 0.00',E1* 0.00',3\r\n";
    struct Case {
        std::vector<std::string> arguments;
        bool table_there;
        const char* named;  // the table named in the message
    };
    std::vector<Case> cases = {
        {{"--output", "Airports.txt"}, true, "Airports.txt"},
        {{"--output", "AIRPORTS.TXT"}, true, "Airports.txt"},
        {{"--output", "../Fieldroll/Airports.txt"}, true, "Airports.txt"},
        // The table fieldroll would make here, not there yet.
        {{"--output", "Airports.txt"}, false, "Airports.txt"},
        {{"--table", "old.txt", "--output", "old.txt"}, false, "old.txt"},
        {{"--table", "old.txt", "--output", "Airports.txt"}, true, "Airports.txt"},
    };
    if (!windows) {
        fs::create_symlink("Airports.txt", install.run_folder / "link.txt");
        cases.push_back({{"--output", "link.txt"}, true, "Airports.txt"});
    }
    for (const Case& refused : cases) {
        std::string what;
        for (const std::string& argument : refused.arguments) what += argument + " ";
        if (refused.table_there) {
            test::write_text(table, old_line);
        } else {
            fs::remove(table);
        }
        test::write_text(other, old_line);
        std::vector<std::string> arguments = {root, "/np"};
        arguments.insert(arguments.end(), refused.arguments.begin(), refused.arguments.end());
        const test::Run run = inspect(install.run_folder, arguments);
        EXPECT_EQ(run.status, 1) << what;
        EXPECT_NE(run.error.find(std::string("names the airport table ") + refused.named),
                  std::string::npos)
            << what << ": " << run.error;
        EXPECT_EQ(run.output, "") << what;
        EXPECT_EQ(fs::exists(table), refused.table_there) << what;
        if (refused.table_there) {
            EXPECT_EQ(test::read_file(table), old_line) << what;
        }
        EXPECT_EQ(test::read_file(other), old_line) << what;
    }
    // Another file beside them is written.
    test::write_text(table, old_line);
    const test::Run beside = inspect(install.run_folder, {root, "/np", "--output", "report.txt"});
    EXPECT_EQ(beside.status, 0) << beside.error;
    EXPECT_EQ(test::read_file(table), old_line);
}

// Out of address space anywhere in a run, on the scan's thread or the
// library's: fieldroll ends with its error, the prompt and the old table;
// fieldroll-inspect with a message and status 1; neither is ever ended by
// a signal.
TEST(InspectProgram, ProgramsShortOfMemoryEndWithAMessage) {
    if (windows) GTEST_SKIP() << "an address space limit is set through POSIX";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit here";
#endif
    const fs::path root = test::fresh_folder() / "FS2002";
    scenery::InstallSize size;
    size.facility_files = 40;
    size.airports = 40000;
    size.other_bgl_files = 10;
    size.other_files = 10;
    scenery::generate_install(test::utf8(root), size);
    const fs::path run_folder = root / "Fieldroll";
    fs::create_directories(run_folder);
    const fs::path table = run_folder / "Airports.txt";
    const std::string previous = "KSEA,N47* 26.94',W122* 18.55',430\r\n";
    int fieldroll_ran_out = 0;
    int inspect_ran_out = 0;
    for (std::uint64_t megabytes = 6; megabytes <= 40; ++megabytes) {
        const std::string what = std::to_string(megabytes) + " MiB";
        platform::ProgramRun how;
        how.address_space_limit = megabytes << 20;
        test::write_text(table, previous);
        const test::Run fieldroll = test::run_fieldroll_as(how, run_folder, {}, "\n");
        EXPECT_EQ(fieldroll.signal, 0) << what;
        // Too little to load the program at all.
        if (fieldroll.status == 127 && fieldroll.output.empty()) continue;
        if (fieldroll.status == 1) {
            ++fieldroll_ran_out;
            EXPECT_NE(fieldroll.output.find("\n\nERROR: Unable to "), std::string::npos)
                << what << ": " << fieldroll.output;
            EXPECT_EQ(test::read_file(table), previous) << what;
        } else {
            EXPECT_EQ(fieldroll.status, 0) << what << ": " << fieldroll.output;
        }
        EXPECT_EQ(fieldroll.output.substr(
                      fieldroll.output.size() -
                      std::min<std::size_t>(fieldroll.output.size(), test::prompt.size())),
                  test::prompt)
            << what;

        how.program = FIELDROLL_INSPECT_PROGRAM;
        const test::Run inspected = test::run_fieldroll_as(how, run_folder, {"--json"});
        EXPECT_EQ(inspected.signal, 0) << what;
        if (inspected.status == 127 && inspected.output.empty()) continue;
        if (inspected.status == 1) {
            ++inspect_ran_out;
            EXPECT_NE(inspected.error.find("fieldroll-inspect: "), std::string::npos)
                << what << ": " << inspected.error;
        } else {
            EXPECT_TRUE(inspected.status == 0 || inspected.status == 2)
                << what << ": " << inspected.status;
            json_of(inspected);
        }
    }
    EXPECT_GT(fieldroll_ran_out, 0);
    EXPECT_GT(inspect_ran_out, 0);
}

// The JSON's system paths are what another program can open: null for an
// area's folder that is not there (however its Local climbs about), the
// name that leads any reader to its own for /proc/self, and beside a name
// that is not UTF-8 its exact bytes.
TEST(InspectProgram, JsonSystemPathsCanBeOpenedByOtherPrograms) {
    std::string description =
        "facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport ONE 1 1 1\n"
        "text scenery.cfg\n"
        "|[Area.001]\n|Title=Gone\n|Local=..\\Corvane\\..\\Scenery\\Nowhere\n|Layer=1\n|Active="
        "TRUE\n";
    if (!windows)
        description += "|[Area.002]\n|Title=Own\n|Local=/proc/self\n|Layer=2\n|Active=TRUE\n";
    const test::Install install = test::make_install(description);
    fs::create_directories(install.root / "Corvane");
    // POSIX names are bytes: this one is Latin-1, as an old archive leaves it.
    const std::string latin = "Caf\xE9";
    if (!windows) {
        fs::create_directories(install.root / "ADDON SCENERY" / latin);
        test::write_facility(install.root / "ADDON SCENERY" / latin / "apt.bgl",
                             {{"TWO", 2, 2, 2}});
    }
    const test::Run run = inspect(install.run_folder, {"--json", "/np"});
    const Json report = json_of(run);
    std::map<std::string, Json> by_section;
    for (const Json& area : report["library"]["areas"]) by_section[area["section"]] = area;
    EXPECT_EQ(by_section["Area.001"]["folder_state"], "missing");
    EXPECT_EQ(by_section["Area.001"]["system_path"], nullptr);
    if (windows) return;
    EXPECT_EQ(by_section["Area.002"]["system_path"], "/proc/self");

    const Json* latin_file = nullptr;
    for (const Json& file : report["facility_files"]) {
        if (test::leaf(file["path"]) == "apt.bgl" && file.contains("system_path_bytes"))
            latin_file = &file;
    }
    ASSERT_NE(latin_file, nullptr) << run.output;
    std::string bytes;
    const std::string hex = (*latin_file)["system_path_bytes"];
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    EXPECT_EQ(bytes, (install.root / "ADDON SCENERY" / latin / "apt.bgl").string());
    EXPECT_TRUE(fs::is_regular_file(bytes));
    // Names that are UTF-8 need no such field.
    for (const Json& file : report["facility_files"]) {
        if (&file != latin_file) {
            EXPECT_FALSE(file.contains("system_path_bytes")) << file;
        }
    }
}

// The document goes out a field at a time, the program escaping plain
// strings itself: it is byte for byte the dump of what it parses to,
// whatever the names of files, folders and areas hold.
TEST(InspectProgram, JsonReportIsTheDumpOfWhatItHolds) {
    const test::Install install = test::make_install(
        "facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport TWO 1 1 1\n"
        "text scenery.cfg\n"
        "|[Area.001]\n|Title=A \"quoted\" \\ title\n|Local=Addon Scenery\\Odd\n|Layer=1\n"
        "|Active=TRUE\n");
    std::vector<std::string> names = {"plain.bgl", "it's.bgl"};
    if (!windows) {
        // POSIX names are bytes: quotes, control characters, UTF-8 and Latin-1.
        names.insert(names.end(),
                     {"q\"uote.bgl", "back\\slash.bgl", "tab\there.bgl", "esc\x1B[2J.bgl",
                      "del\x7F.bgl", "caf\xC3\xA9.bgl", "latin\xE9.bgl"});
    }
    const fs::path folder = install.root / "ADDON SCENERY" / "Odd" / "scenery";
    fs::create_directories(folder);
    for (const std::string& name : names) {
        test::write_facility(folder / name, {{"TWO", 2, 2, 2}});
        // Other scenery of the same name, listed among the files not read.
        std::ofstream(folder / ("other " + name), std::ios::binary) << std::string(200, 'x');
    }
    const test::Run run = inspect(install.run_folder, {"--json", "/np"});
    const auto document = nlohmann::ordered_json::parse(run.output, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << run.output;
    // Windows' text mode ends the lines of standard output with CR LF.
    std::string written = run.output;
    if (windows) std::erase(written, '\r');
    EXPECT_EQ(document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
              written);
    // Every name is there, the facility files among the table's duplicates
    // and in the library's.
    EXPECT_EQ(document["facility_files"].size(), names.size() + 1);
    EXPECT_EQ(document["files_not_read"].size(), names.size());
    ASSERT_EQ(document["duplicates"].size(), 1u);
    EXPECT_EQ(document["duplicates"][0]["airports"].size(), names.size() + 1);
    ASSERT_EQ(document["library"]["duplicates"].size(), 1u);
    EXPECT_EQ(document["library"]["duplicates"][0]["copies"].size(), names.size() + 1);
    EXPECT_EQ(document["library"]["areas"][0]["title"], "A \"quoted\" \\ title");
}

TEST(InspectProgram, CommandLine) {
    const test::Install install = test::make_install(
        "facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport ZED 2 2 2\n  airport ONE 1 1 1\n");
    const std::string root = test::utf8(install.root);
    const std::string file =
        test::utf8(install.root / "SCENEDB" / "AFDFILES" / "SCENERY" / "apt.bgl");
    const std::string prompt = "Press ENTER key to finish...";
    // Larger than any table is compared (sparse: it takes no room).
    const fs::path big = install.root / "big.txt";
    test::write_text(big, "");
    fs::resize_file(big, (std::uintmax_t{256} << 20) + 1);
    const std::string big_table = test::utf8(big);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* error;  // in standard error
        bool pauses;        // on Windows; Linux never waits
    };
    const Case cases[] = {
        {{"--help"}, 0, "", false},
        {{root, "/NP"}, 0, "", false},
        {{"--no-pause", root}, 0, "", false},
        {{root}, 0, "", true},
        {{file, "--json"}, 0, "", true},
        {{"missing.bgl"}, 1, "missing.bgl", true},
        // A backslash at the end of an argument is the argument's, and
        // the next one is not run into it.
        {{"missing folder\\", "--no-pause"}, 1, "missing folder\\: ", false},
        {{root, test::utf8(install.run_folder)}, 1, "not two", true},
        {{test::utf8(install.run_folder)}, 1, "no SCENEDB folder in it", true},
        {{root, file}, 1, "not both", true},
        {{root, "--table", "missing.txt"}, 1, "missing.txt", true},
        {{"--table", "missing.txt"}, 1, "missing.txt", true},
        {{root, "--table", big_table}, 1, "big.txt: larger than 256 MiB", true},
        {{"--bogus"}, 1, "--bogus", false},
    };
    for (const Case& c : cases) {
        const test::Run run = inspect(install.run_folder, c.arguments);
        const std::string shown = testing::PrintToString(c.arguments);
        EXPECT_EQ(run.status, c.status) << shown << run.error;
        EXPECT_NE(run.error.find(c.error), std::string::npos) << shown << run.error;
        EXPECT_EQ(run.error.find(prompt) != std::string::npos, windows && c.pauses)
            << shown << run.error;
        // An argument that cannot be used stops the run before any report.
        if (c.status != 0) {
            EXPECT_EQ(run.output, "") << shown;
        }
    }
    // The help as a user reads it, every option with its words.
    const std::string help_text =
        "fieldroll-inspect explains the airport table that fieldroll writes: how the simulator\n"
        "was found, which facility files gave airports and which .bgl files and folders were\n"
        "skipped and why, which identifiers were found more than once and which of them\n"
        "Airports.txt lists first, whether Airports.txt in the current folder can be written,\n"
        "what a new run would change in it, and where the table and the simulator's Scenery\n"
        "Library (scenery.cfg) part ways. It reads what fieldroll reads, and the library's\n"
        "folders, and writes nothing.\n"
        "Usage: fieldroll-inspect [OPTIONS] [PATH...]\n"
        "\n"
        "Positionals:\n"
        "  PATH ...                    a simulator folder, or facility files\n"
        "\n"
        "Options:\n"
        "  -h,--help                   Print this help message and exit\n"
        "  --json                      the report as one JSON document (its fields: "
        "docs/inspect-report.md)\n"
        "  -v,--verbose                list every facility file read and every .bgl file of "
        "another kind of scenery, not only their counts\n"
        "  --table FILE                the table to compare the scan with (default: Airports.txt "
        "in the current folder, when there is one)\n"
        "  --output FILE               write the report to FILE in UTF-8 instead of to standard "
        "output\n"
        "  --no-pause                  do not wait for ENTER at the end (Windows; /np too, in any "
        "case)\n"
        "\n"
        "With no PATH it finds the simulator as fieldroll does, from the folder it is started\n"
        "in. A folder PATH names the simulator folder (the one holding SCENEDB); file PATHs\n"
        "name facility files, each read and reported alone.\n"
        "\n"
        "The report goes to standard output; with --output FILE it is written to FILE, in\n"
        "UTF-8 (PowerShell 5.1's > would turn it into UTF-16), never to the airport table.\n"
        "\n"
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
        "  fieldroll-inspect \"Addon Scenery\\My Field\\scenery\\AF2_FIELD.BGL\"\n";
    EXPECT_EQ(inspect(install.run_folder, {"--help"}).output, test::as_console(help_text));
    // A facility file named alone: its airports in the file's order, as
    // the table writes them.
    const Json report = json_of(inspect(install.run_folder, {file, "--json", "--no-pause"}));
    EXPECT_EQ(report["subject"], "named_files");
    ASSERT_EQ(report["facility_files"][0]["records"].size(), 2u);
    EXPECT_EQ(report["facility_files"][0]["records"][0]["line"], "ZED ,N2* 0.00',E2* 0.00',7");
    EXPECT_EQ(report["facility_files"][0]["records"][1]["line"], "ONE ,N1* 0.00',E1* 0.00',3");
    EXPECT_TRUE(report["table"].is_null());
    // Named by a relative path: its full path beside it, shown whole.
    const std::string relative =
        windows ? "..\\SCENEDB\\AFDFILES\\SCENERY\\apt.bgl" : "../SCENEDB/AFDFILES/SCENERY/apt.bgl";
    const Json named = json_of(inspect(install.run_folder, {relative, "--json", "/np"}));
    const std::string full = named["facility_files"][0]["system_path"];
    EXPECT_TRUE(scenery::path_of(full).is_absolute()) << full;
    EXPECT_TRUE(fs::equivalent(scenery::path_of(full), scenery::path_of(file))) << full;
    const std::string text = inspect(install.run_folder, {relative, "/np"}).output;
    EXPECT_NE(text.find(test::as_console("         2  " + full + "\n")), std::string::npos) << text;
    // Such a table where Airports.txt is looked for: the report says so.
    fs::rename(big, install.run_folder / "Airports.txt");
    const test::Run run = inspect(install.run_folder, {root, "/np"});
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_NE(run.output.find("It could not be read: larger than 256 MiB"), std::string::npos)
        << run.output;
}

TEST(InspectProgram, ProblemsInColourOnATerminalOnly) {
    if (windows) GTEST_SKIP() << "Wine gives no pseudo console the standard output";
    // A facility file that ends inside its header: a problem.
    const test::Install install = test::make_install(
        "facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport ONE 1 1 1\n"
        "facility SCENEDB/AFDFILES/SCENERY/tiny.bgl\n  airport TWO 2 2 2\n"
        "  truncate 150\n");
    struct Case {
        const char* no_color;  // null: unset
        bool colour;
    };
    // A pipe never gets colour: the other tests see no escape at all. Set
    // but empty, NO_COLOR asks for nothing (the convention).
    const Case cases[] = {{nullptr, true}, {"1", false}, {"", true}};
    for (const Case& c : cases) {
        platform::ProgramRun how;
        how.program = FIELDROLL_INSPECT_PROGRAM;
        how.terminal_path = "terminal";
        how.output_on_terminal = true;
        // An empty value removes it.
        how.environment = {
            {"NO_COLOR", c.no_color == nullptr || c.no_color[0] == '\0' ? "" : c.no_color}};
        if (c.no_color != nullptr && c.no_color[0] == '\0') how.set_empty = {"NO_COLOR"};
        const test::Run run =
            test::run_fieldroll_as(how, install.run_folder, {test::utf8(install.root), "/np"});
        const std::string shown =
            c.no_color == nullptr ? "unset" : "\"" + std::string(c.no_color) + "\"";
        EXPECT_EQ(run.status, 2) << run.error;
        const std::string problems = "\x1B[1;31mProblems (1)\x1B[0m";
        EXPECT_EQ(run.terminal.find(problems) != std::string::npos, c.colour)
            << shown << run.terminal;
        EXPECT_EQ(run.terminal.find("\x1B[") != std::string::npos, c.colour)
            << shown << run.terminal;
        EXPECT_NE(run.terminal.find("tiny.bgl"), std::string::npos) << run.terminal;
    }
    // Run from a terminal, the report written to a file holds no colour.
    platform::ProgramRun how;
    how.program = FIELDROLL_INSPECT_PROGRAM;
    how.terminal_path = "terminal";
    how.output_on_terminal = true;
    how.environment = {{"NO_COLOR", ""}};
    const fs::path file = install.run_folder / "report.txt";
    const test::Run run = test::run_fieldroll_as(
        how, install.run_folder, {test::utf8(install.root), "/np", "--output", test::utf8(file)});
    EXPECT_EQ(run.status, 2) << run.error;
    const std::string written = test::read_file(file);
    EXPECT_NE(written.find("Problems (1)"), std::string::npos) << written;
    EXPECT_EQ(written.find('\x1B'), std::string::npos) << written;
}

TEST(InspectProgram, TextReportShowsOutsideTextWithoutTerminalControls) {
    // Names, old table lines and a registry value that would retitle and
    // clear the terminal, or hold C1 controls and bytes that are not UTF-8:
    // the text report shows each of them as visible escapes.
    const std::string controls = "\x1B]0;TITLE\x07\x1B[2J";
    const std::string shown = "\\x1B]0;TITLE\\x07\\x1B[2J";
    const test::Install install = test::make_install(
        "facility SCENEDB/AFDFILES/SCENERY/world/apt.bgl\n  airport KSEA 47.5 -122.5 131\n");
    test::write_text(install.run_folder / "Airports.txt",
                     test::as_table({"KSEA,N1* 0.00',E1* 0.00',3" + controls,
                                     "GONE,N1* 0.00',E1* 0.00',3\xC2\x9B\xFF", controls}));
    std::vector<std::string> expected = {
        "    KSEA,N1* 0.00',E1* 0.00',3" + shown +
            "\n      now KSEA,N47* 30.00',W122* 30.00',430\n",
        "    GONE,N1* 0.00',E1* 0.00',3\\u009B\\xFF\n",
    };
    if (!windows) {
        // Windows names hold none of these.
        const fs::path addon = install.root / "ADDON SCENERY" /
                               "csi\x9B"
                               "2J\xC2\x9B";
        test::write_text(addon / ("x" + controls + ".bgl"), "too short");
        expected.push_back("  ADDON SCENERY/csi\\x9B2J\\u009B/x" + shown + ".bgl: too short");
    }
    const auto check = [](const test::Run& run, const std::vector<std::string>& expected) {
        for (const std::string& text : expected) {
            EXPECT_NE(run.output.find(test::as_console(text)), std::string::npos) << text << "\n"
                                                                                  << run.output;
        }
        for (const std::string raw : {"\x1B", "\x07", "\xC2\x9B", "\x9B", "\xFF"}) {
            EXPECT_EQ(run.output.find(raw), std::string::npos) << testing::PrintToString(raw);
        }
    };
    check(inspect(install.run_folder, {test::utf8(install.root), "/np", "--verbose"}), expected);

    if (windows) return;
    // A registry value naming a network path, with controls in it: Linux
    // maps no network path, and says so.
    const fs::path folder = test::fresh_folder();
    test::write_text(folder / "prefix" / "system.reg",
                     std::string(test::wine_registry_header) + test::wine_fs_section +
                         "\"EXE Path\"=\"" +
                         test::registry_escaped("\\\\server\\share\\FS" + controls) + "\"\n");
    const test::Run run = inspect(folder, {"/np"}, {{"WINEPREFIX", test::utf8(folder / "prefix")}});
    EXPECT_EQ(run.status, 1);
    check(run, {"  Value as read: \"\\\\server\\share\\FS" + shown + "\"\n",
                "  1. the folder the registry names: trimmed to \\\\server\\share\\FS" + shown +
                    "\n     a network path, not mapped: not there\n"});
}

}  // namespace
