// A system short of resources (files the process may open, memory) never
// gives a short table: the run reads the whole install, or it ends with
// "ERROR: Unable to read from file" and the table that was there stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "airports/airport_file.h"
#include "airports/airport_order.h"
#include "app/driver.h"
#include "discovery/scenery_scanner.h"
#include "discovery/simulator_locator.h"
#include "inspect/inspect_report.h"
#include "platform/bounded_text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "scenery/scenery_description.h"
#include "scenery/scenery_writer.h"
#include "support/planned_system.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr test::PlannedCall both_kinds[] = {test::PlannedCall::listing,
                                            test::PlannedCall::file_open};

const char* name_of(test::PlannedCall kind) {
    return kind == test::PlannedCall::listing ? "listing" : "file open";
}

// A generated install of `files` facility files, ten airports each, in
// nested folders of both trees, among other files.
fs::path lay_out_install(int files) {
    const fs::path root = test::fresh_folder() / "FS2002";
    scenery::InstallSize size;
    size.facility_files = files;
    size.airports = files * 10;
    size.other_bgl_files = files / 3;
    size.other_files = files / 10;
    scenery::generate_install(test::utf8(root), size);
    return root;
}

std::string table_of(AirportRecord* head, std::int32_t total) {
    sort_airports(&head, static_cast<std::uint32_t>(total));
    std::string table;
    std::array<char, airport_line_size> line{};
    for (const AirportRecord* record = head; record != nullptr; record = record->next) {
        format_airport_line(*record, line.data());
        table += std::string(line.data()) + "\n";
    }
    return table;
}

struct Collected {
    bool complete = false;
    std::string table;
    std::string unread;
    std::string reason;
};

Collected collect_with(platform::System& os, const ReadAheadLimits& limits,
                       ReadAheadStats* stats = nullptr) {
    ScanState state;
    state.os = &os;
    state.progress = nullptr;
    state.read_ahead = limits;
    state.read_ahead_stats = stats;
    AirportRecord* head = nullptr;
    std::int32_t total = 0;
    Collected collected;
    collected.complete = collect_airports(&head, &total, &state);
    collected.table = table_of(head, total);
    collected.unread = state.unread.data();
    collected.reason = state.unread_reason.data();
    release_airport_records();
    return collected;
}

class ShortOfResources : public testing::Test {
protected:
    test::ScopedSimulatorRoot saved_root_;
};

// Every resource error the system gives, and memory that runs out, at the
// first call of a kind or one halfway through, once or for good, with the
// scan reading alone or with threads, from the cache or from a slow disk:
// the whole install is read, or the collection says where it stopped.
TEST_F(ShortOfResources, ListingsAndOpensRefusedGiveTheWholeListOrAStop) {
    const fs::path root = lay_out_install(24);
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    ReadAheadLimits alone;
    alone.workers = 0;
    std::array<std::uint64_t, test::planned_call_kinds> calls{};
    std::string whole;
    {
        test::PlannedSystem counted;
        for (const auto kind : both_kinds) counted.plan(kind, {});
        const Collected reference = collect_with(counted, alone);
        ASSERT_TRUE(reference.complete);
        whole = reference.table;
        for (const auto kind : both_kinds)
            calls[static_cast<std::size_t>(kind)] = counted.calls_made(kind);
    }
    ASSERT_GT(calls[static_cast<std::size_t>(test::PlannedCall::listing)], 10u);
    ASSERT_GT(calls[static_cast<std::size_t>(test::PlannedCall::file_open)], 24u);

    struct Failure {
        platform::SystemError error;
        bool out_of_memory = false;
    };
    std::vector<Failure> failures;
    for (const platform::SystemError& error : platform::shortage_errors())
        failures.push_back({error, false});
    failures.push_back({{}, true});
    struct Mode {
        const char* name;
        ReadAheadLimits limits;
        std::chrono::microseconds delay;
    };
    // Reads that take a while, as from a disk, have the threads start.
    const Mode modes[] = {{"alone", alone, {}},
                          {"from the cache", {}, {}},
                          {"from a slow disk", {}, std::chrono::microseconds(300)}};

    for (const Failure& failure : failures) {
        for (const auto kind : both_kinds) {
            const std::uint64_t made = calls[static_cast<std::size_t>(kind)];
            for (const Mode& mode : modes) {
                for (const std::uint64_t from : {std::uint64_t{1}, made / 2}) {
                    for (const bool for_good : {false, true}) {
                        const std::string what =
                            std::string(name_of(kind)) + " " + std::to_string(from) +
                            (for_good ? " on" : " once") + ", " + mode.name + ", " +
                            (failure.out_of_memory
                                 ? std::string("out of memory")
                                 : "error " + std::to_string(failure.error.c_error) + "/" +
                                       std::to_string(failure.error.system_error));
                        test::PlannedSystem planned;
                        for (const auto other : both_kinds) {
                            test::CallPlan plan;
                            plan.delay = mode.delay;
                            if (other == kind) {
                                plan.fail_from = from;
                                plan.failures = for_good ? UINT64_MAX : 1;
                                plan.error = failure.error;
                                plan.out_of_memory = failure.out_of_memory;
                            }
                            planned.plan(other, plan);
                        }
                        const Collected collected = collect_with(planned, mode.limits);
                        // Memory that runs out always stops the collection;
                        // a want of files or memory of the system's only when
                        // it lasts.
                        const bool stops = failure.out_of_memory || for_good;
                        EXPECT_EQ(collected.complete, !stops) << what;
                        if (stops) {
                            EXPECT_EQ(collected.unread.rfind(test::utf8(root), 0), 0u)
                                << what << ": " << collected.unread;
                            EXPECT_FALSE(collected.reason.empty()) << what;
                        } else {
                            EXPECT_TRUE(collected.table == whole) << what << ": the list differs";
                            EXPECT_EQ(collected.unread, "") << what;
                        }
                    }
                }
            }
        }
    }
}

// The threads that read ahead take no more files than the process has left
// when the collection begins: with two left (what the scan needs to open
// one), or a few more, the scan is never refused one for want of them.
TEST_F(ShortOfResources, ThreadsTakeNoMoreFilesThanAreLeft) {
    const fs::path root = lay_out_install(40);
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    ReadAheadLimits alone;
    alone.workers = 0;
    const Collected reference = collect_with(platform::real_system(), alone);
    // Every file read ahead and handed over open, and reads as slow as a
    // disk's: the threads start, and each holds what it can.
    ReadAheadLimits holding;
    holding.bytes = 0;
    holding.scan_reads = false;
    for (const std::size_t left : {2, 10}) {
        platform::HeldFiles* held = platform::hold_files_leaving(left);
        if (held == nullptr)
            GTEST_SKIP() << "Windows counts the files it may open by the C library's limit alone";
        Collected collected;
        ReadAheadStats stats;
        {
            test::PlannedSystem slow;
            for (const auto kind : both_kinds)
                slow.plan(kind, {0, 1, {}, false, std::chrono::microseconds(300)});
            collected = collect_with(slow, holding, &stats);
        }
        platform::release_held_files(held);
        EXPECT_TRUE(collected.complete) << left << " left: " << collected.unread;
        EXPECT_TRUE(collected.table == reference.table) << left << " left: the list differs";
        EXPECT_FALSE(stats.stopped_short)
            << left << " left: the threads took files the scan needed";
    }
}

// Files larger than the bytes the threads may hold are handed to the scan
// open. An open refused for want of resources stops the reading ahead: the
// files handed over and not yet taken are closed, and the scan opens each
// again when it comes to it. Every file read ahead and handed over, reads
// as slow as a disk's so that the threads hold files when the refusal
// comes, each open of the run refused in turn, and each case run a few
// times so that the refusal meets the threads at different points: every
// airport of every file is in the list, or the collection says where it
// stopped (the scan's own open refused twice).
TEST_F(ShortOfResources, FilesHandedOverOpenAreAllReadWhenAnOpenIsRefused) {
    const fs::path root = lay_out_install(24);
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    ReadAheadLimits alone;
    alone.workers = 0;
    std::uint64_t opens = 0;
    std::string whole;
    {
        test::PlannedSystem counted;
        counted.plan(test::PlannedCall::file_open, {});
        const Collected reference = collect_with(counted, alone);
        ASSERT_TRUE(reference.complete);
        whole = reference.table;
        opens = counted.calls_made(test::PlannedCall::file_open);
    }
    ASSERT_GT(opens, 24u);
    ReadAheadLimits handed_over;
    handed_over.bytes = 0;
    handed_over.scan_reads = false;
    constexpr int runs_of_each = 3;
    std::size_t files_reopened = 0;
    // Refused more than once in a row, an open may be the scan's own,
    // which stops the reading ahead.
    for (const std::uint64_t failures : {1, 2, 3}) {
        for (std::uint64_t from = 1; from <= opens; ++from) {
            for (int run = 0; run < runs_of_each; ++run) {
                const std::string what = "open " + std::to_string(from) + " refused " +
                                         std::to_string(failures) + "x, run " +
                                         std::to_string(run + 1);
                ReadAheadStats stats;
                Collected collected;
                {
                    test::PlannedSystem planned;
                    planned.plan(test::PlannedCall::listing,
                                 {0, 1, {}, false, std::chrono::microseconds(300)});
                    planned.plan(test::PlannedCall::file_open,
                                 {from, failures, platform::shortage_errors().front(), false,
                                  std::chrono::microseconds(300)});
                    collected = collect_with(planned, handed_over, &stats);
                }
                files_reopened += stats.files_reopened;
                if (collected.complete) {
                    EXPECT_TRUE(collected.table == whole) << what << ": the list differs";
                    continue;
                }
                // Refused once, every file is opened when tried again.
                EXPECT_GT(failures, 1u) << what << ": " << collected.unread;
                EXPECT_EQ(collected.unread.rfind(test::utf8(root), 0), 0u)
                    << what << ": " << collected.unread;
                EXPECT_FALSE(collected.reason.empty()) << what;
            }
        }
    }
    // A listing the scan makes itself refused twice (the threads list the
    // rest): among them the reading of the install's folder to match the
    // add-on tree's name, which comes once the database tree's files are
    // all asked for, read ahead and handed over. A new install each time,
    // so that no name of it is known yet.
    for (std::uint64_t from = 1;; ++from) {
        const fs::path fresh = lay_out_install(24);
        ASSERT_TRUE(copy_text(simulator_root, test::utf8(fresh).c_str()));
        const std::string what = "listing " + std::to_string(from) + " refused twice";
        ReadAheadStats stats;
        Collected collected;
        std::uint64_t listings = 0;
        {
            test::PlannedSystem planned;
            planned.plan(test::PlannedCall::file_open,
                         {0, 1, {}, false, std::chrono::microseconds(300)});
            planned.plan(test::PlannedCall::listing, {from, 2, platform::shortage_errors().front(),
                                                      false, std::chrono::microseconds(300)});
            collected = collect_with(planned, handed_over, &stats);
            listings = planned.calls_made(test::PlannedCall::listing);
        }
        files_reopened += stats.files_reopened;
        if (collected.complete) {
            EXPECT_TRUE(collected.table == whole) << what << ": the list differs";
        } else {
            EXPECT_EQ(collected.unread.rfind(test::utf8(fresh), 0), 0u)
                << what << ": " << collected.unread;
        }
        if (from >= listings) break;
    }
    // The refusals met files handed over open and not yet taken.
    EXPECT_GT(files_reopened, 0u);
}

// On POSIX a tree spelled in another case than the program's is matched
// by reading its folders' names. Refused for want of resources, it is not
// taken for a missing tree: it is matched again once there is room.
TEST_F(ShortOfResources, TreeMatchedInAnotherCaseIsNotTakenForMissing) {
    if (test::on_windows) GTEST_SKIP() << "Windows matches names itself";
    const fs::path root = test::fresh_folder() / "FS2002";
    scenery::build_from_description(
        "facility SCENEDB/AFDFILES/Scenery/apt.bgl\n  airport AAAA 1 1 1\n", test::utf8(root));
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    // The names of the folders down to FS2002 are read now and kept: the
    // tree's path then reads only those of SCENEDB and AFDFILES, to match
    // AFDFILES and Scenery, and those two reads are refused.
    EXPECT_FALSE(platform::path_exists(test::utf8(root / "missing").c_str()));
    ReadAheadLimits alone;
    alone.workers = 0;
    Collected collected;
    {
        test::PlannedSystem refused;
        refused.plan(test::PlannedCall::listing,
                     {1, 2, platform::shortage_errors().front(), false, {}});
        collected = collect_with(refused, alone);
    }
    EXPECT_TRUE(collected.complete) << collected.unread;
    EXPECT_EQ(collected.table, test::line_at_one_degree("AAAA") + "\n");
}

// Makes `folder` the current one for as long as it lives.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(saved_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    fs::path saved_;
};

// The database tree spelled on the disk as users' copies often spell it
// (SceneDB/AfdFiles), so that finding it means matching names, and each
// listing of a run refused in turn, once or twice in a row, each time in a
// new install (nothing of it matched before): a refused match is no missing
// tree, and its retry reads the folder again rather than trusting what the
// refused attempt made of it. The run writes the whole table, or stops with
// "Unable to read from file" and leaves the old table; it never writes a
// table without the database's airports.
TEST_F(ShortOfResources, TreeInAnotherCaseRefusedOnceIsReadAndRefusedTwiceStops) {
    if (test::on_windows) GTEST_SKIP() << "Windows matches names itself";
    const std::string description =
        "facility SceneDB/AfdFiles/Scenery/apt.bgl\n  airport AAAA 1 1 1\n"
        "facility Addon Scenery/Mine/scenery/mine.bgl\n  airport BBBB 1 1 1\n";
    const std::string previous = "KSEA,N47* 26.94',W122* 18.55',430\r\n";
    const std::string whole =
        test::as_table({test::line_at_one_degree("AAAA"), test::line_at_one_degree("BBBB")});
    // A new install, at a path of its own so that nothing of it is known
    // to the program yet, and the table of an earlier run in its run folder.
    const fs::path folder = test::fresh_folder();
    int installs = 0;
    const auto lay_out = [&] {
        const fs::path root = folder / std::to_string(++installs) / "FS2002";
        scenery::build_from_description(description, test::utf8(root));
        fs::create_directories(root / "Fieldroll");
        test::write_text(root / "Fieldroll" / "Airports.txt", previous);
        EXPECT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
        return root;
    };
    std::uint64_t listings = 0;
    {
        const fs::path root = lay_out();
        const CurrentFolder in_run_folder(root / "Fieldroll");
        test::PlannedSystem counted;
        counted.plan(test::PlannedCall::listing, {});
        bool written = false;
        test::console_of([&] { written = make_airport_table(counted); });
        listings = counted.calls_made(test::PlannedCall::listing);
        ASSERT_TRUE(written);
        ASSERT_EQ(test::read_file(root / "Fieldroll" / "Airports.txt"), whole);
    }
    ASSERT_GT(listings, 2u);
    bool database_tree_stopped = false;
    for (const std::uint64_t failures : {1, 2}) {
        // A few more than the first run made: later runs may match from
        // what earlier ones read, but never list more.
        for (std::uint64_t from = 1; from <= listings + 2; ++from) {
            const std::string what =
                "listing " + std::to_string(from) + " refused " + std::to_string(failures) + "x";
            const fs::path root = lay_out();
            const fs::path table = root / "Fieldroll" / "Airports.txt";
            const CurrentFolder in_run_folder(root / "Fieldroll");
            bool written = false;
            std::string console;
            {
                test::PlannedSystem refused;
                refused.plan(test::PlannedCall::listing,
                             {from, failures, platform::shortage_errors().front(), false, {}});
                console = test::console_of([&] { written = make_airport_table(refused); });
            }
            if (written) {
                EXPECT_EQ(test::read_file(table), whole) << what << "\n" << console;
                EXPECT_EQ(console.find("ERROR"), std::string::npos) << what << "\n" << console;
                continue;
            }
            // Refused once, every listing is read when tried again.
            EXPECT_EQ(failures, 2u) << what << "\n" << console;
            EXPECT_NE(console.find("\n\nERROR: Unable to read from file " + test::utf8(root)),
                      std::string::npos)
                << what << "\n"
                << console;
            EXPECT_EQ(test::read_file(table), previous) << what;
            if (console.find("SCENEDB") != std::string::npos) database_tree_stopped = true;
        }
    }
    // The sweep refused the matching of the database tree's names twice.
    EXPECT_TRUE(database_tree_stopped);
}

// The stages of fieldroll after the simulator is found, with listings or
// opens refused: the table is written whole, or error 5 is reported and
// the table that was there stays, alone in its folder.
TEST_F(ShortOfResources, TableIsWrittenWholeOrTheOldOneStays) {
    const fs::path root = lay_out_install(30);
    const fs::path run_folder = root / "Fieldroll";
    fs::create_directories(run_folder);
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    const CurrentFolder in_run_folder(run_folder);
    const fs::path table = run_folder / "Airports.txt";
    bool written = false;
    const std::string usual =
        test::console_of([&] { written = make_airport_table(platform::real_system()); });
    ASSERT_TRUE(written);
    const std::string whole = test::read_file(table);
    ASSERT_GT(whole.size(), 300 * 20u);
    const std::string previous = "KSEA,N47* 26.94',W122* 18.55',430\r\n";

    struct Failure {
        const char* name;
        bool out_of_memory;
        bool for_good;
    };
    const Failure failures[] = {
        {"short of resources once", false, false},
        {"short of resources for good", false, true},
        {"out of memory once", true, false},
    };
    // fieldroll /library reads the same files here (the install's library
    // names every add-on folder), and stops the same way.
    for (const bool from_library : {false, true}) {
        for (const auto kind : both_kinds) {
            for (const Failure& failure : failures) {
                const std::string what = std::string(from_library ? "/library, " : "") +
                                         name_of(kind) + ", " + failure.name;
                test::write_text(table, previous);
                std::string console;
                {
                    test::PlannedSystem planned;
                    test::CallPlan plan;
                    plan.fail_from = 3;
                    plan.failures = failure.for_good ? UINT64_MAX : 1;
                    plan.error = platform::shortage_errors().front();
                    plan.out_of_memory = failure.out_of_memory;
                    planned.plan(kind, plan);
                    console = test::console_of(
                        [&] { written = make_airport_table(planned, from_library); });
                }
                if (!failure.out_of_memory && !failure.for_good) {
                    EXPECT_TRUE(written) << what;
                    EXPECT_EQ(console, usual) << what;
                    EXPECT_TRUE(test::read_file(table) == whole) << what << ": the table differs";
                    continue;
                }
                EXPECT_FALSE(written) << what;
                // Captured here, the console's line ends are as printed.
                const std::string error = "\n\nERROR: Unable to read from file " + test::utf8(root);
                EXPECT_NE(console.find(error), std::string::npos) << what << ": " << console;
                EXPECT_EQ(console.substr(console.size() - std::min<std::size_t>(console.size(), 2)),
                          "\n\n")
                    << what;
                EXPECT_EQ(console.find("Creating"), std::string::npos) << what;
                EXPECT_EQ(console.find("completed"), std::string::npos) << what;
                EXPECT_EQ(test::read_file(table), previous) << what;
                EXPECT_EQ(
                    std::distance(fs::directory_iterator(run_folder), fs::directory_iterator()), 1)
                    << what;
            }
        }
    }
}

// A heap block that cannot be had, while the scan walks or while the list
// is put in order: the run ends with the error of the step, after the
// progress line is ended, and the table that was there stays, alone in
// its folder.
TEST_F(ShortOfResources, HeapBlockNotHadEndsWithTheErrorOfTheStep) {
    const fs::path root = lay_out_install(30);
    const fs::path run_folder = root / "Fieldroll";
    fs::create_directories(run_folder);
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    const CurrentFolder in_run_folder(run_folder);
    const fs::path table = run_folder / "Airports.txt";
    const std::string previous = "KSEA,N47* 26.94',W122* 18.55',430\r\n";
    const std::string unread = "\nERROR: Unable to read from file " + test::utf8(root);
    for (const bool from_library : {false, true}) {
        bool written = false;
        std::uint64_t blocks = 0;
        {
            test::PlannedSystem counted;
            counted.plan(test::PlannedCall::heap_block, {});
            // Each run takes its record blocks afresh.
            release_airport_records();
            test::console_of([&] { written = make_airport_table(counted, from_library); });
            blocks = counted.calls_made(test::PlannedCall::heap_block);
        }
        ASSERT_TRUE(written);
        ASSERT_GT(blocks, 3u);
        struct Case {
            const char* step;
            std::uint64_t block;
            std::string error;
        };
        // The sort's index is the run's last block.
        const Case cases[] = {
            {"the walk's first", 1, unread},
            {"one in the walk", blocks / 2, unread},
            {"the sort's index", blocks, "\nERROR: Unable to create file Airports.txt\n\n"},
        };
        for (const Case& failure : cases) {
            const std::string what = std::string(failure.step) + (from_library ? ", /library" : "");
            test::write_text(table, previous);
            std::string console;
            {
                test::PlannedSystem planned;
                release_airport_records();
                planned.plan(test::PlannedCall::heap_block, {failure.block, 1, {}, false, {}});
                console =
                    test::console_of([&] { written = make_airport_table(planned, from_library); });
            }
            EXPECT_FALSE(written) << what;
            const std::size_t at = console.find(failure.error);
            ASSERT_NE(at, std::string::npos) << what << ": " << console;
            // The progress line before it was ended.
            EXPECT_EQ(console[at - 1], '\n') << what << ": " << console;
            EXPECT_EQ(console.substr(console.size() - 2), "\n\n") << what;
            EXPECT_EQ(console.find("completed"), std::string::npos) << what;
            EXPECT_EQ(test::read_file(table), previous) << what;
            EXPECT_EQ(std::distance(fs::directory_iterator(run_folder), fs::directory_iterator()),
                      1)
                << what;
        }
    }
}

// fieldroll-inspect scans with the same code: a scan stopped short is no
// report of the install.
TEST_F(ShortOfResources, InspectionOfAScanStoppedShortIsNoReport) {
    const fs::path root = lay_out_install(10);
    test::PlannedSystem refused;
    refused.plan(test::PlannedCall::file_open,
                 {2, UINT64_MAX, platform::shortage_errors().front(), false, {}});
    inspect::InspectReport report;
    EXPECT_FALSE(inspect::inspect_install(refused, test::utf8(root), nullptr, &report));
    EXPECT_EQ(report.unread.rfind(test::utf8(root), 0), 0u) << report.unread;
    EXPECT_FALSE(report.unread_reason.empty());
}

// The reproduction of a parent that hands many descriptors down, or a low
// limit: the threads that read ahead take no more files than are left, and
// the table is whole, read from the cache or from the disk. With one file
// left no file can be opened (it is looked at before it is opened): the
// run ends with error 5 and the old table stays.
TEST(ShortOfResourcesRun, FewFilesLeftToOpenGiveTheWholeTableOrNone) {
    if (test::on_windows) GTEST_SKIP() << "descriptors and their limit are POSIX's";
    const fs::path root = lay_out_install(300);
    const fs::path run_folder = root / "Fieldroll";
    fs::create_directories(run_folder);
    const test::Run usual = test::run_fieldroll(run_folder, {"/np"});
    ASSERT_EQ(usual.status, 0) << usual.output;
    const fs::path table = run_folder / "Airports.txt";
    const std::string whole = test::read_file(table);
    ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), 3000);
    std::vector<std::string> files;
    for (const char* tree : {"SCENEDB", "Addon Scenery"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / tree)) {
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        }
    }

    struct Case {
        const char* what;
        std::uint64_t limit;
        std::size_t inherited;
    };
    const Case cases[] = {
        {"one left of 64, 60 inherited", 64, 60},
        {"two left of 64, 59 inherited", 64, 59},
        {"ten left of 64, 51 inherited", 64, 51},
        {"a limit of 16", 16, 0},
    };
    const std::string previous = "KSEA,N47* 26.94',W122* 18.55',430\r\n";
    for (const Case& limits : cases) {
        for (const bool cold : {false, true}) {
            const std::string what = std::string(limits.what) + (cold ? ", cold" : ", warm");
            test::write_text(table, previous);
            if (cold) {
                EXPECT_TRUE(platform::drop_cached_pages(files)) << what;
            }
            platform::ProgramRun how;
            how.open_files_limit = limits.limit;
            how.descriptors_inherited = limits.inherited;
            const test::Run run = test::run_fieldroll_as(how, run_folder, {"/np"});
            if (limits.limit - limits.inherited - 3 >= 1) {
                EXPECT_EQ(run.status, 0) << what << "\n" << run.output;
                EXPECT_EQ(run.output, usual.output) << what;
                EXPECT_TRUE(test::read_file(table) == whole) << what << ": the table differs";
                continue;
            }
            EXPECT_EQ(run.status, 1) << what;
            const std::string stopped =
                test::banner + "FS2002 located\n\nCollecting airports now...\n\n" +
                "\nERROR: Unable to read from file " + test::utf8(run_folder) + "\\..\\";
            EXPECT_EQ(run.output.substr(0, stopped.size()), stopped) << what;
            EXPECT_EQ(
                run.output.substr(run.output.size() - std::min<std::size_t>(run.output.size(), 6)),
                ".BGL\n\n")
                << what << "\n"
                << run.output;
            EXPECT_EQ(test::read_file(table), previous) << what;
            EXPECT_EQ(std::distance(fs::directory_iterator(run_folder), fs::directory_iterator()),
                      1)
                << what;
        }
    }
}

}  // namespace
