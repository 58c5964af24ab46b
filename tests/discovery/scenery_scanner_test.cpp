#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "discovery/scenery_scanner.h"
#include "discovery/simulator_locator.h"
#include "platform/bounded_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "scenery/scenery_description.h"
#include "scenery/scenery_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The scanner reads the process-wide simulator_root; each test puts back
// what it found there.
class SceneryScanner : public testing::Test {
    test::ScopedSimulatorRoot saved_root_;
};

struct Collected {
    std::string console;
    std::int32_t total = -1;
    std::multiset<std::string> idents;
};

// Collects the airports of the simulator at simulator_root.
Collected collect_again() {
    Collected result;
    AirportRecord* head = nullptr;
    result.console = test::console_of([&] { collect_airports(&head, &result.total); });
    for (AirportRecord* r = head; r != nullptr; r = r->next) result.idents.insert(r->ident.data());
    release_airport_records();
    return result;
}

// Lays out `description` under a fresh simulator folder and collects it.
Collected collect(const std::string& description, fs::path* root_out = nullptr) {
    const fs::path root = test::fresh_folder() / "FS2002";
    fs::create_directories(root);
    scenery::build_from_description(description, root.string());
    if (root_out != nullptr) *root_out = root;
    EXPECT_TRUE(copy_text(simulator_root, root.string().c_str()));
    return collect_again();
}

// The last progress line shown, without its "\r".
std::string last_progress(const std::string& console) {
    const std::size_t end = console.rfind('\r');
    if (end == std::string::npos) return "";
    const std::size_t start = console.rfind('\r', end - 1);
    return console.substr(start == std::string::npos ? 0 : start + 1,
                          end - (start == std::string::npos ? 0 : start + 1));
}

TEST_F(SceneryScanner, BothTreesWhateverTheCaseOfTheirNames) {
    const Collected c = collect(R"(
facility SceneDB/AfdFiles/Scenery/World/APT.BGL
  airport KSEA 47.449 -122.309 131
  airport KPDX 45.588 -122.597 9
facility SceneDB/AfdFiles/Scenery/Europe/Deep/Er/ap_eu.Bgl
  airport EGLL 51.4775 -0.4614 25
facility Addon Scenery/MyAirfield/scenery/AF2_X.bgl
  airport X01 10 10 10
# the ends of A to Z, and the bytes just outside them, which no case changes
facility Addon Scenery/Zone/AF2_LZIB.BGL
  airport LZIB 48.17 17.21 133
facility Addon Scenery/@[`{ Az aZ/Z@[`{a.BGL
  airport EDGE 1 1 1
)");
    EXPECT_EQ(c.total, 6);
    EXPECT_EQ(c.idents,
              (std::multiset<std::string>{"KSEA", "KPDX", "EGLL", "X01", "LZIB", "EDGE"}));
    EXPECT_EQ(last_progress(c.console), "  Facility Files 5,  Airports 6");
    EXPECT_EQ(c.console.back(), '\n');
    EXPECT_EQ(std::count(c.console.begin(), c.console.end(), '\r'), 5);
}

TEST_F(SceneryScanner, WhichEntriesAreRead) {
    const Collected c = collect(R"(
facility SCENEDB/AFDFILES/SCENERY/one.bgl
  airport ONE1 1 1 1
# a copy whose name only holds .bgl is read like any other
facility SCENEDB/AFDFILES/SCENERY/backup.bgl.bak
  airport BAK1 1 1 1
# not a facility file: skipped without a word
scenery objects 3000 SCENEDB/AFDFILES/SCENERY/texture/grass.bgl
file SCENEDB/AFDFILES/SCENERY/readme.txt 100
# not named .bgl: never opened
facility SCENEDB/AFDFILES/SCENERY/airports.dat
  airport DAT1 1 1 1
# folders whose name begins with a dot are not entered
facility SCENEDB/AFDFILES/SCENERY/.hidden/hidden.bgl
  airport HID1 1 1 1
# an accepted file without airports still counts
facility ADDON SCENERY/empty/empty.bgl
)");
    EXPECT_EQ(c.idents, (std::multiset<std::string>{"ONE1", "BAK1"}));
    EXPECT_EQ(last_progress(c.console), "  Facility Files 3,  Airports 2");
}

TEST_F(SceneryScanner, SiblingFoldersDifferingOnlyInCase) {
    if (test::on_windows) GTEST_SKIP() << "Windows names cannot differ only in case";
    const fs::path folder = test::fresh_folder();
    scenery::build_from_description(R"(
facility Flight/FS2002/SCENEDB/AFDFILES/SCENERY/upper.bgl
  airport UPPR 1 1 1
facility Flight/fs2002/SceneDB/AfdFiles/SCENERY/exact.bgl
  airport EXCT 1 1 1
facility Flight/fs2002/SceneDB/AfdFiles/Scenery/mixed.bgl
  airport MIXD 1 1 1
facility Flight/fs2002/addon scenery/lower.bgl
  airport ADLO 1 1 1
facility Flight/fs2002/Addon Scenery/Pack/Scenery/mixed.bgl
  airport PKMX 1 1 1
facility Flight/fs2002/Addon Scenery/Pack/SCENERY/b.bgl
  airport PKB1 1 1 1
facility Flight/fs2002/Addon Scenery/Pack/SCENERY/B.BGL
  airport PKB2 1 1 1
facility Flight/fs2002/Addon Scenery/Pack/scenery/lower.bgl
  airport PKLO 1 1 1
)",
                                    folder.string());
    // Where a path the program names needs its case matched, a folder
    // spelled exactly as named wins over its siblings (fs2002 over FS2002,
    // SCENERY over Scenery), and without one the spelling of the smallest
    // bytes (Addon Scenery over addon scenery). Inside a tree every folder
    // and file is walked as listed, each once, whatever else shares its name
    // but for case.
    ASSERT_TRUE(copy_text(simulator_root, (folder.string() + "/FLIGHT/fs2002").c_str()));
    const Collected c = collect_again();
    EXPECT_EQ(c.idents, (std::multiset<std::string>{"EXCT", "PKMX", "PKB1", "PKB2", "PKLO"}));
    EXPECT_EQ(c.total, 5);
}

// A tmpfs mounted on a folder for the length of a test, where this process
// may mount one (as root).
class ScratchFileSystem {
public:
    explicit ScratchFileSystem(const fs::path& folder) : folder_(folder) {
        mounted_ = mount_tool("/bin/mount",
                              {"-t", "tmpfs", "-o", "size=1m", "fieldroll-test", folder.string()});
    }
    ~ScratchFileSystem() {
        if (mounted_) mount_tool("/bin/umount", {folder_.string()});
    }
    ScratchFileSystem(const ScratchFileSystem&) = delete;
    ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    static bool mount_tool(const char* program, const std::vector<std::string>& arguments) {
        platform::ProgramRun run;
        run.program = program;
        run.arguments = arguments;
        return platform::run_program(run) == 0;
    }
    fs::path folder_;
    bool mounted_ = false;
};

TEST_F(SceneryScanner, SameInodeNumberOnAnotherFileSystemIsAnotherFolder) {
    if (test::on_windows) GTEST_SKIP() << "device and inode numbers are POSIX";
    const fs::path folder = test::fresh_folder();
    const fs::path root = folder / "FS2002";
    const fs::path scenery = root / "SCENEDB" / "AFDFILES" / "SCENERY";
    const fs::path other = folder / "other";
    fs::create_directories(scenery);
    fs::create_directories(other);
    // The roots of two fresh tmpfs file systems: the same inode number on
    // two devices.
    const ScratchFileSystem scenery_file_system(scenery);
    const ScratchFileSystem other_file_system(other);
    if (!scenery_file_system.mounted() || !other_file_system.mounted()) {
        GTEST_SKIP() << "no two folders with the same inode number on two file systems: mounting "
                        "tmpfs needs root";
    }
    platform::FolderIdentity walked;
    platform::FolderIdentity linked;
    ASSERT_TRUE(platform::folder_identity(scenery.string().c_str(), &walked));
    ASSERT_TRUE(platform::folder_identity(other.string().c_str(), &linked));
    if (walked.index != linked.index) {
        GTEST_SKIP() << "this system numbers the roots of two tmpfs apart (" << walked.index[0]
                     << ", " << linked.index[0]
                     << "): no two folders with the same inode number on two file systems";
    }
    ASSERT_NE(walked.volume, linked.volume);

    test::write_facility(scenery / "world.bgl", {{"WRLD", 1, 1, 1}});
    test::write_facility(other / "other.bgl", {{"OTHR", 1, 1, 1}});
    // Reached from the folder being walked, the other root is not a link
    // back into it.
    fs::create_directory_symlink(other, scenery / "linked");
    ASSERT_TRUE(copy_text(simulator_root, root.string().c_str()));
    const Collected c = collect_again();
    EXPECT_EQ(c.idents, (std::multiset<std::string>{"WRLD", "OTHR"}));
    EXPECT_EQ(last_progress(c.console), "  Facility Files 2,  Airports 2");
}

TEST_F(SceneryScanner, NothingFoundPrintsOnlyTheLineEnd) {
    const Collected missing_trees = collect("dir Other\n");
    EXPECT_EQ(missing_trees.console, "\n");
    EXPECT_EQ(missing_trees.total, 0);

    const Collected only_database =
        collect("facility SCENEDB/AFDFILES/SCENERY/a.bgl\n  airport AAAA 1 1 1\n");
    EXPECT_EQ(only_database.console, "  Facility Files 1,  Airports 1\r\n");
}

TEST_F(SceneryScanner, LinkedFoldersAreEnteredButCyclesAreNot) {
    // An add-on folder linked in from outside, and links back to the tree's
    // top and to a folder itself (on Windows laid out by the build, and Wine
    // shows them as folders).
    const fs::path fixture = test::link_fixture();
    const fs::path root = fixture / "FS2002";
    const fs::path outside = fixture / "outside";
    test::write_facility(root / "SCENEDB" / "AFDFILES" / "SCENERY" / "world" / "apt.bgl",
                         {{"WRLD", 1, 1, 1}});
    test::write_facility(outside / "linked.bgl", {{"LNK1", 1, 1, 1}});
    ASSERT_TRUE(copy_text(simulator_root, root.string().c_str()));

    const Collected c = collect_again();
    EXPECT_EQ(c.idents, (std::multiset<std::string>{"WRLD", "LNK1"}));
    EXPECT_EQ(last_progress(c.console), "  Facility Files 2,  Airports 2");
}

TEST_F(SceneryScanner, EntriesWhosePathDoesNotFitAreSkipped) {
    fs::path root;
    collect("dir SCENEDB/AFDFILES/SCENERY\n", &root);
    const fs::path scenery = root / "SCENEDB" / "AFDFILES" / "SCENERY";
    // Names that make the path 258, 259 and 260 characters long: only the
    // first two fit a 260-character buffer with its terminator.
    const std::size_t base = std::strlen(simulator_root.data()) + std::strlen(database_tree);
    ASSERT_LT(base + 10, 250u);
    const std::vector<std::string> idents = {"FIT1", "FIT2", "LONG"};
    for (std::size_t i = 0; i < idents.size(); ++i) {
        const std::string name =
            std::string(258 + i - base - 4, static_cast<char>('a' + i)) + ".bgl";
        try {
            test::write_facility(scenery / name, {{idents[i], 1, 1, 1}});
        } catch (const std::exception&) {
            GTEST_SKIP() << "this file system takes no paths that long";
        }
    }
    EXPECT_EQ(collect_again().idents, (std::multiset<std::string>{"FIT1", "FIT2"}));
}

// A relative path of exactly `units` UTF-16 units ending in a facility file
// name, below a folder named `first`: folders of 80 letters "\xC5\x82" (two
// bytes in UTF-8), then a file name of letters "\xE6\x9D\xB1" (three bytes).
// No name is longer than 255 bytes, the most a POSIX name may hold.
std::string path_of_units(std::size_t units, const std::string& first) {
    const auto letters = [](std::size_t count, const char* letter) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += letter;
        return text;
    };
    std::string path = first + "/";
    std::size_t used = path_units(path.c_str());
    constexpr std::size_t folder_letters = 80;
    constexpr std::size_t suffix_units = 4;  // ".bgl"
    while (units - used > folder_letters + 1 + suffix_units) {
        path += letters(folder_letters, "\xC5\x82") + "/";
        used += folder_letters + 1;
    }
    return path + letters(units - used - suffix_units, "\xE6\x9D\xB1") + ".bgl";
}

TEST_F(SceneryScanner, PathsAreMeasuredInUtf16UnitsAsWindowsMeasuresThem) {
    fs::path root;
    collect("dir SCENEDB/AFDFILES/SCENERY\n", &root);
    // The program's path: simulator_root, the tree, then the relative path
    // with backslashes (one unit each, as the slashes here).
    const std::size_t base = path_units(simulator_root.data()) + path_units(database_tree);
    ASSERT_LT(base + 10, 200u);
    struct Case {
        std::size_t units;
        const char* ident;
    };
    const Case cases[] = {{259, "FITS"}, {260, "LONG"}};
    for (const Case& c : cases) {
        const std::string relative = path_of_units(c.units - base, c.ident);
        try {
            test::write_facility(
                root / "SCENEDB" / "AFDFILES" / "SCENERY" / scenery::path_of(relative),
                {{c.ident, 1, 1, 1}});
        } catch (const std::exception&) {
            GTEST_SKIP() << "this file system takes no paths that long";
        }
    }
    EXPECT_EQ(collect_again().idents, (std::multiset<std::string>{"FITS"}));
}

TEST_F(SceneryScanner, EntriesAreReachedByTheirNamesAsListed) {
    // A folder marked case-sensitive (Windows 10 and later) may hold names
    // that differ only in case; the lower-cased name would reach the wrong
    // entry, or none.
#ifdef FIELDROLL_CASE_FIXTURE
    // Wine would take each pair for one name: the build laid out the names,
    // and the writes below reach each by its exact spelling.
    const fs::path root = fs::path(FIELDROLL_CASE_FIXTURE) / "FS2002";
#else
    const fs::path root = test::fresh_folder() / "FS2002";
#endif
    const fs::path scenery = root / "SCENEDB" / "AFDFILES" / "SCENERY";
    test::write_facility(scenery / "APT.BGL", {{"UPPR", 1, 1, 1}});
    test::write_facility(scenery / "apt.bgl", {{"LOWR", 1, 1, 1}});
    test::write_facility(scenery / "Region" / "a.bgl", {{"RGN1", 1, 1, 1}});
    test::write_facility(scenery / "REGION" / "a.bgl", {{"RGN2", 1, 1, 1}});
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    const Collected c = collect_again();
    EXPECT_EQ(c.idents, (std::multiset<std::string>{"UPPR", "LOWR", "RGN1", "RGN2"}));
    EXPECT_EQ(last_progress(c.console), "  Facility Files 4,  Airports 4");
}

}  // namespace
