// Scenery trees laid out as a hostile user would: folder links that fork at
// every level, links into folders walked already, and special files named
// like facility files. Each runs the built program to its end.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Deep enough that walking every way in would never end (2^30 ways to the
// last level), shallow enough that no path holds more links than a POSIX
// system follows in one path (40), which Wine's paths are.
constexpr int last_level = 30;

std::string two_digits(int number) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%02d", number);
    return text.data();
}

#ifndef FIELDROLL_LINK_FIXTURE
// The forked tree, as tests/CMakeLists.txt lays it out for the Windows
// build: levels/00 to levels/30 each hold two links ("a" and "b") to the
// next level, levels/30 a link back to levels/00; the add-on tree links to
// levels/00, to levels/20 and to the database tree.
void lay_out_forked_tree(const fs::path& base) {
    const fs::path root = base / "FS2002";
    const fs::path scenery = root / "SCENEDB" / "AFDFILES" / "SCENERY";
    fs::create_directories(scenery / "world");
    fs::create_directories(root / "ADDON SCENERY");
    for (int level = 0; level <= last_level; ++level) {
        const fs::path folder = base / "levels" / two_digits(level);
        fs::create_directories(folder);
        if (level < last_level) {
            fs::create_directory_symlink(base / "levels" / two_digits(level + 1), folder / "a");
            fs::create_directory_symlink(base / "levels" / two_digits(level + 1), folder / "b");
        }
    }
    fs::create_directory_symlink(base / "levels" / "00",
                                 base / "levels" / two_digits(last_level) / "top");
    fs::create_directory_symlink(base / "levels" / "00", root / "ADDON SCENERY" / "fork");
    fs::create_directory_symlink(base / "levels" / "20", root / "ADDON SCENERY" / "second");
    fs::create_directory_symlink(scenery, root / "ADDON SCENERY" / "again");
}
#endif

TEST(HostileTree, EachFolderIsWalkedOnceHoweverManyLinksLeadToIt) {
#ifdef FIELDROLL_LINK_FIXTURE
    // A Windows program cannot make folder links under Wine: the build laid
    // the tree out beforehand.
    const fs::path base = fs::path(FIELDROLL_LINK_FIXTURE) / "forked";
#else
    const fs::path base = test::fresh_folder();
    lay_out_forked_tree(base);
#endif
    const fs::path root = base / "FS2002";
    std::vector<std::string> lines;
    test::write_facility(root / "SCENEDB" / "AFDFILES" / "SCENERY" / "world" / "apt.bgl",
                         {{"WRLD", 1, 1, 1}});
    for (int level = 0; level <= last_level; ++level) {
        const std::string ident = "F0" + two_digits(level);
        test::write_facility(
            base / "levels" / two_digits(level) / ("lv" + two_digits(level) + ".bgl"),
            {{ident, 1, 1, 1}});
        lines.push_back(test::line_at_one_degree(ident));
    }
    lines.push_back(test::line_at_one_degree("WRLD"));
    const fs::path run_folder = root / "Fieldroll";
    fs::remove_all(run_folder);
    fs::create_directories(run_folder);

    const test::Run run = test::run_fieldroll(run_folder, {"/np"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::read_file(run_folder / "Airports.txt"), test::as_table(lines));
    EXPECT_NE(run.output.find(test::as_console("  Facility Files 32,  Airports 32\r\n")),
              std::string::npos)
        << run.output;
}

TEST(HostileTree, SpecialFilesNamedLikeFacilityFilesAreSkippedWithoutWaiting) {
    if (test::on_windows) GTEST_SKIP() << "Windows folders hold no FIFOs";
    // Opened for reading, a FIFO waits for a writer that never comes.
    const fs::path root = test::fresh_folder() / "FS2002";
    const fs::path scenery = root / "SCENEDB" / "AFDFILES" / "SCENERY";
    fs::create_directories(scenery);
    test::write_facility(scenery / "aa.bgl", {{"AAAA", 1, 1, 1}});
    ASSERT_TRUE(platform::make_fifo((scenery / "zz.bgl").string().c_str()));
    fs::create_symlink(scenery / "zz.bgl", scenery / "link-to-fifo.bgl");
    const fs::path addon = root / "ADDON SCENERY";
    fs::create_directories(addon);
    ASSERT_TRUE(platform::make_fifo((addon / "pipe.BGL").string().c_str()));
    test::write_facility(addon / "zz.bgl", {{"ZZZZ", 1, 1, 1}});
    const fs::path run_folder = root / "Fieldroll";
    fs::create_directories(run_folder);

    const test::Run run = test::run_fieldroll(run_folder, {"/np"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::read_file(run_folder / "Airports.txt"),
              test::as_table({test::line_at_one_degree("AAAA"), test::line_at_one_degree("ZZZZ")}));
}

}  // namespace
