// The report as one JSON document. Its field names are part of the
// program's interface (README.md lists them): a field keeps its name and
// meaning across versions; new ones may be added.
#include <nlohmann/json.hpp>

#include <string>

#include "app/version.h"
#include "facility/facility_reader.h"
#include "inspect/render.h"
#include "inspect/report_words.h"

namespace inspect {
namespace {

using Json = nlohmann::ordered_json;

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json airport_json(const AirportRecord& record, const std::string& line) {
    return Json{{"line", line},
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
        Json entry{{"path", note.path}, {"reason", code_of(note)}};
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
        Json entry{{"path", note.path}, {"reason", code_of(note.reason)}};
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
            entry["file"] = report.scan.facility_files[airport.file].path;
            airports.push_back(entry);
        }
        duplicates.push_back(Json{{"ident", report.airports[duplicate.first].line.substr(0, facility::ident_length)},
                                  {"airports", airports}});
    }
    return duplicates;
}

Json virtual_store_json(const TableOutlook& table) {
    if (table.store.path.empty()) return nullptr;
    return Json{{"path", table.store.path},
                {"exists", table.store.exists},
                {"newer_than_table_by_seconds", table.copy_newer_by ? Json(*table.copy_newer_by) : Json(nullptr)},
                {"suite_reads", table.store.exists ? "virtual_store" : "table"},
                {"elevated", table.store.elevated},
                {"fieldroll", code_of(table.store_step)},
                {"words", virtual_store_words(table)}};
}

Json table_json(const TableOutlook& table) {
    const platform::ReplaceOutlook& outlook = table.outlook;
    return Json{{"name", "Airports.txt"},
                {"path", text_or_null(table.file.path)},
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

Json changes_json(const TableChanges& changes) {
    Json json{{"table", changes.table}, {"read", changes.read}, {"error", text_or_null(changes.error)}};
    Json moved = Json::array();
    for (const MovedAirport& airport : changes.moved) moved.push_back(Json{{"old", airport.old_line}, {"new", airport.new_line}});
    json["added"] = changes.added;
    json["removed"] = changes.removed;
    json["moved"] = moved;
    json["unchanged"] = changes.unchanged;
    json["other_lines"] = changes.other_lines;
    return json;
}

}  // namespace

std::string render_json(const InspectReport& report) {
    Json document{{"format", json_format},
                  {"program", "fieldroll-inspect"},
                  {"version", fieldroll_version},
                  {"subject", code_of(report.subject)}};
    Json summary{{"simulator_folder", text_or_null(report.simulator_root)},
                 {"facility_files", report.scan.facility_files.size()},
                 {"ended_before_their_end", read_in_part(report.scan)},
                 {"airports", report.airport_total},
                 {"files_not_read", report.scan.files_not_read.size()},
                 {"folders_not_entered", report.scan.folders_not_entered.size()},
                 {"duplicates", report.duplicates.size()},
                 {"table", report.table ? Json(code_of(report.table->fate)) : Json(nullptr)},
                 {"changes", report.changes && report.changes->read
                                 ? Json{{"added", report.changes->added.size()},
                                        {"removed", report.changes->removed.size()},
                                        {"moved", report.changes->moved.size()}}
                                 : Json(nullptr)}};
    document["summary"] = summary;
    document["discovery"] = report.subject == Subject::named_files ? Json(nullptr) : discovery_json(report);
    document["facility_files"] = files_json(report);
    document["files_not_read"] = not_read_json(report.scan);
    document["folders_not_entered"] = folders_json(report.scan);
    document["duplicates"] = duplicates_json(report);
    document["table"] = report.table ? table_json(*report.table) : Json(nullptr);
    document["changes"] = report.changes ? changes_json(*report.changes) : Json(nullptr);
    // Names need not be valid UTF-8 (POSIX names are bytes, identifiers
    // come from damaged files): such bytes become U+FFFD.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace inspect
