// The platform layer's calls that behave alike on both systems.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/bounded_text.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Platform, RunningOutOfMemoryEndsTheProgramWithStatusOne) {
    // More than any machine has. The heap's answer must be a null that the
    // program handles, not an exception that ends it in a crash report.
    EXPECT_EXIT(platform::alloc_zeroed(std::size_t{1} << 62), testing::ExitedWithCode(1), "");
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

TEST(Platform, PathsAreMeasuredInUtf16Units) {
    struct Case {
        const char* text;
        std::size_t units;
    };
    const Case cases[] = {
        {"", 0},
        {"c:\\FS2002", 9},
        {"\xC5\x81\xC3\xB3\x64\xC5\xBA", 4},        // Łódź: two-byte letters
        {"\xE6\x9D\xB1\xE4\xBA\xAC", 2},            // 東京: three-byte letters
        {"\xF0\x9F\x9B\xA9", 2},                    // beyond the BMP: a surrogate pair
        // Bytes that are not UTF-8 (POSIX names may hold them) count one each.
        {"\xFF\xFE" "a", 3},
        {"\xE6\x9D", 2},                            // a sequence cut short
        {"\xC0\xAF", 2},                            // an overlong form
        {"\xED\xA0\x80", 3},                        // an encoded surrogate
        {"\xF4\x90\x80\x80", 4},                    // beyond U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(path_units(c.text), c.units) << testing::PrintToString(std::string(c.text));
}

}  // namespace
