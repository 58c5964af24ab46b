// What writing the table will do, decided before anything is written: the
// writer carries the decision out and fieldroll-inspect reports it, so that
// a change to what becomes of the old table is made here once.
#pragma once

#include "platform/table_replacement.h"

// What writing the table comes to.
enum class TableFate {
    created,                // there is none yet: a new one is made
    replaced,               // a new table written beside it takes its place
    written_over_in_place,  // only opening it for writing reaches it
    written_to,             // a device or a pipe: written to, never replaced
    left_to_opening,        // it cannot be looked at: opening it decides
    not_written,            // it cannot be written: the run ends with an error
};

// The fate and the writer's steps toward it.
struct TableDecision {
    TableFate fate = TableFate::not_written;
    // A new table is written beside the old one and put in its place. Where
    // that cannot be done after all (the disk or the folder changed, or a
    // program holding the old one open did not let go), the table is
    // written over in place.
    bool beside = false;
    // It is written over in place (at once when `beside` is false).
    bool over = false;
};

// The decision for the table `file` (find_file_to_replace) as `outlook`
// (look_at_replacement) finds it: a table of other names, or in a folder
// closed to new files, is written over in place; one another program holds
// open (Windows) too, after put_in_place has waited for it; a device or a
// file that cannot be looked at is written to through opening it; a table
// that cannot be opened for writing, or none in a folder closed to new
// files, is not written.
TableDecision decide_table_fate(const platform::FileToReplace& file,
                                const platform::ReplaceOutlook& outlook);

// Whether a table that could not be created met only a refusal for want of
// rights (a read-only table, or none in a folder closed to new files), which
// Windows would answer by giving a virtualized program's write to its
// VirtualStore (virtual_store.h).
bool refused_for_want_of_rights(platform::ReplaceObstacle obstacle);
