// The built program finding a simulator through the registry as users have
// it: under Wine in "~/.wine" (Linux build), and values that name a root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "discovery/simulator_locator.h"
#include "platform/process.h"
#include "scenery/scenery_description.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// An install holding one airport, `ident`, at `root`.
void lay_out_one_airport(const fs::path& root, const std::string& ident) {
    scenery::build_from_description(
        "facility SCENEDB/AFDFILES/SCENERY/world/apt.bgl\n  airport " + ident + " 1 1 1\n",
        root.string());
}

std::string table_of(const std::string& ident) {
    return test::as_table({test::line_at_one_degree(ident)});
}

TEST(WinePrefixRun, UsualSetupFindsTheThirtyTwoBitViewInHomeWine) {
    if (test::on_windows) GTEST_SKIP() << "Windows reads its own registry";
    // No WINEPREFIX, as most users run Wine: the prefix is ~/.wine, a 64-bit
    // one whose registry is megabytes, the installer's value in the 32-bit
    // view near its end, a REG_EXPAND_SZ naming a folder in UTF-16 escapes.
    const fs::path home = test::fresh_folder();
    const fs::path prefix = home / ".wine";
    lay_out_one_airport(prefix / "drive_c" / "Spi\xC3\xA9l\xC3\xA9" / "FS2002", "SPIE");
    lay_out_one_airport(prefix / "drive_c" / "View64", "VW64");
    std::string registry = test::wine_registry_header;
    registry += std::string(test::wine_fs_section) + "\"EXE Path\"=\"C:\\\\View64\"\n\n";
    for (int i = 0; registry.size() < 2 * 1024 * 1024; ++i) {
        registry += "[Software\\\\Classes\\\\Filler" + std::to_string(i) +
                    "] 1700000000\n#time=1d9a3b0c4f00000\n"
                    "@=\"Filler of the registry\"\n\"EXE Path\"=\"C:\\\\Not\\\\This\"\n\n";
    }
    registry +=
        std::string(test::wine_fs_section32) +
        "#time=1d9a3b0c4f00000\n\"EXE Path\"=str(2):\"C:\\\\Spi\\xe9l\\xe9\\\\FS2002\\\\\"\n";
    registry +=
        "\n[Software\\\\Wow6432Node\\\\Other] 1700000000\n\"EXE Path\"=\"C:\\\\Not\\\\This\"\n";
    test::write_text(prefix / "system.reg", registry);
    const fs::path elsewhere = home / "elsewhere";
    fs::create_directories(elsewhere);

    const test::Run run =
        test::run_fieldroll(elsewhere, {"/np"}, "", {{"WINEPREFIX", ""}, {"HOME", home.string()}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::read_file(elsewhere / "Airports.txt"), table_of("SPIE"));
}

TEST(WinePrefixRun, ExePathOf259CharactersIsReadAndOneOf260IsNot) {
    if (test::on_windows) GTEST_SKIP() << "Windows reads its own registry; see the locator tests";
    // The longest value that fits the 260-byte buffer with its terminator,
    // as text and as raw bytes that fill it without one; a longer one gives
    // nothing, and the program falls back to the parent of its folder.
    const fs::path folder = test::fresh_folder();
    const fs::path prefix = folder / "prefix";
    std::string value = "C:";
    fs::path real = prefix / "drive_c";
    for (const char part : {'a', 'b', 'c'}) {
        const std::size_t length = std::min<std::size_t>(100, 259 - 1 - value.size());
        value += "\\" + std::string(length, part);
        real /= std::string(length, part);
    }
    ASSERT_EQ(value.size(), 259u);
    fs::create_directories(real);
    lay_out_one_airport(folder / "FS2002", "FALL");
    const fs::path run_folder = folder / "FS2002" / "Fieldroll";
    fs::create_directories(run_folder);
    const std::string raw_bytes = test::registry_hex(value + "x");
    struct Case {
        const char* what;
        std::string data;
        bool located_there;
    };
    const Case cases[] = {
        {"259 characters", "\"" + test::registry_escaped(value) + "\"", true},
        {"260 raw bytes without a terminator", "hex:" + raw_bytes, true},
        {"260 characters", "\"" + test::registry_escaped(value + "x") + "\"", false},
    };
    for (const Case& c : cases) {
        test::write_text(prefix / "system.reg", "WINE REGISTRY Version 2\n\n" +
                                                    std::string(test::wine_fs_section) +
                                                    "\"EXE Path\"=" + c.data + "\n");
        fs::remove(run_folder / "Airports.txt");
        const test::Run run =
            test::run_fieldroll(run_folder, {"/np"}, "", {{"WINEPREFIX", prefix.string()}});
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.output;
        // The folder of 259 characters is found, but its trees do not fit
        // the path buffers: nothing is read there.
        EXPECT_EQ(test::read_file(run_folder / "Airports.txt"),
                  c.located_there ? "" : table_of("FALL"))
            << c.what;
    }
}

TEST(WinePrefixRun, ValueNamingARootIsNotTheSimulatorFolder) {
    // Windows' file search finds no entry for a root, so the program falls
    // back to the parent of its folder, on both builds: a lone backslash
    // once walked the whole file system on Linux.
    const fs::path folder = test::fresh_folder();
    lay_out_one_airport(folder / "FS2002", "FALL");
    const fs::path run_folder = folder / "FS2002" / "Fieldroll";
    fs::create_directories(run_folder);
    const fs::path prefix = folder / "prefix";
    fs::create_directories(prefix / "drive_c" / "Program Files");
    for (const std::string value :
         {"\\", "\\\\ \\", "/", "\\.", "c:\\", "C:", "c:\\Program Files\\..", "c:/"}) {
        if (test::on_windows) {
            ASSERT_TRUE(platform::write_machine_registry_value(
                locator::registry_key, locator::registry_value, value.c_str(), value.size() + 1));
        } else {
            test::write_text(prefix / "system.reg",
                             "WINE REGISTRY Version 2\n\n" + std::string(test::wine_fs_section) +
                                 "\"EXE Path\"=\"" + test::registry_escaped(value) + "\"\n");
        }
        fs::remove(run_folder / "Airports.txt");
        const test::Run run =
            test::run_fieldroll(run_folder, {"/np"}, "", {{"WINEPREFIX", prefix.string()}});
        EXPECT_EQ(run.status, 0) << "[" << value << "]\n" << run.output;
        EXPECT_EQ(test::read_file(run_folder / "Airports.txt"), table_of("FALL"))
            << "[" << value << "]";
    }
    if (test::on_windows) platform::delete_machine_registry_key(locator::registry_key);
}

TEST(WinePrefixRun, NetworkPathsAndDotDotAsWindowsTakesThem) {
    // A network path is no local folder, and ".." stops at the root of
    // drive C: the Linux build once took "\\work\x" for "/work/x", and
    // climbed out of the prefix's drive_c. Both builds alike.
    const fs::path folder = test::fresh_folder();
    lay_out_one_airport(folder / "FS2002", "FALL");
    const fs::path run_folder = folder / "FS2002" / "Fieldroll";
    fs::create_directories(run_folder);
    const fs::path prefix = folder / "prefix";
    const fs::path drive_c = test::on_windows ? fs::path("c:\\") : prefix / "drive_c";
    const std::string below_c = "fieldroll-dot-dot";
    lay_out_one_airport(drive_c / below_c / "FS2002", "INSD");
    // Where climbing out of drive_c leads (Linux)
    lay_out_one_airport(folder / below_c / "FS2002", "OUTS");
    lay_out_one_airport(folder / "unc" / "FS2002", "UNCX");
    // The install above as a network path: its path without the drive or
    // the leading slash.
    std::string local = test::utf8(folder / "unc" / "FS2002");
    for (char& c : local) {
        if (c == '/') c = '\\';
    }
    const std::string network = "\\\\" + local.substr(local.find('\\') + 1);
    struct Case {
        std::string value;
        const char* ident;
    };
    const Case cases[] = {
        {"C:\\..\\..\\" + below_c + "\\FS2002", "INSD"},
        {"c:\\" + below_c + "\\..\\..\\..\\" + below_c + "\\.\\FS2002\\", "INSD"},
        {network, "FALL"},
    };
    for (const Case& c : cases) {
        if (test::on_windows) {
            ASSERT_TRUE(platform::write_machine_registry_value(
                locator::registry_key, locator::registry_value, c.value.c_str(),
                c.value.size() + 1));
        } else {
            test::write_text(prefix / "system.reg",
                             "WINE REGISTRY Version 2\n\n" + std::string(test::wine_fs_section) +
                                 "\"EXE Path\"=\"" + test::registry_escaped(c.value) + "\"\n");
        }
        fs::remove(run_folder / "Airports.txt");
        const test::Run run =
            test::run_fieldroll(run_folder, {"/np"}, "", {{"WINEPREFIX", prefix.string()}});
        EXPECT_EQ(run.status, 0) << "[" << c.value << "]\n" << run.output;
        EXPECT_EQ(test::read_file(run_folder / "Airports.txt"), table_of(c.ident))
            << "[" << c.value << "]";
    }
    if (test::on_windows) {
        platform::delete_machine_registry_key(locator::registry_key);
        fs::remove_all(drive_c / below_c);
    }
}

}  // namespace
