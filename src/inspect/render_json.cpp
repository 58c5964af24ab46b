// The report as one JSON document. Its field names are part of the
// program's interface (README.md lists them): a field keeps its name and
// meaning across versions; new ones may be added.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "airports/airport_file.h"
#include "app/version.h"
#include "facility/facility_reader.h"
#include "inspect/render.h"
#include "inspect/report_words.h"
#include "platform/platform.h"

namespace inspect {
namespace {

using Json = nlohmann::ordered_json;

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json airport_json(const AirportRecord& record, std::string_view line) {
    return Json{{"line", std::string(line)},
                {"lat_degrees", record.lat_degrees},
                {"lat_minutes", record.lat_minutes},
                {"lon_degrees", record.lon_degrees},
                {"lon_minutes", record.lon_minutes},
                {"elevation_m", record.elevation_m}};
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
        discovery["registry"] = Json{{"wine_prefix", prefix},
                                     {"key_found", trace.registry_key_found},
                                     {"views", views},
                                     {"view_used", registry.view_used >= 0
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

Json files_json(const InspectReport& report) {
    Json files = Json::array();
    for (const FacilityFileNote& file : report.scan.facility_files) {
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
            for (const AirportRecord* record : airports_of(file)) {
                records.push_back(airport_json(*record, table_line(*record)));
            }
            entry["records"] = records;
        }
        files.push_back(entry);
    }
    return files;
}

Json not_read_json(const ScanReport& scan) {
    Json files = Json::array();
    for (const FileNote& note : scan.files_not_read) {
        Json entry{{"path", note.path},
                   {"system_path", text_or_null(note.system_path)},
                   {"reason", code_of(note)},
                   {"problem", is_problem(note)}};
        if (note.reason == FileNotRead::not_opened || note.reason == FileNotRead::locked) {
            entry["system_reason"] = note.system_reason;
        }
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
        files.push_back(entry);
    }
    return files;
}

Json folders_json(const ScanReport& scan) {
    Json folders = Json::array();
    for (const FolderNote& note : scan.folders_not_entered) {
        Json entry{{"path", note.path},
                   {"system_path", text_or_null(note.system_path)},
                   {"reason", code_of(note.reason)},
                   {"problem", is_problem(note)}};
        if (note.reason == FolderNotEntered::unreadable) entry["system_reason"] = note.system_reason;
        folders.push_back(entry);
    }
    return folders;
}

Json duplicates_json(const InspectReport& report) {
    Json duplicates = Json::array();
    for (const Duplicate& duplicate : report.duplicates) {
        Json airports = Json::array();
        for (std::size_t at = duplicate.first; at < duplicate.first + duplicate.count; ++at) {
            const TableAirport& airport = report.airports[at];
            Json entry = airport_json(*airport.record, airport.line);
            const FacilityFileNote& file = report.scan.facility_files[airport.file];
            entry["file"] = file.path;
            entry["system_path"] = text_or_null(file.system_path);
            airports.push_back(entry);
        }
        duplicates.push_back(Json{{"ident", std::string(report.airports[duplicate.first].line.substr(0, facility::ident_length))},
                                  {"airports", airports}});
    }
    return duplicates;
}

// The identifiers of `airports` as the table writes them, padded to four
// columns.
Json idents_json(const std::vector<const AirportRecord*>& airports) {
    Json idents = Json::array();
    for (const AirportRecord* record : airports) idents.push_back(table_line(*record).substr(0, facility::ident_length));
    return idents;
}

Json lines_json(const std::vector<const AirportRecord*>& airports) {
    Json lines = Json::array();
    for (const AirportRecord* record : airports) lines.push_back(table_line(*record));
    return lines;
}

const FacilityFileNote& note_of(const InspectReport& report, const LibraryFile& file) {
    return file.in_table ? report.scan.facility_files[file.file] : report.library->outside.facility_files[file.file];
}

const std::string& path_of(const InspectReport& report, const LibraryFile& file) { return note_of(report, file).path; }

Json system_path_of(const InspectReport& report, const LibraryFile& file) {
    return text_or_null(note_of(report, file).system_path);
}

// How the simulator comes to a file: the reason code, and the area that
// loads it (or that the reason names) with its layer.
void load_json(const library::FileLoad& load, const library::SceneryLibrary& scenery_library, Json* entry) {
    const bool named = load.area < scenery_library.areas.size();
    (*entry)["load"] = code_of(load.load);
    (*entry)["area"] = named ? Json(scenery_library.areas[load.area].section) : Json(nullptr);
    (*entry)["layer"] = load.load == library::Load::area ? Json(scenery_library.areas[load.area].layer) : Json(nullptr);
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
    entry["system_path"] = text_or_null(place.system_path);
    entry["folder_state"] = code_of(place.state);
    entry["system_reason"] = text_or_null(place.system_reason);
    entry["scenery_folder"] = text_or_null(place.scenery);
    entry["scenery_there"] = place.scenery_there;
    entry["facility_files"] = files;
    return entry;
}

Json library_json(const InspectReport& report) {
    const LibraryInspection& inspection = *report.library;
    const library::SceneryLibrary& scenery_library = inspection.library;
    Json json{{"file", scenery_library.path},
              {"system_path", text_or_null(inspection.system_path)},
              {"state", code_of(scenery_library.state)},
              {"system_reason", text_or_null(scenery_library.system_reason)}};
    if (scenery_library.state != library::FileState::read) return json;
    Json notes = Json::array();
    for (const library::Note& note : scenery_library.notes) {
        Json entry{{"line", note.line}, {"note", code_of(note.kind)}};
        if (note.kind == library::NoteKind::bad_area_section) entry["section"] = note.section;
        notes.push_back(entry);
    }
    Json areas = Json::array();
    for (const std::size_t index : inspection.listed) areas.push_back(area_json(report, index));
    for (std::size_t index = 0; index < scenery_library.areas.size(); ++index) {
        if (scenery_library.areas[index].unused != library::Unused::none) areas.push_back(area_json(report, index));
    }
    Json not_loaded = Json::array();
    for (const std::size_t i : inspection.not_loaded) {
        const LibraryFile& file = inspection.files[i];
        Json entry{{"path", path_of(report, file)}, {"system_path", system_path_of(report, file)}};
        load_json(file.load, scenery_library, &entry);
        entry["airports"] = lines_json(file.airports);
        not_loaded.push_back(entry);
    }
    Json not_in_table = Json::array();
    for (const std::size_t i : inspection.not_in_table) {
        const LibraryFile& file = inspection.files[i];
        Json entry{{"path", path_of(report, file)}, {"system_path", system_path_of(report, file)}};
        load_json(file.load, scenery_library, &entry);
        entry["airports"] = idents_json(file.airports);
        not_in_table.push_back(entry);
    }
    Json duplicates = Json::array();
    for (const LibraryDuplicate& duplicate : inspection.duplicates) {
        Json copies = Json::array();
        for (const LibraryCopy& copy : duplicate.copies) {
            const LibraryFile& file = inspection.files[copy.file];
            Json entry{{"line", std::string(copy.line)},
                       {"file", path_of(report, file)},
                       {"system_path", system_path_of(report, file)},
                       {"in_table", file.in_table},
                       {"table_first", copy.table_first}};
            load_json(file.load, scenery_library, &entry);
            copies.push_back(entry);
        }
        const bool used = duplicate.used < duplicate.copies.size();
        duplicates.push_back(Json{{"ident", std::string(duplicate.copies.front().line.substr(0, facility::ident_length))},
                                  {"used", used ? Json(duplicate.used) : Json(nullptr)},
                                  {"used_is_table_first", used && duplicate.copies[duplicate.used].table_first},
                                  {"copies", copies}});
    }
    json["lines"] = scenery_library.lines;
    json["notes"] = notes;
    json["notes_left_out"] = scenery_library.notes_left_out;
    json["areas"] = areas;
    json["not_loaded"] = not_loaded;
    json["not_in_table"] = not_in_table;
    json["duplicates"] = duplicates;
    return json;
}

Json virtual_store_json(const TableOutlook& table) {
    if (table.store.path.empty()) return nullptr;
    return Json{{"path", table.store.path},
                {"system_path", text_or_null(table.store_system_path)},
                {"exists", table.store.exists},
                {"newer_than_table_by_seconds", table.copy_newer_by ? Json(*table.copy_newer_by) : Json(nullptr)},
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

// Names need not be valid UTF-8 (POSIX names are bytes, identifiers come
// from damaged files, old tables from anywhere): such bytes become U+FFFD.
std::string dumped(const Json& json, int indent) { return json.dump(indent, ' ', false, Json::error_handler_t::replace); }

Json changes_json(const TableChanges& changes) {
    Json json{{"table", changes.table}, {"read", changes.read}, {"error", text_or_null(changes.error)}};
    Json moved = Json::array();
    for (const MovedAirport& airport : changes.moved) moved.push_back(Json{{"old", airport.old_line}, {"new", airport.new_line}});
    json["added"] = changes.added;
    // Its lines are written in its place by write_document.
    json["removed"] = Json::array();
    json["moved"] = moved;
    json["unchanged"] = changes.unchanged;
    json["other_lines"] = changes.other_lines;
    json["other_line_count"] = changes.other_line_count;
    json["lines"] = changes.lines;
    json["not_a_table"] = changes.not_a_table;
    return json;
}

// Writes the document to `out`, with the removed lines of the changes (as
// many as the old table held) written one by one into their empty array,
// as the document would show them.
void write_document(const Json& document, const LineList* removed, std::FILE* out) {
    const std::string text = dumped(document, 2) + "\n";
    // The changes are the document's last field; keys of its fields stand at
    // the start of a line, no line end being left unescaped in a value.
    const std::string empty = "\n    \"removed\": []";
    std::size_t at = std::string::npos;
    if (removed != nullptr && removed->count > 0) {
        const std::size_t changes = text.rfind("\n  \"changes\": {");
        if (changes != std::string::npos) at = text.find(empty, changes);
    }
    if (at == std::string::npos) {
        platform::print_text(out, text);
        return;
    }
    at += empty.size() - 1;  // at the array's closing bracket
    std::string batch = text.substr(0, at);
    const char* separator = "\n      ";
    for_each_line(*removed, [&](std::string_view line) {
        batch += separator + dumped(Json(std::string(line)), -1);
        separator = ",\n      ";
        if (batch.size() >= 64 * 1024) {
            platform::print_text(out, batch);
            batch.clear();
        }
    });
    batch += "\n    ";
    batch.append(text, at, std::string::npos);
    platform::print_text(out, batch);
}

}  // namespace

void render_json(const InspectReport& report, std::FILE* out) {
    Json document{{"format", json_format},
                  {"program", "fieldroll-inspect"},
                  {"version", fieldroll_version},
                  {"subject", code_of(report.subject)}};
    const std::vector<Problem> problems = problems_of(report);
    Json summary{{"simulator_folder", text_or_null(report.simulator_root)},
                 {"facility_files", report.scan.facility_files.size()},
                 {"cut_short", cut_short_count(report.scan)},
                 // The same count, under the name it had first.
                 {"ended_before_their_end", cut_short_count(report.scan)},
                 {"airports", report.airport_total},
                 {"files_not_read", report.scan.files_not_read.size()},
                 {"other_scenery", std::count_if(report.scan.files_not_read.begin(), report.scan.files_not_read.end(),
                                                 [](const FileNote& note) { return !is_problem(note); })},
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
            library_summary["not_loaded"] = inspection.not_loaded.size();
            library_summary["not_in_table"] = inspection.not_in_table.size();
            library_summary["used_copy_not_first"] = inspection.used_not_first;
        }
        summary["library"] = library_summary;
    } else {
        summary["library"] = nullptr;
    }
    document["summary"] = summary;
    Json problems_list = Json::array();
    for (const Problem& problem : problems) {
        problems_list.push_back(Json{{"kind", code_of(problem.kind)},
                                     {"path", problem.path.empty() ? std::string(table_name) : problem.path},
                                     {"system_path", text_or_null(problem.system_path)},
                                     {"words", words_for(problem, report)},
                                     {"to_do", to_do(problem.kind)}});
    }
    document["problems"] = problems_list;
    document["discovery"] = report.subject == Subject::named_files ? Json(nullptr) : discovery_json(report);
    document["facility_files"] = files_json(report);
    document["files_not_read"] = not_read_json(report.scan);
    document["folders_not_entered"] = folders_json(report.scan);
    document["duplicates"] = duplicates_json(report);
    document["library"] = report.library ? library_json(report) : Json(nullptr);
    document["table"] = report.table ? table_json(*report.table) : Json(nullptr);
    document["changes"] = report.changes ? changes_json(*report.changes) : Json(nullptr);
    write_document(document, report.changes ? &report.changes->removed : nullptr, out);
}

}  // namespace inspect
