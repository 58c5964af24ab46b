// The report as one JSON document. Its field names are part of the
// program's interface (docs/inspect-report.md lists them): a field keeps its name and
// meaning across versions; new ones may be added.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "airports/airport_file.h"
#include "airports/airport_record.h"
#include "app/version.h"
#include "inspect/render.h"
#include "inspect/report_words.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/table_replacement.h"
#include "platform/utf8_text.h"

namespace inspect {
namespace {

using Json = nlohmann::ordered_json;

// An empty string stands for no value, so a field with nothing in it comes out as null rather than
// as "".
Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// Names need not be valid UTF-8 (POSIX names are bytes, identifiers come
// from damaged files, old tables from anywhere): such bytes become U+FFFD.
std::string dumped(const Json& json, int indent) {
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// A system path that is not UTF-8 loses bytes in the document; beside it,
// "<key>_bytes" keeps them all, in hex, so that a program can open it.
bool is_system_path(std::string_view key) {
    constexpr std::string_view suffix = "system_path";
    // Matches any key that ends in "system_path": "system_path" and "simulator_system_path" match,
    // "path" does not.
    return key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix;
}
bool loses_bytes(std::string_view key, const Json& value) {
    // Only a string under such a key can need a "_bytes" field; other values, and keys without the
    // suffix, never do.
    return is_system_path(key) && value.is_string() &&
           !platform::valid_utf8(value.get_ref<const std::string&>());
}
std::string hex_of(const std::string& bytes) {
    // Two lowercase digits per byte, high half first: a byte 0xE9 becomes "e9", so the result is
    // twice as long as `bytes`.
    constexpr std::string_view digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}
bool holds_lost_bytes(const Json& json) {
    // Searches every nesting level for a path that needs "_bytes", so that a value holding none
    // can be written without the copy that with_path_bytes makes.
    if (json.is_array()) return std::any_of(json.begin(), json.end(), holds_lost_bytes);
    if (!json.is_object()) return false;
    for (const auto& [key, value] : json.items()) {
        if (loses_bytes(key, value) || holds_lost_bytes(value)) return true;
    }
    return false;
}
// `json` with the "_bytes" field beside each system path that needs one.
Json with_path_bytes(const Json& json) {
    // Rebuilds arrays and objects entry by entry; scalars are returned as they are.
    if (json.is_array()) {
        Json array = Json::array();
        for (const Json& entry : json) array.push_back(with_path_bytes(entry));
        return array;
    }
    if (!json.is_object()) return json;
    Json object = Json::object();
    for (const auto& [key, value] : json.items()) {
        object[key] = with_path_bytes(value);
        // ordered_json keeps insertion order, so each "<key>_bytes" lands right after its key.
        if (loses_bytes(key, value))
            object[key + "_bytes"] = hex_of(value.get_ref<const std::string&>());
    }
    return object;
}

// A JSON string as a dump writes it. Text of printable ASCII, the common
// case, is escaped here; anything else (control characters, bytes beyond
// ASCII, which may not be UTF-8) goes through the library's own escaping.
// Whether any of the eight bytes in `word` is below 0x20 or from 0x80 up,
// or is a quote or a backslash: the bytes a plain string cannot copy.
constexpr bool holds_special(std::uint64_t word) {
    // The classic byte-parallel test. below() sets a byte's high bit when that byte is under n,
    // for bytes under 0x80; bytes from 0x80 up are caught by `word & highs`. XOR with a repeated
    // '"' or '\\' turns that character into 0, which below(…, 1) then flags. Eight 'A' bytes
    // (0x41) give 0 in all four terms, so the word is plain. A word that tests special is taken
    // byte by byte by the caller.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const auto below = [](std::uint64_t bytes, std::uint64_t n) {
        return (bytes - ones * n) & ~bytes & highs;
    };
    return ((word & highs) | below(word, 0x20) | below(word ^ (ones * '"'), 1) |
            below(word ^ (ones * '\\'), 1)) != 0;
}

void append_string(std::string* out, std::string_view text) {
    // Kept so that a byte needing the library's escaping can throw away the part already written
    // and restart from the opening quote.
    const std::size_t before = out->size();
    *out += '"';
    // Plain bytes are not copied one at a time: [run, at) grows until a quote, a backslash or the
    // end, then goes out in one append.
    std::size_t run = 0;  // the start of the plain bytes not yet appended
    for (std::size_t at = 0; at < text.size();) {
        // Eight plain bytes at a time, where there are eight.
        std::uint64_t word = 0;
        // Fewer than eight bytes left leaves word at 0 and falls to the single-byte check. memcpy
        // reads the eight bytes without needing them aligned, and the test is per byte, so byte
        // order does not matter.
        if (at + sizeof word <= text.size()) {
            std::memcpy(&word, text.data() + at, sizeof word);
            if (!holds_special(word)) {
                // All eight are plain: they stay in the pending run and the scan moves on.
                at += sizeof word;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[at]);
        // Control characters and bytes from 0x80 up: the whole string is escaped by dump instead,
        // with U+FFFD for any invalid UTF-8.
        if (c < 0x20 || c >= 0x80) {
            out->resize(before);
            *out += dumped(Json(std::string(text)), -1);
            return;
        }
        if (c == '"' || c == '\\') {
            // For text a"b: at 1 it appends a, then a backslash, and sets run to 1, so the quote
            // itself opens the next run. The result is "a\"b".
            out->append(text.data() + run, at - run);
            *out += '\\';
            run = at;
        }
        // After a special word only one byte is looked at; the next pass tries eight again from
        // the following byte.
        ++at;
    }
    out->append(text.data() + run, text.size() - run);
    *out += '"';
}

// Writes the document out as it goes, laid out as a dump with an indent of
// two lays out the whole: only the value in hand is held, and the long
// lists (the files, the library's areas, the old table's lines) are written
// an entry, and a field, at a time.
class DocumentWriter {
public:
    // Writes to `out` and never closes it; the caller keeps the stream.
    explicit DocumentWriter(std::FILE* out) : out_(out) {}
    // The buffered text and the stack of open levels belong to one writer. A copy would keep a
    // second pending buffer that could be written twice or out of order.
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;

    // An object or array: the document itself (no key), a field of the
    // object open (its key), or an entry of the array open (no key).
    void open_object(std::string_view key = {}) { open(key, '{', '}'); }
    // Every open_object or open_array needs a matching close(); the levels form a stack.
    void open_array(std::string_view key = {}) { open(key, '[', ']'); }
    void close() {
        // After the pop, levels_.size() is the parent's depth, so new_line puts the closing
        // bracket under the line that opened it.
        const Level level = levels_.back();
        levels_.pop_back();
        // A container with no items closes on its own line as "{}" or "[]", as dump writes it.
        if (!level.empty) new_line();
        text_ += level.close;
        // The document ends with a line end, and all of it goes out once the outermost level
        // closes.
        if (levels_.empty()) text_ += '\n';
        if (levels_.empty() || text_.size() >= batch_size) flush();
    }
    // A field of the object open, or (without a key) an entry of the array
    // open.
    void value(std::string_view key, const Json& value) {
        // Most values hold no path that loses bytes, so the rebuilt copy is made only when one
        // does.
        if (holds_lost_bytes(value)) {
            put(key, with_path_bytes(value));
        } else {
            put(key, value);
        }
        // A string value passed directly under a system-path key also gets its bytes beside it.
        // For example, key "system_path" with Latin-1 text gets a "system_path_bytes" field next.
        if (loses_bytes(key, value))
            put(std::string(key) + "_bytes", hex_of(value.get_ref<const std::string&>()));
    }
    // In an array, start_item writes no key, so the empty key is never shown.
    void entry(const Json& json) { value({}, json); }
    // An entry of the array open that is already one line of the document.
    void entry_line(const std::string& text) {
        // `text` must already be one complete JSON value on a single line, such as dumped(…, -1)
        // makes. It is appended without being parsed.
        start_item({});
        text_ += text;
        if (text_.size() >= batch_size) flush();
    }
    // The scalars, written as `value` writes them, without a value made.
    void string(std::string_view key, std::string_view text) {
        start_item(key);
        // The same quoting dump would produce, but with no Json value built.
        append_string(&text_, text);
        // A system path that is not UTF-8: its bytes beside it.
        if (is_system_path(key) && !platform::valid_utf8(text))
            string(std::string(key) + "_bytes", hex_of(std::string(text)));
    }
    // The text, or null when it is empty.
    void text_or_null(std::string_view key, const std::string& text) {
        // Same rule as the free text_or_null above: empty means null.
        if (text.empty()) {
            null(key);
        } else {
            string(key, text);
        }
    }
    // bool is kept out so that a flag is written by boolean() as true or false, not as a digit.
    template <typename Integer>
    requires std::is_integral_v<Integer> &&
        (!std::is_same_v<Integer, bool>)void number(std::string_view key, Integer number) {
        start_item(key);
        // 24 characters hold any 64-bit integer: up to 20 digits and a sign. to_chars writes no
        // terminator, so the text is taken up to `end`.
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
        text_.append(digits.data(), end);
    }
    void boolean(std::string_view key, bool value) {
        start_item(key);
        text_ += value ? "true" : "false";
    }
    void null(std::string_view key) {
        start_item(key);
        text_ += "null";
    }

private:
    // Matches the indent given to dump in put(), so nested lines of a dumped value line up with
    // streamed ones.
    static constexpr int indent = 2;
    // Text is handed to print_text once this many bytes have gathered, checked at the start of
    // each item and at each close. A single large item can push the buffer past this size.
    static constexpr std::size_t batch_size = 64 * 1024;
    // One per open container.
    struct Level {
        char close;
        // `keyed` is true for objects, whose items take keys, and false for arrays. `empty` stays
        // true until the first item, which decides both the comma and where the closing bracket
        // goes.
        bool keyed;
        bool empty;
    };

    // Serves value() and entry() only: a dumped value starts at column 0, so each of its later
    // lines is shifted to the current depth.
    void put(std::string_view key, const Json& value) {
        start_item(key);
        // A line end inside a string is always escaped by dump, so every raw '\n' here is a layout
        // break. For example, {"a":1} at depth 1 dumps as three lines, and the last two gain two
        // spaces each.
        const std::string text = dumped(value, indent);
        // Its lines after the first, indented to where it stands (a line
        // end inside a value is always escaped).
        for (std::size_t at = 0; at < text.size();) {
            // find returns npos on the last line; min clamps it to the end of the text.
            const std::size_t end = std::min(text.find('\n', at), text.size());
            text_.append(text, at, end - at);
            if (end == text.size()) break;
            new_line();
            at = end + 1;
        }
    }
    void new_line() {
        text_ += '\n';
        // The indent is two spaces per open level.
        text_.append(levels_.size() * indent, ' ');
    }
    // Each item starts by writing out what the ones before it left, once
    // there is a batch of it.
    void start_item(std::string_view key) {
        // The flush comes before anything of this item is added, so the pending text always ends
        // on a whole item.
        if (text_.size() >= batch_size) flush();
        // The document's own top-level object takes no comma, line or key.
        if (levels_.empty()) return;
        Level& level = levels_.back();
        // A comma before every item except the first, so no trailing comma is written.
        if (!level.empty) text_ += ',';
        level.empty = false;
        new_line();
        if (level.keyed) {
            // Keys get the same escaping as values.
            append_string(&text_, key);
            text_ += ": ";
        }
    }
    void open(std::string_view key, char bracket, char close) {
        start_item(key);
        text_ += bracket;
        // Only objects are keyed. A new level starts empty, so its first item gets no comma.
        levels_.push_back(Level{close, close == '}', true});
    }
    void flush() {
        // The buffer is cleared whether or not the write succeeded. Errors stay on the stream for
        // the caller to find with ferror.
        platform::print_text(out_, text_);
        text_.clear();
    }

    std::FILE* out_;
    // Text built but not yet handed to `out_`.
    std::string text_;
    // The open containers, innermost last; its size is the current depth.
    std::vector<Level> levels_;
};

Json airport_json(const AirportRecord& record, std::string_view line) {
    // ordered_json writes the fields in this order: the line first, then its numbers.
    return Json{{"line", std::string(line)},         {"lat_degrees", record.lat_degrees},
                {"lat_minutes", record.lat_minutes}, {"lon_degrees", record.lon_degrees},
                {"lon_minutes", record.lon_minutes}, {"elevation_m", record.elevation_m}};
}

// named_folder and the two simulator fields are always present. The registry, routes and current
// folder are filled only when the simulator was located, not named.
Json discovery_json(const InspectReport& report) {
    Json discovery{{"named_folder", text_or_null(report.named_folder)}};
    if (report.subject == Subject::located) {
        const LocatorTrace& trace = report.discovery;
        const platform::RegistryRead& registry = trace.registry;
        Json prefix = nullptr;
        // The prefix object appears only when wine_prefix_named_by holds some text; otherwise the
        // field is null.
        if (registry.wine_prefix_named_by[0] != '\0') {
            prefix = Json{{"path", registry.wine_prefix},
                          {"named_by", registry.wine_prefix_named_by},
                          {"found", registry.wine_prefix_found},
                          {"registry_file", text_or_null(registry.registry_file)},
                          {"registry_file_read", registry.registry_file_read},
                          {"win64", registry.win64}};
        }
        Json views = Json::array();
        for (const platform::RegistryViewRead& view : registry.views) {
            views.push_back(Json{{"view", view.view},
                                 {"key", view.key},
                                 {"key_found", view.key_found},
                                 {"value_found", view.value_found},
                                 {"text", text_or_null(view.text)}});
        }
        // Each route keeps its own flags, so the document shows every way tried, including the
        // ones that failed.
        Json routes = Json::array();
        for (const RouteTried& route : trace.routes) {
            routes.push_back(Json{{"route", code_of(route.route)},
                                  {"folder", text_or_null(route.folder)},
                                  {"fits", route.fits},
                                  {"probed", text_or_null(route.probed)},
                                  {"system_path", text_or_null(route.system_path)},
                                  {"found", route.found}});
        }
        // A negative view_used means no view gave the value, and the field is null. Otherwise it
        // must index `views`, and the name of that view is given.
        discovery["registry"] =
            Json{{"wine_prefix", prefix},
                 {"key_found", trace.registry_key_found},
                 {"views", views},
                 {"view_used",
                  registry.view_used >= 0
                      ? Json(registry.views[static_cast<std::size_t>(registry.view_used)].view)
                      : Json(nullptr)},
                 {"value", text_or_null(trace.registry_text)}};
        discovery["routes"] = routes;
        discovery["current_directory"] = text_or_null(trace.current_directory);
    }
    discovery["simulator_folder"] = text_or_null(report.simulator_root);
    discovery["simulator_system_path"] = text_or_null(report.simulator_system_path);
    return discovery;
}

void write_file(const InspectReport& report, const FacilityFileNote& file,
                DocumentWriter* document) {
    // One object per facility file. The walk's end, offset, kind and stopped chains sit in a
    // nested "walk" object.
    document->open_object();
    document->string("path", file.path);
    document->text_or_null("system_path", file.system_path);
    document->number("bytes", file.length);
    document->number("airports", file.airports);
    document->boolean("read_whole", read_whole(file));
    document->open_object("walk");
    document->string("end", code_of(walk_outcome(file)));
    document->number("offset", file.walk.offset);
    document->number("kind", file.walk.kind);
    document->number("chains_stopped", file.walk.chains_stopped);
    document->close();
    // The airports themselves are listed only when files were named on the command line, each with
    // the table line it would make.
    if (report.subject == Subject::named_files) {
        document->open_array("records");
        for (const AirportRecord* record : airports_of(file))
            document->entry(airport_json(*record, table_line(*record)));
        document->close();
    }
    document->close();
}

// Which fields follow "problem" depends on the reason. Only not_opened and locked carry the
// system's words.
void write_not_read(const FileNote& note, DocumentWriter* document) {
    document->open_object();
    document->string("path", note.path);
    document->text_or_null("system_path", note.system_path);
    document->string("reason", code_of(note));
    document->boolean("problem", is_problem(note));
    if (note.reason == FileNotRead::not_opened || note.reason == FileNotRead::locked)
        document->string("system_reason", note.system_reason);
    if (note.reason == FileNotRead::header_rejected) {
        const HeaderRejection& rejection = note.rejection;
        // A header too short to read has only its length, which is held in `found`. Otherwise the
        // field, offset, value found and value expected are given.
        if (too_short(rejection)) {
            document->number("bytes", rejection.found);
        } else {
            document->string("field", rejection.field);
            document->number("offset", rejection.offset);
            document->number("found", rejection.found);
            // A wanted value of 0 means "any non-zero", so "expected" becomes the string
            // "non-zero" rather than the number 0.
            if (rejection.wanted == 0) {
                document->string("expected", "non-zero");
            } else {
                document->number("expected", rejection.wanted);
            }
        }
    }
    document->close();
}

void write_folder(const FolderNote& note, DocumentWriter* document) {
    document->open_object();
    document->string("path", note.path);
    document->text_or_null("system_path", note.system_path);
    document->string("reason", code_of(note.reason));
    document->boolean("problem", is_problem(note));
    // Only an unreadable folder carries the system's reason.
    if (note.reason == FolderNotEntered::unreadable)
        document->string("system_reason", note.system_reason);
    document->close();
}

Json duplicate_json(const InspectReport& report, const Duplicate& duplicate) {
    Json airports = Json::array();
    for (std::size_t at = duplicate.first; at < duplicate.first + duplicate.count; ++at) {
        const TableAirport& airport = report.airports[at];
        Json entry = airport_json(*airport.record, report.table_lines[at]);
        // airport.file indexes the scan's facility files, which gives the file each copy came
        // from.
        const FacilityFileNote& file = report.scan.facility_files[airport.file];
        entry["file"] = file.path;
        entry["system_path"] = text_or_null(file.system_path);
        airports.push_back(entry);
    }
    const std::string_view line = report.table_lines[duplicate.first];
    // All copies share the identifier, so it is taken from the first ident_length characters of
    // the first copy's line.
    return Json{{"ident", std::string(line.substr(0, AirportRecord::ident_length))},
                {"airports", airports}};
}

// The identifiers of `airports` as the table writes them, padded to four
// columns.
void write_idents(std::string_view key, const std::vector<const AirportRecord*>& airports,
                  DocumentWriter* document) {
    document->open_array(key);
    // Reused for each record. put_airport_ident fills exactly ident_length characters.
    std::array<char, AirportRecord::ident_length> ident{};
    for (const AirportRecord* record : airports) {
        put_airport_ident(*record, ident.data());
        document->string({}, std::string_view(ident.data(), ident.size()));
    }
    document->close();
}

void write_lines(std::string_view key, const std::vector<const AirportRecord*>& airports,
                 DocumentWriter* document) {
    document->open_array(key);
    std::array<char, airport_line_size> line{};
    for (const AirportRecord* record : airports) {
        // put_airport_line returns the end of what it wrote, so each line's length is measured
        // from it.
        const char* end = put_airport_line(*record, line.data());
        document->string(
            {}, std::string_view(line.data(), static_cast<std::size_t>(end - line.data())));
    }
    document->close();
}

const FacilityFileNote& note_of(const InspectReport& report, const LibraryFile& file) {
    // file.file indexes the table scan's files when in_table is set, and otherwise the files of
    // the library folders that scan did not cover.
    return file.in_table ? report.scan.facility_files[file.file]
                         : report.library->outside.facility_files[file.file];
}

const std::string& path_of(const InspectReport& report, const LibraryFile& file) {
    return note_of(report, file).path;
}

const std::string& system_path_of(const InspectReport& report, const LibraryFile& file) {
    return note_of(report, file).system_path;
}

// How the simulator comes to a file: the reason code, and the area that
// loads it (or that the reason names) with its layer.
void write_load(const library::FileLoad& load, const library::SceneryLibrary& scenery_library,
                DocumentWriter* document) {
    // An area index past the end means no area; then "area" is null.
    const bool named = load.area < scenery_library.areas.size();
    document->string("load", code_of(load.load));
    if (named) {
        document->string("area", scenery_library.areas[load.area].section);
    } else {
        document->null("area");
    }
    // A layer is given only when the load comes from an area, which then must be a valid index.
    if (load.load == library::Load::area) {
        document->number("layer", scenery_library.areas[load.area].layer);
    } else {
        document->null("layer");
    }
}

void write_area(const InspectReport& report, std::size_t index, DocumentWriter* document) {
    const LibraryInspection& inspection = *report.library;
    const library::Area& area = inspection.library.areas[index];
    const library::AreaOnDisk& place = inspection.disk.areas[index];
    // An area is used only when nothing marks it unused.
    const bool used = area.unused == library::Unused::none;
    // The has flag tells a missing entry, written as null, from one present but empty, written as
    // "".
    const auto string_or_null = [&](std::string_view key, bool has, const std::string& text) {
        if (has) {
            document->string(key, text);
        } else {
            document->null(key);
        }
    };
    document->open_object();
    document->string("section", area.section);
    document->string("number", area.number);
    document->number("line", area.line);
    document->string("title", area.title);
    string_or_null("local", area.has_local, area.local);
    string_or_null("remote", area.has_remote, area.remote);
    document->boolean("active", area.active);
    if (used) {
        document->number("layer", area.layer);
    } else {
        document->null("layer");
    }
    string_or_null("layer_text", area.has_layer, area.layer_text);
    document->boolean("used", used);
    if (used) {
        document->null("unused");
    } else {
        document->string("unused", code_of(area.unused));
    }
    // number_taken also gives the line of the area that first took the number.
    if (area.unused == library::Unused::number_taken)
        document->number("first_line", area.first_line);
    // An unused area stops here, so its folder fields are left out, not null.
    if (!used) {
        document->close();
        return;
    }
    document->text_or_null("folder", place.path.folder);
    document->string("place", code_of(place.path.place));
    // A folder that is not there has no name on the system.
    if (place.state == library::FolderState::missing) {
        document->null("system_path");
    } else {
        document->text_or_null("system_path", place.system_path);
    }
    document->string("folder_state", code_of(place.state));
    document->text_or_null("system_reason", place.system_reason);
    document->text_or_null("scenery_folder", place.scenery);
    document->boolean("scenery_there", place.scenery_there);
    document->open_array("facility_files");
    // area_files[index] holds positions in inspection.files.
    for (const std::size_t i : inspection.area_files[index]) {
        const LibraryFile& file = inspection.files[i];
        document->open_object();
        document->string("path", path_of(report, file));
        document->text_or_null("system_path", system_path_of(report, file));
        document->boolean("in_table", file.in_table);
        write_idents("airports", file.airports, document);
        document->close();
    }
    document->close();
    document->close();
}

// A facility file beside the library: its path, how the simulator comes
// to it, and its airports (as `airports` writes them).
void write_library_file(const InspectReport& report, const LibraryFile& file,
                        void (*airports)(std::string_view, const std::vector<const AirportRecord*>&,
                                         DocumentWriter*),
                        DocumentWriter* document) {
    document->open_object();
    document->string("path", path_of(report, file));
    document->text_or_null("system_path", system_path_of(report, file));
    write_load(file.load, report.library->library, document);
    airports("airports", file.airports, document);
    document->close();
}

void write_library_duplicate(const InspectReport& report, const LibraryDuplicate& duplicate,
                             DocumentWriter* document) {
    const LibraryInspection& inspection = *report.library;
    const bool used = duplicate.used < duplicate.copies.size();
    const std::string_view line = duplicate.copies.front().line;
    document->open_object();
    document->string("ident", line.substr(0, AirportRecord::ident_length));
    if (used) {
        document->number("used", duplicate.used);
    } else {
        document->null("used");
    }
    // False whenever no copy is used. The copies list is read from its front, so a duplicate is
    // expected to hold at least one copy.
    document->boolean("used_is_table_first", used && duplicate.copies[duplicate.used].table_first);
    document->open_array("copies");
    for (const LibraryCopy& copy : duplicate.copies) {
        // copy.file indexes inspection.files, which path_of then resolves.
        const LibraryFile& file = inspection.files[copy.file];
        document->open_object();
        document->string("line", copy.line);
        document->string("file", path_of(report, file));
        document->text_or_null("system_path", system_path_of(report, file));
        document->boolean("in_table", file.in_table);
        document->boolean("table_first", copy.table_first);
        write_load(file.load, inspection.library, document);
        document->close();
    }
    document->close();
    document->close();
}

void write_library(const InspectReport& report, DocumentWriter* document) {
    const LibraryInspection& inspection = *report.library;
    const library::SceneryLibrary& scenery_library = inspection.library;
    document->open_object("library");
    // File, state and reason come first, so a library that was not read still reports why.
    document->value("file", scenery_library.path);
    document->value("system_path", text_or_null(inspection.system_path));
    document->value("state", code_of(scenery_library.state));
    document->value("system_reason", text_or_null(scenery_library.system_reason));
    // Past here nothing is written for an unread library: its later fields are absent, not null.
    if (scenery_library.state != library::FileState::read) {
        document->close();
        return;
    }
    Json notes = Json::array();
    for (const library::Note& note : scenery_library.notes) {
        Json entry{{"line", note.line}, {"note", code_of(note.kind)}};
        if (note.kind == library::NoteKind::bad_area_section) entry["section"] = note.section;
        notes.push_back(entry);
    }
    document->value("lines", scenery_library.lines);
    document->value("notes", notes);
    document->value("notes_left_out", scenery_library.notes_left_out);
    document->open_array("areas");
    // Used areas come first, in the order of `listed`; then every area marked unused, in the
    // library's order.
    for (const std::size_t index : inspection.listed) write_area(report, index, document);
    for (std::size_t index = 0; index < scenery_library.areas.size(); ++index) {
        if (scenery_library.areas[index].unused != library::Unused::none)
            write_area(report, index, document);
    }
    document->close();
    document->open_array("not_loaded");
    for (const std::size_t i : inspection.not_loaded) {
        // Files not loaded list their full table lines; those missing from the table list only
        // identifiers. The function passed in decides which.
        write_library_file(report, inspection.files[i], write_lines, document);
    }
    document->close();
    document->open_array("not_in_table");
    for (const std::size_t i : inspection.not_in_table) {
        write_library_file(report, inspection.files[i], write_idents, document);
    }
    document->close();
    document->open_array("duplicates");
    for (const LibraryDuplicate& duplicate : inspection.duplicates)
        write_library_duplicate(report, duplicate, document);
    document->close();
    document->close();
}

Json virtual_store_json(const TableOutlook& table) {
    // With no store path the field is null.
    if (table.store.path.empty()) return nullptr;
    // suite_reads names what is read in the table's place: the virtual store's copy when it
    // exists, the table otherwise.
    return Json{{"path", table.store.path},
                {"system_path", text_or_null(table.store_system_path)},
                {"exists", table.store.exists},
                {"newer_than_table_by_seconds",
                 table.copy_newer_by ? Json(*table.copy_newer_by) : Json(nullptr)},
                {"suite_reads", table.store.exists ? "virtual_store" : "table"},
                {"elevated", table.store.elevated},
                {"fieldroll", code_of(table.store_step)},
                {"words", virtual_store_words(table)}};
}

Json table_json(const TableOutlook& table) {
    const platform::ReplaceOutlook& outlook = table.outlook;
    // "name" is always the table's fixed file name; "path" may still be null.
    return Json{{"name", table_name},
                {"path", text_or_null(table.file.path)},
                {"system_path", text_or_null(table.system_path)},
                {"exists", outlook.exists},
                {"fate", code_of(table.fate)},
                {"obstacle", code_of(table.file.obstacle)},
                {"other_names", outlook.other_names},
                {"held_open", outlook.held_open},
                {"folder_takes_new_files", outlook.folder_takes_new_files},
                {"file_reason", text_or_null(outlook.file_reason)},
                {"folder_reason", text_or_null(outlook.folder_reason)},
                {"words", words_for(table)},
                {"virtual_store", virtual_store_json(table)}};
}

// The comparison with the old table; the lines it removed, as many as the
// old table held, go out one by one from where they are kept.
void write_changes(const TableChanges& changes, DocumentWriter* document) {
    // Added and moved lines are small Json entries. Removed lines can be as many as the old table
    // held, so each is dumped to one line and written with entry_line, one at a time.
    document->open_object("changes");
    document->value("table", changes.table);
    document->value("read", changes.read);
    document->value("error", text_or_null(changes.error));
    document->open_array("added");
    for (const std::string& line : changes.added) document->entry(line);
    document->close();
    document->open_array("removed");
    for_each_line(changes.removed, [&](std::string_view line) {
        document->entry_line(dumped(Json(std::string(line)), -1));
    });
    document->close();
    document->open_array("moved");
    for (const MovedAirport& airport : changes.moved)
        document->entry(Json{{"old", airport.old_line}, {"new", airport.new_line}});
    document->close();
    document->value("unchanged", changes.unchanged);
    document->value("other_lines", changes.other_lines);
    document->value("other_line_count", changes.other_line_count);
    document->value("lines", changes.lines);
    document->value("not_a_table", changes.not_a_table);
    document->close();
}

// Counts only: the lists they count follow later in the document.
Json summary_json(const InspectReport& report, const std::vector<Problem>& problems) {
    // The folder a user can go to, as the text summary shows it.
    Json summary{{"simulator_folder", text_or_null(report.simulator_system_path.empty()
                                                       ? report.simulator_root
                                                       : report.simulator_system_path)},
                 {"facility_files", report.scan.facility_files.size()},
                 {"cut_short", cut_short_count(report.scan)},
                 // The same count, under the name it had first.
                 {"ended_before_their_end", cut_short_count(report.scan)},
                 {"airports", report.airport_total},
                 {"files_not_read", report.scan.files_not_read.size()},
                 {"other_scenery", other_scenery_count(report.scan)},
                 {"problems", problems.size()},
                 {"folders_not_entered", report.scan.folders_not_entered.size()},
                 {"duplicates", report.duplicates.size()},
                 {"table", report.table ? Json(code_of(report.table->fate)) : Json(nullptr)},
                 {"changes", report.changes && report.changes->read && !report.changes->not_a_table
                                 ? Json{{"added", report.changes->added.size()},
                                        {"removed", report.changes->removed.count},
                                        {"moved", report.changes->moved.size()}}
                                 : Json(nullptr)}};
    if (report.library) {
        const LibraryInspection& inspection = *report.library;
        Json library_summary{{"state", code_of(inspection.library.state)}};
        // An unread library gives only its state.
        if (inspection.library.state == library::FileState::read) {
            library_summary["areas"] = inspection.library.areas.size();
            library_summary["used"] = inspection.listed.size();
            library_summary["active"] = inspection.disk.active.size();
            library_summary["folders_missing"] = inspection.folders_missing;
            library_summary["not_loaded"] = inspection.not_loaded.size();
            library_summary["not_in_table"] = inspection.not_in_table.size();
            library_summary["used_copy_not_first"] = inspection.used_not_first;
        }
        summary["library"] = library_summary;
    } else {
        summary["library"] = nullptr;
    }
    return summary;
}

}  // namespace

// The field order is fixed: header, summary, problems, discovery, file lists, duplicates, library,
// table, changes.
void render_json(const InspectReport& report, std::FILE* out) {
    DocumentWriter document(out);
    document.open_object();
    document.value("format", json_format);
    document.value("program", "fieldroll-inspect");
    document.value("version", fieldroll_version);
    document.value("subject", code_of(report.subject));
    // Worked out once, so that the summary's count and the list below always agree.
    const std::vector<Problem> problems = problems_of(report);
    document.value("summary", summary_json(report, problems));
    document.open_array("problems");
    for (const Problem& problem : problems) {
        // A problem with no path is about the table, so the table's name stands in the "path"
        // field.
        document.entry(Json{{"kind", code_of(problem.kind)},
                            {"path", problem.path.empty() ? std::string(table_name) : problem.path},
                            {"system_path", text_or_null(problem.system_path)},
                            {"words", words_for(problem, report)},
                            {"to_do", texts_of(problem.kind).to_do}});
    }
    document.close();
    // Named files were never looked for, so discovery is null for them.
    document.value("discovery",
                   report.subject == Subject::named_files ? Json(nullptr) : discovery_json(report));
    document.open_array("facility_files");
    for (const FacilityFileNote& file : report.scan.facility_files)
        write_file(report, file, &document);
    document.close();
    document.open_array("files_not_read");
    for (const FileNote& note : report.scan.files_not_read) write_not_read(note, &document);
    document.close();
    document.open_array("folders_not_entered");
    for (const FolderNote& note : report.scan.folders_not_entered) write_folder(note, &document);
    document.close();
    document.open_array("duplicates");
    for (const Duplicate& duplicate : report.duplicates)
        document.entry(duplicate_json(report, duplicate));
    document.close();
    // The library and the changes are streamed when present, or written as null, so the field is
    // there in every document.
    if (report.library) {
        write_library(report, &document);
    } else {
        document.value("library", nullptr);
    }
    document.value("table", report.table ? table_json(*report.table) : Json(nullptr));
    if (report.changes) {
        write_changes(*report.changes, &document);
    } else {
        document.value("changes", nullptr);
    }
    // Closing the outermost level writes the final line end and the last of the buffered text.
    document.close();
}

}  // namespace inspect
