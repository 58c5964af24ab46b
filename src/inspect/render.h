// fieldroll-inspect's report rendered as text for people, and as one JSON
// document for programs (its fields are described in README.md).
#pragma once

#include <string>

#include "inspect/inspect_report.h"

namespace inspect {

// The version of the JSON document's layout, its "format" field: fields
// may be added under the same number, never renamed or given another
// meaning.
constexpr int json_format = 1;

std::string render_text(const InspectReport& report);
std::string render_json(const InspectReport& report);

}  // namespace inspect
