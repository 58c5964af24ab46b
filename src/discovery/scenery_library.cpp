#include "discovery/scenery_library.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "discovery/scenery_scanner.h"
#include "platform/bounded_text.h"
#include "platform/folded_text.h"

namespace library {
namespace {

constexpr std::size_t read_block = 64 * 1024;
constexpr std::string_view area_prefix = "area.";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Numbers of any length, compared as numbers: without leading zeros, the
// shorter is the smaller.
std::string without_leading_zeros(std::string_view digits) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return std::string(digits);
}
bool number_before(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The lines of the file, taken in turn: the sections and keys of interest
// go into the library as they come.
class Reader {
public:
    explicit Reader(SceneryLibrary* library) : library_(library) {}

    void take_line(std::string_view line, std::uint64_t number, bool overlong) {
        library_->lines = number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (number == 1 && line.substr(0, byte_order_mark.size()) == byte_order_mark) {
            line.remove_prefix(byte_order_mark.size());
        }
        if (overlong || line.size() > line_limit) {
            note(NoteKind::long_line, number);
            return;
        }
        // A zero byte belongs to no line of text: binary junk.
        if (line.find('\0') != std::string_view::npos) {
            note(NoteKind::not_understood, number);
            return;
        }
        // ASCII reads the same in every code page: most lines need no
        // conversion.
        std::string converted;
        std::string_view text = line;
        if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            converted = platform::ansi_text(line);
            text = converted;
        }
        const std::string_view content = trimmed(text);
        if (content.empty() || content.front() == ';') return;
        if (content.front() == '[') {
            const std::size_t close = content.find(']');
            if (close == std::string_view::npos) {
                note(NoteKind::not_understood, number);
                return;
            }
            open_section(trimmed(content.substr(1, close - 1)), number);
            return;
        }
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos) {
            note(NoteKind::not_understood, number);
            return;
        }
        if (area_ == nullptr) return;
        take_key(trimmed(content.substr(0, equals)), trimmed(content.substr(equals + 1)));
    }

private:
    void note(NoteKind kind, std::uint64_t line, std::string section = {}) {
        if (library_->notes.size() >= note_limit) {
            ++library_->notes_left_out;
            return;
        }
        library_->notes.push_back(Note{kind, line, std::move(section)});
    }

    void open_section(std::string_view name, std::uint64_t line) {
        area_ = nullptr;
        if (name.size() < area_prefix.size() || !platform::same_folded(name.substr(0, area_prefix.size()), area_prefix)) {
            return;  // [General] and the like
        }
        const std::string_view digits = name.substr(area_prefix.size());
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) {
            note(NoteKind::bad_area_section, line, std::string(name));
            return;
        }
        if (library_->areas.size() >= area_limit) {
            if (!too_many_noted_) note(NoteKind::too_many_areas, line);
            too_many_noted_ = true;
            return;
        }
        Area area;
        area.section = std::string(name);
        area.number = without_leading_zeros(digits);
        area.line = line;
        library_->areas.push_back(std::move(area));
        area_ = &library_->areas.back();
    }

    void take_key(std::string_view key, std::string_view value) {
        if (platform::same_folded(key, "title")) {
            area_->title = value;
        } else if (platform::same_folded(key, "local")) {
            area_->local = value;
            area_->has_local = true;
        } else if (platform::same_folded(key, "remote")) {
            area_->remote = value;
            area_->has_remote = true;
        } else if (platform::same_folded(key, "active")) {
            area_->active_text = value;
        } else if (platform::same_folded(key, "layer")) {
            area_->layer_text = value;
            area_->has_layer = true;
        }
    }

    SceneryLibrary* library_;
    Area* area_ = nullptr;  // the area whose section is open; null outside one
    bool too_many_noted_ = false;
};

// A decimal integer of 32 bits, with an optional sign.
bool parse_layer(const std::string& text, std::int32_t* layer) {
    std::string_view digits(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return false;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    *layer = static_cast<std::int32_t>(value);
    return true;
}

// What the keys of each area come to, once the whole file is read.
void settle_areas(SceneryLibrary* library) {
    std::unordered_map<std::string, std::uint64_t> first_line_of;
    for (Area& area : library->areas) {
        area.active = platform::same_folded(area.active_text, "true");
        const auto [first, inserted] = first_line_of.emplace(area.number, area.line);
        if (!inserted) {
            area.unused = Unused::number_taken;
            area.first_line = first->second;
        } else if (!area.has_local || area.local.empty()) {
            area.unused = area.has_remote && !area.remote.empty() ? Unused::remote_only : Unused::no_local;
        } else if (!area.has_layer || area.layer_text.empty()) {
            area.unused = Unused::no_layer;
        } else if (!parse_layer(area.layer_text, &area.layer)) {
            area.unused = Unused::bad_layer;
        }
    }
}

// The entry of the folder at `folder` named `name` without regard to case
// (an exact match first): whether there is one, and whether it is a folder.
bool find_entry(const std::string& folder, std::string_view name, bool* is_directory) {
    platform::ListingGuard listing(platform::open_listing((folder + "\\*.*").c_str()));
    if (!listing) return false;
    platform::FolderEntry entry;
    bool found = false;
    while (platform::next_entry(listing.get(), &entry)) {
        const std::string_view listed(entry.name.data());
        if (listed == name || (!found && platform::same_folded(listed, name))) {
            found = true;
            *is_directory = entry.is_directory;
            if (listed == name) break;
        }
    }
    return found;
}

// The folder part of a program path, and its last name; the folder is
// empty when the path has no separator.
std::pair<std::string, std::string> split_last(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return {std::string(), path};
    return {path.substr(0, separator), path.substr(separator + 1)};
}

// The drive (or share) a path lies on: "C:", "\\server\share", or nothing
// (a POSIX path).
std::string drive_of(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    if (platform::names_network_path(path)) {
        std::size_t end = path.find_first_of("\\/", 2);
        if (end != std::string::npos) end = path.find_first_of("\\/", end + 1);
        return path.substr(0, end);
    }
    return {};
}

bool identity_of(const std::string& path, FolderCache* cache, platform::FolderIdentity* identity) {
    auto& identities = cache->identities;
    auto found = identities.find(path);
    if (found == identities.end()) {
        platform::FolderIdentity known;
        const bool identified = platform::folder_identity(path.c_str(), &known);
        found = identities.emplace(path, std::make_pair(identified, known)).first;
    }
    *identity = found->second.second;
    return found->second.first;
}

}  // namespace

void read_library_stream(std::FILE* stream, SceneryLibrary* library) {
    library->state = FileState::read;
    Reader reader(library);
    std::vector<char> block(read_block);
    // The line so far, held to line_limit bytes and a carriage return.
    std::string line;
    bool overlong = false;
    std::uint64_t number = 1;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), stream);
        if (got == 0) break;
        std::string_view rest(block.data(), got);
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view part = rest.substr(0, end);
            if (!overlong) {
                const std::size_t room = line_limit + 1 - line.size();
                if (part.size() > room) {
                    overlong = true;
                } else {
                    line.append(part);
                }
            }
            if (end == std::string_view::npos) break;
            reader.take_line(line, number++, overlong);
            line.clear();
            overlong = false;
            rest.remove_prefix(end + 1);
        }
    }
    if (!line.empty() || overlong) reader.take_line(line, number, overlong);
    if (std::ferror(stream) != 0) {
        library->state = FileState::unreadable;
        library->system_reason = platform::last_error_text();
    }
    settle_areas(library);
}

void read_scenery_library(const char* simulator_folder, SceneryLibrary* library) {
    *library = SceneryLibrary{};
    const std::string folder(simulator_folder);
    library->path = folder + "\\" + file_name;
    std::array<char, platform::path_buffer_size> path{};
    if (!copy_path(path, library->path.c_str())) {
        library->state = FileState::unreadable;
        library->system_reason = "its path is longer than Windows allows";
        return;
    }
    platform::FileGuard file(platform::open_file(path.data(), "rb"));
    if (file) {
        read_library_stream(file.get(), library);
        return;
    }
    const std::string reason = platform::last_error_text();
    bool is_directory = false;
    if (!find_entry(folder, file_name, &is_directory)) {
        library->state = FileState::missing;
    } else if (is_directory) {
        library->state = FileState::folder;
    } else {
        library->state = FileState::unreadable;
        library->system_reason = reason;
    }
}

std::string library_system_path(const char* simulator_folder) {
    const std::string path = std::string(simulator_folder) + "\\" + file_name;
    std::string named;
    if (platform::path_exists(path.c_str())) {
        named = platform::system_path(path.c_str());
    } else if (const std::string folder = platform::system_path(simulator_folder); !folder.empty()) {
        named = platform::real_entry_path(folder, file_name);
    }
    return named.empty() ? path : named;
}

AreaPath area_folder(const char* simulator_folder, const std::string& local) {
    std::string named = local;
    while (named.size() > 1 && is_separator(named.back())) named.pop_back();
    AreaPath path;
    if (platform::names_network_path(named)) {
        path.place = Place::network;
        path.folder = named;
    } else if (named.size() >= 2 && named[1] == ':' && platform::fold_char(named[0]) >= 'a' &&
               platform::fold_char(named[0]) <= 'z') {
        path.place = Place::drive;
        path.folder = named;
    } else if (!named.empty() && is_separator(named[0])) {
        path.place = Place::current_drive;
        path.folder = drive_of(simulator_folder) + named;
    } else {
        path.place = Place::relative;
        path.folder = std::string(simulator_folder) + "\\" + named;
    }
    path.scenery = scenery_folder(path.folder);
    path.fits = !path.scenery.empty();
    return path;
}

std::string scenery_folder(const std::string& folder) {
    const bool separated = !folder.empty() && is_separator(folder.back());
    std::string path = folder + (separated ? "scenery\\" : "\\scenery\\");
    // As append_path keeps a path: in the buffer, and within max_path units
    // with the terminator.
    if (path.size() >= platform::path_buffer_size || path_units(path.c_str()) >= platform::max_path) return {};
    return path;
}

std::vector<std::size_t> load_order(const SceneryLibrary& library, bool active_only) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < library.areas.size(); ++i) {
        const Area& area = library.areas[i];
        if (area.unused == Unused::none && (area.active || !active_only)) order.push_back(i);
    }
    // Numbers are unique among used areas: the order is total.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Area& left = library.areas[a];
        const Area& right = library.areas[b];
        if (left.layer != right.layer) return left.layer < right.layer;
        return number_before(left.number, right.number);
    });
    return order;
}

std::vector<std::string> folders_to_read(const char* simulator_folder, const SceneryLibrary& library) {
    std::vector<std::string> folders;
    for (const std::size_t area : load_order(library, true)) {
        AreaPath path = area_folder(simulator_folder, library.areas[area].local);
        if (path.fits) folders.push_back(std::move(path.scenery));
    }
    return folders;
}

void find_area_folders(const char* simulator_folder, const SceneryLibrary& library, LibraryOnDisk* disk) {
    *disk = LibraryOnDisk{};
    disk->areas.resize(library.areas.size());
    disk->active = load_order(library, true);
    disk->rank.assign(library.areas.size(), -1);
    for (std::size_t place = 0; place < disk->active.size(); ++place) disk->rank[disk->active[place]] = static_cast<int>(place);
    const std::string database = std::string(simulator_folder) + database_tree;
    disk->database_identified =
        platform::folder_identity(database.substr(0, database.size() - 1).c_str(), &disk->database_identity);

    for (std::size_t i = 0; i < library.areas.size(); ++i) {
        if (library.areas[i].unused != Unused::none) continue;
        AreaOnDisk& area = disk->areas[i];
        area.path = area_folder(simulator_folder, library.areas[i].local);
        if (!area.path.fits) {
            area.state = FolderState::too_long;
            continue;
        }
        const char* folder = area.path.folder.c_str();
        area.system_path = platform::system_path(folder);
        if (area.system_path.empty()) {
            area.state = FolderState::not_mapped;
            continue;
        }
        platform::FolderContents contents;
        platform::list_folder(platform::real_path(folder), &contents);
        area.folder_identified = contents.identified;
        area.folder_identity = contents.identity;
        if (!contents.listed) {
            // What has the name: nothing, a file, or a folder (or a link)
            // that cannot be listed.
            const auto [parent, name] = split_last(area.path.folder);
            bool is_directory = false;
            const bool listed = !parent.empty() && find_entry(parent, name, &is_directory);
            if (platform::path_exists(folder) && !is_directory && listed) {
                area.state = FolderState::not_a_folder;
            } else if (listed || platform::path_exists(folder)) {
                area.state = FolderState::unreadable;
                area.system_reason = contents.error;
            } else {
                area.state = FolderState::missing;
            }
            continue;
        }
        area.state = FolderState::there;
        area.scenery = area.path.scenery;
        platform::FolderContents scenery;
        platform::list_folder(platform::real_path(area.scenery.c_str()), &scenery);
        area.scenery_there = scenery.listed;
        area.scenery_identified = scenery.identified;
        area.scenery_identity = scenery.identity;
    }
    for (std::size_t i = 0; i < disk->areas.size(); ++i) {
        const AreaOnDisk& area = disk->areas[i];
        if (area.scenery_identified) disk->by_scenery[area.scenery_identity].push_back(i);
        if (area.state == FolderState::there && area.folder_identified) disk->by_folder[area.folder_identity].push_back(i);
    }
}

namespace {

// How the simulator comes to the files of the folder at `file_folder`.
FileLoad folder_load(const LibraryOnDisk& disk, const std::string& file_folder, FolderCache* cache) {
    FileLoad result;
    // The folders the file lies in, nearest first, by identity (unknown
    // ones hold no place of an area). The path is followed up as written,
    // up to a drive or a "." or ".." it holds, beyond which its text no
    // longer names the folders above.
    struct Level {
        bool identified = false;
        platform::FolderIdentity identity;
    };
    std::vector<Level> folders;
    std::string folder = file_folder;
    while (!folder.empty()) {
        Level level;
        level.identified = identity_of(folder, cache, &level.identity);
        folders.push_back(level);
        std::pair<std::string, std::string> parts = split_last(folder);
        if (parts.second == "." || parts.second == ".." || parts.first.empty() || drive_of(parts.first) == parts.first) {
            break;
        }
        folder = std::move(parts.first);
    }
    const auto at = [&](std::size_t level, bool identified, const platform::FolderIdentity& identity) {
        return level < folders.size() && identified && folders[level].identified && folders[level].identity == identity;
    };
    // The areas whose scenery folder, or folder, is the one at `level`.
    static const std::vector<std::size_t> no_areas;
    const auto areas_at = [&](std::size_t level, const LibraryOnDisk::AreasOfFolder& areas) -> const std::vector<std::size_t>& {
        if (level >= folders.size() || !folders[level].identified) return no_areas;
        const auto found = areas.find(folders[level].identity);
        return found != areas.end() ? found->second : no_areas;
    };
    const std::size_t none = static_cast<std::size_t>(-1);
    std::size_t loading = none;
    std::size_t inactive = none;
    for (const std::size_t i : areas_at(0, disk.by_scenery)) {
        result.areas.push_back(i);
        if (disk.rank[i] >= 0) {
            if (loading == none || disk.rank[i] > disk.rank[loading]) loading = i;
        } else if (inactive == none) {
            inactive = i;
        }
    }
    if (loading != none) {
        result.load = Load::area;
        result.area = loading;
        return result;
    }
    for (std::size_t level = 0; level < folders.size(); ++level) {
        if (at(level, disk.database_identified, disk.database_identity)) {
            result.load = Load::database;
            return result;
        }
    }
    if (inactive != none) {
        result.load = Load::area_inactive;
        result.area = inactive;
        return result;
    }
    // The nearest folder that is an area's scenery folder (above the
    // file's own) or an area's folder.
    // Of two areas, the first in the library's order; of one area whose
    // scenery folder and folder are both here, its scenery folder.
    for (std::size_t level = 0; level < folders.size(); ++level) {
        const std::vector<std::size_t>& scenery = level > 0 ? areas_at(level, disk.by_scenery) : no_areas;
        const std::vector<std::size_t>& folder_of = areas_at(level, disk.by_folder);
        if (scenery.empty() && folder_of.empty()) continue;
        if (folder_of.empty() || (!scenery.empty() && scenery.front() <= folder_of.front())) {
            result.load = Load::below_scenery_folder;
            result.area = scenery.front();
        } else {
            result.load = Load::outside_scenery_folder;
            result.area = folder_of.front();
        }
        return result;
    }
    return result;
}

}  // namespace

FileLoad load_of_file(const LibraryOnDisk& disk, const std::string& file, FolderCache* cache) {
    auto [folder, name] = split_last(file);
    auto known = cache->loads.find(folder);
    if (known == cache->loads.end()) {
        FileLoad load = folder_load(disk, folder, cache);
        load.folder = load.load;
        known = cache->loads.emplace(std::move(folder), std::move(load)).first;
    }
    FileLoad load = known->second;
    if (!is_bgl_name(name, BglNames::ending)) load.load = Load::disabled_by_name;
    return load;
}

std::size_t copy_of_highest_layer(const std::vector<AirportCopy>& copies) {
    std::size_t used = static_cast<std::size_t>(-1);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const AirportCopy& copy = copies[i];
        if (!copy.loaded) continue;
        if (used == static_cast<std::size_t>(-1) || copy.rank > copies[used].rank ||
            (copy.rank == copies[used].rank && copy.found > copies[used].found)) {
            used = i;
        }
    }
    return used;
}

}  // namespace library
