// What the scanner notes beside the airports when it is asked to: the
// report fieldroll-inspect builds on.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "discovery/scan_report.h"
#include "discovery/scenery_scanner.h"
#include "discovery/simulator_locator.h"
#include "platform/bounded_text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "scenery/scenery_description.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

class ScanReportTest : public testing::Test {
protected:
    test::ScopedSimulatorRoot saved_root_;
};

// Scans the install at simulator_root with a report and no progress lines.
ScanReport scan_with_report(std::int32_t* total, std::string* console) {
    // The report is a local that collect_airports fills through state.report; it is handed back by
    // value, and state, which points at it, goes out of scope at the same moment.
    ScanReport report;
    ScanState state;
    // With no progress stream, nothing may be printed; the first test checks that the captured
    // console is empty.
    state.progress = nullptr;
    state.report = &report;
    // collect_airports links the records it makes from head; the list itself is not used here, and
    // each test's facility notes reach the same records through their newest pointers.
    AirportRecord* head = nullptr;
    *console = test::console_of([&] { collect_airports(&head, total, &state); });
    return report;
}

// One install holding one case of every kind the report notes: read files, a cut file, rejected
// headers, an unopenable FIFO, and two folder links the walk must not follow.
TEST_F(ScanReportTest, NotesEveryFileAndFolderAndWhy) {
    if (test::on_windows) GTEST_SKIP() << "folder links and FIFOs are laid out by POSIX calls";
    const fs::path root = test::fresh_folder() / "FS2002";
    const fs::path scenery = root / "SCENEDB" / "AFDFILES" / "SCENERY";
    // Worked total: good.bgl gives GOOD and BEST, and cut.bgl, truncated to 300 bytes, still gives
    // CUT1 but not CUT2. other.bgl's header is refused, so the expected count is 2 + 1 = 3.
    // readme.txt is never looked at, so it appears in no list.
    scenery::build_from_description(R"(
facility SCENEDB/AFDFILES/SCENERY/world/good.bgl
  airport GOOD 1 1 1
  airport BEST 2 2 2
facility SCENEDB/AFDFILES/SCENERY/world/cut.bgl
  airport CUT1 1 1 1
  airport CUT2 1 1 1
  truncate 300
scenery objects 5000 SCENEDB/AFDFILES/SCENERY/world/texture.bgl
file SCENEDB/AFDFILES/SCENERY/world/tiny.bgl 100
file SCENEDB/AFDFILES/SCENERY/world/readme.txt 100
facility ADDON SCENERY/pack/other.bgl
  airport OTHR 1 1 1
  header marker 2
)",
                                    root.string());
    // "up" leads from inside world back to SCENERY, a folder still being walked; following it
    // would repeat the walk without end, so it must be noted as link_back.
    fs::create_directory_symlink(scenery, scenery / "world" / "up");
    // "again" leads to a folder the database walk has already finished, so it is noted as
    // walked_already rather than as a loop.
    fs::create_directory_symlink(scenery / "world", root / "ADDON SCENERY" / "again");
    // A FIFO with a .bgl name passes the name check but must be refused before any read that would
    // wait for a writer.
    ASSERT_TRUE(platform::make_fifo((scenery / "world" / "pipe.bgl").string().c_str()));
    // collect_airports scans the install whose folder is in simulator_root, so the new root must
    // be copied there first.
    ASSERT_TRUE(copy_text(simulator_root, root.string().c_str()));

    std::int32_t total = 0;
    std::string console;
    const ScanReport report = scan_with_report(&total, &console);
    EXPECT_EQ(console, "") << "no progress stream: nothing printed";
    EXPECT_EQ(total, 3);

    // Keying by leaf name makes the checks independent of the order in which the walk meets the
    // files.
    std::map<std::string, const FacilityFileNote*> facility;
    for (const FacilityFileNote& note : report.facility_files)
        facility[test::leaf(note.path)] = &note;
    // Only good.bgl and cut.bgl: a file whose header is refused is listed among the files not
    // read, never here.
    ASSERT_EQ(facility.size(), 2u);
    EXPECT_EQ(facility["good.bgl"]->airports, 2);
    EXPECT_EQ(facility["good.bgl"]->walk.end, WalkEnd::end_mark);
    EXPECT_EQ(facility["good.bgl"]->length, fs::file_size(scenery / "world" / "good.bgl"));
    // newest heads this file's records, newest first, so BEST, written second, comes before GOOD.
    ASSERT_NE(facility["good.bgl"]->newest, nullptr);
    EXPECT_EQ(std::string(facility["good.bgl"]->newest->ident.data()), "BEST");
    EXPECT_EQ(std::string(facility["good.bgl"]->newest->next->ident.data()), "GOOD");
    // One airport, not two: the walk stops where the payload was cut, and the note says so through
    // payload_cut_short.
    EXPECT_EQ(facility["cut.bgl"]->airports, 1);
    EXPECT_EQ(facility["cut.bgl"]->walk.end, WalkEnd::payload_cut_short);

    std::map<std::string, const FileNote*> not_read;
    for (const FileNote& note : report.files_not_read) not_read[test::leaf(note.path)] = &note;
    ASSERT_EQ(not_read.size(), 4u) << "readme.txt is not a .bgl name";
    EXPECT_EQ(not_read["texture.bgl"]->reason, FileNotRead::header_rejected);
    // Objects share the facility files' file type; the signature parts them.
    EXPECT_EQ(std::string(not_read["texture.bgl"]->rejection.field), "signature");
    // facility_marked separates a header that claims to be a facility file but fails a later field
    // (other.bgl, with its wrong section marker) from one that never claimed it.
    EXPECT_FALSE(not_read["texture.bgl"]->rejection.facility_marked);
    EXPECT_FALSE(not_read["tiny.bgl"]->rejection.facility_marked);
    EXPECT_TRUE(not_read["other.bgl"]->rejection.facility_marked);
    EXPECT_EQ(not_read["tiny.bgl"]->reason, FileNotRead::header_rejected);
    EXPECT_EQ(std::string(not_read["tiny.bgl"]->rejection.field), "length");
    // found carries the value that failed: the 100 bytes tiny.bgl was written with.
    EXPECT_EQ(not_read["tiny.bgl"]->rejection.found, 100u);
    EXPECT_EQ(std::string(not_read["other.bgl"]->rejection.field), "section marker");
    EXPECT_EQ(not_read["pipe.bgl"]->reason, FileNotRead::not_opened);
    EXPECT_EQ(not_read["pipe.bgl"]->system_reason, "not a regular file");

    std::map<std::string, FolderNotEntered> folders;
    for (const FolderNote& note : report.folders_not_entered)
        folders[test::leaf(note.path)] = note.reason;
    EXPECT_EQ(folders, (std::map<std::string, FolderNotEntered>{
                           {"up", FolderNotEntered::link_back},
                           {"again", FolderNotEntered::walked_already}}));
    // Freed only after every check, because the notes' newest pointers lead into these records.
    release_airport_records();
}

// A file and a folder whose paths are just too long for platform::max_path are each noted rather
// than opened or entered.
TEST_F(ScanReportTest, PathsThatDoNotFitAreNoted) {
    const fs::path root = test::fresh_folder() / "FS2002";
    const fs::path scenery = root / "SCENEDB" / "AFDFILES" / "SCENERY";
    // Only the database tree is made; the add-on tree is absent on purpose, which gives the second
    // folder note.
    fs::create_directories(scenery);
    ASSERT_TRUE(copy_text(simulator_root, root.string().c_str()));
    // Names that make the path 261 characters long with its terminator.
    const std::size_t base = std::strlen(simulator_root.data()) + std::strlen(database_tree);
    // Both names are sized from base, the root and database tree lengths together: the file name
    // is max_path - base characters with its .bgl, the folder name one fewer.
    const std::string file_name = std::string(platform::max_path - base - 4, 'f') + ".bgl";
    const std::string folder_name(platform::max_path - base - 1, 'd');
    // Some file systems refuse a name this long outright; the test is skipped there, since no path
    // could be too long for the scanner alone.
    try {
        test::write_facility(scenery / file_name, {{"LONG", 1, 1, 1}});
        fs::create_directories(scenery / folder_name);
    } catch (const std::exception&) {
        GTEST_SKIP() << "this file system takes no paths that long";
    }
    std::int32_t total = 0;
    std::string console;
    const ScanReport report = scan_with_report(&total, &console);
    // The only facility file is never read, so no airport is counted.
    EXPECT_EQ(total, 0);
    ASSERT_EQ(report.files_not_read.size(), 1u);
    EXPECT_EQ(report.files_not_read[0].reason, FileNotRead::path_too_long);
    EXPECT_EQ(test::leaf(report.files_not_read[0].path), file_name);
    // Folder notes come in walk order: the long folder in the database tree first, then the
    // missing add-on tree.
    ASSERT_EQ(report.folders_not_entered.size(), 2u);
    EXPECT_EQ(report.folders_not_entered[0].reason, FolderNotEntered::path_too_long);
    EXPECT_EQ(test::leaf(report.folders_not_entered[0].path), folder_name);
    EXPECT_EQ(report.folders_not_entered[1].reason, FolderNotEntered::missing)
        << "this install has no add-on tree";
    EXPECT_EQ(test::leaf(report.folders_not_entered[1].path), "ADDON SCENERY");
}

}  // namespace
