// libFuzzer target: fieldroll-inspect's comparison of an old table with the
// new table's lines, the text report's showing of its lines, and their
// JSON document.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_table_changes(data, size);
    return 0;
}
