// fieldroll-inspect's report rendered as text for people, and as one JSON
// document for programs (its fields are described in README.md).
#pragma once

#include <cstdio>

#include "inspect/inspect_report.h"

namespace inspect {

// The version of the JSON document's layout, its "format" field: fields
// may be added under the same number, never renamed or given another
// meaning.
constexpr int json_format = 1;

// Each writes the report to `out` as it renders it: the old table's removed
// lines, as many as that table holds, are never held twice in memory. The
// text goes out through platform::print_text in pieces of whole
// characters: a Windows console shows it whatever its code page.
// How the text report is shown.
struct TextOptions {
    // Every facility file read and every .bgl of another kind of scenery
    // listed, beside their counts.
    bool verbose = false;
    // The problems and the summary's count of them in colour (a terminal
    // that takes it).
    bool colour = false;
};
void render_text(const InspectReport& report, std::FILE* out, const TextOptions& options = {});
void render_json(const InspectReport& report, std::FILE* out);

}  // namespace inspect
