/*
 * Exercises the POSIX side of the platform layer, which maps Windows-style program paths onto the
 * host file system. It covers components matched without regard to ASCII case, exact spellings
 * preferred, listings in NTFS order and folder links reported as folders. It also covers drive
 * letters reached through a Wine prefix's dosdevices links and ".." held at the drive root. Each
 * test builds its own tree under test::fresh_folder and asks for it through program_path, so every
 * lookup runs as a Windows path would.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/posix_paths.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/planned_system.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Turns a host path into the backslash form the program passes, so each lookup goes through the
// layer's own separator handling; "/tmp/x" becomes "\\tmp\\x".
std::string program_path(const fs::path& path) {
    std::string text = path.string();
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    return text;
}

TEST(PosixPaths, ComponentsMatchWithoutRegardToCase) {
    const fs::path root = test::fresh_folder();
    test::write_text(root / "SceneDB" / "AfdFiles" / "APT.BGL", "airports");
    const std::string base = program_path(root);
    platform::FileGuard file(
        platform::open_file((base + "\\SCENEDB\\afdfiles\\apt.bgl").c_str(), "rb"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(platform::path_exists((base + "\\scenedb").c_str()));
    // A leading '/', a doubled backslash and a trailing backslash are all accepted, and the
    // trailing one still names the folder.
    EXPECT_TRUE(platform::path_exists((base + "/sceneDB\\\\AFDFILES\\").c_str()));
    EXPECT_FALSE(platform::path_exists((base + "\\scenedb\\missing").c_str()));
    // A file cannot stand as a folder, so any component after apt.bgl finds nothing.
    EXPECT_FALSE(platform::path_exists((base + "\\scenedb\\apt.bgl\\deeper").c_str()));
}

TEST(PosixPaths, FoldingTakesInEveryLetterAndNothingAroundThem) {
    // Each path alone in a folder of its own, asked for by another spelling.
    // '@' and '[' stand just outside A to Z, '`' and '{' just outside a to z.
    struct Case {
        const char* on_disk;
        const char* asked;
        bool found;
    };
    // '@' (0x40) and '`' (0x60) differ by the same 0x20 bit as 'A' and 'a', as do '[' and '{'. A
    // fold that flipped that bit on any byte would match the false rows, so they require the fold
    // to touch letters only.
    const Case cases[] = {
        {"Zone/AF2_LZIB.BGL", "zone\\af2_lzib.bgl", true},
        {"zone/af2_lzib.bgl", "ZONE\\AF2_LZIB.BGL", true},
        {"AZ/az", "az\\AZ", true},
        {"@A[Z`a{z", "@a[z`A{Z", true},
        {"@A", "`a", false},
        {"`a", "@A", false},
        {"[Z", "{z", false},
        {"{z", "[Z", false},
    };
    const fs::path root = test::fresh_folder();
    int folder = 0;
    for (const Case& c : cases) {
        const fs::path case_folder = root / ("case" + std::to_string(++folder));
        test::write_text(case_folder / c.on_disk, c.on_disk);
        const std::string asked = program_path(case_folder) + "\\" + c.asked;
        platform::FileGuard file(platform::open_file(asked.c_str(), "rb"));
        EXPECT_EQ(static_cast<bool>(file), c.found) << c.on_disk << " asked as " << c.asked;
        if (!file) continue;
        // Reading the text back proves the file reached is the one written under on_disk; at most
        // 31 bytes are read, more than any on_disk name holds.
        std::array<char, 32> text{};
        EXPECT_EQ(std::string(text.data(), std::fread(text.data(), 1, text.size() - 1, file.get())),
                  c.on_disk);
    }
}

TEST(PosixPaths, AnExactMatchWins) {
    const fs::path root = test::fresh_folder();
    test::write_text(root / "apt.bgl", "lower");
    test::write_text(root / "APT.BGL", "upper");
    test::write_text(root / "Apt.Bgl", "mixed");
    // With three files that differ only in case, each exact spelling must open its own file and
    // not the first one a fold would match.
    for (const std::string name : {"apt.bgl", "APT.BGL", "Apt.Bgl"}) {
        platform::FileGuard file(
            platform::open_file((program_path(root) + "\\" + name).c_str(), "rb"));
        ASSERT_TRUE(file);
        std::array<char, 8> text{};
        // Five bytes hold each of "lower", "upper" and "mixed", and the zeroed array ends them for
        // the string built below.
        std::fread(text.data(), 1, 5, file.get());
        EXPECT_EQ(std::string(text.data()), test::read_file(root / name));
    }
}

TEST(PosixPaths, OpeningEveryFileOfAFolderListsItOnce) {
    const fs::path root = test::fresh_folder();
    for (int i = 0; i < 300; ++i)
        test::write_text(root / "Mixed" / ("FILE" + std::to_string(i) + ".BGL"), "x");
    const std::string folder = program_path(root) + "\\mixed\\";
    platform::ListingGuard listing(
        platform::open_listing(platform::real_system(), (folder + "*.*").c_str()));
    ASSERT_TRUE(listing);
    // Taken after the listing is open, so the scan made for the listing itself is not counted.
    const std::size_t reads_before = platform::posix::folder_reads();
    platform::FolderEntry entry;
    int opened = 0;
    while (platform::next_entry(listing.get(), &entry)) {
        std::string name = entry.name.data();
        if (name[0] == '.') continue;
        // Lower-casing every name forces each open through the case-insensitive match, since no
        // file on disk is spelled this way.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        platform::FileGuard file(platform::open_file((folder + name).c_str(), "rb"));
        opened += file ? 1 : 0;
    }
    EXPECT_EQ(opened, 300);
    // The folder's names are read once, when the first name differs; the
    // folders above it may have been read to match "mixed".
    EXPECT_LE(platform::posix::folder_reads() - reads_before, 8u);
}

TEST(PosixPaths, ListingReportsFolderLinksAsFolders) {
    const fs::path root = test::fresh_folder();
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    test::write_text(root / "file.bgl", "x");
    fs::create_symlink(root / "file.bgl", root / "file-link.bgl");
    // Also where the file system gives no entry a type (DT_UNKNOWN: some
    // network and FUSE file systems), so that each is looked at.
    for (const bool types_unknown : {false, true}) {
        test::CallPlan plan;
        plan.types_unknown = types_unknown;
        test::PlannedSystem os;
        // Both open_listing and list_folder run against os, so each of them sees the planned
        // types.
        os.plan(test::PlannedCall::listing, plan);
        platform::ListingGuard listing(
            platform::open_listing(os, (program_path(root) + "\\*.*").c_str()));
        platform::FolderContents contents;
        os.list_folder(root.string(), &contents, platform::Listing::entries);
        ASSERT_TRUE(listing);
        platform::FolderEntry entry;
        std::map<std::string, bool> directories;
        while (platform::next_entry(listing.get(), &entry))
            directories[entry.name.data()] = entry.is_directory;
        // Links take the type of what they point at: link counts as a folder and file-link.bgl as
        // a file, and "." and ".." are folders.
        const std::map<std::string, bool> expected = {
            {".", true},    {"..", true},        {"real", true},
            {"link", true}, {"file.bgl", false}, {"file-link.bgl", false}};
        EXPECT_EQ(directories, expected) << "types unknown: " << types_unknown;
        directories.clear();
        for (const platform::ListedEntry& listed : contents.entries)
            directories[listed.name] = listed.is_directory;
        EXPECT_EQ(directories, expected) << "types unknown: " << types_unknown;
    }
}

TEST(PosixPaths, ListingGivesTheOrderOfNtfs) {
    // Upper-case forms compared byte by byte: '_' (0x5F) after the letters,
    // digits before them, '[' and '`' around them once folded; bytes from
    // 0x80 up after everything ASCII, by value.
    const std::vector<std::string> expected = {".",
                                               "..",
                                               "0.bgl",
                                               "9z.bgl",
                                               "@.bgl",
                                               "a.bgl",
                                               "ab.bgl",
                                               "aZ.bgl",
                                               "A_B.bgl",
                                               "B.BGL",
                                               "b0.bgl",
                                               "Z.bgl",
                                               "[.bgl",
                                               "_.bgl",
                                               "`.bgl",
                                               "{.bgl",
                                               "\x7F.bgl",
                                               "\xC3\x89t\xC3\xA9.bgl",
                                               "\xE6\x9D\xB1.bgl"};
    const fs::path root = test::fresh_folder();
    // Made in an order of their own, so that the file system's order is
    // not the expected one by chance.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
        // "." and ".." are expected in the listing but are not files that can be written.
        if (*it != "." && *it != "..") test::write_text(root / *it, "x");
    }
    platform::ListingGuard listing(
        platform::open_listing(platform::real_system(), (program_path(root) + "\\*.*").c_str()));
    ASSERT_TRUE(listing);
    platform::FolderEntry entry;
    std::vector<std::string> listed;
    while (platform::next_entry(listing.get(), &entry)) listed.emplace_back(entry.name.data());
    EXPECT_EQ(listed, expected);
}

TEST(PosixPaths, DriveLettersNeedAWinePrefix) {
    const fs::path root = test::fresh_folder();
    // WINEPREFIX names a folder that does not exist, so no drive letter maps and native_path gives
    // an empty string.
    test::ScopedEnvironment prefix("WINEPREFIX", (root / "none").string());
    EXPECT_EQ(platform::posix::native_path("c:\\Program Files"), "");
    // dosdevices holds one link for each drive, named "c:" and "d:", pointing at the folder that
    // serves as that drive.
    fs::create_directories(root / "prefix" / "drive_c" / "PROGRAM FILES");
    fs::create_directories(root / "prefix" / "dosdevices");
    fs::create_directory_symlink(root / "prefix" / "drive_c",
                                 root / "prefix" / "dosdevices" / "c:");
    fs::create_directories(root / "d-drive" / "Games");
    fs::create_directory_symlink(root / "d-drive", root / "prefix" / "dosdevices" / "d:");
    platform::set_environment("WINEPREFIX", (root / "prefix").string().c_str());
    // Both the drive letter and the folder names match regardless of case: "C:" reaches the "c:"
    // link and "program files" reaches "PROGRAM FILES".
    EXPECT_TRUE(platform::path_exists("C:\\program files"));
    EXPECT_TRUE(platform::path_exists("d:\\GAMES\\"));
    // With no e: link there is no such drive.
    EXPECT_FALSE(platform::path_exists("e:\\"));
}

TEST(PosixPaths, DotDotStopsAtTheDrivesRootAndNetworkPathsMapToNothing) {
    // As Windows takes these paths: ".." by its name, never above the root
    // of drive C (here the prefix's drive_c), and a network path is no
    // local folder, however it is spelled.
    const fs::path root = test::fresh_folder();
    const fs::path drive_c = root / "prefix" / "drive_c";
    fs::create_directories(drive_c / "Games" / "FS2002");
    fs::create_directories(root / "Games" / "FS2002");  // where climbing above drive_c leads
    test::ScopedEnvironment prefix("WINEPREFIX", (root / "prefix").string());
    struct Case {
        std::string path;
        std::string native;
    };
    // Each ".." that would climb above drive_c is dropped, so "C:\\..\\..\\Games\\FS2002" lands on
    // drive_c/Games/FS2002 and not on root/Games/FS2002. The UNC, forward-slash UNC and "\\\\?\\"
    // forms map to empty even where the rest spells a real local folder.
    const Case cases[] = {
        {"C:\\..\\..\\Games\\FS2002", drive_c.string() + "/Games/FS2002"},
        {"c:\\Games\\..\\..\\..\\Games\\.\\FS2002\\", drive_c.string() + "/Games/FS2002"},
        {"C:/Games/FS2002/..", drive_c.string() + "/Games"},
        {"C:\\..", drive_c.string()},
        {"\\\\server\\share\\FS2002", ""},
        {"//server/share/FS2002", ""},
        {"\\\\" + program_path(root / "Games" / "FS2002").substr(1), ""},
        {"\\\\?\\C:\\Games\\FS2002", ""},
        // Without a drive, the file system takes ".." itself.
        {"\\Games\\..\\FS2002", "/Games/../FS2002"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::posix::native_path(c.path.c_str()), c.native) << c.path;
        // system_path must agree with native_path on whether a path maps at all.
        EXPECT_EQ(platform::system_path(c.path.c_str()).empty(), c.native.empty()) << c.path;
    }
    EXPECT_TRUE(platform::path_exists("C:\\..\\..\\Games\\FS2002\\..\\FS2002"));
    // Once drive_c/Games is gone, the same path must fail and not climb to root/Games/FS2002,
    // which still exists.
    fs::remove_all(drive_c / "Games");
    EXPECT_FALSE(platform::path_exists("C:\\..\\..\\Games\\FS2002"));
    EXPECT_FALSE(platform::path_exists(
        ("\\\\" + program_path(root / "Games" / "FS2002").substr(1)).c_str()));
}

}  // namespace
