// Replacing a file through the platform layer: what a name leads to, the
// new file beside the old one, its way to the disk and into the old one's
// place.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/system.h"
#include "platform/table_replacement.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr bool windows = test::on_windows;

// The FileToReplace found for an old name, paired with the path of the new file that create_beside
// made for it.
struct Replacement {
    platform::FileToReplace file;
    std::string new_path;
};

// A new file beside `old` holding `text`, flushed and closed.
Replacement written_beside(const fs::path& old, const std::string& text) {
    // If create_beside fails, the EXPECT reports it and the Replacement is returned with new_path
    // left empty.
    Replacement replacement;
    replacement.file = platform::find_file_to_replace(old.string().c_str());
    bool may_write_over = false;
    std::FILE* stream = platform::create_beside(platform::real_system(), replacement.file,
                                                &replacement.new_path, &may_write_over);
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return replacement;
    std::fputs(text.c_str(), stream);
    // Flushed to the disk before fclose, so a failed write is seen as flush_to_disk's result and
    // not lost at close.
    EXPECT_TRUE(platform::real_system().flush_to_disk(stream));
    std::fclose(stream);
    return replacement;
}

TEST(FileReplacement, NewFileBesideTheOldHasItsDataBeforeItIsClosed) {
    const fs::path folder = test::fresh_folder();
    const fs::path old = folder / "table.txt";
    test::write_text(old, "old\r\n");
    const platform::FileToReplace file = platform::find_file_to_replace(old.string().c_str());
    // An ordinary file must be reached as a plain file, or the steps below would not apply.
    ASSERT_EQ(file.reach, platform::WriteReach::plain_file);
    std::string first_path;
    std::string second_path;
    bool may_write_over = false;
    // Two files made beside one old file must get different paths in its folder, so two writers do
    // not meet in one file.
    std::FILE* first =
        platform::create_beside(platform::real_system(), file, &first_path, &may_write_over);
    std::FILE* second =
        platform::create_beside(platform::real_system(), file, &second_path, &may_write_over);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::fclose(second);
    EXPECT_NE(first_path, second_path);
    // equivalent and not ==, since the folder may be spelled differently in the path create_beside
    // gave.
    EXPECT_TRUE(fs::equivalent(fs::path(first_path).parent_path(), folder));

    std::fputs("new\n", first);
    ASSERT_TRUE(platform::real_system().flush_to_disk(first));
    // On its way to the disk, not in the stream's buffer.
    EXPECT_EQ(test::read_file(first_path), test::as_console("new\n"));
    std::fclose(first);
    // put_in_place puts the new file under the old name: the old name then gives the new text and
    // the new path is gone.
    ASSERT_TRUE(platform::put_in_place(platform::real_system(), first_path, file));
    EXPECT_EQ(test::read_file(old), test::as_console("new\n"));
    EXPECT_FALSE(fs::exists(first_path));
    // The second file is never put in place, and remove_file must take it away.
    platform::remove_file(second_path);
    EXPECT_FALSE(fs::exists(second_path));
}

TEST(FileReplacement, FlushReportsAFailedWriteAndNotADevice) {
    struct Case {
        const char* device;
        bool flushed;
    };
    // Writes to /dev/full fail, so flushing must report false; the null device takes every write,
    // so being a device must not count as a failure.
    const Case cases[] = {{windows ? "NUL" : "/dev/null", true}, {"/dev/full", false}};
    for (const Case& c : cases) {
        // Windows has no counterpart to /dev/full, so only the null device is tried there.
        if (windows && !c.flushed) continue;  // no device that is always full
        std::FILE* stream = std::fopen(c.device, "w");
        ASSERT_NE(stream, nullptr) << c.device;
        std::fputs("a line that cannot be kept\n", stream);
        EXPECT_EQ(platform::real_system().flush_to_disk(stream), c.flushed) << c.device;
        std::fclose(stream);
    }
}

TEST(FileReplacement, NameLeadsToWhatOpeningItForWritingWouldReach) {
    if (windows) GTEST_SKIP() << "the build makes no links of these kinds for Wine";
    const fs::path folder = test::fresh_folder();
    fs::create_directories(folder / "folder");
    // to-device leads to /dev/null; loop-a and loop-b name each other, so neither leads to
    // anything.
    fs::create_symlink("/dev/null", folder / "to-device");
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    struct Case {
        const char* name;
        platform::WriteReach reach;
        std::string path;
    };
    const Case cases[] = {
        // A device is written to, never replaced by a file of its own.
        {"to-device", platform::WriteReach::only_by_opening, "/dev/null"},
        {"loop-a", platform::WriteReach::refused, ""},
        {"folder", platform::WriteReach::refused, ""},
    };
    for (const Case& c : cases) {
        const platform::FileToReplace file =
            platform::find_file_to_replace((folder / c.name).string().c_str());
        EXPECT_EQ(file.reach, c.reach) << c.name;
        // Refused cases give no path, so their path is not checked.
        if (!c.path.empty()) {
            EXPECT_EQ(file.path, c.path) << c.name;
        }
    }
}

TEST(FileReplacement, StaleFilesOfProcessesThatAreGoneAreRemovedAndNothingElse) {
    const fs::path folder = test::fresh_folder();
    const fs::path table = folder / "table.txt";
    test::write_text(table, "old\r\n");
    // No system numbers a process so high.
    const std::string gone = "2147483644";
    const std::string running = std::to_string(platform::this_process_id());
    // Only the well-formed names of the gone process are removed: its number, a dash, 0 or 99, and
    // ".tmp".
    const std::vector<std::string> removed = {"fieldroll-" + gone + "-0.tmp",
                                              "fieldroll-" + gone + "-99.tmp"};
    // A run that goes on, then names that the program never makes.
    std::vector<std::string> kept = {
        "fieldroll-" + running + "-0.tmp",
        "fieldroll-" + gone + "-01.tmp",
        "fieldroll-" + gone + "-100.tmp",
        "fieldroll-" + gone + "-2.tmp.bak",
        "FIELDROLL-" + gone + "-3.tmp",
        "fieldroll-" + gone + "-.tmp",
        "fieldroll--4.tmp",
    };
    // The first process of the system, which always runs.
    if (!windows) kept.push_back("fieldroll-1-0.tmp");
    for (const std::string& name : removed) test::write_text(folder / name, "half");
    for (const std::string& name : kept) test::write_text(folder / name, "mine");
    // A folder with a stale file's name is kept, since only files are removed.
    fs::create_directories(folder / ("fieldroll-" + gone + "-5.tmp"));
    std::vector<std::string> left = kept;
    left.push_back("fieldroll-" + gone + "-5.tmp");
    left.push_back("table.txt");
    if (!windows) {
        // A link, and a file of another user: neither is this user's file.
        fs::create_symlink(table, folder / ("fieldroll-" + gone + "-6.tmp"));
        left.push_back("fieldroll-" + gone + "-6.tmp");
        test::write_text(folder / ("fieldroll-" + gone + "-7.tmp"), "theirs");
        // Giving a file to another user needs privilege; when that fails the file is removed, so
        // it plays no part in the expected names.
        if (platform::set_file_owner(test::utf8(folder / ("fieldroll-" + gone + "-7.tmp")), 12345,
                                     12345)) {
            left.push_back("fieldroll-" + gone + "-7.tmp");
        } else {
            fs::remove(folder / ("fieldroll-" + gone + "-7.tmp"));
        }
    }

    platform::remove_stale_files_beside(platform::find_file_to_replace(test::utf8(table).c_str()));
    std::vector<std::string> names;
    // directory_iterator gives no set order, so both lists are sorted before comparing.
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(test::utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names, left);
}

TEST(FileReplacement, PutInPlaceWaitsForAReaderThatLetsGo) {
    if (!windows) GTEST_SKIP() << "POSIX replaces files that others hold open";
    const fs::path folder = test::fresh_folder();
    const fs::path old = folder / "table.txt";
    // Both ways are tried: a reader that closes the old file after 100 ms, and one that keeps it
    // open until put_in_place has returned.
    for (const bool lets_go : {true, false}) {
        test::write_text(old, "old\r\n");
        const Replacement replacement = written_beside(old, "new\n");
        // Held as fopen(.., "r") holds it: shared for reading and writing,
        // not for deletion.
        std::FILE* reader = std::fopen(old.string().c_str(), "r");
        ASSERT_NE(reader, nullptr);
        // When lets_go is false the thread returns at once and the reader stays open.
        std::thread release([&] {
            if (!lets_go) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::fclose(reader);
        });
        // put_in_place must wait out a reader that lets go; one that never does makes it return
        // false, leaving the old file unchanged and the new file in its place beside it.
        const bool replaced =
            platform::put_in_place(platform::real_system(), replacement.new_path, replacement.file);
        release.join();
        // The reader that never let go is closed only once put_in_place has returned.
        if (!lets_go) std::fclose(reader);
        EXPECT_EQ(replaced, lets_go);
        EXPECT_EQ(test::read_file(old), lets_go ? test::as_console("new\n") : "old\r\n");
        EXPECT_EQ(fs::exists(replacement.new_path), !lets_go);
        // Clears a new file left beside the old one before the next pass writes another.
        platform::remove_file(replacement.new_path);
    }
}

}  // namespace
