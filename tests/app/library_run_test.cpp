// Runs of the built program with its Scenery Library: fieldroll /library
// builds the table from what the simulator loads; without the option a
// scenery.cfg changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string located = "FS2002 located\n\nCollecting airports now...\n";
const std::string completed = "\nAirport collection completed\n\n";

// The table fieldroll /library writes for test::make_library_install: the
// database, then the areas from the lowest layer (Outside 5, Low 10, Equal
// B and Equal A 15 in the order of their numbers, Active 20, Alpine 30).
// Nothing of the inactive area, the pack no area names, the files below
// and beside Active's scenery folder, or the files disabled by renaming
// (whose names do not end in .bgl, in the database tree and in Active); the database's scenery
// folder and Active's, each named by two areas, once.
const std::vector<std::string> library_table = {
    "ACTV,N1* 0.00',E1* 0.00',3",  "ACTV,N9* 0.00',E9* 0.00',30", "ALPS,N1* 0.00',E1* 0.00',3",
    "DBSC,N1* 0.00',E1* 0.00',3",  "EQUL,N7* 0.00',E7* 0.00',23", "EQUL,N5* 0.00',E5* 0.00',16",
    "KSEA,N4* 0.00',E4* 0.00',13", "KSEA,N2* 0.00',E2* 0.00',7",  "KSEA,N3* 0.00',E3* 0.00',10",
    "KSEA,N1* 0.00',E1* 0.00',3",  "OUTR,N1* 0.00',E1* 0.00',3",
};

std::string progress(int files, int airports) {
    return "  Facility Files " + std::to_string(files) + ",  Airports " + std::to_string(airports) +
           "\r";
}

TEST(LibraryRun, TableHoldsWhatTheSimulatorLoadsHighestLayerFirst) {
    const test::LibraryInstall made = test::make_library_install();
    const test::Run run =
        test::run_fieldroll(made.install.run_folder, {"/np", "/library"}, "", made.environment);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::read_file(made.install.run_folder / "Airports.txt"),
              test::as_table(library_table));
    // A default run's console; the files in the order read: apt.bgl and
    // db.bgl of the database, then o, l, e (B), e (A), a and alp.bgl.
    EXPECT_EQ(run.output,
              test::as_console(test::banner + located + progress(1, 2) + progress(2, 3) +
                               progress(3, 4) + progress(4, 5) + progress(5, 6) + progress(6, 7) +
                               progress(7, 9) + progress(8, 11) + "\n" +
                               "Creating Airports.txt now...\n" + "  Airports 11\n" + completed));
}

TEST(LibraryRun, DefaultRunIsTheSameWithASceneryLibrary) {
    const test::LibraryInstall made = test::make_library_install();
    const fs::path table = made.install.run_folder / "Airports.txt";
    const test::Run with_library =
        test::run_fieldroll(made.install.run_folder, {}, "\n", made.environment);
    const std::string table_with_library = test::read_file(table);
    fs::rename(made.install.root / "scenery.cfg", made.install.root / "kept.cfg");
    const test::Run without =
        test::run_fieldroll(made.install.run_folder, {}, "\n", made.environment);
    EXPECT_EQ(with_library.status, 0);
    EXPECT_EQ(with_library.output, without.output);
    EXPECT_EQ(table_with_library, test::read_file(table));
    EXPECT_NE(table_with_library, test::as_table(library_table));
    // A default run reads every name holding .bgl, renamed ones too.
    for (const char* disabled : {"DBAK,", "ACTV,N8*"})
        EXPECT_NE(table_with_library.find(disabled), std::string::npos);
}

TEST(LibraryRun, OptionInAnyPlaceAndCaseLeavesThePauseToAFirstNp) {
    const test::LibraryInstall made = test::make_library_install();
    struct Case {
        std::vector<std::string> arguments;
        bool library;
        bool pauses;
    };
    const Case cases[] = {
        {{"/LIBRARY"}, true, true},        {{"/np", "/Library"}, true, false},
        {{"/library", "/np"}, true, true}, {{"x", "y", "/liBRARY"}, true, true},
        {{"/librarys"}, false, true},      {{"library"}, false, true},
    };
    for (const Case& c : cases) {
        const test::Run run =
            test::run_fieldroll(made.install.run_folder, c.arguments, "\n", made.environment);
        const std::string shown = testing::PrintToString(c.arguments);
        EXPECT_EQ(run.status, 0) << shown;
        EXPECT_EQ(test::read_file(made.install.run_folder / "Airports.txt") ==
                      test::as_table(library_table),
                  c.library)
            << shown;
        const std::string prompt = test::as_console(test::prompt);
        EXPECT_EQ(run.output.size() >= prompt.size() &&
                      run.output.substr(run.output.size() - prompt.size()) == prompt,
                  c.pauses)
            << shown;
    }
}

TEST(LibraryRun, WithoutAReadableLibraryItWritesNothing) {
    const test::Install install =
        test::make_install("facility SCENEDB/AFDFILES/SCENERY/apt.bgl\n  airport KSEA 1 1 1\n");
    const fs::path table = install.run_folder / "Airports.txt";
    const std::string old_table = test::as_table({"OLD ,N1* 0.00',E1* 0.00',3"});
    test::write_text(table, old_table);
    // Named as the system names it, a place a user can go to.
    const std::string library = test::on_windows
                                    ? test::utf8(install.root / "scenery.cfg")
                                    : test::utf8(fs::canonical(install.root) / "scenery.cfg");
    const std::string error =
        "FS2002 located\n\nERROR: Unable to read the Scenery Library " + library + "\n\n";
    enum class Library { missing, folder, locked, empty, no_area };
    for (const Library state :
         {Library::missing, Library::folder, Library::locked, Library::empty, Library::no_area}) {
        // A file this user may not read: POSIX only, as an unprivileged user.
        if (state == Library::locked && test::on_windows) continue;
        if (state == Library::folder) fs::create_directories(install.root / "scenery.cfg");
        if (state == Library::empty || state == Library::no_area) {
            fs::remove_all(install.root / "scenery.cfg");
            // UTF-16BE, which the simulator does not write: no area can be read.
            test::write_text(install.root / "scenery.cfg",
                             state == Library::empty
                                 ? std::string()
                                 : std::string("\xFE\xFF\0[\0A\0r\0e\0a\0.\0\x31\0]", 18));
        }
        if (state == Library::locked) {
            fs::remove(install.root / "scenery.cfg");
            test::write_text(install.root / "scenery.cfg", "[Area.1]\nLocal=a\nLayer=1\n");
            fs::permissions(install.root / "scenery.cfg", fs::perms::owner_write);
            fs::permissions(install.run_folder, fs::perms::all);
            fs::permissions(table, fs::perms::all);
        }
        platform::ProgramRun how;
        how.unprivileged = state == Library::locked;
        const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/library"}, "\n");
        EXPECT_EQ(run.status, 1) << static_cast<int>(state);
        EXPECT_EQ(run.output, test::as_console(test::banner + error + test::prompt))
            << static_cast<int>(state);
        EXPECT_EQ(test::read_file(table), old_table) << static_cast<int>(state);
    }
}

// With one descriptor left, too few to open scenery.cfg, /library ends as
// a default run that cannot open a file: error 5, the old table kept.
TEST(LibraryRun, TooFewFilesLeftToOpenTheLibraryIsTheSystemsShortage) {
    if (test::on_windows) GTEST_SKIP() << "descriptors and their limit are POSIX's";
    const test::LibraryInstall made = test::make_library_install();
    const fs::path table = made.install.run_folder / "Airports.txt";
    const std::string old_table = test::as_table({"OLD ,N1* 0.00',E1* 0.00',3"});
    test::write_text(table, old_table);
    platform::ProgramRun how;
    how.open_files_limit = 64;
    how.descriptors_inherited = 60;
    how.environment = made.environment;
    const test::Run run = test::run_fieldroll_as(how, made.install.run_folder, {"/np", "/library"});
    EXPECT_EQ(run.status, 1);
    const std::string error = "FS2002 located\n\nERROR: Unable to read from file " +
                              test::utf8(made.install.run_folder) + "\\..\\scenery.cfg\n\n";
    EXPECT_EQ(run.output, test::as_console(test::banner + error)) << run.output;
    EXPECT_EQ(test::read_file(table), old_table);
}

}  // namespace
