// The table under Program Files, where the suite's tools read a copy in the
// user's VirtualStore first: the writer keeps that copy up to date, or
// writes it where this user may not write the table. With folders of the
// test's own standing for Program Files and LOCALAPPDATA; and once end to
// end under Wine, with the system's own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "airports/airport_file.h"
#include "airports/airport_record.h"
#include "airports/virtual_store.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr bool windows = test::on_windows;

const std::string old_table = "OLD TABLE\r\n";
const std::string old_copy = "OLD COPY\r\n";

// The table of two airports, as a list and as the file holds it.
AirportRecord* two_airports() {
    AirportRecord* head = nullptr;
    for (const char* ident : {"BBBB", "AAAA"}) {
        AirportRecord* record = new_airport_record();
        std::memcpy(record->ident.data(), ident, 4);
        record->lat_degrees = 1;
        record->lon_degrees = 1;
        record->elevation_m = 1;
        record->next = head;
        head = record;
    }
    return head;
}
const std::string two_airports_table =
    test::as_table({test::line_at_one_degree("AAAA"), test::line_at_one_degree("BBBB")});

class VirtualStoreRun : public testing::Test {
protected:
    ~VirtualStoreRun() override {
        fs::current_path(saved_directory_);
        release_airport_records();
    }
    fs::path saved_directory_ = fs::current_path();
};

TEST_F(VirtualStoreRun, WriterKeepsTheCopyTheSuiteReadsUpToDate) {
    enum class Table { writable, read_only };
    enum class Copy { none, there, read_only };
    struct Case {
        const char* what;
        bool virtualized;
        Copy copy;
        bool elevated;
        Table table;
        WriteOutcome result;
        bool table_written;
        bool copy_written;
    };
    const Case cases[] = {
        {"a copy beside a writable table is replaced too", true, Copy::there, false,
         Table::writable, WriteOutcome::written, true, true},
        {"elevated too", true, Copy::there, true, Table::writable, WriteOutcome::written, true,
         true},
        {"no copy: none is made", true, Copy::none, false, Table::writable, WriteOutcome::written,
         true, false},
        {"a folder not virtualized has no copy", false, Copy::there, false, Table::writable,
         WriteOutcome::written, true, false},
        {"a table this user may not write: the copy instead", true, Copy::none, false,
         Table::read_only, WriteOutcome::written, false, true},
        {"the same with a copy there", true, Copy::there, false, Table::read_only,
         WriteOutcome::written, false, true},
        {"elevated: never virtualized, the refusal stands", true, Copy::none, true,
         Table::read_only, WriteOutcome::not_created, false, false},
        // The suite's tools would go on reading the old copy: the run fails.
        {"a copy that may not be replaced: error 11", true, Copy::read_only, false, Table::writable,
         WriteOutcome::not_created, true, false},
        {"elevated too: error 11", true, Copy::read_only, true, Table::writable,
         WriteOutcome::not_created, true, false},
    };
    for (const Case& c : cases) {
        // Root writes any file on POSIX; Windows' read-only attribute
        // refuses it as the rights of a standard user do.
        if (!windows && (c.table == Table::read_only || c.copy == Copy::read_only)) continue;
        const fs::path folder = test::fresh_folder();
        const fs::path programs = folder / "Program Files";
        const fs::path run_folder = programs / "Corvane";
        const fs::path local = folder / "Local";
        // The copy: the table's path without its drive, in the VirtualStore.
        const fs::path copy = local / "VirtualStore" / run_folder.relative_path() / "Airports.txt";
        fs::create_directories(run_folder);
        const fs::path table = run_folder / "Airports.txt";
        test::write_text(table, old_table);
        if (c.table == Table::read_only)
            fs::permissions(table, fs::perms::owner_read | fs::perms::group_read);
        if (c.copy != Copy::none) test::write_text(copy, old_copy);
        if (c.copy == Copy::read_only)
            fs::permissions(copy, fs::perms::owner_read | fs::perms::group_read);

        platform::VirtualStoreSystem system;
        system.virtualized = {test::utf8(c.virtualized ? programs : folder / "elsewhere")};
        system.local_app_data = test::utf8(local);
        system.elevated = c.elevated;
        fs::current_path(run_folder);
        WriteOutcome result = WriteOutcome::not_written;
        AirportRecord* head = two_airports();
        const std::string console = test::console_of(
            [&] { result = write_airport_file(platform::real_system(), &head, system); });
        fs::current_path(saved_directory_);
        fs::permissions(table, fs::perms::owner_all);
        if (c.copy != Copy::none) fs::permissions(copy, fs::perms::owner_all);

        EXPECT_EQ(result, c.result) << c.what;
        // The console is the one a run in any folder shows.
        const std::string expected_console =
            "Creating Airports.txt now...\n" +
            (c.result == WriteOutcome::written ? std::string("  Airports 2\n")
                                               : "\nERROR: Unable to create file Airports.txt\n\n");
        EXPECT_EQ(console, expected_console) << c.what;
        EXPECT_EQ(test::read_file(table), c.table_written ? two_airports_table : old_table)
            << c.what;
        if (c.copy_written) {
            EXPECT_EQ(test::read_file(copy), two_airports_table) << c.what;
        } else {
            EXPECT_EQ(fs::exists(copy), c.copy != Copy::none) << c.what;
            if (c.copy != Copy::none) {
                EXPECT_EQ(test::read_file(copy), old_copy) << c.what;
            }
        }
        // No temporary file is left in either folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(run_folder), fs::directory_iterator()), 1)
            << c.what;
        if (fs::exists(copy)) {
            EXPECT_EQ(
                std::distance(fs::directory_iterator(copy.parent_path()), fs::directory_iterator()),
                1)
                << c.what;
        }
    }
}

TEST_F(VirtualStoreRun, ProgramUnderProgramFilesReplacesTheCopyTheSuiteReads) {
    if (!windows) GTEST_SKIP() << "no virtualization outside Windows";
    // Wine's known folders and LocalAppData, as fieldroll finds them.
    const platform::VirtualStoreSystem system = platform::virtual_store_system();
    ASSERT_GE(system.virtualized.size(), 2u);
    const fs::path programs = scenery::path_of(system.virtualized[1]);  // Program Files (x86)
    // The Windows folder as the environment names it, not as the known
    // folders give it.
    const std::string windows_folder = platform::environment_value("windir");
    ASSERT_FALSE(windows_folder.empty());
    const fs::path store = scenery::path_of(system.local_app_data) / "VirtualStore";
    enum class Kept { writable, read_only, none };
    struct Case {
        const char* what;
        fs::path virtualized;
        Kept table;
        Kept copy;
    };
    const Case cases[] = {
        {"under Program Files: the copy is replaced too", programs, Kept::writable, Kept::writable},
        {"under the Windows folder: the copy is replaced too", scenery::path_of(windows_folder),
         Kept::writable, Kept::writable},
        {"a copy that may not be replaced: error 11", programs, Kept::writable, Kept::read_only},
        {"a table this user may not write, no copy: by the token's elevation", programs,
         Kept::read_only, Kept::none},
    };
    // The program reads the token the system gave this process (fieldroll
    // runs with the same one).
    const bool elevated = platform::this_process_elevated();
    EXPECT_EQ(system.elevated, elevated);
    for (const Case& c : cases) {
        const fs::path base = c.virtualized / "fieldroll-test";
        const fs::path root = base / "FS2002";
        const fs::path run_folder = root / "Corvane";
        const fs::path copy_folder = store / run_folder.relative_path();
        const fs::path table = run_folder / "Airports.txt";
        const fs::path copy = copy_folder / "Airports.txt";
        const auto clear = [&] {
            for (const fs::path& file : {table, copy}) {
                if (fs::exists(file)) fs::permissions(file, fs::perms::owner_all);
            }
            fs::remove_all(base);
            fs::remove_all(store / base.relative_path());
        };
        clear();
        fs::create_directories(run_folder);
        test::write_facility(root / "SCENEDB" / "AFDFILES" / "SCENERY" / "apt.bgl",
                             {{"AAAA", 1, 1, 1}, {"BBBB", 1, 1, 1}});
        test::write_text(table, old_table);
        if (c.table == Kept::read_only)
            fs::permissions(table, fs::perms::owner_read | fs::perms::group_read);
        // A tool of the suite wrote the table here once as a standard user.
        if (c.copy != Kept::none) test::write_text(copy, old_copy);
        if (c.copy == Kept::read_only)
            fs::permissions(copy, fs::perms::owner_read | fs::perms::group_read);

        const test::Run run = test::run_fieldroll(run_folder, {"/np"});
        // Elevated, a program is never virtualized: the refusal stands.
        const bool fails = c.copy == Kept::read_only || (c.table == Kept::read_only && elevated);
        EXPECT_EQ(run.status, fails ? 1 : 0) << c.what << "\n" << run.output;
        EXPECT_EQ(run.output.find("ERROR: Unable to create file Airports.txt") != std::string::npos,
                  fails)
            << c.what << "\n"
            << run.output;
        EXPECT_EQ(test::read_file(table),
                  c.table == Kept::read_only ? old_table : two_airports_table)
            << c.what;
        if (c.copy == Kept::read_only || (c.table == Kept::read_only && elevated)) {
            EXPECT_EQ(fs::exists(copy), c.copy != Kept::none) << c.what;
            if (c.copy != Kept::none) {
                EXPECT_EQ(test::read_file(copy), old_copy) << c.what;
            }
        } else {
            EXPECT_EQ(test::read_file(copy), two_airports_table) << c.what;
        }
        if (fs::exists(copy_folder)) {
            EXPECT_EQ(std::distance(fs::directory_iterator(copy_folder), fs::directory_iterator()),
                      1)
                << c.what;
        }
        clear();
    }
}

}  // namespace
