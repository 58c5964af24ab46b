// The Wine prefix's "system.reg" read as a Windows program reads the
// registry: the value's text by the rule of Windows' calls, the 32-bit view
// of a 64-bit prefix first, and the file as a stream whatever it is.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/wine_registry.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// In system.reg this key is written with doubled backslashes under a Software root and is matched
// without regard to case, as the spelling in the CR LF row shows.
constexpr const char* key = "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\8.0";

// The text `registry` gives for "EXE Path", read into a buffer of max_path
// bytes; "<no key>" when the key is in no view.
std::string exe_path(const std::string& registry) {
    std::array<char, platform::max_path> buffer;
    // Filling with '#' instead of zero means an empty result comes back only when
    // find_registry_text wrote the terminator itself.
    buffer.fill('#');
    if (!platform::find_registry_text(registry, key, "EXE Path", buffer.data(), buffer.size()))
        return "<no key>";
    return buffer.data();
}

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// Bytes as Wine lists them after "hex:", 25 to a line.
std::string hex_bytes(const std::string& bytes) { return test::registry_hex(bytes, 25); }

// The limit rows show a buffer of 260 bytes. A string keeps 259 characters plus its terminator,
// and 260 are dropped whole. Length is counted after conversion to UTF-8, so 129 two-byte letters
// (258 bytes) fit and 259 do not. Raw hex of exactly 260 bytes with no zero loses its last byte
// instead of failing.
TEST(WineRegistry, ValueTextAsWindowsCallsGiveIt) {
    struct Case {
        const char* what;
        std::string value;  // what follows "EXE Path"= in the file
        std::string text;
    };
    // Here \x41 and \x0042 take up to four hex digits and give A and B, \101 is octal A, and \xzz,
    // which has no hex digit, stays as "xzz". \x units are UTF-16, so \xd83d\xde00 pair into one
    // four-byte UTF-8 character.
    const Case cases[] = {
        {"escapes", R"("D:\\Games\\Flight \"Sim\"\\FS2002\\ \x41\x0042B\101\xzz")",
         "D:\\Games\\Flight \"Sim\"\\FS2002\\ ABBAxzz"},
        {"UTF-16 units as UTF-8", R"("C:\\Spi\xe9l\xe9\\\x6771\x4eac\\\xd83d\xde00")",
         "C:\\Spi\xC3\xA9l\xC3\xA9\\\xE6\x9D\xB1\xE4\xBA\xAC\\\xF0\x9F\x98\x80"},
        {"UTF-8 as it is", "\"C:\\\\Spi\xC3\xA9l\xC3\xA9\"", "C:\\Spi\xC3\xA9l\xC3\xA9"},
        {"a lone surrogate is no text", R"("C:\\\xd83d")", ""},
        {"up to the first terminator", R"("C:\\FS\0more")", "C:\\FS"},
        {"str:", R"(str:"C:\\FS")", "C:\\FS"},
        {"str(2): REG_EXPAND_SZ", R"(str(2):"%ProgramFiles%\\FS")", "%ProgramFiles%\\FS"},
        {"str(7): REG_MULTI_SZ, its first string", R"(str(7):"C:\\FS\0D:\\Other\0")", "C:\\FS"},
        {"other str types are dropped", R"(str(4):"AB")", ""},
        {"hex(1): UTF-16LE", "hex(1):43,00,3a,00,5c,00,46,00", "C:\\F"},
        {"hex(1): 260 units without a terminator lose one",
         "hex(1):" + hex_bytes(repeated(std::string("x\0", 2), 260)), std::string(259, 'x')},
        {"hex(1): 261 units give nothing",
         "hex(1):" + hex_bytes(repeated(std::string("x\0", 2), 261)), ""},
        {"hex(2): UTF-16LE to its terminator", "hex(2):43,00,3a,00,00,00,44,00", "C:"},
        {"hex(7): the first string", "hex(7):43,00,00,00,44,00,00,00,00,00", "C"},
        {"hex: raw bytes to the first zero byte", "hex:43,3a,5c,46,53,00,41", "C:\\FS"},
        {"hex(0): raw bytes", "hex(0):43,3a", "C:"},
        {"dword: its bytes", "dword:00003a43", "C:"},
        {"hex over lines", "hex:43,3a,\\\n  5c,46,\\\n  53", "C:\\FS"},
        {"260 bytes without a terminator lose one", "hex:" + hex_bytes(std::string(260, 'x')),
         std::string(259, 'x')},
        {"more than 260 bytes give nothing", "hex:" + hex_bytes(std::string(261, 'x')), ""},
        {"nor does a zero byte early in them", "hex:41,00," + hex_bytes(std::string(300, 'x')), ""},
        {"259 characters", "\"" + std::string(259, 's') + "\"", std::string(259, 's')},
        {"260 characters give nothing", "\"" + std::string(260, 's') + "\"", ""},
        {"259 units of 2 bytes do not fit 260 bytes", "\"" + repeated("\xC3\xA9", 259) + "\"", ""},
        {"nor 259 units in 260 bytes, with the terminator",
         "\"" + std::string(258, 's') + "\xC3\xA9\"", ""},
        {"129 of them do", "\"" + repeated("\xC3\xA9", 129) + "\"", repeated("\xC3\xA9", 129)},
        {"malformed", "hex:4", ""},
    };
    // The value sits between two others, so the reader must pick "EXE Path" by its name and stop
    // at the end of its own line.
    for (const Case& c : cases) {
        const std::string registry =
            std::string("WINE REGISTRY Version 2\n#arch=win32\n\n") + test::wine_fs_section +
            "\"Other\"=\"x\"\n\"EXE Path\"=" + c.value + "\n\"Later\"=\"y\"\n";
        EXPECT_EQ(exe_path(registry), c.text) << c.what;
    }
}

TEST(WineRegistry, ThirtyTwoBitViewOfA64BitPrefixFirst) {
    const std::string value32 =
        std::string(test::wine_fs_section32) + "\"EXE Path\"=\"C:\\\\View32\"\n";
    const std::string value64 =
        std::string(test::wine_fs_section) + "\"EXE Path\"=\"C:\\\\View64\"\n";
    const std::string no_value32 =
        std::string(test::wine_fs_section32) + "\"Other\"=\"C:\\\\View32\"\n";
    struct Case {
        const char* what;
        std::string registry;
        std::string text;
    };
    // In a win64 prefix the Wow6432Node copy is read first, and the plain key is used only when
    // that copy lacks the value. In a win32 prefix, or one with no arch line, Wow6432Node is an
    // ordinary key and only the plain one counts. A key found without the value gives empty text,
    // not "<no key>".
    const Case cases[] = {
        {"64-bit prefix: the 32-bit view", "#arch=win64\n" + value64 + value32, "C:\\View32"},
        {"64-bit prefix: the 64-bit view when the 32-bit one has no value",
         "#arch=win64\n" + no_value32 + value64, "C:\\View64"},
        {"64-bit prefix: the 64-bit view alone", "#arch=win64\n" + value64, "C:\\View64"},
        {"64-bit prefix: the 32-bit view alone", "#arch=win64\n" + value32, "C:\\View32"},
        {"32-bit prefix: Wow6432Node is no view", "#arch=win32\n" + value32 + value64,
         "C:\\View64"},
        {"no arch line is a 32-bit prefix", value32 + value64, "C:\\View64"},
        {"32-bit prefix without the key", "#arch=win32\n" + value32, "<no key>"},
        {"neither key", "#arch=win64\n[Software\\\\Other] 1\n\"EXE Path\"=\"C:\\\\No\"\n",
         "<no key>"},
        {"the key without the value", "#arch=win64\n" + no_value32, ""},
        {"CR LF lines",
         "#arch=win64\r\n[Software\\\\wow6432node\\\\MICROSOFT\\\\Microsoft Games\\\\Flight "
         "Simulator\\\\8.0] 1\r\n\"exe path\"=\"C:\\\\Crlf\"\r\n",
         "C:\\Crlf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exe_path("WINE REGISTRY Version 2\n" + c.registry), c.text) << c.what;
}

// A prefix of its own with `registry` as its "system.reg", named by
// WINEPREFIX for the length of the test.
class WinePrefix : public testing::Test {
protected:
    // Each test gets an empty prefix folder of its own, with WINEPREFIX naming it.
    void SetUp() override {
        prefix_ = test::fresh_folder();
        platform::set_environment("WINEPREFIX", prefix_.string().c_str());
    }
    // Unlike exe_path, this goes through read_machine_registry_text, which finds system.reg inside
    // the prefix itself.
    std::string read_exe_path() {
        std::array<char, platform::max_path> buffer;
        buffer.fill('#');
        if (!platform::read_machine_registry_text(key, "EXE Path", buffer.data(), buffer.size()))
            return "<no key>";
        return buffer.data();
    }
    // A member, so it is built with the fixture before SetUp changes the variable, and it captures
    // the earlier WINEPREFIX to put back.
    test::ScopedEnvironment saved_{"WINEPREFIX", platform::environment_value("WINEPREFIX")};
    fs::path prefix_;
};

TEST(WinePrefixNamed, UnsetOrEmptyWinePrefixMeansHomeWine) {
    // Wine takes an empty WINEPREFIX as none: the prefix is ~/.wine.
    const test::ScopedEnvironment saved_prefix{"WINEPREFIX",
                                               platform::environment_value("WINEPREFIX")};
    const fs::path home = test::fresh_folder();
    const test::ScopedEnvironment saved_home{"HOME", home.string()};
    for (const bool empty : {false, true}) {
        platform::set_environment("WINEPREFIX", "");  // removes it
        // setenv with an empty value leaves the variable set but empty, the second case the reader
        // must treat as unset.
        if (empty) ::setenv("WINEPREFIX", "", 1);
        platform::RegistryRead read;
        std::array<char, platform::max_path> buffer{};
        platform::read_machine_registry_text(key, "EXE Path", buffer.data(), buffer.size(), &read);
        // read reports the prefix it used and the variable that named it: HOME, from which ~/.wine
        // comes, in both cases.
        EXPECT_EQ(read.wine_prefix, (home / ".wine").string()) << (empty ? "empty" : "unset");
        EXPECT_STREQ(read.wine_prefix_named_by, "HOME") << (empty ? "empty" : "unset");
    }
}

TEST_F(WinePrefix, ReadAsAStreamWhateverItsSizeAndLines) {
    // Real registries are megabytes; the key may come last, after lines of
    // any length (one of 1 MiB here, held no more than its start).
    std::string registry = test::wine_registry_header;
    // Each filler key holds an "EXE Path" of its own, so a reader that matched the value name
    // without its key would return the wrong text.
    for (int i = 0; registry.size() < 3 * 1024 * 1024; ++i) {
        registry += "[Software\\\\Filler\\\\Key" + std::to_string(i) +
                    "] 1700000000\n#time=1d9a3b0c4f00000\n"
                    "\"EXE Path\"=\"C:\\\\Not\\\\This\\\\One\"\n\"Data\"=hex:" +
                    hex_bytes(std::string(60, 'd')) + "\n\n";
    }
    // A 1 MiB value line and a key header 200000 characters long test lines far longer than any
    // one read; the Long key is not the one sought and must be passed over whole.
    registry += "[Software\\\\Long] 1\n\"Long\"=\"" + std::string(1024 * 1024, 'L') + "\"\n";
    registry += "[Software\\\\Long " + std::string(200000, 'K') +
                "] 1\n\"EXE Path\"=\"C:\\\\Not\\\\This\"\n";
    // str(2) with \xe9 escapes shows that the streamed read still converts the value as the table
    // above does.
    registry += test::wine_fs_section32 +
                std::string("\"EXE Path\"=str(2):\"C:\\\\Spi\\xe9l\\xe9\\\\FS2002\"\n");
    test::write_text(prefix_ / "system.reg", registry);
    EXPECT_EQ(read_exe_path(), "C:\\Spi\xC3\xA9l\xC3\xA9\\FS2002");

    // A file that is one endless line.
    test::write_text(
        prefix_ / "system.reg",
        std::string(3 * 1024 * 1024, 'x') + test::wine_fs_section + "\"EXE Path\"=\"C:\\\\x\"");
    // With no newline anywhere, the section text never starts a line of its own, so no key is
    // found.
    EXPECT_EQ(read_exe_path(), "<no key>");
}

TEST_F(WinePrefix, ThatIsNotARegularFileIsNotWaitedOn) {
    // Opened for reading, a FIFO would wait for a writer; /dev/zero would
    // never end.
    ASSERT_TRUE(platform::make_fifo((prefix_ / "system.reg").string().c_str()));
    EXPECT_EQ(read_exe_path(), "<no key>");
    fs::remove(prefix_ / "system.reg");
    // The link leads to a character device, which is no regular file either.
    fs::create_symlink("/dev/zero", prefix_ / "system.reg");
    EXPECT_EQ(read_exe_path(), "<no key>");
    fs::remove(prefix_ / "system.reg");
    // With system.reg removed, the missing file also gives "<no key>".
    EXPECT_EQ(read_exe_path(), "<no key>");
}

}  // namespace
