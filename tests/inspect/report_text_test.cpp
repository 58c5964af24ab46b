// fieldroll-inspect's text from outside the program, and its comparison
// with an old table, procedure by procedure.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/render.h"
#include "inspect/report_words.h"
#include "inspect/table_changes.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(ReportText, OutsideTextIsShownWithoutControlCharacters) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"AF2_KSEA.BGL", "AF2_KSEA.BGL"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC \xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "\xE6\x9D\xB1\xE4\xBA\xAC \xC5\x81\xC3\xB3"
         "d\xC5\xBA"},
        {"emoji \xF0\x9F\x98\x80, no-break\xC2\xA0space",
         "emoji \xF0\x9F\x98\x80, no-break\xC2\xA0space"},
        // Retitles the terminal and clears it, shown raw.
        {"x\x1B]0;TITLE\x07\x1B[2J.bgl", "x\\x1B]0;TITLE\\x07\\x1B[2J.bgl"},
        {"tab\there\nline\rend", "tab\\x09here\\x0Aline\\x0Dend"},
        {std::string("nul\0del\x7F", 8), "nul\\x00del\\x7F"},
        // C1 characters, as UTF-8 encodes them: the ends of their range.
        {"csi\xC2\x9B"
         "2J \xC2\x80\xC2\x9F",
         "csi\\u009B2J \\u0080\\u009F"},
        // Bytes that are not UTF-8, one escape each: Latin-1, an 8-bit CSI,
        // a character cut short, an overlong form, a surrogate, beyond
        // U+10FFFF, a continuation byte alone.
        {"caf\xE9", "caf\\xE9"},
        {"\x9B"
         "2J",
         "\\x9B2J"},
        {"cut \xE6\x9D", "cut \\xE6\\x9D"},
        {"cut \xE6\x9D"
         "ok",
         "cut \\xE6\\x9Dok"},
        {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
        // Overlong forms of three and four bytes, and one of a control.
        {"overlong \xE0\x80\xAF", "overlong \\xE0\\x80\\xAF"},
        {"overlong \xF0\x80\x80\xAF", "overlong \\xF0\\x80\\x80\\xAF"},
        {"overlong \xE0\x80\x9B"
         "2J",
         "overlong \\xE0\\x80\\x9B2J"},
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
        {"beyond \xF4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
        {"\xBF", "\\xBF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inspect::shown_text(c.text), c.shown) << testing::PrintToString(c.text);
    }
}

// `path` with each "/" the system's separator.
std::string on_system(std::string path) {
    std::replace(path.begin(), path.end(), '/', platform::system_separator);
    return path;
}

TEST(ReportText, PathsAreShownAsTheSystemNamesThemWithinTheSimulatorFolder) {
    inspect::InspectReport report;
    report.simulator_root = "C:\\FS";
    report.simulator_system_path = on_system("/games/FS2002");
    struct Case {
        std::string path;         // as the program names it
        std::string system_path;  // as the system does; empty: not there
        std::string shown;
    };
    const Case cases[] = {
        // The case the disk gives, not the program's spelling.
        {"C:\\FS\\ADDON SCENERY\\Pack\\a.bgl", on_system("/games/FS2002/Addon Scenery/Pack/a.bgl"),
         on_system("Addon Scenery/Pack/a.bgl")},
        {"D:\\Alpine\\b.bgl", on_system("/mnt/d/Alpine/b.bgl"), on_system("/mnt/d/Alpine/b.bgl")},
        // A folder whose name only begins as the simulator folder's does.
        {"C:\\FS2\\c.bgl", on_system("/games/FS20022/c.bgl"), on_system("/games/FS20022/c.bgl")},
        // Not there: as the program names it.
        {"C:\\FS\\SCENEDB\\AFDFILES\\SCENERY\\", "", on_system("SCENEDB/AFDFILES/SCENERY/")},
        {"D:\\Gone\\", "", "D:\\Gone\\"},
        // Outside text, within the simulator folder or not.
        {"C:\\FS\\x", on_system("/games/FS2002/\x1B[2J.bgl"), "\\x1B[2J.bgl"},
        {"D:\\\x1B[2J.bgl", "", "D:\\\\x1B[2J.bgl"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inspect::shown_path(c.path, c.system_path, report), c.shown)
            << c.path << " " << c.system_path;
    }
}

// The changes as one text, to compare two of them.
std::string flattened(const inspect::TableChanges& changes) {
    std::string text;
    const auto add = [&](std::string_view what, std::string_view line) {
        (text += what).append(line) += '\n';
    };
    for (const std::string& line : changes.added) add("added ", line);
    inspect::for_each_line(changes.removed, [&](std::string_view line) { add("removed ", line); });
    for (const inspect::MovedAirport& moved : changes.moved) {
        add("moved ", moved.old_line);
        add("    > ", moved.new_line);
    }
    add("unchanged ", std::to_string(changes.unchanged));
    text += "other";
    for (const std::size_t number : changes.other_lines) (text += ' ') += std::to_string(number);
    (text += " of ") += std::to_string(changes.other_line_count);
    return text;
}

TEST(ReportText, EachWayDiscoveryFailsSaysWhatToDo) {
    // The traces the locator leaves when it finds nothing, as each system
    // and Wine prefix gives them; the parent of the current folder is
    // always tried last.
    const RouteTried parent{
        LocatorRoute::parent_folder, "/home/me/Downloads\\..", true, "", "", false};
    const RouteTried gone{LocatorRoute::registry_folder,   "C:\\FS2002", true, "",
                          "/home/me/.wine/drive_c/FS2002", false};
    const platform::RegistryViewRead no_value{"32-bit", "Software\\Wow6432Node", true, false, ""};
    const platform::RegistryViewRead value{"32-bit", "Software\\Wow6432Node", true, true,
                                           "C:\\FS2002"};
    const auto wine = [](const char* named_by, bool found, bool read,
                         std::vector<platform::RegistryViewRead> views) {
        platform::RegistryRead registry;
        registry.wine_prefix = "/home/me/.wine";
        registry.wine_prefix_named_by = named_by;
        registry.wine_prefix_found = found;
        registry.registry_file = "/home/me/.wine/system.reg";
        registry.registry_file_read = read;
        registry.views = std::move(views);
        return registry;
    };
    const auto windows = [](std::vector<platform::RegistryViewRead> views) {
        platform::RegistryRead registry;
        registry.views = std::move(views);
        return registry;
    };
    struct Case {
        platform::RegistryRead registry;
        std::vector<RouteTried> routes;
        std::string first_step;
    };
    const Case cases[] = {
        {platform::RegistryRead{},
         {parent},
         "No Wine prefix is named (neither WINEPREFIX nor HOME is set): set WINEPREFIX"},
        {wine("WINEPREFIX", false, false, {}),
         {parent},
         "The Wine prefix /home/me/.wine is not there: set WINEPREFIX"},
        {wine("HOME", true, false, {}),
         {parent},
         "The Wine prefix /home/me/.wine has no registry (system.reg): set WINEPREFIX"},
        {wine("HOME", true, true, {no_value}),
         {parent},
         "The Wine prefix /home/me/.wine does not have FS2002 in its registry: set WINEPREFIX"},
        {wine("WINEPREFIX", true, true, {value}),
         {gone, parent},
         "The registry names a folder that is not there: the simulator was moved or removed; "
         "install it again, or "
         "set WINEPREFIX"},
        {windows({no_value, no_value}), {parent}, "The registry does not name FS2002's folder"},
        {windows({value}),
         {gone, parent},
         "The registry names a folder that is not there: the simulator was moved or "
         "removed; install it again"},
    };
    for (const Case& c : cases) {
        LocatorTrace trace;
        trace.registry = c.registry;
        trace.routes = c.routes;
        const std::vector<std::string> steps = inspect::discovery_to_do(trace);
        ASSERT_EQ(steps.size(), 3u) << c.first_step;
        EXPECT_EQ(steps[0].rfind(c.first_step, 0), 0u) << steps[0];
        // Each says where to run fieldroll instead, and how to try a folder.
        EXPECT_NE(steps[1].find("the Corvane suite's folder inside the simulator folder"),
                  std::string::npos);
        EXPECT_NE(steps[1].find("SCENEDB"), std::string::npos);
        EXPECT_NE(steps[2].find("fieldroll-inspect FOLDER"), std::string::npos);
    }
    // On Windows, a failing registry read is never taken for a prefix.
    LocatorTrace trace;
    trace.registry = windows({value});
    trace.routes = {gone, parent};
    EXPECT_EQ(inspect::discovery_to_do(trace)[0].find("WINEPREFIX"), std::string::npos);
}

TEST(TableChanges, OldTableTakenInPiecesOfAnySizeGivesTheSameChanges) {
    const std::vector<std::string_view> new_lines = {
        "KDUP,N3* 0.00',E3* 0.00',10", "KDUP,N4* 0.00',E4* 0.00',13", "MOVE,N2* 0.00',E2* 0.00',7",
        "NEWA,N5* 0.00',E5* 0.00',16", "SAME,N1* 0.00',E1* 0.00',3",  "TKP1,N1* 0.00',E1* 0.00',1",
        "TKP2,N1* 0.00',E1* 0.00',1",  "TKP3,N1* 0.00',E1* 0.00',1",  "TKP4,N1* 0.00',E1* 0.00',1",
        "TKP5,N1* 0.00',E1* 0.00',1",  "TKP6,N1* 0.00',E1* 0.00',1",  "TKP7,N1* 0.00',E1* 0.00',1",
        "TKP8,N1* 0.00',E1* 0.00',1",  "ZMOV,N8* 0.00',E8* 0.00',1",
    };
    std::string old_table =
        "ZMOV,N8* 0.00',E8* 0.00',99\r\n"  // moved, reported in the new table's order
        "KDUP,N3* 0.00',E3* 0.00',10\r\n"  // KDUP's lines matched in their order
        "\r\n"
        "KDUP,N9* 0.00',E9* 0.00',13\r\n"
        "kdup,N7* 0.00',E7* 0.00',1\n"  // one KDUP more than now: removed
        "MOVE,N2* 0.00',E2* 0.00',99\r\n" +
        std::string(100000, 'x') +
        "\r\n"  // a long line that is no table line
        "LONG," +
        std::string(100000, 'x') +
        "\r\n"  // nor one far longer than any table line
        "OLDA,N6* 0.00',E6* 0.00',3\r\n";
    for (int i = 0; i < 12; ++i) old_table += "# not a table line\r\n";
    // Table lines enough that it is still a table (most of its lines).
    for (int i = 1; i <= 8; ++i)
        old_table += "TKP" + std::to_string(i) + ",N1* 0.00',E1* 0.00',1\r\n";
    old_table += "same,N1* 0.00',E1* 0.00',3";  // the last line, without its line end

    inspect::TableChanges whole;
    inspect::compare_tables(old_table, new_lines, &whole);
    EXPECT_EQ(whole.added, std::vector<std::string>{"NEWA,N5* 0.00',E5* 0.00',16"});
    EXPECT_EQ(whole.moved.size(), 3u);
    EXPECT_EQ(flattened(whole),
              "added NEWA,N5* 0.00',E5* 0.00',16\n"
              "removed kdup,N7* 0.00',E7* 0.00',1\n"
              "removed OLDA,N6* 0.00',E6* 0.00',3\n"
              "moved KDUP,N9* 0.00',E9* 0.00',13\n    > KDUP,N4* 0.00',E4* 0.00',13\n"
              "moved MOVE,N2* 0.00',E2* 0.00',99\n    > MOVE,N2* 0.00',E2* 0.00',7\n"
              "moved ZMOV,N8* 0.00',E8* 0.00',99\n    > ZMOV,N8* 0.00',E8* 0.00',1\n"
              "unchanged 10\n"
              "other 3 7 8 10 11 12 13 14 15 16 of 15");

    for (const std::size_t size : {1, 2, 3, 5, 7, 64, 4096, 65536}) {
        inspect::TableChanges pieces;
        inspect::TableComparison comparison(new_lines, &pieces);
        for (std::string_view rest = old_table; !rest.empty();
             rest.remove_prefix(std::min(size, rest.size()))) {
            comparison.take(rest.substr(0, size));
        }
        comparison.finish();
        EXPECT_EQ(flattened(pieces), flattened(whole)) << "pieces of " << size;
    }
}

TEST(TableChanges, RemovedLinesOfALongTableAreWrittenWhole) {
    // More removed lines than one batch of output holds, one of them with
    // an escape in it.
    inspect::InspectReport report;
    report.subject = inspect::Subject::named_folder;
    report.named_folder = report.simulator_root = "C:\\FS2002";
    report.changes.emplace();
    inspect::TableChanges& changes = *report.changes;
    changes.table = "old.txt";
    changes.read = true;
    std::vector<std::string> removed;
    for (int i = 0; i < 5000; ++i)
        removed.push_back(test::numbered_ident(i) + ",N1* 0.00',E1* 0.00',3");
    removed[4000] += "\x1B[2J";
    for (const std::string& line : removed) inspect::add_line(&changes.removed, line);

    const fs::path folder = test::fresh_folder();
    const auto rendered = [&](bool json) {
        const fs::path path = folder / (json ? "report.json" : "report.txt");
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        if (json) {
            inspect::render_json(report, file);
        } else {
            inspect::render_text(report, file);
        }
        std::fclose(file);
        return test::read_file(path);
    };
    const nlohmann::json document = nlohmann::json::parse(rendered(true), nullptr, false);
    ASSERT_FALSE(document.is_discarded());
    EXPECT_EQ(document["changes"]["removed"], removed);
    EXPECT_EQ(document["summary"]["changes"]["removed"], 5000);
    EXPECT_EQ(document["changes"]["moved"], nlohmann::json::array());

    const std::string text = rendered(false);
    std::string listed = "  Removed (5000):\n";
    for (const std::string& line : removed)
        (listed += "    ").append(inspect::shown_text(line)) += '\n';
    EXPECT_NE(text.find(listed), std::string::npos);
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
}

}  // namespace
