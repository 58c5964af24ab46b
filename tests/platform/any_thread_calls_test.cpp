// The platform calls that the scan's reading threads make: the same
// listings, identities and files as the calls of the one thread, by real
// path, from many threads at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The entries open_listing and next_entry give for `folder` (a program path).
std::vector<platform::ListedEntry> listed_by_the_scan_thread(const std::string& folder) {
    // Gathers the entries with the scan thread's own calls, so that list_folder's result can be
    // compared against them; the pattern is joined to the folder with a backslash, the way a
    // program path is written.
    std::vector<platform::ListedEntry> entries;
    platform::ListingGuard listing(
        platform::open_listing(platform::real_system(), (folder + "\\*.*").c_str()));
    // EXPECT and not ASSERT: a listing that fails to open is reported, and the loop below does not
    // run, so an empty vector is returned and the caller's comparison fails as well.
    EXPECT_TRUE(listing) << folder;
    platform::FolderEntry entry;
    // The same entry is filled by every next_entry call, so each name is copied out of its buffer
    // before the next call; the loop ends at the first call that gives no entry.
    while (listing && platform::next_entry(listing.get(), &entry))
        entries.push_back({entry.name.data(), entry.is_directory});
    return entries;
}

// Folders get a trailing backslash, so a folder and a file of one name differ: "Sub" as a folder
// gives "Sub\", as a file "Sub". The order is kept, so comparing two results also compares the
// order the listings gave.
std::vector<std::string> described(const std::vector<platform::ListedEntry>& entries) {
    std::vector<std::string> text;
    for (const auto& entry : entries) text.push_back(entry.name + (entry.is_directory ? "\\" : ""));
    return text;
}

TEST(AnyThreadCalls, ListFolderGivesWhatTheListingAndTheIdentityGive) {
    const fs::path scenery = test::link_fixture() / "FS2002" / "SCENEDB" / "AFDFILES" / "SCENERY";
    const fs::path world = scenery / "world";
    // Only on POSIX does the test add a subfolder and files that differ in case and extension; on
    // Windows the fixture is used as it stands.
    if (!test::on_windows) {
        // The fixture is this test's own: entries of more kinds beside the
        // links.
        fs::create_directories(world / "Sub");
        test::write_text(world / "b.BGL", "b");
        test::write_text(world / "A_b.bgl", "a");
        test::write_text(world / "ab.txt", "ab");
    }
    const std::string program_folder = test::utf8(world);
    // One contents is passed to all three list_folder calls, so the missing-folder case also
    // checks that a failed listing leaves no entries and no identity from the earlier calls.
    platform::FolderContents contents;
    // list_folder takes the real path that real_path gives, while the scan-thread helper and
    // folder_identity take the program path itself.
    platform::real_system().list_folder(
        platform::real_path(platform::real_system(), program_folder.c_str()), &contents,
        platform::Listing::entries);
    // The comparisons below would mean nothing against a failed listing, so the test stops here
    // and shows the failure's words.
    ASSERT_TRUE(contents.listed) << contents.failure.words;
    EXPECT_EQ(described(contents.entries), described(listed_by_the_scan_thread(program_folder)));
    // The listing keeps the "." and ".." entries, so any non-empty folder gives at least three.
    EXPECT_GE(contents.entries.size(), 3u) << "\".\", \"..\" and more";
    platform::FolderIdentity identity;
    // The identity from the program path must equal the one list_folder found through the real
    // path: both lead to one folder.
    ASSERT_TRUE(platform::folder_identity(program_folder.c_str(), &identity));
    EXPECT_TRUE(contents.identified);
    EXPECT_EQ(contents.identity, identity);

    // "up" is an entry of world, joined onto world's real path by real_entry_path.
    platform::real_system().list_folder(
        platform::real_entry_path(
            platform::real_path(platform::real_system(), program_folder.c_str()), "up"),
        &contents, platform::Listing::entries);
    ASSERT_TRUE(contents.listed) << "a link to a folder is listed as the folder";
    // identity is overwritten with scenery's, so the check below passes only if the link was
    // followed to scenery, and not identified as the link itself or as world.
    ASSERT_TRUE(platform::folder_identity(test::utf8(scenery).c_str(), &identity));
    EXPECT_EQ(contents.identity, identity);

    platform::real_system().list_folder(
        platform::real_path(platform::real_system(), test::utf8(world / "missing").c_str()),
        &contents, platform::Listing::entries);
    EXPECT_FALSE(contents.listed);
    EXPECT_FALSE(contents.identified);
    // A failed listing must carry words saying why.
    EXPECT_FALSE(contents.failure.words.empty());
    EXPECT_TRUE(contents.entries.empty());
}

TEST(AnyThreadCalls, RealPathsReachWhatTheProgramsPathsReach) {
    const fs::path root = test::fresh_folder();
    // The folders are made as "SceneDB/Region", but below they are asked for with another case.
    test::write_text(root / "SceneDB" / "Region" / "AP.BGL", "airports");
    // The program's path in another case: POSIX matches it to the real one.
    const std::string asked =
        test::utf8(root) + (test::on_windows ? "\\SCENEDB\\region" : "/SCENEDB/region");
    const std::string folder = platform::real_path(platform::real_system(), asked.c_str());
    // "airports" is 8 bytes, so the reported length must be 8, and exactly 8 bytes must be read.
    std::uint64_t length = 0;
    platform::FileGuard file(platform::open_real_file(
        platform::real_system(), platform::real_entry_path(folder, "AP.BGL"), &length));
    ASSERT_TRUE(file);
    EXPECT_EQ(length, 8u);
    std::string text(8, '\0');
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), file.get()), 8u);
    EXPECT_EQ(text, "airports");

    // A name joined to a real folder that holds no such file.
    const std::string missing = platform::real_entry_path(folder, "missing.bgl");
    platform::Failure failure;
    EXPECT_EQ(
        platform::open_real_file(platform::real_system(), missing, &length, false, false, &failure),
        nullptr);
    // A missing file is of kind other, with words and the real path it was asked for, so a caller
    // can report it.
    EXPECT_EQ(failure.kind, platform::FailureKind::other);
    EXPECT_FALSE(failure.words.empty());
    EXPECT_EQ(failure.path, missing);
}

TEST(AnyThreadCalls, SpecialFilesAreOnlyLookedAtNeverOpened) {
    if (test::on_windows) GTEST_SKIP() << "Windows folders hold no FIFOs";
    // Opened, a FIFO would let a program waiting to write to it go on, and
    // a device would have its driver open it.
    const fs::path folder = test::fresh_folder();
    // A FIFO and a link to it with a .bgl name: both must be refused, whether the name is the
    // special file or leads to it.
    ASSERT_TRUE(platform::make_fifo((folder / "pipe").string().c_str()));
    fs::create_symlink(folder / "pipe", folder / "pipe.bgl");
    std::vector<std::string> names = {"pipe", "pipe.bgl"};
    // Only root may make a device.
    if (platform::make_device((folder / "device").string().c_str())) {
        fs::create_symlink(folder / "device", folder / "device.bgl");
        names.insert(names.end(), {"device", "device.bgl"});
    }
    // Opens of files in the folder are counted from here on; where the system cannot count them,
    // the test is skipped rather than passed.
    platform::OpenCount* count = platform::count_file_opens({folder.string()});
    if (count == nullptr) GTEST_SKIP() << "this system does not count the files opened";
    for (const std::string& name : names) {
        std::uint64_t length = 0;
        platform::Failure failure;
        EXPECT_EQ(platform::open_real_file(platform::real_system(), (folder / name).string(),
                                           &length, false, false, &failure),
                  nullptr)
            << name;
        // The refusal carries these exact words, for the special file and for a link to it alike.
        EXPECT_EQ(failure.words, "not a regular file") << name;
        // As fieldroll-inspect opens the files and the table it is given.
        failure = {};
        // open_file is the second way in and must refuse in the same words.
        EXPECT_EQ(platform::open_file((folder / name).string().c_str(), "rb", &failure), nullptr)
            << name;
        EXPECT_EQ(failure.words, "not a regular file") << name;
    }
    // An empty map means neither call opened any file in the folder: each refusal came from
    // looking at the name alone.
    EXPECT_EQ(platform::file_opens_counted(count), (std::map<std::string, int>{}));
}

// A name its listing gave as a plain file is opened at once; it may have
// become something else since, and that is refused or followed as the
// name is when it is looked at first.
TEST(AnyThreadCalls, NameListedAsAFileThatChangedSinceIsStillChecked) {
    const fs::path folder = test::fresh_folder();
    test::write_text(folder / "plain.bgl", "plain");
    fs::create_directories(folder / "sub.bgl");
    platform::FolderContents contents;
    platform::real_system().list_folder(
        platform::real_path(platform::real_system(), test::utf8(folder).c_str()), &contents,
        platform::Listing::entries);
    std::map<std::string, bool> listed_as_file;
    // Each name of the listing maps to whether it was listed as a file: true for plain.bgl, false
    // for the folder sub.bgl.
    for (const auto& entry : contents.entries) listed_as_file[entry.name] = entry.listed_as_file;
    EXPECT_TRUE(listed_as_file["plain.bgl"]);
    EXPECT_FALSE(listed_as_file["sub.bgl"]);
    if (test::on_windows)
        GTEST_SKIP() << "Windows folders hold no FIFOs, and links are not swapped in here";

    // What each name became after the listing, and whether it still reads.
    ASSERT_TRUE(platform::make_fifo((folder / "pipe").string().c_str()));
    test::write_text(folder / "target", "target");
    // swap turns a new name into one kind of thing; read is the text the opened name must give.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> swap;
        const char* read;  // null: refused as not a regular file
    };
    // Each path, the case name with ".bgl", is made only now, after the listing; the first flag
    // passed to open_real_file below is true, where the other calls pass false.
    const Case cases[] = {
        {"link to a file", [&](const fs::path& p) { fs::create_symlink(folder / "target", p); },
         "target"},
        {"link to a FIFO", [&](const fs::path& p) { fs::create_symlink(folder / "pipe", p); },
         nullptr},
        {"FIFO", [&](const fs::path& p) { ASSERT_TRUE(platform::make_fifo(p.string().c_str())); },
         nullptr},
        {"folder", [&](const fs::path& p) { fs::create_directories(p); }, nullptr},
        {"device",
         [&](const fs::path& p) {
             // Without root no device can be made, so this case falls back to a folder, which must
             // be refused in the same words.
             if (!platform::make_device(p.string().c_str())) fs::create_directories(p);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        const fs::path path = folder / (std::string(c.name) + ".bgl");
        c.swap(path);
        std::uint64_t length = 0;
        platform::Failure failure;
        platform::FileGuard file(platform::open_real_file(platform::real_system(), path.string(),
                                                          &length, true, false, &failure));
        // A case without text must be refused with the exact words; nothing is read from it.
        if (c.read == nullptr) {
            EXPECT_FALSE(file) << c.name;
            EXPECT_EQ(failure.words, "not a regular file") << c.name;
            continue;
        }
        ASSERT_TRUE(file) << c.name;
        // The buffer is sized by the reported length: for the link to a file that is the 6 bytes
        // of "target", the length of the file the link leads to.
        std::string text(length, '\0');
        EXPECT_EQ(std::fread(text.data(), 1, text.size(), file.get()), text.size()) << c.name;
        EXPECT_EQ(text, c.read) << c.name;
    }
    // Gone since: missing, as for any name.
    std::uint64_t length = 0;
    platform::Failure failure;
    // gone.bgl was never made: it fails as any missing name does, of kind other, and not with the
    // special-file refusal.
    EXPECT_EQ(platform::open_real_file(platform::real_system(), (folder / "gone.bgl").string(),
                                       &length, true, false, &failure),
              nullptr);
    EXPECT_NE(failure.words, "not a regular file");
    EXPECT_EQ(failure.kind, platform::FailureKind::other);
}

TEST(AnyThreadCalls, ManyThreadsListAndReadAtOnce) {
    // The sanitizer builds see any state these calls would share.
    const fs::path root = test::fresh_folder();
    // Twenty files spread over four folders, five in each: file i goes into folder i % 4, so file6
    // lands in folder2.
    for (int i = 0; i < 20; ++i) {
        test::write_text(
            root / ("folder" + std::to_string(i % 4)) / ("file" + std::to_string(i) + ".bgl"),
            std::to_string(i));
    }
    const std::string real_root =
        platform::real_path(platform::real_system(), test::utf8(root).c_str());
    // The expected listing is made once, before the threads start, and the threads only read it.
    platform::FolderContents expected;
    platform::real_system().list_folder(real_root, &expected, platform::Listing::entries);
    constexpr int threads = 8;
    // One slot per thread, so no two threads write the same element; the slots are read only after
    // every join.
    std::vector<int> files_read(threads, 0);
    std::vector<int> same(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value, because the loop variable changes while threads run; all else is
        // shared by reference.
        pool.emplace_back([&, t] {
            platform::FolderContents contents;
            platform::real_system().list_folder(real_root, &contents, platform::Listing::entries);
            same[t] = described(contents.entries) == described(expected.entries) ? 1 : 0;
            for (const auto& folder : contents.entries) {
                // Skips "." and ".."; the root holds only the four folders besides them.
                if (folder.name[0] == '.') continue;
                platform::FolderContents inner;
                platform::real_system().list_folder(
                    platform::real_entry_path(real_root, folder.name.c_str()), &inner,
                    platform::Listing::entries);
                for (const auto& file : inner.entries) {
                    // Inside a folder only the dot entries are folders; every other entry is one
                    // of the five files.
                    if (file.is_directory) continue;
                    std::uint64_t length = 0;
                    platform::FileGuard stream(platform::open_real_file(
                        platform::real_system(),
                        platform::real_entry_path(
                            platform::real_entry_path(real_root, folder.name.c_str()),
                            file.name.c_str()),
                        &length));
                    // Only files that opened are counted, so each thread must reach all 20.
                    if (stream) ++files_read[t];
                }
            }
        });
    }
    // Joined before any slot is read, so all writes to same and files_read are done.
    for (std::thread& thread : pool) thread.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(same[t], 1) << t;
        EXPECT_EQ(files_read[t], 20) << t;
    }
}

}  // namespace
