// The console as a user sees it: standard output goes out in batches, and
// what the program printed is shown before it waits for ENTER.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Console, EverythingPrintedIsShownBeforeTheWaitForEnter) {
    if (test::on_windows) GTEST_SKIP() << "the prompt is answered through POSIX pipes";
    const test::Install install = test::make_install(R"(
facility SCENEDB/AFDFILES/SCENERY/world/a.bgl
  airport AAAA 1 1 1
facility "ADDON SCENERY/Pack/b.bgl"
  airport BBBB 2 2 2
)");
    // Beside the install, whose parent holds no SCENEDB.
    const fs::path elsewhere = install.root.parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* what;
        fs::path folder;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {"a run that writes the table", install.run_folder,
         test::banner + "FS2002 located\n\nCollecting airports now...\n" +
             "  Facility Files 1,  Airports 1\r" + "  Facility Files 2,  Airports 2\r\n" +
             "Creating Airports.txt now...\n" + "  Airports 2\n" +
             "\nAirport collection completed\n\n" + test::prompt,
         0},
        {"a run that finds no simulator", elsewhere,
         test::banner + "ERROR: Unable to locate FS2002 in computer\n\n" + test::prompt, 1},
    };
    for (const Case& c : cases) {
        // Answered only once the prompt is on the console: held back in a
        // buffer while the program waits, it never would be.
        platform::ProgramRun how;
        how.answer_when_shown = test::prompt;
        // A prompt that never shows fails the test in seconds.
        how.answer_waited = std::chrono::seconds(5);
        const test::Run run = test::run_fieldroll_as(how, c.folder, {}, "\n");
        EXPECT_TRUE(run.answered) << c.what
                                  << ": the prompt was not shown while the program waited";
        EXPECT_EQ(run.output, c.output) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what;
    }
}

}  // namespace
