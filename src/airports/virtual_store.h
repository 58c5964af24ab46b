// The table's copy in the user's VirtualStore (Windows file virtualization),
// which the suite's tools read first; see ARCHITECTURE.md, step 5.
#pragma once

#include <string>

#include "airports/airport_file.h"
#include "platform/registry.h"
#include "platform/table_replacement.h"

// The VirtualStore path of the full program path `path`, with `system`'s
// folders (compared in any ASCII case); empty when `path` is under no
// virtualized folder or there is no VirtualStore.
std::string virtual_store_path(const std::string& path, const platform::VirtualStoreSystem& system);

// What writing the table in its own folder came to, or would.
enum class TableOutcome {
    written,  // created, replaced or written over
    refused,  // not created for want of rights: no table and a folder that
              // refuses new files, or a table that may not be written
    failed,   // not written for another reason (a folder of that name, a
              // table another program holds locked, a full disk)
};

// What fieldroll does with the table's VirtualStore copy.
enum class StoreStep {
    none,          // nothing: its folder is not virtualized, there is no copy
                   // to keep up, or (elevated) no virtualized write would go there
    replace_copy,  // the table was written and a copy exists: the copy is
                   // replaced too, as the suite's tools read it first
    write_copy,    // the table could not be written for want of rights: the
                   // copy is written (made, or replaced) instead, where a
                   // virtualized program's write would land
};

// The table's VirtualStore copy and what the system says of it.
struct VirtualStoreCopy {
    std::string path;       // empty: the table's folder is not virtualized
    bool exists = false;    // the copy is there
    bool elevated = false;  // fieldroll runs elevated
};

// Decides what becomes of `copy` once writing the table came to `outcome`.
StoreStep virtual_store_step(const VirtualStoreCopy& copy, TableOutcome outcome);

// Looks at the VirtualStore copy of `table_name` in the current folder,
// with `system`'s folders.
VirtualStoreCopy look_at_virtual_store(const char* table_name,
                                       const platform::VirtualStoreSystem& system);

// The outcome of writing from its result and find_file_to_replace's obstacle.
TableOutcome table_outcome(WriteOutcome result, platform::ReplaceObstacle obstacle);
