// Reading the simulator's Scenery Library, and the rules that order its
// areas and pick the copy of an airport of the highest layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "discovery/scenery_library.h"
#include "inspect/report_words.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system.h"
#include "scenery/scenery_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The library's areas and notes in one line each, to compare with a case:
// "number:title:local:A|I:layer:unused" and "note@line", by their JSON names.
std::string areas_of(const library::SceneryLibrary& read) {
    // Gives the layer only for an area the library uses; any unused area shows "-" there, so a
    // case also states why it is unused.
    std::string text;
    for (const library::Area& area : read.areas) {
        if (!text.empty()) text += "; ";
        text += area.number + ":" + area.title + ":" + area.local + ":" +
                (area.active ? "A" : "I") + ":" +
                (area.unused == library::Unused::none ? std::to_string(area.layer) : "-") + ":" +
                inspect::code_of(area.unused);
    }
    return text;
}

std::string notes_of(const library::SceneryLibrary& read) {
    std::string text;
    for (const library::Note& note : read.notes) {
        if (!text.empty()) text += " ";
        text += std::string(inspect::code_of(note.kind)) + "@" + std::to_string(note.line);
    }
    return text;
}

// Reads text from an in-memory stream instead of a file, so each case needs no folder; a failed
// stream fails the test and yields an empty library.
library::SceneryLibrary read_text(const std::string& text) {
    library::SceneryLibrary read;
    std::FILE* stream = test::stream_of(scenery::Bytes(text.begin(), text.end()));
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return read;
    library::read_library_stream(stream, &read);
    std::fclose(stream);
    return read;
}

TEST(SceneryLibrary, ReadsTheAreasOfAnyText) {
    // Far longer than library::line_limit, so its line is skipped with a long_line note, and
    // Area.1 ends with no Local.
    const std::string long_value(10 * 1024 * 1024, 'x');
    // "Title=" is six characters, so the whole line is exactly library::line_limit long, the
    // longest line that is still read.
    const std::string longest_line = "Title=" + std::string(library::line_limit - 6, 't');
    struct Case {
        const char* what;
        std::string text;
        std::string areas;
        std::string notes;
    };
    // Some worked cases: Area.010 and Area.10 are both number 10, so the second is number_taken
    // and Area.000 is number 0. 2147483648 is one past the 32-bit limit and fails as bad_layer,
    // while "+2147483647" is accepted. An empty Layer is no_layer, like a missing one. The binary
    // case gives its length because the text holds a zero byte.
    const Case cases[] = {
        {"every key, CR LF, names in any case, values trimmed of blanks",
         "[General]\r\nTitle=World\r\n\r\n[AREA.001]\r\n  title = Default Terrain "
         "\r\nLOCAL=Scenery\\World\r\n"
         "Active=TRUE\r\nlayer=\t1\r\nRequired=TRUE\r\n",
         "1:Default Terrain:Scenery\\World:A:1:none", ""},
        {"comments, blank lines, keys outside an area and in other sections",
         "; a comment\nLocal=outside\n\n[Area.2]\n  ; "
         "Local=commented\nLocal=a\nLayer=2\n[Other]\nLocal=b\n",
         "2::a:I:2:none", ""},
        {"the last of two equal keys wins",
         "[Area.3]\nLocal=first\nLocal=second\nLayer=1\nlayer=7\nActive=FALSE\nActive=true\n",
         "3::second:A:7:none", ""},
        {"active only for TRUE in any case",
         "[Area.1]\nLocal=a\nLayer=1\nActive=True\n[Area.2]\nLocal=a\nLayer=1\nActive=yes\n"
         "[Area.3]\nLocal=a\nLayer=1\nActive=1\n[Area.4]\nLocal=a\nLayer=1\n",
         "1::a:A:1:none; 2::a:I:1:none; 3::a:I:1:none; 4::a:I:1:none", ""},
        {"a layer is a decimal integer of 32 bits",
         "[Area.1]\nLocal=a\nLayer=-3\n[Area.2]\nLocal=a\nLayer=+2147483647\n[Area.3]\nLocal="
         "a\nLayer=2147483648\n"
         "[Area.4]\nLocal=a\nLayer=12x\n[Area.5]\nLocal=a\nLayer=0x10\n[Area.6]\nLocal=a\nLayer=\n["
         "Area.7]\nLocal=a\n",
         "1::a:I:-3:none; 2::a:I:2147483647:none; 3::a:I:-:bad_layer; 4::a:I:-:bad_layer; "
         "5::a:I:-:bad_layer; "
         "6::a:I:-:no_layer; 7::a:I:-:no_layer",
         ""},
        {"no Local, an empty one, a Remote alone (a CD)",
         "[Area.1]\nLayer=1\n[Area.2]\nLocal=\nLayer=1\n[Area.3]\nRemote=E:\\Scenery\nLayer="
         "1\nActive=TRUE\n",
         "1:::I:-:no_local; 2:::I:-:no_local; 3:::A:-:remote_only", ""},
        {"two sections of one number: the first is used",
         "[Area.010]\nLocal=first\nLayer=1\n[Area.10]\nLocal=second\nLayer=2\n[Area.000]\nLocal="
         "zero\nLayer=3\n",
         "10::first:I:1:none; 10::second:I:-:number_taken; 0::zero:I:3:none", ""},
        {"sections named like areas without a number",
         "[Area.]\nLocal=a\n[Area.x1]\nLocal=a\n[Area.1a]\nLocal=a\n[ Area.4 ]\nLocal=b\nLayer=4\n",
         "4::b:I:4:none", "bad_area_section@1 bad_area_section@3 bad_area_section@5"},
        {"binary junk",
         std::string("\x01\xFF\xFE\x00[Area.1]\nLocal=a\n", 21) +
             "junk without equals\n[unclosed\n" + "[Area.2]\nLocal=b\nLayer=2\n",
         "2::b:I:2:none", "not_understood@1 not_understood@3 bad_section@4"},
        {"a 10 MB line is passed over, the longest kept line is read",
         "[Area.1]\nLocal=" + long_value + "\nLayer=1\n[Area.2]\nLocal=b\nLayer=2\n" +
             longest_line + "\r\n",
         "1:::I:-:no_local; 2:" + longest_line.substr(6) + ":b:I:2:none", "long_line@2"},
        {"a byte order mark and a last line without its end",
         "\xEF\xBB\xBF[Area.1]\nLocal=a\nLayer=1", "1::a:I:1:none", ""},
        // Windows reads it in the ANSI code page (1252 here), as the
        // simulator does, even where the bytes would be valid UTF-8.
        {"UTF-8 text", "[Area.1]\nTitle=Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC\nLocal=a\nLayer=1\n",
         test::on_windows
             ? "1:Caf\xC3\x83\xC2\xA9 \xC3\xA6\xC2\x9D\xC2\xB1\xC3\xA4\xC2\xBA\xC2\xAC:a:I:1:none"
             : "1:Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC:a:I:1:none",
         ""},
    };
    // Junk lines and bad sections only add notes: each of these files is still read, since each
    // has at least one area.
    for (const Case& c : cases) {
        const library::SceneryLibrary read = read_text(c.text);
        EXPECT_EQ(read.state, library::FileState::read) << c.what;
        EXPECT_EQ(areas_of(read), c.areas) << c.what;
        EXPECT_EQ(notes_of(read), c.notes) << c.what;
    }
}

// The text is not UTF-8, so it is read in a single-byte code page and every byte comes out as one
// character.
TEST(SceneryLibrary, TextThatIsNotUtf8IsTheSystemsCodePage) {
    // Windows takes the ANSI code page (Western systems, and Wine's by
    // default, have 1252); POSIX has none and takes Windows-1252, whose
    // undefined bytes (0x81) stay the control characters of their number.
    const library::SceneryLibrary read =
        read_text("[Area.1]\nTitle=Caf\xE9 \x80\x9C\x81\nLocal=Z\xFCrich\nLayer=1\n");
    ASSERT_EQ(read.areas.size(), 1u);
    EXPECT_EQ(read.areas[0].title, "Caf\xC3\xA9 \xE2\x82\xAC\xC5\x93\xC2\x81");
    EXPECT_EQ(read.areas[0].local, "Z\xC3\xBCrich");
}

TEST(SceneryLibrary, WhatItKeepsIsBounded) {
    std::string junk;
    // Each junk line gives one note; the first note_limit are kept and the other 500 are only
    // counted, in notes_left_out.
    for (std::size_t i = 0; i < library::note_limit + 500; ++i) junk += "junk\n";
    const library::SceneryLibrary noted = read_text(junk);
    EXPECT_EQ(noted.notes.size(), library::note_limit);
    EXPECT_EQ(noted.notes_left_out, 500u);

    std::string areas;
    // i runs from 0 through area_limit inclusive, area_limit + 1 sections in all, one per line. So
    // the last is refused at line area_limit + 1 and only area_limit areas are kept.
    for (std::size_t i = 0; i <= library::area_limit; ++i)
        areas += "[Area." + std::to_string(i) + "]\n";
    const library::SceneryLibrary many = read_text(areas);
    EXPECT_EQ(many.areas.size(), library::area_limit);
    EXPECT_EQ(notes_of(many), "too_many_areas@" + std::to_string(library::area_limit + 1));

    // Bytes of every value: nothing but notes.
    const scenery::Bytes noise = scenery::noise(1024 * 1024, 7);
    const library::SceneryLibrary junk_read = read_text(std::string(noise.begin(), noise.end()));
    EXPECT_EQ(junk_read.state, library::FileState::unreadable);
    EXPECT_EQ(junk_read.unreadable, library::Unreadable::no_area);
    EXPECT_LE(junk_read.notes.size(), library::note_limit);
}

// How the simulator and other programs write the file: each encoding and
// line end gives the same areas; a file that gives none is no library.
TEST(SceneryLibrary, ReadsEveryEncodingAndLineEnd) {
    // Writes each 16-bit unit low byte first, as UTF-16LE stores it; mark puts the FF FE byte
    // order mark in front.
    const auto utf16le = [](const std::u16string& text, bool mark) {
        std::string bytes = mark ? "\xFF\xFE" : "";
        for (const char16_t unit : text) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        return bytes;
    };
    // Comment lines that put a CR LF's CR last in the first block read and
    // its LF first in the next.
    std::string filler;
    while (filler.size() + 100 <= 64 * 1024 - 1) filler += ";" + std::string(97, 'x') + "\r\n";
    // The last line is ";" plus 65536 - 2 - 65500 = 34 y's plus CR LF, 37 bytes. That puts the
    // file at 65537 bytes, with the CR at offset 65535, the last byte of the first 64 KiB, and the
    // LF at 65536.
    filler += ";" + std::string(64 * 1024 - 2 - filler.size(), 'y') + "\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::string areas;  // empty: no area, the file is no library
        std::string notes;
    };
    const Case cases[] = {
        {"CR line ends alone",
         "[Area.1]\rTitle=A\rLocal=a\rLayer=1\rActive=TRUE\r[Area.2]\rLocal=b\rLayer=2\r",
         "1:A:a:A:1:none; 2::b:I:2:none", ""},
        {"CR LF, LF and CR mixed, blank lines between",
         "[Area.1]\r\n\r\nLocal=a\n\nLayer=1\r\rActive=TRUE\r\n", "1::a:A:1:none", ""},
        {"a CR LF split between two blocks is one line end",
         filler + "[Area.1]\r\nLocal=a\r\nLayer=1\r\n", "1::a:I:1:none", ""},
        {"UTF-16LE with its byte order mark",
         utf16le(u"[Area.1]\r\nTitle=Caf\u00E9 \U0001D11E\r\nLocal=Z\u00FCrich\r\nLayer=1\r\n",
                 true),
         "1:Caf\xC3\xA9 \xF0\x9D\x84\x9E:Z\xC3\xBCrich:I:1:none", ""},
        {"UTF-16LE without one", utf16le(u"[Area.1]\r\nLocal=a\r\nLayer=1\r\n", false),
         "1::a:I:1:none", ""},
        {"UTF-16LE: a lone surrogate and an odd last byte are U+FFFD",
         utf16le(u"[Area.1]\r\nTitle=x\xD800y\r\nLocal=a\r\nLayer=1\r\n", true) + "\x41",
         "1:x\xEF\xBF\xBDy:a:I:1:none", "not_understood@5"},
        // The same on both builds: no ANSI code page is asked.
        {"UTF-8 with its byte order mark: UTF-8, a byte that is not is U+FFFD",
         "\xEF\xBB\xBF[Area.1]\nTitle=Caf\xC3\xA9 \xE6\x9D\xB1\nLocal=Z\xFCrich\nLayer=1\n",
         "1:Caf\xC3\xA9 \xE6\x9D\xB1:Z\xEF\xBF\xBDrich:I:1:none", ""},
        {"a header without its ], with a zero byte or too long leaves its keys to no area",
         "[Area.1]\nLocal=a\nLayer=1\nActive=TRUE\n[Area.003\nLocal=b\nLayer=9\nActive=FALSE\n"
         "[Area.2]\nLocal=c\nLayer=2\n" +
             std::string("[Area.4\0]\nLocal=d\nLayer=4\n", 26) + "[Area.3]\nLocal=e\nLayer=3\n" +
             "  [Area.5]" + std::string(library::line_limit, ' ') + "\nLocal=f\nLayer=5\n",
         "1::a:A:1:none; 2::c:I:2:none; 3::e:I:3:none",
         "bad_section@5 bad_section@12 bad_section@18"},
        {"an empty file", "", "", ""},
        {"no area section", "[General]\r\nTitle=FS2002 World Scenery\r\n", "", ""},
        {"UTF-16BE, which the simulator does not write",
         "\xFE\xFF" + std::string("\0[\0A\0r\0e\0a\0.\0\x31\0]", 16), "", "not_understood@1"},
        {"sections of areas only unreadable", "[Area.1\n[Area.2\0]\n", "",
         "bad_section@1 bad_section@2"},
    };
    // An empty areas string stands for a file with no area, which must be unreadable with no_area;
    // notes are still compared.
    for (const Case& c : cases) {
        const library::SceneryLibrary read = read_text(c.bytes);
        EXPECT_EQ(read.state,
                  c.areas.empty() ? library::FileState::unreadable : library::FileState::read)
            << c.what;
        if (c.areas.empty()) {
            EXPECT_EQ(read.unreadable, library::Unreadable::no_area) << c.what;
        } else {
            EXPECT_EQ(areas_of(read), c.areas) << c.what;
        }
        EXPECT_EQ(notes_of(read), c.notes) << c.what;
    }
}

// A file larger than any Scenery Library, or one that never ends, is read
// no further than the limit: none of its areas are kept.
TEST(SceneryLibrary, ReadsNoFurtherThanTheSizeLimit) {
    const fs::path root = test::fresh_folder();
    const std::string folder = test::utf8(root);
    const std::string areas = "[Area.1]\nLocal=a\nLayer=1\n";
    // Two sizes: exactly library::size_limit, which is read, and one byte more, which is refused
    // whole.
    for (const std::uint64_t size : {library::size_limit, library::size_limit + 1}) {
        {
            std::ofstream file(root / "scenery.cfg", std::ios::binary | std::ios::trunc);
            file << areas;
            const std::string fill(1024 * 1024, 'x');
            // The x's fill the file up to size in parts of at most 1 MiB, so no buffer of the
            // whole file is needed.
            for (std::uint64_t left = size - areas.size(); left > 0;) {
                const std::size_t part =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, fill.size()));
                file.write(fill.data(), static_cast<std::streamsize>(part));
                left -= part;
            }
        }
        library::SceneryLibrary read;
        library::read_scenery_library(platform::real_system(), folder.c_str(), &read);
        if (size == library::size_limit) {
            EXPECT_EQ(read.state, library::FileState::read);
            EXPECT_EQ(areas_of(read), "1::a:I:1:none");
            EXPECT_EQ(notes_of(read), "long_line@4");
        } else {
            EXPECT_EQ(read.state, library::FileState::unreadable);
            EXPECT_EQ(read.unreadable, library::Unreadable::too_large);
            EXPECT_TRUE(read.areas.empty());
        }
    }
    fs::remove(root / "scenery.cfg");
    if (test::on_windows) return;
    // A file of the system's that never seems to end.
    fs::create_symlink("/proc/self/pagemap", root / "scenery.cfg");
    library::SceneryLibrary endless;
    library::read_scenery_library(platform::real_system(), folder.c_str(), &endless);
    EXPECT_EQ(endless.state, library::FileState::unreadable);
    EXPECT_EQ(endless.unreadable, library::Unreadable::too_large);
}

TEST(SceneryLibrary, FileIsFoundWithoutRegardToCaseAndTroubleIsNamed) {
    const fs::path root = test::fresh_folder();
    const std::string folder = test::utf8(root);
    library::SceneryLibrary read;
    library::read_scenery_library(platform::real_system(), folder.c_str(), &read);
    EXPECT_EQ(read.state, library::FileState::missing);
    // The path is given with a backslash even on POSIX.
    EXPECT_EQ(read.path, folder + "\\scenery.cfg");

    // A folder of that name is named as a folder, not as a missing file.
    fs::create_directories(root / "scenery.cfg");
    library::read_scenery_library(platform::real_system(), folder.c_str(), &read);
    EXPECT_EQ(read.state, library::FileState::folder);
    fs::remove(root / "scenery.cfg");

    // The name differs only in case from scenery.cfg and must still be found.
    test::write_text(root / "SCENERY.CFG", "[Area.1]\nLocal=a\nLayer=1\n");
    library::read_scenery_library(platform::real_system(), folder.c_str(), &read);
    EXPECT_EQ(read.state, library::FileState::read);
    EXPECT_EQ(areas_of(read), "1::a:I:1:none");
    fs::remove(root / "SCENERY.CFG");

    if (test::on_windows) return;
    // A link that leads round, and a FIFO that no program writes to: named,
    // without waiting.
    fs::create_symlink("scenery.cfg", root / "scenery.cfg");
    library::read_scenery_library(platform::real_system(), folder.c_str(), &read);
    EXPECT_EQ(read.state, library::FileState::unreadable);
    EXPECT_EQ(read.system_reason, "Too many levels of symbolic links");
    fs::remove(root / "scenery.cfg");
    // A FIFO no program writes to must be refused before a read would wait on it.
    ASSERT_TRUE(platform::make_fifo((root / "scenery.cfg").string().c_str()));
    library::read_scenery_library(platform::real_system(), folder.c_str(), &read);
    EXPECT_EQ(read.state, library::FileState::unreadable);
    EXPECT_EQ(read.system_reason, "not a regular file");
}

TEST(SceneryLibrary, AreaFoldersRelativeOrAbsolute) {
    struct Case {
        const char* local;
        library::Place place;
        const char* folder;
    };
    const Case cases[] = {
        {"Addon Scenery\\Pack\\", library::Place::relative, "C:\\FS2002\\Addon Scenery\\Pack"},
        {"D:\\FS Addons\\Alpine Strips", library::Place::drive, "D:\\FS Addons\\Alpine Strips"},
        {"d:/FS Addons/", library::Place::drive, "d:/FS Addons"},
        {"\\\\server\\share\\Scenery", library::Place::network, "\\\\server\\share\\Scenery"},
        {"\\Scenery\\Pack", library::Place::current_drive, "C:\\Scenery\\Pack"},
        {"\\", library::Place::current_drive, "C:\\"},
        // As Windows takes the names, on both builds.
        {"\\\\?\\D:\\Addons\\Alpine", library::Place::drive, "D:\\Addons\\Alpine"},
        {"\\\\?\\d:\\Addons\\Alpine. \\", library::Place::drive, "d:\\Addons\\Alpine. "},
        {"\\\\?\\UNC\\server\\share", library::Place::network, "\\\\?\\UNC\\server\\share"},
        {"Addon Scenery\\PackA.", library::Place::relative, "C:\\FS2002\\Addon Scenery\\PackA"},
        {"Addon Scenery\\PackA . .", library::Place::relative, "C:\\FS2002\\Addon Scenery\\PackA"},
        {"Addon Scenery. \\PackA.\\", library::Place::relative,
         "C:\\FS2002\\Addon Scenery. \\PackA"},
        {"Addon Scenery.\\PackA \\", library::Place::relative, "C:\\FS2002\\Addon Scenery\\PackA "},
        {"D:\\Addons..\\..\\Pack...", library::Place::drive, "D:\\Addons..\\..\\Pack"},
        {"\\\\server\\share.", library::Place::network, "\\\\server\\share"},
    };
    for (const Case& c : cases) {
        const library::AreaPath path = library::area_folder("C:\\FS2002", c.local);
        EXPECT_EQ(path.place, c.place) << c.local;
        EXPECT_EQ(path.folder, c.folder) << c.local;
        EXPECT_TRUE(path.fits) << c.local;
    }
    // An area's scenery folder is its folder with "scenery" and a separator after it.
    EXPECT_EQ(library::scenery_folder("C:\\FS2002\\Pack"), "C:\\FS2002\\Pack\\scenery\\");
    // Its scenery folder, with the separator after it, must fit a path.
    const std::string longest(
        platform::max_path - 1 - std::string("C:\\FS2002\\\\scenery\\").size(), 'a');
    EXPECT_TRUE(library::area_folder("C:\\FS2002", longest).fits);
    EXPECT_FALSE(library::area_folder("C:\\FS2002", longest + "a").fits);
}

// On Linux, the folders Windows finds for those names, through the Wine
// prefix's drives.
TEST(SceneryLibrary, LinuxFindsTheFoldersWindowsFinds) {
    if (test::on_windows) GTEST_SKIP() << "Windows finds them itself";
    const fs::path root = test::fresh_folder();
    fs::create_directories(root / "prefix" / "drive_c" / "FS2002" / "Addon Scenery" / "PackA" /
                           "scenery");
    fs::create_directories(root / "prefix" / "dosdevices");
    // dosdevices maps each drive letter through a link, the way a Wine prefix does: c: to drive_c
    // and d: to a folder outside the prefix.
    fs::create_directory_symlink(root / "prefix" / "drive_c",
                                 root / "prefix" / "dosdevices" / "c:");
    fs::create_directories(root / "d-drive" / "Addons" / "Alpine");
    fs::create_directory_symlink(root / "d-drive", root / "prefix" / "dosdevices" / "d:");
    // WINEPREFIX points at this prefix for the rest of the test, so the drive letters resolve
    // through it.
    test::ScopedEnvironment prefix("WINEPREFIX", (root / "prefix").string());
    const library::SceneryLibrary read = read_text(
        "[Area.1]\nLocal=\\\\?\\D:\\Addons\\Alpine\nLayer=1\n[Area.2]\nLocal=Addon "
        "Scenery\\PackA.\nLayer=2\n"
        "[Area.3]\nLocal=ADDON SCENERY \\PACKA . \nLayer=3\n");
    library::LibraryOnDisk disk;
    library::find_area_folders(platform::real_system(), "C:\\FS2002", read, &disk);
    ASSERT_EQ(disk.areas.size(), 3u);
    EXPECT_EQ(disk.areas[0].state, library::FolderState::there);
    // The \\?\D: name resolves through the d: link to the real folder.
    EXPECT_EQ(disk.areas[0].system_path, (root / "d-drive" / "Addons" / "Alpine").string());
    EXPECT_EQ(disk.areas[1].state, library::FolderState::there);
    // Area 2's trailing dot is cut, so it finds PackA and the scenery folder made inside it.
    EXPECT_TRUE(disk.areas[1].scenery_there);
    // A space ending a name above the last is kept, as Windows keeps it.
    EXPECT_EQ(disk.areas[2].state, library::FolderState::missing);
}

TEST(SceneryLibrary, AreasLoadLowestLayerFirstAndEqualLayersByNumber) {
    // Index by index: 0 is Area.10 (layer 5), 1 is Area.9 (layer 5), 2 is Area.2 (layer 1), 3 is
    // Area.3 (layer 3, inactive), 4 is Area.4 (no layer) and 5 is Area.11 (layer -7).
    const library::SceneryLibrary read = read_text(
        "[Area.10]\nLocal=a\nLayer=5\nActive=TRUE\n[Area.9]\nLocal=b\nLayer=5\nActive=TRUE\n"
        "[Area.2]\nLocal=c\nLayer=1\nActive=TRUE\n[Area.3]\nLocal=d\nLayer=3\n[Area.4]\nLocal="
        "e\nActive=TRUE\n"
        "[Area.11]\nLocal=f\nLayer=-7\nActive=TRUE\n");
    // Active only: -7, 1, then the two of layer 5 by number, 9 before 10. Inactive Area.3 joins
    // when every area counts, and Area.4 is left out both times because it has no layer.
    EXPECT_EQ(library::load_order(read, true), (std::vector<std::size_t>{5, 2, 1, 0}));
    EXPECT_EQ(library::load_order(read, false), (std::vector<std::size_t>{5, 2, 3, 1, 0}));
    // The folders follow the active load order, each with its scenery folder and separator.
    EXPECT_EQ(library::folders_to_read("C:\\FS", read),
              (std::vector<std::string>{"C:\\FS\\f\\scenery\\", "C:\\FS\\c\\scenery\\",
                                        "C:\\FS\\b\\scenery\\", "C:\\FS\\a\\scenery\\"}));
}

TEST(SceneryLibrary, SimulatorUsesTheCopyOfTheHighestLayer) {
    using Copy = library::AirportCopy;
    // The value copy_of_highest_layer returns when no copy is loaded.
    const std::size_t none = static_cast<std::size_t>(-1);
    struct Case {
        const char* what;
        std::vector<Copy> copies;
        std::size_t used;
    };
    // Each copy is whether it is loaded, its layer and a third value. The highest layer wins
    // whatever the third value; among copies of one layer, the one with the largest third value
    // wins; copies not loaded are passed over.
    const Case cases[] = {
        {"an area above the database, found before it", {{true, 0, 9}, {true, -1, 10}}, 0},
        {"the higher of two areas", {{true, 3, 1}, {true, 1, 2}, {true, 2, 3}}, 0},
        {"of one area, the copy found last", {{true, 1, 1}, {true, 1, 5}, {true, 1, 3}}, 1},
        {"copies not loaded do not count", {{false, 9, 9}, {true, -1, 1}}, 1},
        {"none loaded", {{false, 0, 1}, {false, 0, 2}}, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(library::copy_of_highest_layer(c.copies), c.used) << c.what;
}

}  // namespace
