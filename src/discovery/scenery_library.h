// The simulator's Scenery Library: the file scenery.cfg in the simulator
// folder, which lists the scenery areas FS2002 loads. For each active area
// the simulator reads the .bgl files directly in the area folder's
// "scenery" subfolder, and nothing in folders below it, lowest layer first.
// Which copy it uses of an airport found in two areas is not documented:
// the copy of the highest layer is the one fieldroll /library writes first.
//
// Reading the library (read_scenery_library), the areas' folders on this
// system (area_folder, find_area_folders), the order the simulator loads
// them in (load_order), which area loads a facility file or why none does
// (load_of_file), and the copy of an identifier of the highest layer
// (copy_of_highest_layer): the rules fieldroll /library and
// fieldroll-inspect both follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace library {

constexpr const char* file_name = "scenery.cfg";
// What the reading keeps, whatever the file holds: a line longer than
// line_limit bytes is passed over, notes beyond note_limit are only
// counted, and areas beyond area_limit are passed over. A file of more than
// size_limit bytes (a real one holds 10 to 200 KB) is no Scenery Library:
// its reading stops there.
constexpr std::size_t line_limit = 8192;
constexpr std::uint64_t size_limit = 64 * 1024 * 1024;
constexpr std::size_t note_limit = 1000;
constexpr std::size_t area_limit = 100000;

enum class FileState {
    read,        // it was read (what it holds may still be of no use)
    missing,     // the simulator folder has no entry of that name
    folder,      // the entry is a folder
    unreadable,  // it is there but cannot be read, or gives no area (`unreadable` says why)
};

// Why a scenery.cfg that is there cannot serve as the Scenery Library.
enum class Unreadable {
    system,  // the system refused it (system_reason)
    // The system was short of resources (system_reason): too many files open, too little memory
    resources,
    too_large,  // larger than size_limit bytes, or grew past it while it was read
    no_area,    // no area section can be read from it
};

// A line of the file that gives nothing, or the reading's bounds.
enum class NoteKind {
    long_line,         // longer than line_limit bytes: passed over
    not_understood,    // neither a section, a key=value nor a comment (binary junk)
    bad_area_section,  // "[Area.x]" whose number is not a run of digits: its keys are passed over
    too_many_areas,    // more than area_limit areas: the rest are passed over
    // "[..." that cannot be read as a section (no "]", a zero byte, too long): the keys below it
    // belong to no area
    bad_section,
};

struct Note {
    NoteKind kind = NoteKind::not_understood;
    std::uint64_t line = 0;  // from 1
    std::string section;     // bad_area_section: the section's name
};

// Why an area's section is not used.
enum class Unused {
    none,          // it is used
    number_taken,  // an earlier section has the same number: only the first is used
    no_local,      // no Local folder (nor Remote)
    // Only a Remote folder (a CD or network area, which the simulator reads from a copy in its
    // cache)
    remote_only,
    no_layer,   // no Layer
    bad_layer,  // a Layer that is not a decimal integer (of 32 bits)
};

// One "[Area.NNN]" section, with the values of the keys used, as read
// (UTF-8, trimmed of blanks; the last of two equal keys).
struct Area {
    std::string section;  // the name between the brackets, as written
    std::string number;   // its digits without leading zeros ("0" for none)
    std::uint64_t line = 0;
    std::string title;
    std::string local;
    std::string remote;
    std::string active_text;
    std::string layer_text;
    bool has_local = false;
    bool has_remote = false;
    bool has_layer = false;
    bool active = false;  // as its Active reads (is_active, scenery_library.cpp)
    std::int32_t layer = 0;
    Unused unused = Unused::none;
    std::uint64_t first_line = 0;  // number_taken: the line of the section used
};

struct SceneryLibrary {
    std::string path;  // the program's path of scenery.cfg
    FileState state = FileState::missing;
    Unreadable unreadable = Unreadable::system;  // unreadable: why
    std::string system_reason;                   // unreadable for the system: its words
    std::uint64_t lines = 0;
    std::vector<Area> areas;  // every area section, in the order of the file
    std::vector<Note> notes;  // at most note_limit, in the order of the file
    std::size_t notes_left_out = 0;
};

// Reads scenery.cfg in `simulator_folder` (found without regard to case).
// It is read a line at a time, keeping at most line_limit bytes of a line,
// and no further than size_limit bytes: nothing it holds makes the reading
// hang, or keep more than the file's bytes.
void read_scenery_library(const char* simulator_folder, SceneryLibrary* library);

// scenery.cfg in `simulator_folder` as the system names it, for the
// messages a user acts on: where it is not there, its place in the
// simulator folder as the system names that; the program's path when the
// system names neither.
std::string library_system_path(const char* simulator_folder);

// Reads the library's text from `stream`, as read_scenery_library does once
// the file is open. An INI file: sections "[Area.NNN]" (NNN any run of
// digits), section and key names without regard to case, ";" starts a
// comment line, values trimmed of blanks, the last of two equal keys wins.
// The keys used: Title, Local, Remote, Active, Layer. Lines end with CR LF,
// LF or CR alone. The text is UTF-16LE after its byte order mark FF FE, or
// without one when its first two characters are plainly UTF-16LE (ASCII
// bytes each followed by a zero byte); UTF-8 after a UTF-8 byte order mark
// (bytes that are not, U+FFFD); else in the system's ANSI code page
// (platform::ansi_text). A line that opens a section it cannot read leaves
// the keys below it to no area. Sets `state` to unreadable when the stream
// fails, holds more than size_limit bytes, or gives no area.
void read_library_stream(std::FILE* stream, SceneryLibrary* library);

// Where an area's Local points.
enum class Place {
    relative,       // a folder under the simulator folder
    drive,          // a path on a drive: "D:\FS Addons\Alpine Strips"
    network,        // a network path: "\\server\share\..." (POSIX: not mapped)
    current_drive,  // "\Scenery\...": on the simulator folder's drive
};

struct AreaPath {
    Place place = Place::relative;
    std::string folder;   // the program's path, without a trailing separator
    std::string scenery;  // its "scenery" subfolder, with a separator (scenery_folder)
    bool fits = true;     // false: that subfolder would be longer than a path may be
};

// The folder an area's `local` names, for the simulator at
// `simulator_folder`, as Windows takes it on both builds: trailing
// separators dropped (never the first); the trailing dots and spaces of a
// name dropped as Windows drops them ("Addon Scenery\PackA." is the folder
// PackA); after "\\?\" a drive path as written.
AreaPath area_folder(const char* simulator_folder, const std::string& local);

// The "scenery" subfolder of `folder`, ending with a separator; empty when
// it does not fit max_path.
std::string scenery_folder(const std::string& folder);

// The used areas (Unused::none) in the order the simulator loads them: the
// lowest layer first, equal layers in the order of their numbers; only the
// active ones, or all.
std::vector<std::size_t> load_order(const SceneryLibrary& library, bool active_only);

// The folders of `library`'s areas in the order fieldroll /library reads
// them: the "scenery" subfolder of each active area, lowest layer first,
// each ending with a separator (those that do not fit are left out).
std::vector<std::string> folders_to_read(const char* simulator_folder,
                                         const SceneryLibrary& library);

// An area's folder as this system has it.
enum class FolderState {
    there,
    missing,       // nothing of that name
    not_a_folder,  // a file has the name
    unreadable,    // it is there but cannot be listed (system_reason)
    // No drive of this system holds it (a drive the Wine prefix lacks, a network path on POSIX)
    not_mapped,
    too_long,  // its scenery subfolder would be longer than a path may be
};

struct AreaOnDisk {
    AreaPath path;
    std::string system_path;  // as the system names it (platform::system_path)
    FolderState state = FolderState::missing;
    std::string system_reason;
    std::string scenery;  // the program's path of its scenery subfolder, with a separator
    bool scenery_there = false;
    bool folder_identified = false;
    platform::FolderIdentity folder_identity;
    bool scenery_identified = false;
    platform::FolderIdentity scenery_identity;
};

// The library's areas on this system, and what decides which of them loads
// a facility file.
struct LibraryOnDisk {
    // One for each of the library's areas (unused ones stay missing)
    std::vector<AreaOnDisk> areas;
    std::vector<std::size_t> active;   // the active used areas in load order, lowest first
    std::vector<int> rank;             // of each area: its place in `active`, or -1
    bool database_identified = false;  // the facility database tree
    platform::FolderIdentity database_identity;
    // The areas by the identity of their scenery folder, and (those there)
    // of their folder, each list in the areas' order.
    using AreasOfFolder = std::unordered_map<platform::FolderIdentity, std::vector<std::size_t>,
                                             platform::FolderIdentityHash>;
    AreasOfFolder by_scenery;
    AreasOfFolder by_folder;
};
void find_area_folders(const char* simulator_folder, const SceneryLibrary& library,
                       LibraryOnDisk* disk);

// How the simulator comes to a facility file, or why it does not.
enum class Load {
    area,  // an active area's scenery folder holds it
    // It lies in the facility database tree, loaded whether or not an area names it
    database,
    area_inactive,  // its folder is the scenery folder of areas that are all inactive
    // It lies below an area's scenery folder, where the simulator does not look
    below_scenery_folder,
    outside_scenery_folder,  // it lies in an area's folder, but not in its scenery folder
    no_area,                 // no area names a folder above it
    disabled_by_name,        // its name does not end in ".bgl": disabled by renaming, never loaded
};

struct FileLoad {
    Load load = Load::no_area;
    // area: the active area of the highest layer that holds it; area_inactive:
    // the first inactive one; below_ and outside_scenery_folder: the area
    // whose folder it lies in. Else npos.
    std::size_t area = static_cast<std::size_t>(-1);
    // Every area whose scenery folder holds it directly, active or not.
    std::vector<std::size_t> areas;
    // How the simulator comes to the files of its folder: `load`, but for
    // a file disabled by its name.
    Load folder = Load::no_area;
};

// What load_of_file found out about folders, by their program paths: the
// folders' identities, and how the simulator comes to the files of a
// folder (all of a folder's files come to it alike).
struct FolderCache {
    std::unordered_map<std::string, std::pair<bool, platform::FolderIdentity>> identities;
    std::unordered_map<std::string, FileLoad> loads;
};

// How the simulator comes to the facility file at the program's path
// `file` (the path the scan read it by): a name that does not end in
// ".bgl" (is_bgl_name) is never loaded, wherever it lies.
FileLoad load_of_file(const LibraryOnDisk& disk, const std::string& file, FolderCache* cache);

// One airport of an identifier that occurs more than once.
struct AirportCopy {
    bool loaded = false;  // the simulator loads its file
    // Loaded: -1 the facility database, else the area's place in the load order
    int rank = -1;
    std::uint64_t found = 0;  // the order it was found in, as fieldroll /library reads files
};
// The copy of the highest layer, which fieldroll /library writes first: of
// the copies the simulator loads, the one of the highest layer (the
// facility database below every area), and of equal layers the one read
// last (later areas, later files, later records); npos when it loads none.
// Which copy FS2002 itself uses is not documented.
std::size_t copy_of_highest_layer(const std::vector<AirportCopy>& copies);

}  // namespace library
