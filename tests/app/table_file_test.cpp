// Airports.txt as users keep it: linked from another folder, beside files
// of their own, with its permissions, open in other programs, in folders
// they may not write to; and the program started from scripts with odd
// descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr bool windows = test::on_windows;

const std::string old_table = "OLD TABLE\r\n";

// The identifier of airport `index`: four letters, AAAA, AAAB, ... in
// table order.
std::string identifier(int index) {
    std::string ident(4, 'A');
    for (int at = 3; at >= 0; --at, index /= 26) ident[static_cast<std::size_t>(at)] = static_cast<char>('A' + index % 26);
    return ident;
}

// An install of `count` airports in one facility file, all at one place.
std::string airports_description(int count) {
    std::string description = "facility SCENEDB/AFDFILES/SCENERY/many.bgl\n";
    for (int i = 0; i < count; ++i) description += "  airport " + identifier(i) + " 1 1 1\n";
    return description;
}

// The table a run on airports_description(count) writes.
std::string airports_table(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(identifier(i) + ",N1* 0.00',E1* 0.00',3");
    return test::as_table(lines);
}

// The names in `folder`, sorted.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TableFile, ConsoleThatCannotBeWrittenLeavesTheTableAsANormalRunWritesIt) {
    if (windows) GTEST_SKIP() << "descriptors and signals of POSIX";
    // Enough airports that the console's buffer fills while the table is
    // being written.
    const test::Install install = test::make_install(airports_description(25000));
    const fs::path table = install.run_folder / "Airports.txt";
    ASSERT_EQ(test::run_fieldroll(install.run_folder, {"/np"}).status, 0);
    const std::string normal = test::read_file(table);
    ASSERT_EQ(normal, airports_table(25000));
    struct Case {
        const char* name;
        bool closed;
        bool unread;
    };
    for (const Case& c : {Case{"fieldroll /np >&-", true, false}, Case{"fieldroll /np | head -c 10", false, true}}) {
        test::write_text(table, old_table);
        platform::ProgramRun how;
        how.output_closed = c.closed;
        how.output_unread = c.unread;
        const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_TRUE(test::read_file(table) == normal) << c.name;
        EXPECT_EQ(entries(install.run_folder), std::vector<std::string>{"Airports.txt"}) << c.name;
    }
}

}  // namespace
