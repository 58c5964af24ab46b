// Runs of the built program on machines as users have them: FS2002 where
// its 32-bit installer puts it, folders named in any language, the console
// output sent to a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "discovery/simulator_locator.h"
#include "platform/process.h"
#include "scenery/scenery_description.h"
#include "scenery/scenery_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr bool windows = test::on_windows;

// Add-on folders and files named in Polish and in Japanese, in an install
// whose own folder is named in both.
// Łódź 東京
const char* const install_folder = "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC";
const char* const install_in_any_language = R"(
facility SceneDB/AfdFiles/Scenery/World/APT.BGL
  airport KSEA 47.5 -122.25 131
facility Addon Scenery/東京/scenery/RJTT.BGL
  airport RJTT 35.5 139.75 6
facility Addon Scenery/東京/成田 空港.bgl
  airport RJAA 35.75 140.25 41
facility Addon Scenery/Łódź/scenery/Łódź Lublinek.BGL
  airport EPLL 51.75 19.5 184
)";

// The same table from either build.
const std::vector<std::string> table_in_any_language = {
    "EPLL,N51* 45.00',E19* 30.00',604",
    "KSEA,N47* 30.00',W122* 15.00',430",
    "RJAA,N35* 45.00',E140* 15.00',135",
    "RJTT,N35* 30.00',E139* 45.00',20",
};

fs::path lay_out_install_in_any_language() {
    const fs::path root = test::fresh_folder() / scenery::path_of(install_folder) / "FS2002";
    fs::create_directories(root / "Fieldroll");
    scenery::build_from_description(install_in_any_language, test::utf8(root));
    return root;
}

TEST(UserSetups, FoldersAndFilesNamedInAnyLanguage) {
    // Started in a subfolder of the simulator, itself in such a folder.
    const fs::path root = lay_out_install_in_any_language();
    const test::Run run = test::run_fieldroll(root / "Fieldroll", {"/np"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("  Facility Files 4,  Airports 4\r"), std::string::npos)
        << run.output;
    EXPECT_EQ(test::read_file(root / "Fieldroll" / "Airports.txt"),
              test::as_table(table_in_any_language));
}

TEST(UserSetups, SimulatorRegisteredByItsThirtyTwoBitInstallerIsFoundFromAnyFolder) {
    if (!windows) GTEST_SKIP() << "the registry is Wine's here; see the Wine prefix tests";
    const fs::path root = lay_out_install_in_any_language();
    const fs::path elsewhere = root.parent_path().parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string value = test::utf8(root) + "\\";
    ASSERT_TRUE(platform::write_machine_registry_value(
        locator::registry_key, locator::registry_value, value.c_str(), value.size() + 1,
        platform::RegistryType::text, platform::RegistryView::bits32));
    const test::Run run = test::run_fieldroll(elsewhere, {"/np"});
    platform::delete_machine_registry_key(locator::registry_key, platform::RegistryView::bits32);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::read_file(elsewhere / "Airports.txt"), test::as_table(table_in_any_language));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(UserSetups, PromptIsShownOnTheConsoleWhenOutputGoesToAFile) {
    // "fieldroll > log.txt" in a console window: the wait for ENTER must
    // not hide behind a prompt that went into the file.
    const fs::path folder = test::fresh_folder();
    const test::Run without_console = test::run_fieldroll(folder, {}, "\n");
    ASSERT_NE(without_console.output.find(test::prompt), std::string::npos);

    const test::Run redirected = test::run_fieldroll_on_terminal(folder, {}, "\n", false);
    EXPECT_EQ(redirected.status, 1);
    EXPECT_EQ(redirected.output, without_console.output) << "standard output is the same";
    EXPECT_EQ(occurrences(redirected.terminal, test::prompt), 1u) << redirected.terminal;

    const test::Run no_pause = test::run_fieldroll_on_terminal(folder, {"/np"}, "", false);
    EXPECT_EQ(occurrences(no_pause.terminal, test::prompt), 0u) << no_pause.terminal;
}

TEST(UserSetups, PromptIsShownOnceWhenOutputIsTheConsole) {
    if (windows)
        GTEST_SKIP() << "a pseudo console cannot be a program's standard output under Wine";
    const test::Run on_console =
        test::run_fieldroll_on_terminal(test::fresh_folder(), {}, "\n", true);
    EXPECT_EQ(on_console.status, 1);
    EXPECT_EQ(occurrences(on_console.terminal, test::prompt), 1u) << on_console.terminal;
}

}  // namespace
