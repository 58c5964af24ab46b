// The table's VirtualStore copy: where Windows puts the writes of the
// suite's virtualized tools, and what fieldroll does with it.
#include <gtest/gtest.h>

#include <string>

#include "airports/virtual_store.h"
#include "platform/registry.h"
#include "platform/table_replacement.h"

namespace {

platform::VirtualStoreSystem usual_system() {
    platform::VirtualStoreSystem system;
    system.virtualized = {"C:\\Program Files", "C:\\Program Files (x86)\\", "C:\\Windows"};
    system.local_app_data = "C:\\Users\\Ann\\AppData\\Local";
    return system;
}

TEST(VirtualStore, PathOfTheCopyIsTheSamePathWithoutItsDriveInTheVirtualStore) {
    const std::string store = "C:\\Users\\Ann\\AppData\\Local\\VirtualStore";
    struct Case {
        const char* path;
        std::string copy;
    };
    const Case cases[] = {
        {"C:\\Program Files (x86)\\Microsoft Games\\FS2002\\Corvane\\Airports.txt",
         store + "\\Program Files (x86)\\Microsoft Games\\FS2002\\Corvane\\Airports.txt"},
        {"C:\\Program Files\\Corvane\\Airports.txt",
         store + "\\Program Files\\Corvane\\Airports.txt"},
        // Compared without regard to case, the path kept as spelled.
        {"c:\\PROGRAM FILES\\corvane\\Airports.txt",
         store + "\\PROGRAM FILES\\corvane\\Airports.txt"},
        {"C:\\Windows\\Airports.txt", store + "\\Windows\\Airports.txt"},
        // Not under a virtualized folder: another folder that begins alike,
        // one elsewhere, another drive, the folder itself.
        {"C:\\Program Files Extra\\Airports.txt", ""},
        {"C:\\Corvane\\Airports.txt", ""},
        {"D:\\Program Files\\Corvane\\Airports.txt", ""},
        {"C:\\Program Files", ""},
        {"C:\\Program Files\\", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtual_store_path(c.path, usual_system()), c.copy) << c.path;

    platform::VirtualStoreSystem no_store = usual_system();
    no_store.local_app_data.clear();
    EXPECT_EQ(virtual_store_path("C:\\Program Files\\Corvane\\Airports.txt", no_store), "");
}

TEST(VirtualStore, WhatBecomesOfTheCopy) {
    using enum TableOutcome;
    using enum StoreStep;
    struct Case {
        bool virtualized;
        bool exists;
        bool elevated;
        TableOutcome outcome;
        StoreStep step;
    };
    const Case cases[] = {
        // A folder that is not virtualized has no copy to care for.
        {false, false, false, written, none},
        {false, false, false, refused, none},
        // The table written: a copy there is replaced too, elevated or not.
        {true, true, false, written, replace_copy},
        {true, true, true, written, replace_copy},
        {true, false, false, written, none},
        // Refused for want of rights: written where a virtualized tool's
        // write would land, made or replaced; an elevated run is never
        // virtualized, and its refusal stands.
        {true, false, false, refused, write_copy},
        {true, true, false, refused, write_copy},
        {true, false, true, refused, none},
        {true, true, true, refused, none},
        // Failed for another reason (a folder of that name, a locked table,
        // a full disk): the copy is left as it is.
        {true, true, false, failed, none},
        {true, false, false, failed, none},
    };
    for (const Case& c : cases) {
        VirtualStoreCopy copy;
        copy.path =
            c.virtualized
                ? "C:\\Users\\Ann\\AppData\\Local\\VirtualStore\\Program Files\\C\\Airports.txt"
                : "";
        copy.exists = c.exists;
        copy.elevated = c.elevated;
        EXPECT_EQ(virtual_store_step(copy, c.outcome), c.step)
            << "virtualized " << c.virtualized << ", copy " << c.exists << ", elevated "
            << c.elevated << ", outcome " << static_cast<int>(c.outcome);
    }
}

TEST(VirtualStore, RefusalForWantOfRightsIsToldApartFromOtherFailures) {
    using platform::ReplaceObstacle;
    struct Case {
        WriteOutcome result;
        ReplaceObstacle obstacle;
        TableOutcome outcome;
    };
    const Case cases[] = {
        {WriteOutcome::written, ReplaceObstacle::none, TableOutcome::written},
        {WriteOutcome::written, ReplaceObstacle::held_open, TableOutcome::written},
        // A folder that takes no file
        {WriteOutcome::not_created, ReplaceObstacle::none, TableOutcome::refused},
        {WriteOutcome::not_created, ReplaceObstacle::read_only_file, TableOutcome::refused},
        {WriteOutcome::not_created, ReplaceObstacle::folder, TableOutcome::failed},
        {WriteOutcome::not_created, ReplaceObstacle::held_open, TableOutcome::failed},
        {WriteOutcome::not_created, ReplaceObstacle::link_loop, TableOutcome::failed},
        {WriteOutcome::not_written, ReplaceObstacle::none, TableOutcome::failed},  // a full disk
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table_outcome(c.result, c.obstacle), c.outcome)
            << static_cast<int>(c.result) << " " << static_cast<int>(c.obstacle);
    }
}

}  // namespace
