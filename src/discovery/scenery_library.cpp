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
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/folded_text.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/utf8_text.h"

namespace library {
namespace {

constexpr std::size_t read_block = 64 * 1024;
constexpr std::string_view area_prefix = "area.";
constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16le_byte_order_mark = "\xFF\xFE";
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";
constexpr std::string_view literal_prefix = "\\\\?\\";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_drive_letter(char c) {
    return platform::fold_char(c) >= 'a' && platform::fold_char(c) <= 'z';
}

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

// How the file's text is written, as its first bytes tell.
enum class Encoding {
    ansi,     // the system's ANSI code page (platform::ansi_text)
    utf8,     // UTF-8, after its byte order mark
    utf16le,  // UTF-16LE, with its byte order mark or plainly so
};

// The text of `line` as UTF-8: each byte that begins no valid character
// becomes U+FFFD.
std::string utf8_or_replacement(std::string_view line) {
    std::string text;
    text.reserve(line.size());
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t length = platform::utf8_character(line, at).length;
        if (length == 0) {
            text += replacement_character;
            ++at;
        } else {
            text.append(line.substr(at, length));
            at += length;
        }
    }
    return text;
}

// The lines of the file, taken in turn: the sections and keys of interest
// go into the library as they come.
class Reader {
public:
    Reader(SceneryLibrary* library, Encoding encoding) : library_(library), encoding_(encoding) {}

    void take_line(std::string_view line, std::uint64_t number, bool overlong) {
        library_->lines = number;
        // A line that begins as a section header ends the section before
        // it, whether or not it can be read as one: the keys below it are
        // not the area's above.
        const std::string_view start = trimmed(line);
        const bool opens_section = !start.empty() && start.front() == '[';
        if (overlong || line.size() > line_limit) {
            passed_over(opens_section ? NoteKind::bad_section : NoteKind::long_line, number);
            return;
        }
        // A zero byte belongs to no line of text: binary junk.
        if (line.find('\0') != std::string_view::npos) {
            passed_over(opens_section ? NoteKind::bad_section : NoteKind::not_understood, number);
            return;
        }
        // ASCII reads the same in every code page: most lines need no
        // conversion.
        std::string converted;
        std::string_view text = line;
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            converted =
                encoding_ == Encoding::ansi ? platform::ansi_text(line) : utf8_or_replacement(line);
            text = converted;
        }
        const std::string_view content = trimmed(text);
        if (content.empty() || content.front() == ';') return;
        if (content.front() == '[') {
            const std::size_t close = content.find(']');
            if (close == std::string_view::npos) {
                passed_over(NoteKind::bad_section, number);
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
    void passed_over(NoteKind kind, std::uint64_t line) {
        if (kind == NoteKind::bad_section) area_ = nullptr;
        note(kind, line);
    }

    void note(NoteKind kind, std::uint64_t line, std::string section = {}) {
        if (library_->notes.size() >= note_limit) {
            ++library_->notes_left_out;
            return;
        }
        library_->notes.push_back(Note{kind, line, std::move(section)});
    }

    void open_section(std::string_view name, std::uint64_t line) {
        area_ = nullptr;
        if (name.size() < area_prefix.size() ||
            !platform::same_folded(name.substr(0, area_prefix.size()), area_prefix)) {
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
    Encoding encoding_;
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
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    *layer = static_cast<std::int32_t>(value);
    return true;
}

// Whether an area's Active text makes it active: TRUE, in any case.
bool is_active(std::string_view active_text) { return platform::same_folded(active_text, "true"); }

// What the keys of each area come to, once the whole file is read.
void settle_areas(SceneryLibrary* library) {
    std::unordered_map<std::string, std::uint64_t> first_line_of;
    for (Area& area : library->areas) {
        area.active = is_active(area.active_text);
        const auto [first, inserted] = first_line_of.emplace(area.number, area.line);
        if (!inserted) {
            area.unused = Unused::number_taken;
            area.first_line = first->second;
        } else if (!area.has_local || area.local.empty()) {
            area.unused =
                area.has_remote && !area.remote.empty() ? Unused::remote_only : Unused::no_local;
        } else if (!area.has_layer || area.layer_text.empty()) {
            area.unused = Unused::no_layer;
        } else if (!parse_layer(area.layer_text, &area.layer)) {
            area.unused = Unused::bad_layer;
        }
    }
}

// The entries of a folder, to find names in without regard to case: by
// exact name, else the first in the listing's order whose name folds
// alike; whether there is one, and whether it is a folder.
class FolderEntries {
public:
    void add(std::string_view name, bool is_directory) {
        exact_.emplace(std::string(name), is_directory);
        folded_.emplace(folded(name), is_directory);
    }

    bool find(std::string_view name, bool* is_directory) const {
        const auto exact = exact_.find(std::string(name));
        if (exact != exact_.end()) {
            *is_directory = exact->second;
            return true;
        }
        const auto alike = folded_.find(folded(name));
        if (alike == folded_.end()) return false;
        *is_directory = alike->second;
        return true;
    }

private:
    static std::string folded(std::string_view name) {
        std::string text(name);
        for (char& c : text) c = platform::fold_char(c);
        return text;
    }

    std::unordered_map<std::string, bool> exact_;
    std::unordered_map<std::string, bool> folded_;  // the first of each folded name
};

FolderEntries entries_of(platform::System& os, const std::string& folder) {
    FolderEntries entries;
    platform::ListingGuard listing(platform::open_listing(os, (folder + "\\*.*").c_str()));
    if (!listing) return entries;
    platform::FolderEntry entry;
    while (platform::next_entry(listing.get(), &entry))
        entries.add(entry.name.data(), entry.is_directory);
    return entries;
}

// The drive (or share) a path lies on: "C:", "\\server\share", or nothing
// (a POSIX path).
std::string drive_of(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    if (platform::names_network_path(path)) {
        std::size_t end = path.find_first_of(platform::separators, 2);
        if (end != std::string::npos) end = path.find_first_of(platform::separators, end + 1);
        return path.substr(0, end);
    }
    return {};
}

// UTF-16LE without its byte order mark, as a program may write it: the
// first two characters are ASCII (such as "[A" or ";\r"), each a byte
// followed by a zero byte, which no text in an 8-bit code page begins with.
bool plainly_utf16le(std::string_view bytes) {
    const auto ascii = [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; };
    return bytes.size() >= 4 && ascii(bytes[0]) && bytes[1] == '\0' && ascii(bytes[2]) &&
           bytes[3] == '\0';
}

// UTF-16LE to UTF-8, block by block: a unit or a surrogate pair split
// between two blocks is joined. A surrogate without its other half, or an
// odd last byte, becomes U+FFFD.
class Utf16Decoder {
public:
    void decode(std::string_view bytes, std::string* out) {
        for (const char byte : bytes) {
            if (!have_low_byte_) {
                low_byte_ = static_cast<unsigned char>(byte);
                have_low_byte_ = true;
                continue;
            }
            have_low_byte_ = false;
            take_unit(static_cast<std::uint32_t>(low_byte_) |
                          (static_cast<std::uint32_t>(static_cast<unsigned char>(byte)) << 8),
                      out);
        }
    }

    void finish(std::string* out) {
        if (high_surrogate_ != 0 || have_low_byte_) out->append(replacement_character);
        high_surrogate_ = 0;
        have_low_byte_ = false;
    }

private:
    void take_unit(std::uint32_t unit, std::string* out) {
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high_surrogate_ != 0) {
            if (low) {
                platform::append_utf8(
                    0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00), out);
                high_surrogate_ = 0;
                return;
            }
            out->append(replacement_character);
            high_surrogate_ = 0;
        }
        if (high) {
            high_surrogate_ = unit;
        } else if (low) {
            out->append(replacement_character);
        } else {
            platform::append_utf8(unit, out);
        }
    }

    unsigned char low_byte_ = 0;
    bool have_low_byte_ = false;
    std::uint32_t high_surrogate_ = 0;
};

// The text cut into lines at CR LF, LF or a CR alone, each held to its
// first line_limit bytes and one more, which tells a longer line, and
// handed to the reader.
class LineSplitter {
public:
    explicit LineSplitter(Reader* reader) : reader_(reader) {}

    void take(std::string_view text) {
        // The next LF and CR from `at`, each looked for again once passed.
        std::size_t at = 0;
        std::size_t line_feed = text.find('\n');
        std::size_t carriage_return = text.find('\r');
        while (at < text.size()) {
            if (after_carriage_return_) {
                after_carriage_return_ = false;
                if (text[at] == '\n') {
                    ++at;
                    continue;
                }
            }
            if (line_feed != std::string_view::npos && line_feed < at)
                line_feed = text.find('\n', at);
            if (carriage_return != std::string_view::npos && carriage_return < at) {
                carriage_return = text.find('\r', at);
            }
            const std::size_t end = std::min(line_feed, carriage_return);
            const std::string_view part =
                text.substr(at, end == std::string_view::npos ? end : end - at);
            if (!overlong_) {
                const std::size_t room = line_limit + 1 - line_.size();
                // Its start is kept: it tells a section's header.
                line_.append(part.substr(0, room));
                overlong_ = part.size() > room;
            }
            if (end == std::string_view::npos) break;
            after_carriage_return_ = text[end] == '\r';
            reader_->take_line(line_, number_++, overlong_);
            line_.clear();
            overlong_ = false;
            at = end + 1;
        }
    }

    // The last line, when the text does not end with a line end.
    void finish() {
        if (!line_.empty() || overlong_) reader_->take_line(line_, number_, overlong_);
    }

private:
    Reader* reader_;
    std::string line_;
    bool overlong_ = false;
    bool after_carriage_return_ = false;
    std::uint64_t number_ = 1;
};

// The names of a folder path as Windows takes them, which both builds
// follow: a name that ends in dots or spaces loses them when it is the last
// (with no separator after it), and loses one dot otherwise ("." and ".."
// and names that end in ".." stay). `separated`: a separator followed the
// last name.
std::string names_as_windows_takes_them(std::string_view path, bool separated) {
    std::string result;
    while (true) {
        const std::size_t end = path.find_first_of(platform::separators);
        std::string_view name = path.substr(0, end);
        const bool last = end == std::string_view::npos;
        if (name != "." && name != "..") {
            if (last && !separated) {
                while (!name.empty() && (name.back() == '.' || name.back() == ' '))
                    name.remove_suffix(1);
            } else if (name.ends_with('.') && !name.ends_with("..")) {
                name.remove_suffix(1);
            }
        }
        result.append(name);
        if (last) break;
        result.push_back(path[end]);
        path.remove_prefix(end + 1);
    }
    return result;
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
    std::vector<char> block(read_block);
    // The first block tells how the text is written.
    std::uint64_t total = 0;
    platform::Failure failure;
    const auto read_more = [&]() -> std::string_view {
        // One byte beyond the limit tells a file larger than it.
        const std::uint64_t room = size_limit + 1 - total;
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), room));
        const std::size_t got = platform::read_stream(stream, block.data(), wanted, &failure);
        total += got;
        return std::string_view(block.data(), got);
    };
    std::string_view bytes = read_more();
    Encoding encoding = Encoding::ansi;
    if (bytes.starts_with(utf8_byte_order_mark)) {
        encoding = Encoding::utf8;
        bytes.remove_prefix(utf8_byte_order_mark.size());
    } else if (bytes.starts_with(utf16le_byte_order_mark)) {
        encoding = Encoding::utf16le;
        bytes.remove_prefix(utf16le_byte_order_mark.size());
    } else if (plainly_utf16le(bytes)) {
        encoding = Encoding::utf16le;
    }
    Reader reader(library, encoding);
    LineSplitter lines(&reader);
    Utf16Decoder decoder;
    std::string decoded;
    while (!bytes.empty() && total <= size_limit) {
        if (encoding == Encoding::utf16le) {
            decoded.clear();
            decoder.decode(bytes, &decoded);
            lines.take(decoded);
        } else {
            lines.take(bytes);
        }
        bytes = read_more();
    }
    if (total > size_limit) {
        library->state = FileState::unreadable;
        library->unreadable = Unreadable::too_large;
        library->areas.clear();
        library->areas.shrink_to_fit();
        return;
    }
    if (encoding == Encoding::utf16le) {
        decoded.clear();
        decoder.finish(&decoded);
        lines.take(decoded);
    }
    lines.finish();
    if (failure) {
        library->state = FileState::unreadable;
        library->unreadable =
            failure.short_of_resources() ? Unreadable::resources : Unreadable::system;
        library->system_reason = failure.words;
        return;
    }
    settle_areas(library);
    if (library->areas.empty()) {
        library->state = FileState::unreadable;
        library->unreadable = Unreadable::no_area;
    }
}

void read_scenery_library(platform::System& os, const char* simulator_folder,
                          SceneryLibrary* library) {
    *library = SceneryLibrary{};
    const std::string folder(simulator_folder);
    library->path = folder + "\\" + file_name;
    std::array<char, platform::path_buffer_size> path{};
    if (!copy_path(path, library->path.c_str())) {
        library->state = FileState::unreadable;
        library->system_reason = "its path is longer than Windows allows";
        return;
    }
    platform::Failure failure;
    const std::string real = platform::real_path(os, path.data(), &failure);
    std::uint64_t length = 0;
    platform::FileGuard file(
        failure ? nullptr : platform::open_real_file(os, real, &length, false, false, &failure));
    if (file) {
        // Larger than the limit already: not read at all.
        if (length > size_limit) {
            library->state = FileState::unreadable;
            library->unreadable = Unreadable::too_large;
            return;
        }
        read_library_stream(file.get(), library);
        return;
    }
    const std::string reason = failure.words;
    if (failure.short_of_resources()) {
        // Whether it is there cannot be told either: another run may read it.
        library->state = FileState::unreadable;
        library->unreadable = Unreadable::resources;
        library->system_reason = reason;
        return;
    }
    bool is_directory = false;
    if (!entries_of(os, folder).find(file_name, &is_directory)) {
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
    } else if (const std::string folder = platform::system_path(simulator_folder);
               !folder.empty()) {
        named = platform::real_entry_path(folder, file_name);
    }
    return named.empty() ? path : named;
}

AreaPath area_folder(const char* simulator_folder, const std::string& local) {
    std::string named = local;
    // "\\?\D:\..." is the drive path after it, taken as written.
    const bool as_written = named.size() >= 6 && named.starts_with(literal_prefix) &&
                            is_drive_letter(named[4]) && named[5] == ':';
    if (as_written) named.erase(0, literal_prefix.size());
    const bool separated = !named.empty() && platform::is_separator(named.back());
    named.resize(platform::trimmed_end(named, platform::Trim::separators).size());
    if (!as_written) {
        named = names_as_windows_takes_them(named, separated);
        named.resize(platform::trimmed_end(named, platform::Trim::separators).size());
    }
    AreaPath path;
    if (platform::names_network_path(named)) {
        path.place = Place::network;
        path.folder = named;
    } else if (named.size() >= 2 && named[1] == ':' && is_drive_letter(named[0])) {
        path.place = Place::drive;
        path.folder = named;
    } else if (!named.empty() && platform::is_separator(named[0])) {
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
    const bool separated = !folder.empty() && platform::is_separator(folder.back());
    std::string path = folder + (separated ? "scenery\\" : "\\scenery\\");
    // As append_path keeps a path: in the buffer, and within max_path units
    // with the terminator.
    if (path.size() >= platform::path_buffer_size || path_units(path.c_str()) >= platform::max_path)
        return {};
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

std::vector<std::string> folders_to_read(const char* simulator_folder,
                                         const SceneryLibrary& library) {
    std::vector<std::string> folders;
    for (const std::size_t area : load_order(library, true)) {
        AreaPath path = area_folder(simulator_folder, library.areas[area].local);
        if (path.fits) folders.push_back(std::move(path.scenery));
    }
    return folders;
}

void find_area_folders(platform::System& os, const char* simulator_folder,
                       const SceneryLibrary& library, LibraryOnDisk* disk) {
    *disk = LibraryOnDisk{};
    disk->areas.resize(library.areas.size());
    disk->active = load_order(library, true);
    disk->rank.assign(library.areas.size(), -1);
    for (std::size_t place = 0; place < disk->active.size(); ++place)
        disk->rank[disk->active[place]] = static_cast<int>(place);
    const std::string database = std::string(simulator_folder) + database_tree;
    disk->database_identified = platform::folder_identity(
        database.substr(0, database.size() - 1).c_str(), &disk->database_identity);

    // Each folder is looked at once, however many areas name it (whether it
    // can be listed, and its identity), and the parent of each that is not
    // there listed once too.
    struct Listed {
        bool listed = false;
        bool identified = false;
        platform::FolderIdentity identity;
        std::string error;
    };
    std::unordered_map<std::string, Listed> listed_folders;
    // `real`: the folder's system path when it is known already (the system
    // path leads where the real path does), else found here.
    const auto list_once = [&](const std::string& folder, std::string real = {}) -> const Listed& {
        if (real.empty()) real = platform::real_path(os, folder.c_str());
        const auto known = listed_folders.find(real);
        if (known != listed_folders.end()) return known->second;
        platform::FolderContents contents;
        os.list_folder(real, &contents, platform::Listing::folder_only);
        return listed_folders
            .emplace(real, Listed{contents.listed, contents.identified, contents.identity,
                                  std::move(contents.failure.words)})
            .first->second;
    };
    std::unordered_map<std::string, FolderEntries> parents;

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
        const Listed& contents = list_once(area.path.folder, area.system_path);
        area.folder_identified = contents.identified;
        area.folder_identity = contents.identity;
        if (!contents.listed) {
            // What has the name: nothing, a file, or a folder (or a link)
            // that cannot be listed.
            const std::string parent(platform::folder_part(area.path.folder));
            const std::string_view name = platform::last_component(area.path.folder);
            bool is_directory = false;
            bool listed = false;
            if (!parent.empty()) {
                auto known = parents.find(parent);
                if (known == parents.end())
                    known = parents.emplace(parent, entries_of(os, parent)).first;
                listed = known->second.find(name, &is_directory);
            }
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
        // Its scenery folder as the name is written, in the folder found;
        // else where its name is matched.
        const Listed* scenery =
            &list_once(area.scenery, platform::real_entry_path(area.system_path, "scenery"));
        if (!scenery->listed) scenery = &list_once(area.scenery);
        area.scenery_there = scenery->listed;
        area.scenery_identified = scenery->identified;
        area.scenery_identity = scenery->identity;
    }
    for (std::size_t i = 0; i < disk->areas.size(); ++i) {
        const AreaOnDisk& area = disk->areas[i];
        if (area.scenery_identified) disk->by_scenery[area.scenery_identity].push_back(i);
        if (area.state == FolderState::there && area.folder_identified)
            disk->by_folder[area.folder_identity].push_back(i);
    }
}

namespace {

// How the simulator comes to the files of the folder at `file_folder`.
FileLoad folder_load(const LibraryOnDisk& disk, const std::string& file_folder,
                     FolderCache* cache) {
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
        const std::string_view name = platform::last_component(folder);
        std::string parent(platform::folder_part(folder));
        if (name == "." || name == ".." || parent.empty() || drive_of(parent) == parent) break;
        folder = std::move(parent);
    }
    const auto at = [&](std::size_t level, bool identified,
                        const platform::FolderIdentity& identity) {
        return level < folders.size() && identified && folders[level].identified &&
               folders[level].identity == identity;
    };
    // The areas whose scenery folder, or folder, is the one at `level`.
    static const std::vector<std::size_t> no_areas;
    const auto areas_at =
        [&](std::size_t level,
            const LibraryOnDisk::AreasOfFolder& areas) -> const std::vector<std::size_t>& {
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
        const std::vector<std::size_t>& scenery =
            level > 0 ? areas_at(level, disk.by_scenery) : no_areas;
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
    std::string folder(platform::folder_part(file));
    const std::string_view name = platform::last_component(file);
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
