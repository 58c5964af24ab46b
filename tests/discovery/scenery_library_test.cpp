// Reading the simulator's Scenery Library, and the rules that order its
// areas and pick the copy of an airport the simulator uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "discovery/scenery_library.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "scenery/scenery_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The library's areas and notes in one line each, to compare with a case:
// "number:title:local:A|I:layer:unused" and "note@line".
std::string areas_of(const library::SceneryLibrary& read) {
    static const char* const unused[] = {"none", "number_taken", "no_local", "remote_only", "no_layer", "bad_layer"};
    std::string text;
    for (const library::Area& area : read.areas) {
        if (!text.empty()) text += "; ";
        text += area.number + ":" + area.title + ":" + area.local + ":" + (area.active ? "A" : "I") + ":" +
                (area.unused == library::Unused::none ? std::to_string(area.layer) : "-") + ":" +
                unused[static_cast<int>(area.unused)];
    }
    return text;
}

std::string notes_of(const library::SceneryLibrary& read) {
    static const char* const kinds[] = {"long_line", "not_understood", "bad_area_section", "too_many_areas"};
    std::string text;
    for (const library::Note& note : read.notes) {
        if (!text.empty()) text += " ";
        text += std::string(kinds[static_cast<int>(note.kind)]) + "@" + std::to_string(note.line);
    }
    return text;
}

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
    const std::string long_value(10 * 1024 * 1024, 'x');
    const std::string longest_line = "Title=" + std::string(library::line_limit - 6, 't');
    struct Case {
        const char* what;
        std::string text;
        std::string areas;
        std::string notes;
    };
    const Case cases[] = {
        {"every key, CR LF, names in any case, values trimmed of blanks",
         "[General]\r\nTitle=World\r\n\r\n[AREA.001]\r\n  title = Default Terrain \r\nLOCAL=Scenery\\World\r\n"
         "Active=TRUE\r\nlayer=\t1\r\nRequired=TRUE\r\n",
         "1:Default Terrain:Scenery\\World:A:1:none", ""},
        {"comments, blank lines, keys outside an area and in other sections",
         "; a comment\nLocal=outside\n\n[Area.2]\n  ; Local=commented\nLocal=a\nLayer=2\n[Other]\nLocal=b\n",
         "2::a:I:2:none", ""},
        {"the last of two equal keys wins", "[Area.3]\nLocal=first\nLocal=second\nLayer=1\nlayer=7\nActive=FALSE\nActive=true\n",
         "3::second:A:7:none", ""},
        {"active only for TRUE in any case",
         "[Area.1]\nLocal=a\nLayer=1\nActive=True\n[Area.2]\nLocal=a\nLayer=1\nActive=yes\n"
         "[Area.3]\nLocal=a\nLayer=1\nActive=1\n[Area.4]\nLocal=a\nLayer=1\n",
         "1::a:A:1:none; 2::a:I:1:none; 3::a:I:1:none; 4::a:I:1:none", ""},
        {"a layer is a decimal integer of 32 bits",
         "[Area.1]\nLocal=a\nLayer=-3\n[Area.2]\nLocal=a\nLayer=+2147483647\n[Area.3]\nLocal=a\nLayer=2147483648\n"
         "[Area.4]\nLocal=a\nLayer=12x\n[Area.5]\nLocal=a\nLayer=0x10\n[Area.6]\nLocal=a\nLayer=\n[Area.7]\nLocal=a\n",
         "1::a:I:-3:none; 2::a:I:2147483647:none; 3::a:I:-:bad_layer; 4::a:I:-:bad_layer; 5::a:I:-:bad_layer; "
         "6::a:I:-:no_layer; 7::a:I:-:no_layer",
         ""},
        {"no Local, an empty one, a Remote alone (a CD)",
         "[Area.1]\nLayer=1\n[Area.2]\nLocal=\nLayer=1\n[Area.3]\nRemote=E:\\Scenery\nLayer=1\nActive=TRUE\n",
         "1:::I:-:no_local; 2:::I:-:no_local; 3:::A:-:remote_only", ""},
        {"two sections of one number: the first is used",
         "[Area.010]\nLocal=first\nLayer=1\n[Area.10]\nLocal=second\nLayer=2\n[Area.000]\nLocal=zero\nLayer=3\n",
         "10::first:I:1:none; 10::second:I:-:number_taken; 0::zero:I:3:none", ""},
        {"sections named like areas without a number",
         "[Area.]\nLocal=a\n[Area.x1]\nLocal=a\n[Area.1a]\nLocal=a\n[ Area.4 ]\nLocal=b\nLayer=4\n", "4::b:I:4:none",
         "bad_area_section@1 bad_area_section@3 bad_area_section@5"},
        {"binary junk", std::string("\x01\xFF\xFE\x00[Area.1]\nLocal=a\n", 21) + "junk without equals\n[unclosed\n" +
                            "[Area.2]\nLocal=b\nLayer=2\n",
         "2::b:I:2:none", "not_understood@1 not_understood@3 not_understood@4"},
        {"a 10 MB line is passed over, the longest kept line is read",
         "[Area.1]\nLocal=" + long_value + "\nLayer=1\n[Area.2]\nLocal=b\nLayer=2\n" + longest_line + "\r\n",
         "1:::I:-:no_local; 2:" + longest_line.substr(6) + ":b:I:2:none", "long_line@2"},
        {"a byte order mark and a last line without its end", "\xEF\xBB\xBF[Area.1]\nLocal=a\nLayer=1", "1::a:I:1:none",
         ""},
        // Windows reads it in the ANSI code page (1252 here), as the
        // simulator does, even where the bytes would be valid UTF-8.
        {"UTF-8 text", "[Area.1]\nTitle=Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC\nLocal=a\nLayer=1\n",
         test::on_windows ? "1:Caf\xC3\x83\xC2\xA9 \xC3\xA6\xC2\x9D\xC2\xB1\xC3\xA4\xC2\xBA\xC2\xAC:a:I:1:none"
                          : "1:Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC:a:I:1:none",
         ""},
    };
    for (const Case& c : cases) {
        const library::SceneryLibrary read = read_text(c.text);
        EXPECT_EQ(read.state, library::FileState::read) << c.what;
        EXPECT_EQ(areas_of(read), c.areas) << c.what;
        EXPECT_EQ(notes_of(read), c.notes) << c.what;
    }
}

TEST(SceneryLibrary, TextThatIsNotUtf8IsTheSystemsCodePage) {
    // Windows takes the ANSI code page (Western systems, and Wine's by
    // default, have 1252); POSIX has none and takes Windows-1252, whose
    // undefined bytes (0x81) stay the control characters of their number.
    const library::SceneryLibrary read = read_text("[Area.1]\nTitle=Caf\xE9 \x80\x9C\x81\nLocal=Z\xFCrich\nLayer=1\n");
    ASSERT_EQ(read.areas.size(), 1u);
    EXPECT_EQ(read.areas[0].title, "Caf\xC3\xA9 \xE2\x82\xAC\xC5\x93\xC2\x81");
    EXPECT_EQ(read.areas[0].local, "Z\xC3\xBCrich");
}

TEST(SceneryLibrary, WhatItKeepsIsBounded) {
    std::string junk;
    for (std::size_t i = 0; i < library::note_limit + 500; ++i) junk += "junk\n";
    const library::SceneryLibrary noted = read_text(junk);
    EXPECT_EQ(noted.notes.size(), library::note_limit);
    EXPECT_EQ(noted.notes_left_out, 500u);

    std::string areas;
    for (std::size_t i = 0; i <= library::area_limit; ++i) areas += "[Area." + std::to_string(i) + "]\n";
    const library::SceneryLibrary many = read_text(areas);
    EXPECT_EQ(many.areas.size(), library::area_limit);
    EXPECT_EQ(notes_of(many), "too_many_areas@" + std::to_string(library::area_limit + 1));

    // Bytes of every value: nothing but notes.
    const scenery::Bytes noise = scenery::noise(1024 * 1024, 7);
    const library::SceneryLibrary junk_read = read_text(std::string(noise.begin(), noise.end()));
    EXPECT_EQ(junk_read.state, library::FileState::read);
    EXPECT_LE(junk_read.notes.size(), library::note_limit);
}

TEST(SceneryLibrary, FileIsFoundWithoutRegardToCaseAndTroubleIsNamed) {
    const fs::path root = test::fresh_folder();
    const std::string folder = test::utf8(root);
    library::SceneryLibrary read;
    library::read_scenery_library(folder.c_str(), &read);
    EXPECT_EQ(read.state, library::FileState::missing);
    EXPECT_EQ(read.path, folder + "\\scenery.cfg");

    fs::create_directories(root / "scenery.cfg");
    library::read_scenery_library(folder.c_str(), &read);
    EXPECT_EQ(read.state, library::FileState::folder);
    fs::remove(root / "scenery.cfg");

    test::write_text(root / "SCENERY.CFG", "[Area.1]\nLocal=a\nLayer=1\n");
    library::read_scenery_library(folder.c_str(), &read);
    EXPECT_EQ(read.state, library::FileState::read);
    EXPECT_EQ(areas_of(read), "1::a:I:1:none");
    fs::remove(root / "SCENERY.CFG");

    if (test::on_windows) return;
    // A link that leads round, and a FIFO that no program writes to: named,
    // without waiting.
    fs::create_symlink("scenery.cfg", root / "scenery.cfg");
    library::read_scenery_library(folder.c_str(), &read);
    EXPECT_EQ(read.state, library::FileState::unreadable);
    EXPECT_EQ(read.system_reason, "Too many levels of symbolic links");
    fs::remove(root / "scenery.cfg");
    ASSERT_TRUE(platform::make_fifo((root / "scenery.cfg").string().c_str()));
    library::read_scenery_library(folder.c_str(), &read);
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
    };
    for (const Case& c : cases) {
        const library::AreaPath path = library::area_folder("C:\\FS2002", c.local);
        EXPECT_EQ(path.place, c.place) << c.local;
        EXPECT_EQ(path.folder, c.folder) << c.local;
        EXPECT_TRUE(path.fits) << c.local;
    }
    EXPECT_EQ(library::scenery_folder("C:\\FS2002\\Pack"), "C:\\FS2002\\Pack\\scenery\\");
    // Its scenery folder, with the separator after it, must fit a path.
    const std::string longest(platform::max_path - 1 - std::string("C:\\FS2002\\\\scenery\\").size(), 'a');
    EXPECT_TRUE(library::area_folder("C:\\FS2002", longest).fits);
    EXPECT_FALSE(library::area_folder("C:\\FS2002", longest + "a").fits);
}

TEST(SceneryLibrary, AreasLoadLowestLayerFirstAndEqualLayersByNumber) {
    const library::SceneryLibrary read = read_text(
        "[Area.10]\nLocal=a\nLayer=5\nActive=TRUE\n[Area.9]\nLocal=b\nLayer=5\nActive=TRUE\n"
        "[Area.2]\nLocal=c\nLayer=1\nActive=TRUE\n[Area.3]\nLocal=d\nLayer=3\n[Area.4]\nLocal=e\nActive=TRUE\n"
        "[Area.11]\nLocal=f\nLayer=-7\nActive=TRUE\n");
    EXPECT_EQ(library::load_order(read, true), (std::vector<std::size_t>{5, 2, 1, 0}));
    EXPECT_EQ(library::load_order(read, false), (std::vector<std::size_t>{5, 2, 3, 1, 0}));
    EXPECT_EQ(library::folders_to_read("C:\\FS", read),
              (std::vector<std::string>{"C:\\FS\\f\\scenery\\", "C:\\FS\\c\\scenery\\", "C:\\FS\\b\\scenery\\",
                                        "C:\\FS\\a\\scenery\\"}));
}

TEST(SceneryLibrary, SimulatorUsesTheCopyOfTheHighestLayer) {
    using Copy = library::AirportCopy;
    const std::size_t none = static_cast<std::size_t>(-1);
    struct Case {
        const char* what;
        std::vector<Copy> copies;
        std::size_t used;
    };
    const Case cases[] = {
        {"an area above the database, found before it", {{true, 0, 9}, {true, -1, 10}}, 0},
        {"the higher of two areas", {{true, 3, 1}, {true, 1, 2}, {true, 2, 3}}, 0},
        {"of one area, the copy found last", {{true, 1, 1}, {true, 1, 5}, {true, 1, 3}}, 1},
        {"copies not loaded do not count", {{false, 9, 9}, {true, -1, 1}}, 1},
        {"none loaded", {{false, 0, 1}, {false, 0, 2}}, none},
    };
    for (const Case& c : cases) EXPECT_EQ(library::copy_of_highest_layer(c.copies), c.used) << c.what;
}

}  // namespace
