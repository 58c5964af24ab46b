// Scenery trees laid out as a hostile user would: special files named like
// facility files. Each runs the built program to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The table line of an airport written at 1 N, 1 E, 1 m.
std::string line_of(const std::string& ident) { return ident + ",N1* 0.00',E1* 0.00',3"; }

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
    EXPECT_EQ(test::read_file(run_folder / "Airports.txt"), test::as_table({line_of("AAAA"), line_of("ZZZZ")}));
}

}  // namespace
