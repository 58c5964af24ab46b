// The platform layer's calls that behave alike on both systems.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "platform/bounded_text.h"
#include "platform/files.h"
#include "platform/folded_text.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/this_process.h"
#include "scenery/scenery_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Platform, BlockThatCannotBeHadThrowsBadAlloc) {
    // More than any machine has, and more than a size can count with the
    // block's header: the heap's answer becomes the exception the stages
    // handle, not a crash report or an end without a word.
    std::vector<std::size_t> sizes = {SIZE_MAX, SIZE_MAX - 8};
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's heap ends the process itself for a size so large.
    sizes.push_back(std::size_t{1} << 62);
#endif
    for (const std::size_t size : sizes)
        EXPECT_THROW(platform::real_system().alloc_zeroed(size), std::bad_alloc) << size;
}

TEST(Platform, FolderIdentityTellsFoldersApartAndSeesThroughLinks) {
    // world/up and world/self lead back up.
    const fs::path scenery = test::link_fixture() / "FS2002" / "SCENEDB" / "AFDFILES" / "SCENERY";
    const auto identity = [](const fs::path& folder) {
        platform::FolderIdentity found;
        EXPECT_TRUE(platform::folder_identity(test::utf8(folder).c_str(), &found)) << folder;
        return found;
    };
    const platform::FolderIdentity top = identity(scenery);
    const platform::FolderIdentity world = identity(scenery / "world");
    EXPECT_NE(top, world);
    EXPECT_EQ(identity(scenery / "world" / "self"), world);
    EXPECT_EQ(identity(scenery / "world" / "up"), top);
    platform::FolderIdentity none;
    EXPECT_FALSE(platform::folder_identity(test::utf8(scenery / "missing").c_str(), &none));
}

TEST(Platform, ListingsComeInTheOrderNtfsGivesWhateverTheFileSystemKeeps) {
    // Written in another order than they are listed: FAT32, exFAT and
    // network shares list names in the order they were written, POSIX in
    // the order of its directories. NTFS (and Wine) compare upper-case forms
    // of every letter, which put the upper case of "\xC3\xBF" (y with
    // diaeresis, U+00FF) after "\xC4\x80" (A with macron, U+0100); the
    // listing folds a-z only and compares bytes, the same on every system.
    const fs::path folder = test::fresh_folder();
    // 'z' and 'Z' alike, before "[ ] ^ _ `" (which lie between 'Z' and
    // 'a'); a name before a longer one it begins in another case.
    for (const char* name :
         {"zeta.bgl", "\xC4\x80.bgl", "caribbean", "b.BGL", "A_B.bgl", "\xC3\xBF.bgl", "Alpine",
          "ab.bgl", "_x", "0", "Z`.bgl", "z]", "ZZ.bgl", "Z^", "z[", "ALPS2"}) {
        test::write_text(folder / scenery::path_of(name), "x");
    }
    fs::create_directories(folder / "Sub");
    fs::create_directories(folder / "Alps");
    const std::vector<std::string> expected = {
        ".",       "..",    "0",         "ab.bgl", "Alpine",       "Alps",        "ALPS2",
        "A_B.bgl", "b.BGL", "caribbean", "Sub",    "zeta.bgl",     "ZZ.bgl",      "z[",
        "z]",      "Z^",    "Z`.bgl",    "_x",     "\xC3\xBF.bgl", "\xC4\x80.bgl"};

    platform::FolderContents contents;
    platform::real_system().list_folder(
        platform::real_path(platform::real_system(), test::utf8(folder).c_str()), &contents,
        platform::Listing::entries);
    ASSERT_TRUE(contents.listed) << contents.failure.words;
    std::vector<std::string> listed;
    for (const platform::ListedEntry& entry : contents.entries) listed.push_back(entry.name);
    EXPECT_EQ(listed, expected);

    listed.clear();
    platform::ListingGuard listing(
        platform::open_listing(platform::real_system(), (test::utf8(folder) + "\\*.*").c_str()));
    ASSERT_TRUE(listing);
    platform::FolderEntry entry;
    while (platform::next_entry(listing.get(), &entry)) listed.emplace_back(entry.name.data());
    EXPECT_EQ(listed, expected);
}

// A file opened after a listing is the one its path names, whether it is
// an entry of the folder listed last, below it, or beside it in a folder
// whose name begins alike.
TEST(Platform, FileOpenedAfterAListingIsTheOneItsPathNames) {
    const fs::path root = test::fresh_folder();
    const std::vector<std::string> files = {"ab/x.bgl", "ab/sub/x.bgl", "abc/x.bgl", "x.bgl"};
    for (const std::string& file : files) {
        fs::create_directories((root / file).parent_path());
        test::write_text(root / file, file);
    }
    platform::System& os = platform::real_system();
    const std::string top = platform::real_path(os, test::utf8(root).c_str());
    const std::string ab = platform::real_entry_path(top, "ab");
    for (const std::string& listed : {ab, ab + (test::on_windows ? "\\" : "/")}) {
        for (const std::string& file : files) {
            platform::FolderContents contents;
            os.list_folder(listed, &contents, platform::Listing::entries);
            ASSERT_TRUE(contents.listed) << listed;
            std::string path = top;
            std::string rest = file;
            for (std::size_t cut = rest.find('/'); cut != std::string::npos; cut = rest.find('/')) {
                path = platform::real_entry_path(path, rest.substr(0, cut).c_str());
                rest.erase(0, cut + 1);
            }
            path = platform::real_entry_path(path, rest.c_str());
            for (const bool listed_as_file : {false, true}) {
                std::uint64_t length = 0;
                platform::OpenedFile opened = os.open_file(path, &length, listed_as_file, false);
                ASSERT_TRUE(opened) << path;
                std::string bytes(64, '\0');
                bytes.resize(opened.read(reinterpret_cast<unsigned char*>(bytes.data()), 64));
                EXPECT_EQ(bytes, file) << "listed " << listed << ", opened " << path;
                EXPECT_EQ(length, file.size()) << path;
            }
        }
        platform::FolderContents contents;
        os.list_folder(listed, &contents, platform::Listing::entries);
        EXPECT_FALSE(
            os.open_file(platform::real_entry_path(ab, "missing.bgl"), nullptr, false, false))
            << listed;
    }
}

TEST(Platform, NameAskedForInAnotherCaseReachesTheOneItsFolderLists) {
    // A folder made case-sensitive lists "SceneDB" but opens no "SCENEDB":
    // the fixed names are matched against the listing, as POSIX matches
    // every name.
    struct Case {
        std::vector<std::string> names;
        const char* wanted;
        const char* reached;
    };
    const Case cases[] = {
        {{"Addon Scenery", "SceneDB", "Fieldroll"}, "SCENEDB", "SceneDB"},
        // As spelled
        {{"addon scenery", "Addon Scenery", "ADDON SCENERY"}, "ADDON SCENERY", "ADDON SCENERY"},
        // The smallest bytes, in any listing order
        {{"scenery", "Scenery", "sCENERY"}, "SCENERY", "Scenery"},
        {{"sCENERY", "scenery", "Scenery"}, "SCENERY", "Scenery"},
        {{"AFDFILES2", "AFDFILE"}, "AFDFILES", ""},
        // Only a-z fold, as Windows folds them here
        {{"\xC3\x89T\xC3\x89"}, "\xC3\xA9T\xC3\xA9", ""},
        {{}, "SCENEDB", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::matching_name(c.names, c.wanted), c.reached) << c.wanted;
    }
}

TEST(Platform, FolderIdentityIsTheFirstOfWhatTheSystemTellsThatIdentifiesIt) {
    const std::array<std::uint64_t, 2> id = {7, 9};
    const std::array<std::uint64_t, 2> no_id = {0, 0};
    const std::array<std::uint64_t, 2> all_bits = {~0ull, ~0ull};
    const std::uint64_t index = 42;
    const std::uint64_t no_index = 0;
    const std::uint64_t all_bits_index = ~0ull;
    struct Case {
        const char* what;
        const std::array<std::uint64_t, 2>* file_id;
        const std::uint64_t* file_index;
        const char* final_path;
        bool known;
        std::array<std::uint64_t, 2> index;
        const char* path;  // in the identity
    };
    const Case cases[] = {
        {"a 128-bit ID", &id, &index, "\\\\nas\\fs\\a", true, id, ""},
        {"a 64-bit index where the ID is none",
         &no_id,
         &index,
         "\\\\nas\\fs\\a",
         true,
         {42, 0},
         ""},
        {"the final path where a share gives no index",
         &no_id,
         &no_index,
         "\\\\nas\\fs\\a",
         true,
         {0, 0},
         "\\\\nas\\fs\\a"},
        {"all bits set identify nothing either",
         &all_bits,
         &all_bits_index,
         "\\\\nas\\fs\\a",
         true,
         {0, 0},
         "\\\\nas\\fs\\a"},
        {"nothing told", nullptr, nullptr, "", false, {0, 0}, ""},
        {"no index and no path", &no_id, &no_index, "", false, {0, 0}, ""},
    };
    for (const Case& c : cases) {
        platform::FolderFacts facts;
        facts.volume = 5;
        facts.file_id = c.file_id;
        facts.file_index = c.file_index;
        facts.final_path = c.final_path;
        platform::FolderIdentity identity;
        EXPECT_EQ(platform::identity_from(facts, &identity), c.known) << c.what;
        if (!c.known) continue;
        EXPECT_EQ(identity.volume, 5u) << c.what;
        EXPECT_EQ(identity.index, c.index) << c.what;
        EXPECT_EQ(identity.final_path, c.path) << c.what;
    }
    // Two links to one folder of a share lead to one final path: one
    // identity, so that forked links are walked once; another folder's path
    // is another identity.
    platform::FolderFacts first;
    first.file_index = &no_index;
    first.final_path = "\\\\nas\\fs\\levels\\01";
    platform::FolderFacts second = first;
    platform::FolderIdentity a;
    platform::FolderIdentity b;
    ASSERT_TRUE(platform::identity_from(first, &a));
    ASSERT_TRUE(platform::identity_from(second, &b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(platform::FolderIdentityHash()(a), platform::FolderIdentityHash()(b));
    second.final_path = "\\\\nas\\fs\\levels\\02";
    ASSERT_TRUE(platform::identity_from(second, &b));
    EXPECT_NE(a, b);
}

TEST(Platform, PathsAreMeasuredInUtf16Units) {
    struct Case {
        const char* text;
        std::size_t units;
    };
    const Case cases[] = {
        {"", 0},
        {"c:\\FS2002", 9},
        {"\xC5\x81\xC3\xB3\x64\xC5\xBA", 4},  // Łódź: two-byte letters
        {"\xE6\x9D\xB1\xE4\xBA\xAC", 2},      // 東京: three-byte letters
        {"\xF0\x9F\x9B\xA9", 2},              // beyond the BMP: a surrogate pair
        // Bytes that are not UTF-8 (POSIX names may hold them) count one each.
        {"\xFF\xFE"
         "a",
         3},
        {"\xE6\x9D", 2},          // a sequence cut short
        {"\xC0\xAF", 2},          // an overlong form
        {"\xED\xA0\x80", 3},      // an encoded surrogate
        {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_units(c.text), c.units) << testing::PrintToString(std::string(c.text));
}

}  // namespace
