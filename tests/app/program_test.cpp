// Runs of the built program, as a user starts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "discovery/simulator_locator.h"
#include "platform/process.h"
#include "scenery/scenery_description.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr bool windows = test::on_windows;

// Exact console fragments the runs below are compared against after test::as_console.
const std::string not_found = "ERROR: Unable to locate FS2002 in computer\n\n";
const std::string located = "FS2002 located\n\nCollecting airports now...\n";
const std::string completed = "\nAirport collection completed\n\n";

using test::banner;
using test::Install;
using test::make_install;
using test::prompt;

// Describes two trees with one facility file each, the database's and an add-on's, plus an objects
// file. The objects file is not counted as a facility file, which is why progress stops at 2.
const char* const small_install = R"(
facility SceneDB/AfdFiles/Scenery/World/APT.BGL
  airport KSEA 47.449888 -122.311777 131.7
  airport EGLL 51.4775 -0.461389 25.3
  airport-position-first YSSY -33.946111 151.177222 6
facility Addon Scenery/Home Field/scenery/af2_home.BGL
  airport 0A7 35.5 -82.25 -3.7
  airport kjf 0 0 0
scenery objects 5000 Addon Scenery/Home Field/texture/ground.bgl
)";

// The lines in the table for small_install.
const std::vector<std::string> small_table = {
    "0A7 ,N35* 30.00',W82* 15.00',-9",  "EGLL,N51* 28.64',W0* 27.68',82",
    "kjf ,N0* 0.00',E0* 0.00',0",       "KSEA,N47* 26.99',W122* 18.70',433",
    "YSSY,S33* 56.76',E151* 10.63',20",
};

// From a fresh folder no simulator is found: the run prints the error, waits for ENTER, exits with
// 1 and creates no table.
TEST(Program, NoSimulatorPrintsTheErrorAndWaits) {
    const fs::path folder = test::fresh_folder();
    const test::Run run = test::run_fieldroll(folder, {});
    EXPECT_EQ(run.output, test::as_console(banner + not_found + prompt));
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(folder / "Airports.txt"));
}

TEST(Program, NoPauseAndHelpOptionsInAnyCaseAsFirstArgumentOnly) {
    const fs::path folder = test::fresh_folder();
    // Help is asked for where a run would find a simulator and write.
    const test::Install install =
        test::make_install("facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport ONE 1 1 1\n");
    // Help runs use an install, so the test can show they neither locate the simulator nor write.
    // Every other run starts from the empty folder, so only the pause differs between those cases.
    struct Case {
        std::vector<std::string> arguments;
        bool pauses;
        bool help = false;
    };
    // /np and the help words count, in any letter case, only as the first argument. A help word
    // after /np is a plain argument, so that run neither pauses nor shows help.
    const Case cases[] = {
        {{"/np"}, false},
        {{"/NP"}, false},
        {{"/nP"}, false},
        {{"/np", "extra"}, false},
        {{"x", "/np"}, true},
        {{"/npx"}, true},
        {{"np"}, true},
        {{""}, true},
        {{"--help"}, false, true},
        {{"/?"}, false, true},
        {{"-?"}, false, true},
        {{"-H"}, false, true},
        {{"--HeLp", "/np"}, false, true},
        {{"/np", "--help"}, false},
        {{"x", "-h"}, true},
        {{"--helpx"}, true},
        {{"-help"}, true},
        {{"?"}, true},
    };
    for (const Case& c : cases) {
        const std::string shown = testing::PrintToString(c.arguments);
        if (c.help) {
            const test::Run run = test::run_fieldroll(install.run_folder, c.arguments);
            EXPECT_EQ(run.status, 0) << shown;
            // rfind from position 0 can match only at the start, so the output must begin with the
            // banner.
            EXPECT_EQ(run.output.rfind(test::as_console(banner), 0), 0u) << shown << run.output;
            for (const char* word :
                 {"Usage: fieldroll [/np] [/library]", "Airports.txt", "fieldroll-inspect"}) {
                EXPECT_NE(run.output.find(word), std::string::npos) << shown << word;
            }
            // Help ends the run before the search: there is no prompt, no located message and no
            // table.
            EXPECT_EQ(run.output.find(prompt), std::string::npos) << shown;
            EXPECT_EQ(run.output.find("located"), std::string::npos) << shown;
            EXPECT_FALSE(fs::exists(install.run_folder / "Airports.txt")) << shown;
            continue;
        }
        const test::Run run = test::run_fieldroll(folder, c.arguments);
        EXPECT_EQ(run.output, test::as_console(banner + not_found + (c.pauses ? prompt : "")))
            << shown;
        EXPECT_EQ(run.status, 1);
    }
}

TEST(Program, ArgumentsPassedOverAreNamedOnStandardErrorAlone) {
    // Each run against one without the arguments passed over: the console
    // and the table are the same; only standard error tells the difference.
    const Install install = make_install(small_install);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> same_as;
        std::string error;
    };
    const std::string options =
        " not understood, passed over (the options: /np first, /library, --help first)\n";
    // Each case pairs its arguments with the arguments it must behave like once the passed-over
    // ones are dropped. A near miss names the option meant, and the escape byte in an argument is
    // printed as '?'.
    const Case cases[] = {
        {{"/np", "/libary"},
         {"/np"},
         "fieldroll: /libary not understood, passed over; did you mean /library?\n"},
        {{"/np", "--LIBRARY"},
         {"/np"},
         "fieldroll: --LIBRARY not understood, passed over; did you mean /library?\n"},
        {{"-np"}, {}, "fieldroll: -np not understood, passed over; did you mean /np?\n"},
        {{"--bogus"}, {}, "fieldroll: --bogus" + options},
        {{"/np", "-\x1b[2J"}, {"/np"}, "fieldroll: -?[2J" + options},
        {{"x", "/np"},
         {},
         "fieldroll: /np passed over: it counts only as the first argument, so the run waits for "
         "ENTER at the end\n"},
        {{"/library", "--no-pause"},
         {"/library"},
         "fieldroll: --no-pause passed over: it counts only as the first "
         "argument, so the run waits for ENTER at the end\n"},
        {{"/np", "--No-Pause", "-h"},
         {"/np"},
         "fieldroll: --No-Pause passed over: it counts only as the first "
         "argument\nfieldroll: -h passed over: it counts only as the first "
         "argument\n"},
        // Taken, or plain words: nothing is said.
        {{"--no-pause"}, {"/np"}, ""},
        {{"--NO-PAUSE", "words", "/LiBrArY"}, {"/np", "/library"}, ""},
    };
    // An area over the add-on folder, so that /library writes a table too.
    test::write_text(
        install.root / "scenery.cfg",
        "[Area.001]\nTitle=Home Field\nLocal=Addon Scenery\\Home Field\nActive=TRUE\nLayer=1\n");
    for (const Case& c : cases) {
        const std::string shown = testing::PrintToString(c.arguments);
        // The run that sets the expectation comes first and its table is removed, so the second
        // run's table must be written afresh to match.
        const test::Run expected = test::run_fieldroll(install.run_folder, c.same_as, "\n");
        const std::string expected_table = test::read_file(install.run_folder / "Airports.txt");
        fs::remove(install.run_folder / "Airports.txt");
        const test::Run run = test::run_fieldroll(install.run_folder, c.arguments, "\n");
        EXPECT_EQ(run.error, test::as_console(c.error)) << shown;
        EXPECT_EQ(run.output, expected.output) << shown;
        EXPECT_EQ(run.status, expected.status) << shown;
        EXPECT_EQ(test::read_file(install.run_folder / "Airports.txt"), expected_table) << shown;
        // The comparison runs themselves must print nothing on standard error.
        EXPECT_TRUE(expected.error.empty()) << shown << expected.error;
    }
}

TEST(Program, WaitConsumesALineOfAnyLength) {
    const fs::path folder = test::fresh_folder();
    const std::string long_line(200000, 'k');
    // A 200,000-byte line is consumed like a single newline, whether or not it ends with one, and
    // so is a bare newline; console and status stay the same.
    for (const std::string& input :
         {long_line + "\n" + "more lines\n", long_line, std::string("\n")}) {
        const test::Run run = test::run_fieldroll(folder, {}, input);
        EXPECT_EQ(run.output, test::as_console(banner + not_found + prompt));
        EXPECT_EQ(run.status, 1);
    }
}

// small_table is in folded order 0A7, EGLL, kjf, KSEA, YSSY, with kjf before KSEA since j is below
// s. Minutes are the fraction of a degree times 60, cut to hundredths, so -33.946111 gives S33*
// 56.76'.
TEST(Program, WritesTheTableOfBothTrees) {
    const Install install = make_install(small_install);
    const test::Run run = test::run_fieldroll(install.run_folder, {}, "\n");
    EXPECT_EQ(test::read_file(install.run_folder / "Airports.txt"), test::as_table(small_table));
    // The database tree is read first; the order of progress lines within
    // a tree is the listing's, but each tree here has one facility file.
    EXPECT_EQ(run.output, test::as_console(banner + located + "  Facility Files 1,  Airports 3\r" +
                                           "  Facility Files 2,  Airports 5\r" + "\n" +
                                           "Creating Airports.txt now...\n" + "  Airports 5\n" +
                                           completed + prompt));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fs::directory_iterator(install.run_folder)->path().filename(), "Airports.txt");
}

TEST(Program, EqualIdentifiersComeLatestFoundFirst) {
    // The add-on tree is read after the database, and a file's records in
    // their order: the airport found later comes first among equals, so
    // the suite takes the add-on airport. The trees decide this order, not
    // the listing, so both builds write the same bytes.
    const Install install = make_install(R"(
facility SCENEDB/AFDFILES/SCENERY/world/apt.bgl
  airport KJFK 1 1 4
  airport EGLL 1 1 25
facility ADDON SCENERY/Pack/scenery/ap.bgl
  airport kjfk 1 1 10
  airport EGLL 1 1 30
  airport LFPG 1 1 100
  airport LFPG 1 1 200
)");
    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0) << run.output;
    // Among equals the later record comes first: EGLL at 30 m (98) before 25 m (82), and LFPG at
    // 200 m (656) before 100 m (328). kjfk from the add-on precedes KJFK.
    EXPECT_EQ(test::read_file(install.run_folder / "Airports.txt"),
              test::as_table({"EGLL,N1* 0.00',E1* 0.00',98", "EGLL,N1* 0.00',E1* 0.00',82",
                              "kjfk,N1* 0.00',E1* 0.00',33", "KJFK,N1* 0.00',E1* 0.00',13",
                              "LFPG,N1* 0.00',E1* 0.00',656", "LFPG,N1* 0.00',E1* 0.00',328"}));
}

// A database folder with no files and an add-on tree holding only a text file give no collection
// progress line and a table of zero bytes.
TEST(Program, EmptyInstallWritesAnEmptyTable) {
    const Install install =
        make_install("dir SCENEDB/AFDFILES/SCENERY\nfile \"ADDON SCENERY/readme.txt\" 10\n");
    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    EXPECT_EQ(run.output,
              test::as_console(banner + located + "\n" + "Creating Airports.txt now...\n" +
                               "  Airports 0\n" + completed));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test::read_file(install.run_folder / "Airports.txt"), "");
}

TEST(Program, ProgressLineEveryThirtyThreeAirports) {
    std::string description = "facility SCENEDB/AFDFILES/SCENERY/many.bgl\n";
    for (int i = 0; i < 67; ++i)
        description += "  airport A" + std::to_string(100 + i) + " 1 1 1\n";
    const Install install = make_install(description);
    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    // Writing reports after every 33 airports with a carriage return (33 and 66 here) and ends
    // with the total on a line of its own, while collection reports once per facility file.
    EXPECT_EQ(run.output,
              test::as_console(banner + located + "  Facility Files 1,  Airports 67\r\n" +
                               "Creating Airports.txt now...\n" + "  Airports 33\r" +
                               "  Airports 66\r" + "  Airports 67\n" + completed));
    EXPECT_EQ(run.status, 0);
}

// Airports that differ only in their identifiers, all at 1 N 1 E and 1 m
// (their lines in the table: test::line_at_one_degree).
std::vector<scenery::Airport> at_one_degree(const std::vector<std::string>& idents) {
    std::vector<scenery::Airport> airports;
    for (const std::string& ident : idents) airports.push_back({ident, 1, 1, 1});
    return airports;
}

using test::line_at_one_degree;

TEST(Program, MoreAirportsThanOneRecordBlockHolds) {
    // Records are made 16,384 to a block: these fill one block and run well
    // into a second. Identifiers AAAA, AAAB, ... sort as they are numbered.
    constexpr int airports = 17000;
    std::vector<std::string> idents;
    for (int i = 0; i < airports; ++i) idents.push_back(test::numbered_ident(i));
    std::vector<std::string> lines;
    for (const std::string& ident : idents) lines.push_back(line_at_one_degree(ident));
    // Written in reverse, so the sort must move every record, across the block boundary too.
    std::reverse(idents.begin(), idents.end());
    const Install install = make_install("dir SCENEDB/AFDFILES/SCENERY\n");
    test::write_facility(install.root / "SCENEDB" / "AFDFILES" / "SCENERY" / "world.bgl",
                         at_one_degree(idents));

    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0);
    const std::string ending = test::as_console("  Airports 17000\n" + completed);
    ASSERT_GE(run.output.size(), ending.size());
    EXPECT_EQ(run.output.substr(run.output.size() - ending.size()), ending);
    const std::string table = test::read_file(install.run_folder / "Airports.txt");
    // One line end per airport, so every record was written.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), airports);
    // A four-character identifier gives a 26-byte line, and CR LF makes 28.
    EXPECT_EQ(table.substr(table.size() - 28), lines.back() + "\r\n");  // AZDV, the 17,000th
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure prints one line instead of two tables of
    // 17,000 lines.
    EXPECT_TRUE(table == test::as_table(lines)) << "the table differs from the one expected";
}

TEST(Program, ShorterIdentifierAfterALongerOneKeepsNoneOfItsBytes) {
    // Read from one file in this order, each identifier shorter than the
    // one before (XY right after ABCD, whose "D" stays after XY's end in
    // the reader's buffer); written as "", AB, ABCD, XY, Z, ZYX.
    const Install install = make_install("dir SCENEDB/AFDFILES/SCENERY\n");
    test::write_facility(install.root / "SCENEDB" / "AFDFILES" / "SCENERY" / "apt.bgl",
                         at_one_degree({"ABCD", "XY", "ZYX", "AB", "Z", ""}));
    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0);
    // The empty identifier sorts first, being a prefix of every other, and AB comes before ABCD
    // for the same reason.
    EXPECT_EQ(test::read_file(install.run_folder / "Airports.txt"),
              test::as_table({line_at_one_degree(""), line_at_one_degree("AB"),
                              line_at_one_degree("ABCD"), line_at_one_degree("XY"),
                              line_at_one_degree("Z"), line_at_one_degree("ZYX")}));
}

TEST(Program, EveryFolderIsReadUnderALowOpenFilesLimit) {
    if (windows) GTEST_SKIP() << "an open-files limit is set through POSIX";
    // 450 folders holding 300 facility files. The walk holds a listing open
    // for each folder on its path, never more: one that kept a listing per
    // folder visited would run out of descriptors after a few dozen.
    std::string description;
    std::vector<std::string> lines;
    for (int i = 100; i < 250; ++i) {
        const std::string n = std::to_string(i);
        description += "facility SCENEDB/AFDFILES/SCENERY/Region " + n + "/AP" + n +
                       ".BGL\n  airport D" + n + " 1 1 1\n";
        description += "facility ADDON SCENERY/Pack " + n + "/scenery/af2_" + n +
                       ".bgl\n  airport P" + n + " 1 1 1\n";
        lines.push_back(line_at_one_degree("D" + n));
    }
    // Every D identifier sorts before every P one, so the expected table lists the 150 database
    // airports first.
    for (int i = 100; i < 250; ++i) lines.push_back(line_at_one_degree("P" + std::to_string(i)));
    const Install install = make_install(description);
    platform::ProgramRun how;
    // 32 descriptors is far fewer than the 450 folders, yet well above the handful of folders on
    // any one path.
    how.open_files_limit = 32;
    const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0) << run.output;
    // Both trees feed one progress total: 300 files, one airport each.
    EXPECT_NE(run.output.find("  Facility Files 300,  Airports 300\r\n"), std::string::npos)
        << run.output;
    EXPECT_TRUE(test::read_file(install.run_folder / "Airports.txt") == test::as_table(lines))
        << "the table differs from the one expected";
}

TEST(Program, FolderNamedLikeTheTableGivesErrorElevenAndLeavesNothing) {
    const Install install = make_install(small_install);
    fs::create_directories(install.run_folder / "Airports.txt");
    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    // Collection completes as usual; the error comes only when the table is created, after the
    // Creating line.
    EXPECT_EQ(run.output, test::as_console(banner + located + "  Facility Files 1,  Airports 3\r" +
                                           "  Facility Files 2,  Airports 5\r" + "\n" +
                                           "Creating Airports.txt now...\n" +
                                           "\nERROR: Unable to create file Airports.txt\n\n"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::is_directory(install.run_folder / "Airports.txt"));
    // The folder is left in place and is the run folder's only entry, so no partly written file
    // stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(install.run_folder), fs::directory_iterator()),
              1);
}

TEST(Program, FailedWriteGivesErrorFourAndKeepsThePreviousTable) {
    if (windows) GTEST_SKIP() << "a file size limit is set through POSIX";
    std::string description = "facility SCENEDB/AFDFILES/SCENERY/many.bgl\n";
    for (int i = 0; i < 200; ++i)
        description += "  airport B" + std::to_string(100 + i) + " 1 1 1\n";
    const Install install = make_install(description);
    const fs::path table = install.run_folder / "Airports.txt";
    const std::string previous(100, 'p');
    test::write_text(table, previous);
    platform::ProgramRun how;
    // 200 lines of 28 bytes make 5,600 bytes, past the 4,096-byte limit, so the write fails
    // partway.
    how.file_size_limit = 4096;
    const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});
    EXPECT_NE(run.output.find("\nERROR: Unable to write to output file Airports.txt\n\n"),
              std::string::npos)
        << run.output;
    // No completion line follows the error.
    EXPECT_EQ(run.output.find("completed"), std::string::npos);
    EXPECT_EQ(run.status, 1);
    // The previous 100-byte table is left as it was, and the run folder still holds one entry, so
    // nothing partly written is left behind.
    EXPECT_EQ(test::read_file(table), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(install.run_folder), fs::directory_iterator()),
              1);
}

TEST(Program, ReplacesAnExistingTable) {
    const Install install = make_install(small_install);
    // The 10,000-byte old file is longer than the new table, so any of its bytes left past the new
    // end would show.
    test::write_text(install.run_folder / "Airports.txt", std::string(10000, 'o'));
    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test::read_file(install.run_folder / "Airports.txt"), test::as_table(small_table));
}

TEST(Program, SimulatorFoundThroughTheRegistry) {
    if (!windows) GTEST_SKIP() << "the registry is Wine's here; see the Wine prefix tests";
    const Install install = make_install(small_install);
    const fs::path elsewhere = install.root.parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The install root with a trailing backslash, stored with its terminator (size + 1).
    const std::string value = install.root.string() + "\\";
    ASSERT_TRUE(platform::write_machine_registry_value(
        locator::registry_key, locator::registry_value, value.c_str(), value.size() + 1));
    // Run from a folder beside the install, so only the registry can lead to the simulator.
    const test::Run run = test::run_fieldroll(elsewhere, {"/np"});
    // The key is deleted before any check, so a failing expectation still leaves the registry
    // without it.
    platform::delete_machine_registry_key(locator::registry_key);
    EXPECT_EQ(run.status, 0) << run.output;
    // The table lands in the folder the run started from, not beside the simulator.
    EXPECT_EQ(test::read_file(elsewhere / "Airports.txt"), test::as_table(small_table));
}

TEST(Program, DamagedFacilityFilesOfEveryKindGiveAWellFormedTable) {
    const Install install = make_install(R"(
hostile SCENEDB/AFDFILES/SCENERY/damaged
hostile ADDON SCENERY/downloaded/damaged
facility ADDON SCENERY/downloaded/good.bgl
  airport GOOD 1 1 1
)");
    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(test::as_console(completed)), std::string::npos);
    const std::string table = test::read_file(install.run_folder / "Airports.txt");
    // Each line has four characters other than CR, LF and comma, a hemisphere letter and degrees,
    // minutes of one or two digits with two decimals, an elevation that may be negative, then CR.
    // Splitting at LF leaves the CR on the line.
    const std::regex line_form(
        R"([^\r\n,]{4},[NS]\d+\* \d{1,2}\.\d\d',[EW]\d+\* \d{1,2}\.\d\d',-?\d+\r)");
    std::size_t lines = 0;
    for (std::size_t start = 0; start < table.size(); ++lines) {
        const std::size_t end = table.find('\n', start);
        // The table must end with a line end; a trailing fragment without one fails here.
        ASSERT_NE(end, std::string::npos) << "last line has no line end";
        const std::string line = table.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(line, line_form)) << line;
        start = end + 1;
    }
    // More than 20 lines, so the damaged files still gave records besides GOOD.
    EXPECT_GT(lines, 20u);
    EXPECT_NE(table.find(line_at_one_degree("GOOD") + "\r\n"), std::string::npos);
}

TEST(Program, SimulatorInstalledUnderWineIsFoundFromAnyFolder) {
    if (windows) GTEST_SKIP() << "Windows reads its own registry";
    const fs::path folder = test::fresh_folder();
    const fs::path prefix = folder / "wine";
    // The simulator on drive D:, which the prefix maps to a folder of its own.
    scenery::build_from_description(small_install,
                                    (folder / "d-drive" / "Flight" / "FS2002").string());
    fs::create_directories(prefix / "dosdevices");
    // dosdevices/d: links drive D: to the d-drive folder, the way the prefix maps drive letters.
    fs::create_directory_symlink(folder / "d-drive", prefix / "dosdevices" / "d:");
    // In the .reg text each backslash is doubled, so the value reads D:\FLIGHT\fs2002\. Its letter
    // case differs from the folders Flight and FS2002, which the lookup must still reach.
    test::write_text(prefix / "system.reg", std::string("WINE REGISTRY Version 2\n\n") +
                                                test::wine_fs_section +
                                                "\"EXE Path\"=\"D:\\\\FLIGHT\\\\fs2002\\\\\"\n");
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directories(elsewhere);
    // WINEPREFIX names the prefix, and the run starts in a folder outside the drive folder.
    const test::Run run =
        test::run_fieldroll(elsewhere, {"/np"}, "", {{"WINEPREFIX", prefix.string()}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::read_file(elsewhere / "Airports.txt"), test::as_table(small_table));
}

}  // namespace
