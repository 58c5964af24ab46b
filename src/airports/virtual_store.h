// The table and Windows' file virtualization (UAC). The suite's tools are
// 32-bit programs without a manifest: a write they make in a folder under
// Program Files (or Windows) that a standard user may not write goes to
// the user's VirtualStore, "%LOCALAPPDATA%\VirtualStore\" followed by the
// same path without its drive, and from then on they read that copy first.
// fieldroll, a 64-bit program, gets no virtualization: it writes the copy
// itself where the suite's tools would read it, so that they see the new
// table. One procedure decides what it does with the copy
// (virtual_store_step); the writer carries it out and fieldroll-inspect
// reports it.
#pragma once

#include <string>

#include "airports/airport_file.h"
#include "platform/registry.h"
#include "platform/table_replacement.h"

// The VirtualStore path of the program's full path `path`, for the folders
// and the VirtualStore that `system` names: empty when `path` lies under
// none of its virtualized folders (folders compared without regard to
// ASCII case, as Windows compares them), or there is no VirtualStore.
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

// The decision: what becomes of `copy` once writing the table came to
// `outcome`.
StoreStep virtual_store_step(const VirtualStoreCopy& copy, TableOutcome outcome);

// Looks at the VirtualStore copy of `table_name` in the current folder,
// with the folders `system` names.
VirtualStoreCopy look_at_virtual_store(const char* table_name,
                                       const platform::VirtualStoreSystem& system);

// What the writer met, as an outcome: what writing came to and the
// obstacle find_file_to_replace named.
TableOutcome table_outcome(WriteOutcome result, platform::ReplaceObstacle obstacle);
