// Airports.txt as users keep it: linked from another folder, beside files
// of their own, with its permissions, open in other programs, in folders
// they may not write to; and the program started from scripts with odd
// descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "airports/airport_file.h"
#include "airports/airport_record.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "scenery/scenery_description.h"
#include "support/planned_system.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr bool windows = test::on_windows;

const std::string old_table = "OLD TABLE\r\n";
const std::string not_created = test::as_console("\nERROR: Unable to create file Airports.txt\n\n");
const std::string completed = test::as_console("\nAirport collection completed\n\n");

// An install of `count` airports in one facility file, all at one place.
std::string airports_description(int count) {
    std::string description = "facility SCENEDB/AFDFILES/SCENERY/many.bgl\n";
    for (int i = 0; i < count; ++i)
        description += "  airport " + test::numbered_ident(i) + " 1 1 1\n";
    return description;
}

// The table a run on airports_description(count) writes.
std::string airports_table(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(test::line_at_one_degree(test::numbered_ident(i)));
    return test::as_table(lines);
}

// The names in `folder`, sorted.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TableFile, ConsoleThatCannotBeWrittenLeavesTheTableAsANormalRunWritesIt) {
    if (windows) GTEST_SKIP() << "descriptors and signals of POSIX";
    // Enough airports that the console's buffer fills while the table is
    // being written.
    const test::Install install = test::make_install(airports_description(25000));
    const fs::path table = install.run_folder / "Airports.txt";
    ASSERT_EQ(test::run_fieldroll(install.run_folder, {"/np"}).status, 0);
    const std::string normal = test::read_file(table);
    ASSERT_EQ(normal, airports_table(25000));
    struct Case {
        const char* name;
        bool closed;
        bool unread;
    };
    for (const Case& c : {Case{"fieldroll /np >&-", true, false},
                          Case{"fieldroll /np | head -c 10", false, true}}) {
        test::write_text(table, old_table);
        platform::ProgramRun how;
        how.output_closed = c.closed;
        how.output_unread = c.unread;
        const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_TRUE(run.output.empty()) << c.name << ": standard output was not the one asked for, "
                                        << run.output.size() << " bytes reached the file";
        EXPECT_TRUE(test::read_file(table) == normal) << c.name;
        EXPECT_EQ(entries(install.run_folder), std::vector<std::string>{"Airports.txt"}) << c.name;
    }
}

TEST(TableFile, LinkedTableIsWrittenThroughItsLink) {
    const std::string expected = airports_table(200);
    if (windows) {
#ifdef FIELDROLL_TABLE_LINK_FIXTURE
        // Laid out by the build: FS2002/Fieldroll/Airports.txt links to
        // shared/table.txt.
        const fs::path fixture = FIELDROLL_TABLE_LINK_FIXTURE;
        const fs::path run_folder = fixture / "FS2002" / "Fieldroll";
        scenery::build_from_description(airports_description(200), (fixture / "FS2002").string());
        test::write_text(fixture / "shared" / "table.txt", old_table);
        const test::Run run = test::run_fieldroll(run_folder, {"/np"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(test::read_file(fixture / "shared" / "table.txt"), expected);
        EXPECT_EQ(entries(fixture / "shared"), std::vector<std::string>{"table.txt"});
        EXPECT_EQ(entries(run_folder), std::vector<std::string>{"Airports.txt"});
        return;
#else
        GTEST_SKIP() << "the build lays out the links for Wine";
#endif
    }
    // A link to the shared table, a link to a link to it, and a link to a
    // table not made yet, which the run creates as opening the link would.
    struct Case {
        const char* name;
        bool old_target;
        bool through_second_link;
    };
    for (const Case& c : {Case{"link", true, false}, Case{"link to a link", true, true},
                          Case{"dangling", false, false}}) {
        const test::Install install = test::make_install(airports_description(200));
        const fs::path shared = install.root / "shared";
        fs::create_directories(shared);
        if (c.old_target) test::write_text(shared / "table.txt", old_table);
        const fs::path link = install.run_folder / "Airports.txt";
        if (c.through_second_link) {
            fs::create_symlink("table.txt", shared / "latest");
            fs::create_symlink("../shared/latest", link);
        } else {
            fs::create_symlink("../shared/table.txt", link);
        }
        // A table too large to be written leaves the old one as it was: the
        // new one is written beside it, not over it.
        platform::ProgramRun how;
        how.file_size_limit = 4096;
        const test::Run failed = test::run_fieldroll_as(how, install.run_folder, {"/np"});
        EXPECT_EQ(failed.status, 1) << c.name << failed.output;
        EXPECT_EQ(fs::exists(shared / "table.txt"), c.old_target) << c.name;
        if (c.old_target) {
            EXPECT_EQ(test::read_file(shared / "table.txt"), old_table) << c.name;
        }
        EXPECT_EQ(entries(shared).size(), c.through_second_link ? 2u
                                          : c.old_target        ? 1u
                                                                : 0u)
            << c.name;

        const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
        EXPECT_EQ(run.status, 0) << c.name << run.output;
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(test::read_file(shared / "table.txt"), expected) << c.name;
        EXPECT_EQ(entries(install.run_folder), std::vector<std::string>{"Airports.txt"}) << c.name;
        EXPECT_EQ(entries(shared).size(), c.through_second_link ? 2u : 1u) << c.name;
    }
}

TEST(TableFile, HardLinkedTableIsWrittenUnderEveryName) {
    const test::Install install = test::make_install(airports_description(67));
    const fs::path table = install.run_folder / "Airports.txt";
    const fs::path other_name = install.root / "Airports for the planner.txt";
    test::write_text(table, old_table);
    fs::create_hard_link(table, other_name);
    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0) << run.output;
    // Written over in place after the new file could not take its place:
    // the progress lines are printed once.
    EXPECT_EQ(
        run.output,
        test::as_console(test::banner + "FS2002 located\n\nCollecting airports now...\n" +
                         "  Facility Files 1,  Airports 67\r\n" + "Creating Airports.txt now...\n" +
                         "  Airports 33\r" + "  Airports 66\r" + "  Airports 67\n") +
            completed);
    EXPECT_EQ(test::read_file(table), airports_table(67));
    EXPECT_EQ(test::read_file(other_name), airports_table(67));
    EXPECT_EQ(entries(install.run_folder), std::vector<std::string>{"Airports.txt"});
}

TEST(TableFile, NoRoomForTheNewTableGivesErrorFourAndKeepsTheOldOne) {
    if (windows) GTEST_SKIP() << "a small file system is mounted through Linux";
    // The folder's file system holds no more files: the new table cannot
    // even be made beside the old one. Writing over the old one could lose
    // it on a disk this full, so it is left as it was.
    const test::Install install = test::make_install(airports_description(3));
    const std::string folder = install.run_folder.string();
    if (!platform::mount_small_file_system(folder, 64 * 1024, 3))
        GTEST_SKIP() << "mounting takes root";
    struct Unmount {
        std::string folder;
        ~Unmount() { platform::unmount_file_system(folder); }
    } unmount{folder};
    const fs::path table = install.run_folder / "Airports.txt";
    test::write_text(table, old_table);
    std::vector<std::string> names = {"Airports.txt"};
    for (int i = 0; i < 8; ++i) {
        const std::string name = "filler" + std::to_string(i);
        if (!std::ofstream(install.run_folder / name)) break;
        names.push_back(name);
    }
    ASSERT_FALSE(std::ofstream(install.run_folder / "one more")) << "the file system is not full";

    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("\nERROR: Unable to write to output file Airports.txt\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(test::read_file(table), old_table);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entries(install.run_folder), names);
}

TEST(TableFile, NewTableIsOnTheDiskBeforeItTakesTheOldOnesPlaceAndThePlaceAfter) {
    // Else a power cut could leave the name on an empty or partial file,
    // or bring the old table back after the run said it was written.
    const fs::path folder = test::fresh_folder();
    test::write_text(folder / "Airports.txt", old_table);
    const fs::path saved_directory = fs::current_path();
    fs::current_path(folder);
    AirportRecord* head = new_airport_record();
    std::memcpy(head->ident.data(), "AAAA", 4);
    head->lat_degrees = 1;
    head->lon_degrees = 1;
    head->elevation_m = 1;
    WriteOutcome result = WriteOutcome::not_written;
    std::vector<test::PlannedCall> calls;
    // The folder's flush as the system answered it, and the table it found.
    std::vector<std::pair<bool, std::string>> flushes;
    test::PlannedSystem os;
    os.watch(test::WatchedCall::folder_flush, [&](bool succeeded) {
        flushes.emplace_back(succeeded, test::read_file(folder / "Airports.txt"));
    });
    test::console_of([&] {
        result = write_airport_file(os, &head, platform::virtual_store_system());
        // Of every call noted (the folder is listed too), these three.
        for (const test::PlannedCall call : os.calls_noted()) {
            if (call != test::PlannedCall::listing && call != test::PlannedCall::file_open)
                calls.push_back(call);
        }
    });
    fs::current_path(saved_directory);
    release_airport_records();
    const std::string new_table = test::as_table({test::line_at_one_degree("AAAA")});
    EXPECT_EQ(result, WriteOutcome::written);
    EXPECT_EQ(test::read_file(folder / "Airports.txt"), new_table);
    if (!windows) {
        // The flush was made, the system took it, and the new table was in
        // place by then.
        EXPECT_EQ(flushes, (std::vector<std::pair<bool, std::string>>{{true, new_table}}));
    }
    using test::PlannedCall;
    // Windows moves the file with MOVEFILE_WRITE_THROUGH: the folder's
    // change is on the disk when the move returns.
    const std::vector<PlannedCall> expected =
        windows ? std::vector<PlannedCall>{PlannedCall::disk_flush, PlannedCall::replace}
                : std::vector<PlannedCall>{PlannedCall::disk_flush, PlannedCall::replace,
                                           PlannedCall::folder_flush};
    EXPECT_EQ(calls, expected);
}

// The new table is created with no permission the old one lacks, and
// none for the group or others, and only then given the old one's: it is
// never, even for a moment, open to a user the old table keeps out. Seen
// just after its creation, before it is given the old table's mode.
TEST(TableFile, NewTableIsNeverWiderThanTheOldOneFromItsCreation) {
    if (windows) GTEST_SKIP() << "permission bits of POSIX";
    using fs::perms;
    const perms modes[] = {
        perms::owner_read | perms::owner_write,
        perms::owner_read | perms::owner_write | perms::group_read,
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
        perms::owner_all | perms::group_all | perms::others_all};
    for (const perms old_mode : modes) {
        const auto octal = [](perms mode) {
            std::array<char, 8> text{};
            std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode));
            return std::string(text.data());
        };
        const std::string what = "old table " + octal(old_mode);
        const fs::path folder = test::fresh_folder();
        const fs::path table = folder / "Airports.txt";
        test::write_text(table, old_table);
        fs::permissions(table, old_mode);
        std::vector<perms> at_creation;
        test::PlannedSystem os;
        os.watch(test::WatchedCall::created_file, [&](bool) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().filename().string().rfind("fieldroll-", 0) == 0) {
                    at_creation.push_back(entry.symlink_status().permissions());
                }
            }
        });
        const fs::path saved_directory = fs::current_path();
        fs::current_path(folder);
        AirportRecord* head = new_airport_record();
        std::memcpy(head->ident.data(), "AAAA", 4);
        WriteOutcome result = WriteOutcome::not_written;
        test::console_of(
            [&] { result = write_airport_file(os, &head, platform::virtual_store_system()); });
        fs::current_path(saved_directory);
        release_airport_records();
        EXPECT_EQ(result, WriteOutcome::written) << what;
        ASSERT_EQ(at_creation.size(), 1u) << what;
        const perms wider =
            at_creation.front() & ~(old_mode & (perms::owner_read | perms::owner_write));
        EXPECT_EQ(wider, perms::none) << what << ": created with " << octal(at_creation.front());
        EXPECT_EQ(fs::status(table).permissions(), old_mode) << what;
    }
}

TEST(TableFile, UsersOwnEntriesBesideTheTableAreLeftAloneAndKilledRunsFilesRemoved) {
    for (const bool folder : {false, true}) {
        const test::Install install = test::make_install(airports_description(3));
        const fs::path own = install.run_folder / "Airports.txt.new";
        if (folder) {
            fs::create_directories(own / "inside");
        } else {
            test::write_text(own, "my notes\r\n");
        }
        test::write_text(install.run_folder / "Airports.txt", old_table);
        // Left by a run killed while it wrote (no system numbers a process
        // so high).
        test::write_text(install.run_folder / "fieldroll-2147483644-0.tmp", "OLD TA");
        const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(test::read_file(install.run_folder / "Airports.txt"), airports_table(3));
        EXPECT_EQ(entries(install.run_folder),
                  (std::vector<std::string>{"Airports.txt", "Airports.txt.new"}));
        if (folder) {
            EXPECT_TRUE(fs::is_directory(own / "inside"));
        } else {
            EXPECT_EQ(test::read_file(own), "my notes\r\n");
        }
    }
}

TEST(TableFile, TableKeepsItsPermissionsOwnerAndGroup) {
    if (windows) GTEST_SKIP() << "permission bits, owners and groups of POSIX";
    const test::Install install = test::make_install(airports_description(3));
    const fs::path table = install.run_folder / "Airports.txt";
    test::write_text(table, old_table);
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(table, mode);
    // Only root may give a file to another user: elsewhere the mode alone.
    constexpr std::uint32_t user = 12345;
    constexpr std::uint32_t group = 23456;
    const bool owner_set = platform::set_file_owner(table.string(), user, group);
    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::read_file(table), airports_table(3));
    EXPECT_EQ(fs::status(table).permissions(), mode);
    std::uint32_t new_user = 0;
    std::uint32_t new_group = 0;
    ASSERT_TRUE(platform::file_owner(table.string(), &new_user, &new_group));
    if (owner_set) {
        EXPECT_EQ(new_user, user);
        EXPECT_EQ(new_group, group);
    }
}

// An access control list as the system keeps it in the attribute
// "system.posix_acl_access" (or "...default" for a folder's new files): a
// version, then each entry's tag, permissions and user or group,
// little-endian.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};
constexpr std::uint16_t acl_owner = 0x01, acl_user = 0x02, acl_group = 0x04, acl_mask = 0x10,
                        acl_other = 0x20;
constexpr std::uint32_t acl_nobody_named = 0xFFFFFFFF;

std::string acl_bytes(std::initializer_list<AclEntry> entries) {
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

TEST(TableFile, TableKeepsItsAccessControlListAndAttributesAndGivesNoMore) {
    if (windows) GTEST_SKIP() << "extended attributes of POSIX";
    constexpr std::uint32_t colleague = 12345;
    // A colleague may write the table; the owner's group may only read it,
    // though the mode's group bits (the list's mask) say read and write.
    const std::string shared_list = acl_bytes({{acl_owner, 6, acl_nobody_named},
                                               {acl_user, 6, colleague},
                                               {acl_group, 4, acl_nobody_named},
                                               {acl_mask, 6, acl_nobody_named},
                                               {acl_other, 0, acl_nobody_named}});
    const auto read_write = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    for (const bool folder_list : {false, true}) {
        const test::Install install = test::make_install(airports_description(3));
        const fs::path table = install.run_folder / "Airports.txt";
        test::write_text(table, old_table);
        std::string list;
        if (folder_list) {
            // The folder gives its new files a list; the table has none.
            fs::permissions(table, read_write);
            if (!platform::set_file_attribute(test::utf8(install.run_folder),
                                              "system.posix_acl_default", shared_list)) {
                GTEST_SKIP() << "this file system keeps no access control lists";
            }
        } else {
            list = shared_list;
            ASSERT_TRUE(
                platform::set_file_attribute(test::utf8(table), "system.posix_acl_access", list));
            ASSERT_TRUE(platform::set_file_attribute(test::utf8(table), "user.origin", "planner"));
        }
        const fs::perms mode = fs::status(table).permissions();

        const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(test::read_file(table), airports_table(3));
        EXPECT_EQ(fs::status(table).permissions(), mode) << folder_list;
        std::string value;
        EXPECT_EQ(platform::file_attribute(test::utf8(table), "system.posix_acl_access", &value),
                  !list.empty())
            << folder_list;
        EXPECT_EQ(value, list) << folder_list;
        if (!folder_list) {
            ASSERT_TRUE(platform::file_attribute(test::utf8(table), "user.origin", &value));
            EXPECT_EQ(value, "planner");
        }
    }
}

TEST(TableFile, LinkInASharedFolderIsFollowedOnlyWhereTheSystemLetsAPlainOpenFollowIt) {
    if (windows) GTEST_SKIP() << "sticky folders and the owners of links of POSIX";
    // Another user's link Airports.txt in a shared folder such as /tmp
    // must not have the table written over a file of the one who runs it.
    constexpr std::uint32_t root = 0;
    constexpr std::uint32_t other = 12345;
    struct Case {
        const char* name;
        bool sticky;
        std::uint32_t folder_owner;
        std::uint32_t link_owner;
        bool unprivileged;  // run as "nobody", else as root
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky folder writable by all", true, root, other, true, false},
        {"the same, run as root", true, root, other, false, false},
        {"the folder owner's link there", true, other, other, true, true},
        {"the link of the user who runs it there", true, other, root, false, true},
        {"another user's link in a folder writable by all, not sticky", false, root, other, true,
         true},
    };
    for (const Case& c : cases) {
        const test::Install install = test::make_install(airports_description(3));
        const fs::path victims = install.root / "home";
        const fs::path victim = victims / "secret.conf";
        fs::create_directories(victims);
        fs::permissions(victims, fs::perms::all);
        test::write_text(victim, "SECRET\n");
        fs::permissions(victim, fs::perms::all);
        const fs::path link = install.run_folder / "Airports.txt";
        fs::create_symlink(victim, link);
        if (!platform::set_link_owner(test::utf8(link), c.link_owner, c.link_owner)) {
            GTEST_SKIP() << "only root gives a link to another user";
        }
        ASSERT_TRUE(platform::set_file_owner(test::utf8(install.run_folder), c.folder_owner,
                                             c.folder_owner));
        fs::permissions(install.run_folder,
                        c.sticky ? fs::perms::all | fs::perms::sticky_bit : fs::perms::all);
        platform::ProgramRun how;
        how.unprivileged = c.unprivileged;
        const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});

        EXPECT_EQ(run.status, c.followed ? 0 : 1) << c.name << run.output;
        EXPECT_EQ(run.output.find(not_created) != std::string::npos, !c.followed)
            << c.name << run.output;
        EXPECT_EQ(test::read_file(victim), c.followed ? airports_table(3) : "SECRET\n") << c.name;
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(entries(victims), std::vector<std::string>{"secret.conf"}) << c.name;
        EXPECT_EQ(entries(install.run_folder), std::vector<std::string>{"Airports.txt"}) << c.name;
    }
}

TEST(TableFile, InterruptedWriteLeavesTheOldTableOrTheWholeNewOne) {
    if (windows) GTEST_SKIP() << "signals of POSIX; the console handler is tested alone";
    // Enough airports that the program, whose console is a pipe of one page
    // that nobody reads meanwhile, waits to print while it writes the table.
    constexpr int airports = 12000;
    struct Case {
        const char* name;
        bool folder_writable;
        bool new_table;  // what Airports.txt holds once the run has ended
    };
    const Case cases[] = {
        {"a new table written beside the old one is removed", true, false},
        {"a table written over in place (its folder is closed) is written to its end", false, true},
    };
    for (const Case& c : cases) {
        const test::Install install = test::make_install(airports_description(airports));
        const fs::path table = install.run_folder / "Airports.txt";
        test::write_text(table, old_table);
        fs::permissions(table, fs::perms::all);
        fs::permissions(install.run_folder,
                        c.folder_writable ? fs::perms::all
                                          : fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
        platform::ProgramRun how;
        how.unprivileged = true;
        // The table is being written: the new file is there, or the old
        // table has been emptied.
        how.when = [&] {
            if (!c.folder_writable) return test::read_file(table) != old_table;
            const std::vector<std::string> names = entries(install.run_folder);
            return std::any_of(names.begin(), names.end(), [](const std::string& name) {
                return name.rfind("fieldroll-", 0) == 0;
            });
        };
        how.signal = SIGINT;
        const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});
        fs::permissions(install.run_folder, fs::perms::all);

        EXPECT_EQ(run.signal, SIGINT) << c.name << run.output;
        EXPECT_TRUE(test::read_file(table) == (c.new_table ? airports_table(airports) : old_table))
            << c.name;
        EXPECT_EQ(entries(install.run_folder), std::vector<std::string>{"Airports.txt"}) << c.name;
    }
}

TEST(TableFile, TableLinkedToStandardOutputIsWrittenThere) {
    if (windows) GTEST_SKIP() << "/dev/stdout of POSIX";
    const test::Install install = test::make_install(airports_description(3));
    fs::create_symlink("/dev/stdout", install.run_folder / "Airports.txt");
    // Standard output is a pipe, which /dev/stdout names "pipe:[N]".
    platform::ProgramRun how;
    how.when = [] { return true; };
    const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(airports_table(3)), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_symlink(install.run_folder / "Airports.txt"));
}

TEST(TableFile, FifoTableSaysItWaitsForAReader) {
    if (windows) GTEST_SKIP() << "Windows folders hold no FIFOs";
    const test::Install install = test::make_install(airports_description(3));
    const fs::path fifo = install.run_folder / "Airports.txt";
    ASSERT_TRUE(platform::make_fifo(test::utf8(fifo).c_str()));
    const std::string notice =
        "fieldroll: waiting for a program to read Airports.txt, a named pipe\n";
    std::string read;
    platform::ProgramRun how;
    how.when = [&] { return test::error_so_far(install.run_folder) == notice; };
    how.then = [&] { read = test::read_file(fifo); };
    const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.error, notice);
    EXPECT_EQ(read, airports_table(3));
    EXPECT_NE(run.output.find(completed), std::string::npos) << run.output;
}

// A FIFO that no program reads is waited for as long as it takes; an
// interrupt (Ctrl+C, SIGTERM, a closed terminal) ends the wait and the run
// at once, with the signal's status, and nothing is written to the FIFO.
// Once the signal is sent the FIFO is opened here, read and written, which
// lets a program still waiting go on: whatever it writes is read here.
TEST(TableFile, InterruptEndsTheWaitForAFifoNobodyReads) {
    if (windows) GTEST_SKIP() << "Windows folders hold no FIFOs";
    std::vector<int> signals = {SIGINT, SIGTERM};
#ifdef SIGHUP
    signals.push_back(SIGHUP);
#endif
    for (const int signal : signals) {
        const std::string what = "signal " + std::to_string(signal);
        const test::Install install = test::make_install(airports_description(3));
        const fs::path fifo = install.run_folder / "Airports.txt";
        ASSERT_TRUE(platform::make_fifo(test::utf8(fifo).c_str()));
        const std::string notice =
            "fieldroll: waiting for a program to read Airports.txt, a named pipe\n";
        std::fstream reader;
        platform::ProgramRun how;
        how.when = [&] { return test::error_so_far(install.run_folder) == notice; };
        how.signal = signal;
        how.then = [&] { reader.open(fifo, std::ios::in | std::ios::out | std::ios::binary); };
        const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});
        EXPECT_EQ(run.signal, signal) << what << "\n" << run.output;
        EXPECT_EQ(run.error, notice) << what;
        EXPECT_EQ(run.output.find(completed), std::string::npos) << what << "\n" << run.output;
        // What the program wrote, up to the end mark written here after it.
        ASSERT_TRUE(reader.is_open()) << what;
        std::ofstream(fifo, std::ios::binary) << "END\n";
        std::string written;
        for (std::string line; std::getline(reader, line) && line != "END";) written += line + "\n";
        EXPECT_EQ(written, "") << what;
        EXPECT_EQ(entries(install.run_folder), std::vector<std::string>{"Airports.txt"}) << what;
    }
}

// Run as an unprivileged user, for whom permissions hold.
TEST(TableFile, PermissionsOfTableAndFolderDecideAsForAPlainOpen) {
    const auto writable = fs::perms::all;
    const auto read_only_file =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto read_only_folder =
        read_only_file | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    struct Case {
        const char* name;
        bool table;
        bool table_writable;
        bool folder_writable;
        bool written;
    };
    const Case cases[] = {
        {"read-only table in a writable folder", true, false, true, false},
        {"writable table in a read-only folder: written in place", true, true, false, true},
        {"read-only table in a read-only folder", true, false, false, false},
        {"no table in a read-only folder", false, false, false, false},
    };
    for (const Case& c : cases) {
        // Windows has no folders closed to writing by their attributes.
        if (windows && !c.folder_writable) continue;
        const test::Install install = test::make_install(airports_description(3));
        const fs::path table = install.run_folder / "Airports.txt";
        if (c.table) {
            test::write_text(table, old_table);
            fs::permissions(table, c.table_writable ? writable : read_only_file);
        }
        fs::permissions(install.run_folder, c.folder_writable ? writable : read_only_folder);
        platform::ProgramRun how;
        how.unprivileged = true;
        const test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});
        fs::permissions(install.run_folder, writable);
        if (c.table) fs::permissions(table, writable);

        EXPECT_EQ(run.status, c.written ? 0 : 1) << c.name << run.output;
        EXPECT_EQ(run.output.find(not_created) != std::string::npos, !c.written)
            << c.name << run.output;
        EXPECT_EQ(run.output.find(completed) != std::string::npos, c.written)
            << c.name << run.output;
        if (c.table) {
            EXPECT_EQ(test::read_file(table), c.written ? airports_table(3) : old_table) << c.name;
            EXPECT_EQ(entries(install.run_folder), std::vector<std::string>{"Airports.txt"})
                << c.name;
        } else {
            EXPECT_TRUE(entries(install.run_folder).empty()) << c.name;
        }
    }
}

TEST(TableFile, TableHeldOpenForReadingIsWrittenAnyway) {
    if (!windows) GTEST_SKIP() << "POSIX replaces files that others hold open";
    const test::Install install = test::make_install(airports_description(3));
    const fs::path table = install.run_folder / "Airports.txt";
    test::write_text(table, old_table);
    // As the suite's other tools and editors hold it: shared for reading
    // and writing, not for deletion.
    std::FILE* reader = std::fopen(table.string().c_str(), "r");
    ASSERT_NE(reader, nullptr);
    const test::Run run = test::run_fieldroll(install.run_folder, {"/np"});
    std::fclose(reader);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(completed), std::string::npos) << run.output;
    EXPECT_EQ(test::read_file(table), airports_table(3));
    EXPECT_EQ(entries(install.run_folder), std::vector<std::string>{"Airports.txt"});
}

}  // namespace
