// The report as one JSON document. Its field names are part of the
// program's interface (docs/inspect-report.md lists them): a field keeps its name and
// meaning across versions; new ones may be added.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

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
    return key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix;
}
bool loses_bytes(std::string_view key, const Json& value) {
    return is_system_path(key) && value.is_string() &&
           !platform::valid_utf8(value.get_ref<const std::string&>());
}
std::string hex_of(const std::string& bytes) {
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
    if (json.is_array()) return std::any_of(json.begin(), json.end(), holds_lost_bytes);
    if (!json.is_object()) return false;
    for (const auto& [key, value] : json.items()) {
        if (loses_bytes(key, value) || holds_lost_bytes(value)) return true;
    }
    return false;
}
// `json` with the "_bytes" field beside each system path that needs one.
Json with_path_bytes(const Json& json) {
    if (json.is_array()) {
        Json array = Json::array();
        for (const Json& entry : json) array.push_back(with_path_bytes(entry));
        return array;
    }
    if (!json.is_object()) return json;
    Json object = Json::object();
    for (const auto& [key, value] : json.items()) {
        object[key] = with_path_bytes(value);
        if (loses_bytes(key, value))
            object[key + "_bytes"] = hex_of(value.get_ref<const std::string&>());
    }
    return object;
}

// Writes the document out as it goes, laid out as a dump with an indent of
// two lays out the whole: only the value in hand is held, and the long
// lists (the files, the library's areas, the old table's lines) are written
// an entry at a time.
class DocumentWriter {
public:
    explicit DocumentWriter(std::FILE* out) : out_(out) {}
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;

    // An object or array: the document itself (no key), a field of the
    // object open (its key), or an entry of the array open (no key).
    void open_object(std::string_view key = {}) { open(key, '{', '}'); }
    void open_array(std::string_view key = {}) { open(key, '[', ']'); }
    void close() {
        const Level level = levels_.back();
        levels_.pop_back();
        if (!level.empty) new_line();
        text_ += level.close;
        if (levels_.empty()) text_ += '\n';
        if (levels_.empty() || text_.size() >= batch_size) flush();
    }
    // A field of the object open, or (without a key) an entry of the array
    // open.
    void value(std::string_view key, const Json& value) {
        if (holds_lost_bytes(value)) {
            put(key, with_path_bytes(value));
        } else {
            put(key, value);
        }
        if (loses_bytes(key, value))
            put(std::string(key) + "_bytes", hex_of(value.get_ref<const std::string&>()));
    }
    void entry(const Json& json) { value({}, json); }
    // An entry of the array open that is already one line of the document.
    void entry_line(const std::string& text) {
        start_item({});
        text_ += text;
        if (text_.size() >= batch_size) flush();
    }

private:
    static constexpr int indent = 2;
    static constexpr std::size_t batch_size = 64 * 1024;
    struct Level {
        char close;
        bool keyed;
        bool empty;
    };

    void put(std::string_view key, const Json& value) {
        start_item(key);
        const std::string text = dumped(value, indent);
        // Its lines after the first, indented to where it stands (a line
        // end inside a value is always escaped).
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            text_.append(text, at, end - at);
            if (end == text.size()) break;
            new_line();
            at = end + 1;
        }
        if (text_.size() >= batch_size) flush();
    }
    void new_line() {
        text_ += '\n';
        text_.append(levels_.size() * indent, ' ');
    }
    void start_item(std::string_view key) {
        if (levels_.empty()) return;
        Level& level = levels_.back();
        if (!level.empty) text_ += ',';
        level.empty = false;
        new_line();
        if (level.keyed) {
            text_ += dumped(Json(std::string(key)), -1);
            text_ += ": ";
        }
    }
    void open(std::string_view key, char bracket, char close) {
        start_item(key);
        text_ += bracket;
        levels_.push_back(Level{close, close == '}', true});
    }
    void flush() {
        platform::print_text(out_, text_);
        text_.clear();
    }

    std::FILE* out_;
    std::string text_;
    std::vector<Level> levels_;
};

Json airport_json(const AirportRecord& record, std::string_view line) {
    return Json{{"line", std::string(line)},         {"lat_degrees", record.lat_degrees},
                {"lat_minutes", record.lat_minutes}, {"lon_degrees", record.lon_degrees},
                {"lon_minutes", record.lon_minutes}, {"elevation_m", record.elevation_m}};
}

Json discovery_json(const InspectReport& report) {
    Json discovery{{"named_folder", text_or_null(report.named_folder)}};
    if (report.subject == Subject::located) {
        const LocatorTrace& trace = report.discovery;
        const platform::RegistryRead& registry = trace.registry;
        Json prefix = nullptr;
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
        Json routes = Json::array();
        for (const RouteTried& route : trace.routes) {
            routes.push_back(Json{{"route", code_of(route.route)},
                                  {"folder", text_or_null(route.folder)},
                                  {"fits", route.fits},
                                  {"probed", text_or_null(route.probed)},
                                  {"system_path", text_or_null(route.system_path)},
                                  {"found", route.found}});
        }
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

Json file_json(const InspectReport& report, const FacilityFileNote& file) {
    const bool whole = read_whole(file);
    Json entry{{"path", file.path},
               {"system_path", text_or_null(file.system_path)},
               {"bytes", file.length},
               {"airports", file.airports},
               {"read_whole", whole},
               {"walk",
                {{"end", code_of(walk_outcome(file))},
                 {"offset", file.walk.offset},
                 {"kind", file.walk.kind},
                 {"chains_stopped", file.walk.chains_stopped}}}};
    if (report.subject == Subject::named_files) {
        Json records = Json::array();
        for (const AirportRecord* record : airports_of(file))
            records.push_back(airport_json(*record, table_line(*record)));
        entry["records"] = records;
    }
    return entry;
}

Json not_read_json(const FileNote& note) {
    Json entry{{"path", note.path},
               {"system_path", text_or_null(note.system_path)},
               {"reason", code_of(note)},
               {"problem", is_problem(note)}};
    if (note.reason == FileNotRead::not_opened || note.reason == FileNotRead::locked)
        entry["system_reason"] = note.system_reason;
    if (note.reason == FileNotRead::header_rejected) {
        const HeaderRejection& rejection = note.rejection;
        if (too_short(rejection)) {
            entry["bytes"] = rejection.found;
        } else {
            entry["field"] = rejection.field;
            entry["offset"] = rejection.offset;
            entry["found"] = rejection.found;
            entry["expected"] = rejection.wanted == 0 ? Json("non-zero") : Json(rejection.wanted);
        }
    }
    return entry;
}

Json folder_json(const FolderNote& note) {
    Json entry{{"path", note.path},
               {"system_path", text_or_null(note.system_path)},
               {"reason", code_of(note.reason)},
               {"problem", is_problem(note)}};
    if (note.reason == FolderNotEntered::unreadable) entry["system_reason"] = note.system_reason;
    return entry;
}

Json duplicate_json(const InspectReport& report, const Duplicate& duplicate) {
    Json airports = Json::array();
    for (std::size_t at = duplicate.first; at < duplicate.first + duplicate.count; ++at) {
        const TableAirport& airport = report.airports[at];
        Json entry = airport_json(*airport.record, report.table_lines[at]);
        const FacilityFileNote& file = report.scan.facility_files[airport.file];
        entry["file"] = file.path;
        entry["system_path"] = text_or_null(file.system_path);
        airports.push_back(entry);
    }
    const std::string_view line = report.table_lines[duplicate.first];
    return Json{{"ident", std::string(line.substr(0, AirportRecord::ident_length))},
                {"airports", airports}};
}

// The identifiers of `airports` as the table writes them, padded to four
// columns.
Json idents_json(const std::vector<const AirportRecord*>& airports) {
    Json idents = Json::array();
    for (const AirportRecord* record : airports) {
        idents.push_back(table_line(*record).substr(0, AirportRecord::ident_length));
    }
    return idents;
}

Json lines_json(const std::vector<const AirportRecord*>& airports) {
    Json lines = Json::array();
    for (const AirportRecord* record : airports) lines.push_back(table_line(*record));
    return lines;
}

const FacilityFileNote& note_of(const InspectReport& report, const LibraryFile& file) {
    return file.in_table ? report.scan.facility_files[file.file]
                         : report.library->outside.facility_files[file.file];
}

const std::string& path_of(const InspectReport& report, const LibraryFile& file) {
    return note_of(report, file).path;
}

Json system_path_of(const InspectReport& report, const LibraryFile& file) {
    return text_or_null(note_of(report, file).system_path);
}

// How the simulator comes to a file: the reason code, and the area that
// loads it (or that the reason names) with its layer.
void load_json(const library::FileLoad& load, const library::SceneryLibrary& scenery_library,
               Json* entry) {
    const bool named = load.area < scenery_library.areas.size();
    (*entry)["load"] = code_of(load.load);
    (*entry)["area"] = named ? Json(scenery_library.areas[load.area].section) : Json(nullptr);
    (*entry)["layer"] = load.load == library::Load::area
                            ? Json(scenery_library.areas[load.area].layer)
                            : Json(nullptr);
}

Json area_json(const InspectReport& report, std::size_t index) {
    const LibraryInspection& inspection = *report.library;
    const library::Area& area = inspection.library.areas[index];
    const library::AreaOnDisk& place = inspection.disk.areas[index];
    const bool used = area.unused == library::Unused::none;
    Json entry{{"section", area.section},
               {"number", area.number},
               {"line", area.line},
               {"title", area.title},
               {"local", area.has_local ? Json(area.local) : Json(nullptr)},
               {"remote", area.has_remote ? Json(area.remote) : Json(nullptr)},
               {"active", area.active},
               {"layer", used ? Json(area.layer) : Json(nullptr)},
               {"layer_text", area.has_layer ? Json(area.layer_text) : Json(nullptr)},
               {"used", used},
               {"unused", used ? Json(nullptr) : Json(code_of(area.unused))}};
    if (area.unused == library::Unused::number_taken) entry["first_line"] = area.first_line;
    if (!used) return entry;
    Json files = Json::array();
    for (const std::size_t i : inspection.area_files[index]) {
        const LibraryFile& file = inspection.files[i];
        files.push_back(Json{{"path", path_of(report, file)},
                             {"system_path", system_path_of(report, file)},
                             {"in_table", file.in_table},
                             {"airports", idents_json(file.airports)}});
    }
    entry["folder"] = text_or_null(place.path.folder);
    entry["place"] = code_of(place.path.place);
    // A folder that is not there has no name on the system.
    entry["system_path"] = place.state == library::FolderState::missing
                               ? Json(nullptr)
                               : text_or_null(place.system_path);
    entry["folder_state"] = code_of(place.state);
    entry["system_reason"] = text_or_null(place.system_reason);
    entry["scenery_folder"] = text_or_null(place.scenery);
    entry["scenery_there"] = place.scenery_there;
    entry["facility_files"] = files;
    return entry;
}

// A facility file beside the library: its path, how the simulator comes
// to it, and its airports (as `airports` renders them).
Json library_file_json(const InspectReport& report, const LibraryFile& file,
                       Json (*airports)(const std::vector<const AirportRecord*>&)) {
    Json entry{{"path", path_of(report, file)}, {"system_path", system_path_of(report, file)}};
    load_json(file.load, report.library->library, &entry);
    entry["airports"] = airports(file.airports);
    return entry;
}

Json library_duplicate_json(const InspectReport& report, const LibraryDuplicate& duplicate) {
    const LibraryInspection& inspection = *report.library;
    Json copies = Json::array();
    for (const LibraryCopy& copy : duplicate.copies) {
        const LibraryFile& file = inspection.files[copy.file];
        Json entry{{"line", std::string(copy.line)},
                   {"file", path_of(report, file)},
                   {"system_path", system_path_of(report, file)},
                   {"in_table", file.in_table},
                   {"table_first", copy.table_first}};
        load_json(file.load, inspection.library, &entry);
        copies.push_back(entry);
    }
    const bool used = duplicate.used < duplicate.copies.size();
    const std::string_view line = duplicate.copies.front().line;
    return Json{{"ident", std::string(line.substr(0, AirportRecord::ident_length))},
                {"used", used ? Json(duplicate.used) : Json(nullptr)},
                {"used_is_table_first", used && duplicate.copies[duplicate.used].table_first},
                {"copies", copies}};
}

void write_library(const InspectReport& report, DocumentWriter* document) {
    const LibraryInspection& inspection = *report.library;
    const library::SceneryLibrary& scenery_library = inspection.library;
    document->open_object("library");
    document->value("file", scenery_library.path);
    document->value("system_path", text_or_null(inspection.system_path));
    document->value("state", code_of(scenery_library.state));
    document->value("system_reason", text_or_null(scenery_library.system_reason));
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
    for (const std::size_t index : inspection.listed) document->entry(area_json(report, index));
    for (std::size_t index = 0; index < scenery_library.areas.size(); ++index) {
        if (scenery_library.areas[index].unused != library::Unused::none)
            document->entry(area_json(report, index));
    }
    document->close();
    document->open_array("not_loaded");
    for (const std::size_t i : inspection.not_loaded) {
        document->entry(library_file_json(report, inspection.files[i], lines_json));
    }
    document->close();
    document->open_array("not_in_table");
    for (const std::size_t i : inspection.not_in_table) {
        document->entry(library_file_json(report, inspection.files[i], idents_json));
    }
    document->close();
    document->open_array("duplicates");
    for (const LibraryDuplicate& duplicate : inspection.duplicates)
        document->entry(library_duplicate_json(report, duplicate));
    document->close();
    document->close();
}

Json virtual_store_json(const TableOutlook& table) {
    if (table.store.path.empty()) return nullptr;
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

void render_json(const InspectReport& report, std::FILE* out) {
    DocumentWriter document(out);
    document.open_object();
    document.value("format", json_format);
    document.value("program", "fieldroll-inspect");
    document.value("version", fieldroll_version);
    document.value("subject", code_of(report.subject));
    const std::vector<Problem> problems = problems_of(report);
    document.value("summary", summary_json(report, problems));
    document.open_array("problems");
    for (const Problem& problem : problems) {
        document.entry(Json{{"kind", code_of(problem.kind)},
                            {"path", problem.path.empty() ? std::string(table_name) : problem.path},
                            {"system_path", text_or_null(problem.system_path)},
                            {"words", words_for(problem, report)},
                            {"to_do", texts_of(problem.kind).to_do}});
    }
    document.close();
    document.value("discovery",
                   report.subject == Subject::named_files ? Json(nullptr) : discovery_json(report));
    document.open_array("facility_files");
    for (const FacilityFileNote& file : report.scan.facility_files)
        document.entry(file_json(report, file));
    document.close();
    document.open_array("files_not_read");
    for (const FileNote& note : report.scan.files_not_read) document.entry(not_read_json(note));
    document.close();
    document.open_array("folders_not_entered");
    for (const FolderNote& note : report.scan.folders_not_entered)
        document.entry(folder_json(note));
    document.close();
    document.open_array("duplicates");
    for (const Duplicate& duplicate : report.duplicates)
        document.entry(duplicate_json(report, duplicate));
    document.close();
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
    document.close();
}

}  // namespace inspect
