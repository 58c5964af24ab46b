/*
 * Turns what find_file_to_replace and look_at_replacement report into the writer's plan.
 * replace_by maps the file's write reach to a way of replacing it. decide_table_fate builds on
 * that with the outlook to pick a TableFate and the beside and over steps.
 * refused_for_want_of_rights sorts obstacles into the refusals that the VirtualStore copy answers.
 * The return after each switch gives a value to one that matches no case.
 */
#include "airports/table_fate.h"
#include "platform/table_replacement.h"

bool refused_for_want_of_rights(platform::ReplaceObstacle obstacle) {
    // Every obstacle is decided here, so that a new one must be.
    switch (obstacle) {
        case platform::ReplaceObstacle::none:  // a folder closed to new files
        case platform::ReplaceObstacle::read_only_file: return true;
        case platform::ReplaceObstacle::folder:
        case platform::ReplaceObstacle::held_open:
        case platform::ReplaceObstacle::link_loop:
        case platform::ReplaceObstacle::device:
        case platform::ReplaceObstacle::not_examined:
        case platform::ReplaceObstacle::foreign_link: return false;
    }
    // A value that matches no case is not counted as a refusal for want of rights.
    return false;
}

ReplaceBy replace_by(const platform::FileToReplace& file) {
    switch (file.reach) {
        case platform::WriteReach::refused: return ReplaceBy::cannot_be_written;
        case platform::WriteReach::plain_file: return ReplaceBy::new_file;
        case platform::WriteReach::only_by_opening: return ReplaceBy::writing_over;
    }
    // A reach that matches no case is treated as one that cannot be written.
    return ReplaceBy::cannot_be_written;
}

TableDecision decide_table_fate(const platform::FileToReplace& file,
                                const platform::ReplaceOutlook& outlook) {
    TableDecision decision;
    switch (replace_by(file)) {
        case ReplaceBy::cannot_be_written: decision.fate = TableFate::not_written; break;
        // Only opening the file reaches it: a device is written to, and anything else is left to
        // the opening. Both write over in place at once, since beside stays false.
        case ReplaceBy::writing_over:
            decision.fate = file.obstacle == platform::ReplaceObstacle::device
                                ? TableFate::written_to
                                : TableFate::left_to_opening;
            decision.over = true;
            break;
        case ReplaceBy::new_file:
            // The folder refuses new files, so nothing can be written beside the table. An
            // existing table can still be opened and written over; with no table, nothing can be
            // made.
            if (!outlook.folder_takes_new_files) {
                decision.fate =
                    outlook.exists ? TableFate::written_over_in_place : TableFate::not_written;
                decision.over = outlook.exists;
            } else if (outlook.other_names) {
                // Replaced, it would leave its other names on the old table.
                decision.fate = TableFate::written_over_in_place;
                decision.over = true;
            } else {
                // Held open, it is replaced only if the program lets go
                // while put_in_place waits.
                decision.fate = outlook.held_open ? TableFate::written_over_in_place
                                : outlook.exists  ? TableFate::replaced
                                                  : TableFate::created;
                // Beside and over are both set: write beside and put it in place, and if that
                // fails, write over in place.
                decision.beside = true;
                decision.over = true;
            }
            break;
    }
    return decision;
}
