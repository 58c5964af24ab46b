// The names the report gives to what the scanner, the reader, the locator
// and the writer decide: the JSON document's values (stable across
// versions) and the words of the text report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "discovery/scan_report.h"
#include "discovery/simulator_locator.h"
#include "inspect/inspect_report.h"
#include "platform/table_replacement.h"

namespace inspect {

// How the walk of a facility file ended, with what the reader's WalkReport
// cannot know alone: whether a record that was cut short lay at or past the
// end of the file (a chain without its end mark, or one that leads out of
// the file).
enum class WalkOutcome {
    end_mark,
    other_kind,
    no_end_mark,
    past_end_of_file,
    record_cut_short,
    subrecord_cut_short,
    payload_cut_short,
    record_stalls,
    subrecord_stalls,
};
WalkOutcome walk_outcome(const FacilityFileNote& file);

// A value's texts, from the one table of its enum (texts_of): its name in
// the JSON document and, where they are fixed, its words in the text report
// and what to do about it. Each table is a switch over every value without
// a default: a value left out does not compile.
struct Texts {
    const char* code = "";
    const char* words = "";
    const char* to_do = "";
};
Texts texts_of(Subject subject);
Texts texts_of(WalkOutcome outcome);
Texts texts_of(FolderNotEntered reason);
Texts texts_of(FileNotRead reason);
Texts texts_of(LocatorRoute route);  // with words
Texts texts_of(TableFate fate);
Texts texts_of(platform::ReplaceObstacle obstacle);
Texts texts_of(library::FileState state);
Texts texts_of(library::NoteKind kind);
Texts texts_of(library::Unused unused);
Texts texts_of(library::Place place);
Texts texts_of(library::FolderState state);
Texts texts_of(library::Load load);
Texts texts_of(StoreStep step);
Texts texts_of(ProblemKind kind);  // with what to do

// The JSON document's name of a value.
template <typename Enum>
requires std::is_enum_v<Enum>
const char* code_of(Enum value) { return texts_of(value).code; }
// A file's reason; one header cut short is "too_short".
const char* code_of(const FileNote& note);

// A header rejected for being cut short rather than for a field's value.
bool too_short(const HeaderRejection& rejection);

// Words for the text report.
std::string words_for(const FacilityFileNote& file);  // how its walk ended
std::string words_for(const FileNote& note);          // why it was not read
std::string words_for(const FolderNote& note);        // why it was not entered
std::string words_for(const TableOutlook& table);     // the table's state in one line
std::string words_for(const library::Note& note);     // what a line of scenery.cfg gave
// A scenery.cfg that is there
std::string why_unreadable(const library::SceneryLibrary& scenery_library);
std::string words_for(const library::Area& area);        // why an area is not used
std::string words_for(const library::AreaOnDisk& area);  // its folder as this system has it
// How the simulator comes to a file, or why it does not.
std::string words_for(const library::FileLoad& load,
                      const library::SceneryLibrary& scenery_library);
// What a problem is, in the words of its section of the report (the file's
// or folder's own words, the table's state), and what to do about it.
std::string words_for(const Problem& problem, const InspectReport& report);
// What to do when no simulator folder was found, from the way each route
// failed (no Wine prefix, a prefix or registry without the simulator's
// value, a folder that is gone, a current folder whose parent holds no
// SCENEDB): one step a line, the likeliest first.
std::vector<std::string> discovery_to_do(const LocatorTrace& trace);
// "Area.005 "Alpine Strips"", as the library names the area; a title that
// is a string of the simulator's resources ("@IDS_...") is shown as one.
std::string area_name(const library::Area& area);
// The VirtualStore copy under Program Files: whether it is there, its age
// against the table here, which one the suite's tools read, and what fieldroll
// does with it. Empty when the table's folder is not virtualized.
std::string virtual_store_words(const TableOutlook& table);

// How the text report shows a file or folder, as shown_text shows it: as
// the system names it (`system_path`), relative to the simulator folder
// when it lies in it, whole when it does not. One that is not there (no
// system path) as the program names it (`path`), relative to the
// simulator folder with the system's separator, or whole.
std::string shown_path(const std::string& path, const std::string& system_path,
                       const InspectReport& report);
// A path as the program names it, shown with the system's separator where
// it is a path of this system's own (on POSIX one from the root, such as
// the current folder followed by "\\.."), as written where it is not.
std::string shown_program_path(std::string path);

// Text from outside the program (names, table lines, registry values, the
// system's words) as the text report shows it, so that nothing in it can
// move the cursor, retitle or clear the terminal: control characters (C0
// and DEL) become "\x1B", C1 characters (U+0080 to U+009F) "\u009B", and
// each byte that is not part of valid UTF-8 "\xE9". Every other character,
// in any language, stays as it is.
std::string shown_text(std::string_view text);

// printf into a string of any length. (MinGW's C++ library prints through
// its own C99 printf, whose formats GCC checks as gnu_printf.)
#ifdef __MINGW32__
#define INSPECT_PRINTF __attribute__((format(gnu_printf, 1, 2)))
#else
#define INSPECT_PRINTF __attribute__((format(printf, 1, 2)))
#endif
std::string formatted(const char* format, ...) INSPECT_PRINTF;

}  // namespace inspect
