/*
 * Checks, against tables of paths, how trimmed_end strips trailing characters under each Trim mode
 * and how the folder and last-name helpers split a path by program, Windows and POSIX conventions.
 * Each row holds one input and every expected output, and a loop runs each helper on it under
 * SCOPED_TRACE, so a failure names the path.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "platform/path_text.h"

namespace {

using platform::Trim;
using platform::trimmed_end;

TEST(PathText, TrimmedEndKeepsWhatEachCallerKeeps) {
    // One path, as each kind of trimming leaves it.
    struct Case {
        std::string_view path;
        std::string_view separators;
        std::string_view but_drive_root;
        std::string_view and_spaces;
        std::string_view backslashes_and_spaces;
    };
    const Case cases[] = {
        {"", "", "", "", ""},
        {"FS2002", "FS2002", "FS2002", "FS2002", "FS2002"},
        {"c:\\FS2002\\", "c:\\FS2002", "c:\\FS2002", "c:\\FS2002", "c:\\FS2002"},
        {"c:\\FS2002/", "c:\\FS2002", "c:\\FS2002", "c:\\FS2002", "c:\\FS2002/"},
        {"c:\\FS2002\\/\\\\", "c:\\FS2002", "c:\\FS2002", "c:\\FS2002", "c:\\FS2002\\/"},
        {"c:\\FS2002 \\ ", "c:\\FS2002 \\ ", "c:\\FS2002 \\ ", "c:\\FS2002", "c:\\FS2002"},
        {"c:\\FS2002 / ", "c:\\FS2002 / ", "c:\\FS2002 / ", "c:\\FS2002", "c:\\FS2002 /"},
        {"c:\\", "c:", "c:\\", "c:", "c:"},
        {"c:\\\\/", "c:", "c:\\", "c:", "c:\\\\/"},
        {"/", "/", "/", "/", "/"},
        {"///", "/", "/", "/", "///"},
        {"\\\\", "\\", "\\", "\\", "\\"},
        {"  ", "  ", "  ", " ", " "},
        {"/home/pilot/", "/home/pilot", "/home/pilot", "/home/pilot", "/home/pilot/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(trimmed_end(c.path, Trim::separators), c.separators);
        // Only this mode keeps the separator after a drive letter: "c:\\" and "c:\\\\/" both end
        // as "c:\\", where the other modes give "c:".
        EXPECT_EQ(trimmed_end(c.path, Trim::separators_but_drive_root), c.but_drive_root);
        EXPECT_EQ(trimmed_end(c.path, Trim::separators_and_spaces), c.and_spaces);
        // A forward slash stops this mode, so "c:\\FS2002\\/\\\\" loses only its last two
        // backslashes and "/home/pilot/" is left whole.
        EXPECT_EQ(trimmed_end(c.path, Trim::backslashes_and_spaces), c.backslashes_and_spaces);
    }
}

TEST(PathText, FolderAndLastNameByEachConvention) {
    // A path's folder and last name as a program path, and its folder as
    // Windows and POSIX name it.
    struct Case {
        std::string_view path;
        std::string_view folder;
        std::string_view name;
        std::string_view windows_folder;
        std::string_view posix_folder;
        std::string_view posix_name;
    };
    // folder_part drops only the last separator, so "/home//apt.bgl" gives "/home/" and "/apt.bgl"
    // gives an empty folder. windows_folder_of keeps that separator, and a bare drive such as
    // "c:apt.bgl" gives "c:". The POSIX pair splits at '/' alone, so backslashes stay inside
    // names, as "Scenery\\apt.bgl" shows.
    const Case cases[] = {
        {"", "", "", "", "", ""},
        {"apt.bgl", "", "apt.bgl", "", "", "apt.bgl"},
        {"c:apt.bgl", "", "c:apt.bgl", "c:", "", "c:apt.bgl"},
        {"c:\\apt.bgl", "c:", "apt.bgl", "c:\\", "", "c:\\apt.bgl"},
        {"c:\\FS2002\\Scenery\\apt.bgl", "c:\\FS2002\\Scenery", "apt.bgl", "c:\\FS2002\\Scenery\\",
         "", "c:\\FS2002\\Scenery\\apt.bgl"},
        {"c:\\FS2002/Scenery\\apt.bgl", "c:\\FS2002/Scenery", "apt.bgl", "c:\\FS2002/Scenery\\",
         "c:\\FS2002", "Scenery\\apt.bgl"},
        {"c:\\FS2002\\", "c:\\FS2002", "", "c:\\FS2002\\", "", "c:\\FS2002\\"},
        {"/apt.bgl", "", "apt.bgl", "/", "/", "apt.bgl"},
        {"/", "", "", "/", "/", ""},
        {"/home/pilot/fs/apt.bgl", "/home/pilot/fs", "apt.bgl", "/home/pilot/fs/", "/home/pilot/fs",
         "apt.bgl"},
        {"/home//apt.bgl", "/home/", "apt.bgl", "/home//", "/home/", "apt.bgl"},
        {"\\\\server\\share", "\\\\server", "share", "\\\\server\\", "", "\\\\server\\share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::folder_part(c.path), c.folder);
        EXPECT_EQ(platform::last_component(c.path), c.name);
        EXPECT_EQ(platform::windows_folder_of(c.path), c.windows_folder);
        EXPECT_EQ(platform::posix_folder_of(c.path), c.posix_folder);
        EXPECT_EQ(platform::posix_last_component(c.path), c.posix_name);
    }
}

}  // namespace
