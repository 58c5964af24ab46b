// What writing the table will do, decided before anything is written; the
// writer carries it out and fieldroll-inspect reports it.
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
    // Written beside the old table and put in its place; failing that after
    // all, written over in place.
    bool beside = false;
    // It is written over in place (at once when `beside` is false).
    bool over = false;
};

// How a file is replaced, if at all.
enum class ReplaceBy {
    cannot_be_written,  // opening it for writing would fail: the table is not written
    new_file,           // a new file written beside it may take its place
    writing_over,       // only opening it for writing reaches it: it is written over
};

// How `file` (from find_file_to_replace) is replaced, by what opening it reaches. The one
// place this is decided: the table's writer (through decide_table_fate) and
// fieldroll-inspect's report file both ask it.
ReplaceBy replace_by(const platform::FileToReplace& file);

// Decides the fate of the table `file` (from find_file_to_replace) as
// `outlook` (from look_at_replacement) finds it. The one place this is decided.
TableDecision decide_table_fate(const platform::FileToReplace& file,
                                const platform::ReplaceOutlook& outlook);

// Whether `obstacle` is only a refusal for want of rights (a read-only
// table, or none in a folder closed to new files): one the VirtualStore takes.
bool refused_for_want_of_rights(platform::ReplaceObstacle obstacle);
