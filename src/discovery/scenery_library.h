// The simulator's Scenery Library (scenery.cfg): reading it, finding its
// areas' folders, their load order, which area loads a facility file, and
// which copy of an identifier comes first. The one home of these rules for
// fieldroll /library and fieldroll-inspect; see ARCHITECTURE.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace library {

constexpr const char* file_name = "scenery.cfg";
// Bounds of the reading: longer lines and further areas are passed over,
// further notes only counted; a larger file is unreadable (too_large).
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

// One "[Area.NNN]" section and the values of its keys (UTF-8, trimmed).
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

// Reads scenery.cfg in `simulator_folder` (name in any case) into *library,
// within line_limit and size_limit whatever the file holds. Opens and lists through `os`.
void read_scenery_library(platform::System& os, const char* simulator_folder,
                          SceneryLibrary* library);

// scenery.cfg's path as the system names it, for messages: its place in
// the simulator folder if it is missing; the program's path if neither resolves.
std::string library_system_path(const char* simulator_folder);

// Reads the library's text from an open `stream`, as read_scenery_library
// does (the file's rules: ARCHITECTURE.md, "The Scenery Library"). Sets
// state unreadable when the stream fails, passes size_limit or gives no area.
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
// `simulator_folder`, read as Windows reads it on both builds.
AreaPath area_folder(const char* simulator_folder, const std::string& local);

// The "scenery" subfolder of `folder`, ending in a separator; empty if
// longer than max_path.
std::string scenery_folder(const std::string& folder);

// Indexes of the used areas in load order (lowest layer first, then by
// number); only the active ones if active_only.
std::vector<std::size_t> load_order(const SceneryLibrary& library, bool active_only);

// The scenery folders of the active areas, in load order, each ending in a
// separator (those too long left out): what fieldroll /library reads.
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
// Finds each area's folder and scenery folder on this system, listing each
// folder once (through `os`), and fills *disk.
void find_area_folders(platform::System& os, const char* simulator_folder,
                       const SceneryLibrary& library, LibraryOnDisk* disk);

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

// What load_of_file learnt of folders, by program path: their identities
// and how the simulator comes to their files. Keep one per LibraryOnDisk.
struct FolderCache {
    std::unordered_map<std::string, std::pair<bool, platform::FolderIdentity>> identities;
    std::unordered_map<std::string, FileLoad> loads;
};

// How the simulator comes to the facility file at `file` (the program's
// path the scan read it by); a name not ending in ".bgl" is never loaded.
FileLoad load_of_file(const LibraryOnDisk& disk, const std::string& file, FolderCache* cache);

// One airport of an identifier that occurs more than once.
struct AirportCopy {
    bool loaded = false;  // the simulator loads its file
    // Loaded: -1 the facility database, else the area's place in the load order
    int rank = -1;
    std::uint64_t found = 0;  // the order it was found in, as fieldroll /library reads files
};
// The index of the loaded copy of the highest layer (the database below
// every area; of equal layers, the one found last): what fieldroll /library
// writes first. npos when none is loaded.
std::size_t copy_of_highest_layer(const std::vector<AirportCopy>& copies);

}  // namespace library
