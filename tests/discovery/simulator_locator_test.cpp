/*
 * Tests for locate_simulator, which fills simulator_root with the first folder it finds. It tries
 * a registry value first: the machine registry on Windows, or on POSIX the "system.reg" of the
 * Wine prefix named by WINEPREFIX. Next it tries the default folders on drive C, then the parent
 * of the current directory if that parent holds SCENEDB in any case, and otherwise leaves the root
 * empty. The Locator fixture starts each test with no registry key in either view and a WINEPREFIX
 * that does not exist, and puts back the current directory, the environment and simulator_root
 * afterwards. Some tests also pin down how platform::read_machine_registry_text cuts values and
 * which value types it accepts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "discovery/simulator_locator.h"
#include "platform/folded_text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "scenery/scenery_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A constexpr copy so tests can choose their layout, or skip, with an ordinary if.
constexpr bool windows = test::on_windows;

using platform::RegistryType;
using platform::RegistryView;

// The default folders, as the Windows build finds them on drive C.
const char* const default_folder = "c:\\Program Files\\Microsoft Games\\FS2002";
// Tried only when default_folder is missing: when both exist the first wins, as the cases in
// DefaultFoldersInTurnWhenTheRegistryHasNone show.
const char* const x86_default_folder = "c:\\Program Files (x86)\\Microsoft Games\\FS2002";

// Both views are cleared because the locator reads both, so a value left in either one by an
// earlier test would be found.
void delete_registry_key() {
    for (const RegistryView view : {RegistryView::bits64, RegistryView::bits32}) {
        platform::delete_machine_registry_key(locator::registry_key, view);
    }
}

// Each test starts with no registry value, no default folder and no Wine
// prefix, in a folder of its own, and leaves the process as it found it:
// current directory, environment and simulator_root.
class Locator : public testing::Test {
protected:
    // The current directory is saved before any test changes it. WINEPREFIX points at a folder
    // that is never created, so the POSIX build finds no registry and no drive C unless a test
    // builds a prefix.
    void SetUp() override {
        saved_directory_ = fs::current_path();
        folder_ = test::fresh_folder();
        delete_registry_key();
        platform::set_environment("WINEPREFIX", (folder_ / "no-prefix").string().c_str());
    }
    // The default folders are removed only on Windows and only when a test made them, because
    // there they lie outside the fresh folder. On POSIX they sit inside a prefix under folder_.
    void TearDown() override {
        fs::current_path(saved_directory_);
        delete_registry_key();
        if (windows && created_default_) {
            fs::remove_all(default_folder);
            fs::remove_all(x86_default_folder);
        }
    }

    // Runs the whole search and returns simulator_root up to its first zero, so an empty result
    // means nothing was found.
    static std::string located() {
        locate_simulator();
        return simulator_root.data();
    }
    // Reads the directory through the same platform call the locator uses, so the spelling matches
    // what it puts before "\\..". The buffer starts zeroed, so a failed call yields "".
    static std::string current() {
        std::array<char, platform::path_buffer_size> buffer{};
        platform::current_directory(buffer.data(), buffer.size());
        return buffer.data();
    }
    // Writes the text with its terminator (size + 1) as a text value. An ASSERT failure here
    // returns only from this helper, and the calling test keeps running.
    static void set_registry(const std::string& text, RegistryView view = RegistryView::bits64) {
        ASSERT_TRUE(platform::write_machine_registry_value(
            locator::registry_key, locator::registry_value, text.c_str(), text.size() + 1,
            RegistryType::text, view));
    }

    // Members are constructed before SetUp, so saved_prefix_ captures the caller's WINEPREFIX
    // before SetUp overwrites it.
    test::ScopedSimulatorRoot saved_root_;
    test::ScopedEnvironment saved_prefix_{"WINEPREFIX", platform::environment_value("WINEPREFIX")};
    fs::path saved_directory_;
    fs::path folder_;
    bool created_default_ = false;
};

// The result is the current directory with "\\.." appended, not a resolved path.
TEST_F(Locator, FallsBackToTheParentHoldingSceneDb) {
    fs::create_directories(folder_ / "sim" / "SCENEDB");
    fs::create_directories(folder_ / "sim" / "fieldroll");
    fs::current_path(folder_ / "sim" / "fieldroll");
    EXPECT_EQ(located(), current() + "\\..");
}

// The parent's SceneDb is matched although its case is neither SCENEDB nor SceneDB.
TEST_F(Locator, FallbackMatchesSceneDbWhateverItsCase) {
    fs::create_directories(folder_ / "sim" / "SceneDb");
    fs::create_directories(folder_ / "sim" / "tools");
    fs::current_path(folder_ / "sim" / "tools");
    EXPECT_EQ(located(), current() + "\\..");
}

// Neither the current directory's parent nor any registry value or default folder offers a
// simulator.
TEST_F(Locator, NothingFoundLeavesTheRootEmpty) {
    fs::create_directories(folder_ / "elsewhere" / "sub");
    fs::current_path(folder_ / "elsewhere" / "sub");
    EXPECT_EQ(located(), "");
}

// A 257-character directory plus "\\.." is 260 characters, which leaves no room for the terminator
// in a 260-byte buffer, so the fallback gives up rather than cutting the path.
TEST_F(Locator, CurrentDirectoryTooLongForTheSuffixLeavesTheRootEmpty) {
    if (windows) GTEST_SKIP() << "Windows cannot enter a folder this deep by its short path";
    // A current directory of 257 characters: "\.." would need 261.
    fs::path deep = folder_;
    while (deep.string().size() < 257 - 10) deep /= "d";
    // This pads the path to exactly 257 characters: the -1 leaves room for the separator. For
    // example, at 248 characters it adds "/" and 8 e's.
    deep /= std::string(257 - deep.string().size() - 1, 'e');
    ASSERT_EQ(deep.string().size(), 257u);
    fs::create_directories(deep / "SCENEDB");
    fs::current_path(deep);
    EXPECT_EQ(located(), "");
}

// Trailing backslashes and spaces are trimmed in any mix; the empty suffix checks that an already
// clean value is kept as it is.
TEST_F(Locator, RegistryValueIsTrimmedAndUsedWhenTheFolderExists) {
    if (!windows) GTEST_SKIP() << "the registry is Wine's here; see the Wine prefix tests";
    fs::create_directories(folder_ / "FS2002");
    const std::string installed = (folder_ / "FS2002").string();
    for (const std::string suffix : {"\\", " \\ ", "\\\\  ", ""}) {
        set_registry(installed + suffix);
        EXPECT_EQ(located(), installed) << "suffix [" << suffix << "]";
    }
}

// A registry value naming a missing folder suppresses the default folder, even though the default
// exists, and the search drops straight to the parent fallback.
TEST_F(Locator, RegistryValueOfMissingFolderSkipsTheDefaultAndFallsBack) {
    if (!windows) GTEST_SKIP() << "the registry is Wine's here; see the Wine prefix tests";
    fs::create_directories("c:\\Program Files\\Microsoft Games\\FS2002");
    created_default_ = true;
    set_registry((folder_ / "missing").string());
    fs::create_directories(folder_ / "sim" / "SCENEDB");
    fs::create_directories(folder_ / "sim" / "run");
    fs::current_path(folder_ / "sim" / "run");
    EXPECT_EQ(located(), current() + "\\..");
}

TEST_F(Locator, DefaultFolderWhenTheRegistryHasNone) {
    if (!windows) GTEST_SKIP() << "the default folder is mapped through a Wine prefix here";
    fs::create_directories("c:\\Program Files\\Microsoft Games\\FS2002");
    created_default_ = true;
    EXPECT_EQ(located(), "c:\\Program Files\\Microsoft Games\\FS2002");
}

// With a buffer of max_path, raw bytes with no terminator come back as max_path - 1 'x's followed
// by a zero. The '#' at index max_path shows nothing was written past the buffer.
TEST_F(Locator, RegistryValueFillingTheBufferIsCutInsideIt) {
    if (!windows) GTEST_SKIP() << "the registry is Wine's here; see the Wine prefix tests";
    // The type of the value is not looked at: raw bytes without a
    // terminator fill the whole buffer.
    const std::string full(platform::max_path, 'x');
    ASSERT_TRUE(platform::write_machine_registry_value(locator::registry_key,
                                                       locator::registry_value, full.data(),
                                                       full.size(), RegistryType::binary));
    std::array<char, platform::max_path + 8> buffer;
    buffer.fill('#');
    ASSERT_TRUE(platform::read_machine_registry_text(locator::registry_key, locator::registry_value,
                                                     buffer.data(), platform::max_path));
    EXPECT_EQ(std::string(buffer.data()), std::string(platform::max_path - 1, 'x'));
    EXPECT_EQ(buffer[platform::max_path], '#');

    const std::string longer(1000, 'y');
    set_registry(longer);
    // A value far longer than a path yields no root at all.
    EXPECT_EQ(located(), "");

    // Text is measured in UTF-16 units, as the system stores it: "\xC5\x82"
    // is one unit in two bytes.
    const auto letters = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += "\xC5\x82";
        return text;
    };
    struct Case {
        std::string data;
        std::string expected;
    };
    // Per these cases, a value without a terminator is cut to max_path - 1 units. When a
    // terminator is present but does not fit, the result is empty instead.
    const Case cases[] = {
        {letters(platform::max_path - 1) + '\0', letters(platform::max_path - 1)},
        // No room for a terminator: cut
        {letters(platform::max_path), letters(platform::max_path - 1)},
        {letters(platform::max_path) + '\0', ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::write_machine_registry_value(
            locator::registry_key, locator::registry_value, c.data.data(), c.data.size()));
        std::array<char, platform::path_buffer_size> text{};
        ASSERT_TRUE(platform::read_machine_registry_text(
            locator::registry_key, locator::registry_value, text.data(), text.size()));
        EXPECT_EQ(std::string(text.data()), c.expected) << c.data.size() << " bytes";
    }
}

// When both views hold a value, the 32-bit view wins. An empty 32-bit value does not count, and
// the 64-bit one is used instead.
TEST_F(Locator, RegistryIsReadAsThirtyTwoBitProgramsReadIt) {
    if (!windows) GTEST_SKIP() << "the registry is Wine's here; see the Wine prefix tests";
    // FS2002's installer is a 32-bit program: on 64-bit Windows its value
    // is in the 32-bit view. One put in the 64-bit view is found too.
    const std::string in_32bit_view = (folder_ / "x86").string();
    const std::string in_64bit_view = (folder_ / "x64").string();
    fs::create_directories(in_32bit_view);
    fs::create_directories(in_64bit_view);
    struct Case {
        const char* what;
        const char* bits32;  // null: no key in that view
        const char* bits64;
        std::string expected;
    };
    const Case cases[] = {
        {"32-bit view only", in_32bit_view.c_str(), nullptr, in_32bit_view},
        {"64-bit view only", nullptr, in_64bit_view.c_str(), in_64bit_view},
        {"both views", in_32bit_view.c_str(), in_64bit_view.c_str(), in_32bit_view},
        {"empty in the 32-bit view", "", in_64bit_view.c_str(), in_64bit_view},
    };
    for (const Case& c : cases) {
        delete_registry_key();
        if (c.bits32 != nullptr) set_registry(c.bits32, RegistryView::bits32);
        if (c.bits64 != nullptr) set_registry(c.bits64, RegistryView::bits64);
        EXPECT_EQ(located(), c.expected) << c.what;
    }
}

// The expected results: expandable text keeps %ProgramFiles% unexpanded, a text list yields its
// first string, and any other type yields its bytes up to the first zero.
TEST_F(Locator, RegistryTextOfEveryTypeInAnyLanguage) {
    if (!windows) GTEST_SKIP() << "the registry is Wine's here; see the Wine prefix tests";
    // Łódź, 東京
    const std::string path = "D:\\Gry\\\xC5\x81\xC3\xB3\x64\xC5\xBA\\\xE6\x9D\xB1\xE4\xBA\xAC";
    struct Case {
        RegistryType type;
        std::string data;
        std::string expected;
    };
    const Case cases[] = {
        {RegistryType::text, path + '\0', path},
        {RegistryType::expandable_text, "%ProgramFiles%\\" + path + '\0',
         "%ProgramFiles%\\" + path},
        {RegistryType::text_list, path + '\0' + "second" + '\0' + '\0', path},
        // Other types: the bytes up to the first zero, as they are.
        {RegistryType::binary, std::string("raw \xC5\x81\0tail", 10), "raw \xC5\x81"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::write_machine_registry_value(
            locator::registry_key, locator::registry_value, c.data.data(), c.data.size(), c.type));
        std::array<char, platform::path_buffer_size> text{};
        ASSERT_TRUE(platform::read_machine_registry_text(
            locator::registry_key, locator::registry_value, text.data(), text.size()));
        EXPECT_EQ(std::string(text.data()), c.expected) << static_cast<int>(c.type);
    }

    // A simulator in a folder named in any language is found through it.
    const fs::path installed =
        folder_ / scenery::path_of("\xC5\x81\xC3\xB3\x64\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC") /
        "FS2002";
    fs::create_directories(installed);
    // The value goes into the 32-bit view with a trailing backslash, which is trimmed away. The
    // found root is the UTF-8 spelling of the folder.
    set_registry(test::utf8(installed) + "\\", RegistryView::bits32);
    EXPECT_EQ(located(), test::utf8(installed));
}

// A Wine prefix as FS2002's installer under Wine leaves it: the registry
// value in "system.reg" (escaped), the simulator under "drive_c".
fs::path make_wine_prefix(const fs::path& folder, const std::string& exe_path) {
    // With an empty exe_path no "EXE Path" line is written at all, so the prefix has a registry
    // without the value. drive_c is created so the prefix has a drive C to map onto.
    const fs::path prefix = folder / "prefix";
    std::string registry =
        std::string(test::wine_registry_header) + test::wine_fs_section + "#time=1d9a3b0c4f00000\n";
    if (!exe_path.empty())
        registry += "\"EXE Path\"=\"" + test::registry_escaped(exe_path) + "\"\n";
    test::write_text(prefix / "system.reg", registry);
    fs::create_directories(prefix / "drive_c");
    return prefix;
}

TEST_F(Locator, WinePrefixRegistryValueIsTrimmedAndMappedToItsDrive) {
    if (windows) GTEST_SKIP() << "Windows reads its own registry";
    const fs::path prefix = make_wine_prefix(folder_, "C:\\Games\\FS2002\\ ");
    fs::create_directories(prefix / "drive_c" / "games" / "fs2002" / "SceneDB");
    fs::create_directories(prefix / "drive_c" / "Program Files" / "Microsoft Games" / "FS2002");
    platform::set_environment("WINEPREFIX", prefix.string().c_str());
    EXPECT_EQ(located(), "C:\\Games\\FS2002");
}

TEST_F(Locator, WinePrefixWithoutTheValueMapsTheDefaultFolder) {
    if (windows) GTEST_SKIP() << "Windows reads its own registry";
    const fs::path prefix = make_wine_prefix(folder_, "");
    fs::create_directories(prefix / "drive_c" / "Program Files" / "Microsoft Games" / "FS2002");
    platform::set_environment("WINEPREFIX", prefix.string().c_str());
    // The result is the Windows-form default folder, not the POSIX path inside the prefix.
    EXPECT_EQ(located(), "c:\\Program Files\\Microsoft Games\\FS2002");
}

// Both defaults are removed and then recreated for each case, so every case sees only its own
// layout. The last case, with neither default present, falls back to the parent holding SCENEDB.
TEST_F(Locator, DefaultFoldersInTurnWhenTheRegistryHasNone) {
    // The default folders on drive C: the Windows build's own, a Wine
    // prefix's for the POSIX build.
    fs::path drive_c = "c:\\";
    if (!windows) {
        const fs::path prefix = make_wine_prefix(folder_, "");
        platform::set_environment("WINEPREFIX", prefix.string().c_str());
        drive_c = prefix / "drive_c";
    }
    created_default_ = true;
    const fs::path in_program_files = drive_c / "Program Files" / "Microsoft Games" / "FS2002";
    const fs::path in_x86 = drive_c / "Program Files (x86)" / "Microsoft Games" / "FS2002";
    fs::create_directories(folder_ / "sim" / "SCENEDB");
    fs::create_directories(folder_ / "sim" / "run");
    fs::current_path(folder_ / "sim" / "run");
    struct Case {
        bool in_program_files;
        bool in_x86;
        std::string expected;
    };
    const Case cases[] = {
        {true, false, default_folder},
        {false, true, x86_default_folder},
        {true, true, default_folder},
        {false, false, current() + "\\.."},
    };
    for (const Case& c : cases) {
        fs::remove_all(in_program_files);
        fs::remove_all(in_x86);
        if (c.in_program_files) fs::create_directories(in_program_files);
        if (c.in_x86) fs::create_directories(in_x86);
        // Drive C's letter and the known folder's case are the system's.
        EXPECT_TRUE(platform::same_folded(located(), c.expected))
            << located() << " for " << c.expected;
    }

    // A registry value is the only folder tried before the last resort.
    fs::create_directories(in_x86);
    if (windows) {
        set_registry((folder_ / "missing").string());
    } else {
        const fs::path prefix = make_wine_prefix(folder_, "C:\\Missing");
        platform::set_environment("WINEPREFIX", prefix.string().c_str());
        fs::create_directories(prefix / "drive_c" / "Program Files (x86)" / "Microsoft Games" /
                               "FS2002");
    }
    EXPECT_EQ(located(), current() + "\\..");
}

// The registry names a drive D folder that does not exist, and the prefix has no default folder,
// so only the parent fallback remains.
TEST_F(Locator, WinePrefixWithNeitherFallsBack) {
    if (windows) GTEST_SKIP() << "Windows reads its own registry";
    const fs::path prefix = make_wine_prefix(folder_, "D:\\Missing");
    fs::create_directories(folder_ / "sim" / "SCENEDB");
    fs::create_directories(folder_ / "sim" / "run");
    fs::current_path(folder_ / "sim" / "run");
    platform::set_environment("WINEPREFIX", prefix.string().c_str());
    EXPECT_EQ(located(), current() + "\\..");
}

}  // namespace
