// Reading ahead of the scan: the same console, list and report as a scan
// that reads every file itself, each name opened once, within the bounds
// set; and a program whose threads cannot start writes the same bytes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "airports/airport_file.h"
#include "airports/airport_order.h"
#include "discovery/read_ahead.h"
#include "discovery/scan_report.h"
#include "discovery/scenery_scanner.h"
#include "discovery/simulator_locator.h"
#include "inspect/report_words.h"
#include "platform/bounded_text.h"
#include "platform/process.h"
#include "scenery/scenery_description.h"
#include "scenery/scenery_writer.h"
#include "support/planned_system.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

class ReadAhead : public testing::Test {
protected:
    test::ScopedSimulatorRoot saved_root_;
};

// No thread: the scan reads every file itself, as it comes to it.
ReadAheadLimits no_threads() {
    ReadAheadLimits limits;
    limits.workers = 0;
    return limits;
}

// Everything fieldroll-inspect and fieldroll show of a scan, as text.
struct Scanned {
    std::string console;
    std::string table;   // the sorted list, a line per airport
    std::string report;  // every note, in the order noted
    ReadAheadStats stats;
};

std::string described(const ScanReport& report) {
    std::ostringstream text;
    for (const FacilityFileNote& note : report.facility_files) {
        text << "facility " << note.path << " " << note.length << " " << note.airports << " end "
             << static_cast<int>(note.walk.end) << "@" << note.walk.offset << " kind "
             << note.walk.kind << " stopped " << note.walk.chains_stopped << " newest "
             << (note.newest != nullptr ? note.newest->ident.data() : "-") << "\n";
    }
    for (const FileNote& note : report.files_not_read) {
        text << "not read " << note.path << " " << inspect::code_of(note.reason) << " '"
             << note.system_reason << "' " << note.rejection.field << " " << note.rejection.found
             << "\n";
    }
    for (const FolderNote& note : report.folders_not_entered) {
        text << "not entered " << note.path << " " << inspect::code_of(note.reason) << "\n";
    }
    return text.str();
}

// Collects the airports under simulator_root, reading ahead as `limits` say, through `os`.
Scanned scan(const ReadAheadLimits& limits, platform::System& os = platform::real_system()) {
    Scanned scanned;
    ScanReport report;
    ScanState state;
    state.os = &os;
    state.read_ahead = limits;
    state.read_ahead_stats = &scanned.stats;
    state.report = &report;
    AirportRecord* head = nullptr;
    std::int32_t total = 0;
    scanned.console = test::console_of([&] { collect_airports(&head, &total, &state); });
    // Before the list is sorted: it names the newest record of each file
    scanned.report = described(report);
    sort_airports(&head, static_cast<std::uint32_t>(total));
    std::array<char, airport_line_size> line{};
    for (const AirportRecord* record = head; record != nullptr; record = record->next) {
        format_airport_line(*record, line.data());
        scanned.table += std::string(line.data()) + "\n";
    }
    release_airport_records();
    return scanned;
}

void expect_same(const Scanned& read_ahead, const Scanned& alone, const char* what) {
    EXPECT_EQ(read_ahead.console, alone.console) << what;
    EXPECT_TRUE(read_ahead.table == alone.table) << what << ": the tables differ";
    EXPECT_EQ(read_ahead.report, alone.report) << what;
}

// An install with much for the threads to do: many folders and files in
// both trees, damaged facility files, a facility file of 300 KB, and (on
// POSIX) links into folders walked already and back up the tree, names that
// differ only in case, and names that do not open.
fs::path lay_out_busy_install() {
    const fs::path root = test::fresh_folder() / "FS2002";
    scenery::InstallSize size;
    size.facility_files = 60;
    size.airports = 3000;
    size.other_bgl_files = 150;
    size.other_files = 40;
    scenery::generate_install(test::utf8(root), size);
    std::string description = R"(
hostile SCENEDB/AFDFILES/SCENERY/damaged
hostile "Addon Scenery/Downloaded/damaged"
costly airports 300000 "Addon Scenery/Big/scenery/big.bgl"
facility "Addon Scenery/Big/scenery/after.bgl"
  airport AFTR 1 1 1
facility SCENEDB/AFDFILES/SCENERY/.hidden/hidden.bgl
  airport HIDN 1 1 1
)";
    if (!test::on_windows) {
        description += R"(
link "Addon Scenery/Again" ../SCENEDB/AFDFILES/SCENERY/REGION00005
link SCENEDB/AFDFILES/SCENERY/REGION00001/up ..
link SCENEDB/AFDFILES/SCENERY/REGION00001/nowhere.bgl missing.bgl
link SCENEDB/AFDFILES/SCENERY/REGION00001/Loop loop
link SCENEDB/AFDFILES/SCENERY/REGION00001/loop Loop
facility SCENEDB/AFDFILES/SCENERY/REGION00001/case.BGL
  airport UPPR 2 2 2
facility SCENEDB/AFDFILES/SCENERY/REGION00001/case.bgl
  airport LOWR 3 3 3
)";
    }
    scenery::build_from_description(description, test::utf8(root));
    if (!test::on_windows) {
        EXPECT_TRUE(platform::make_fifo(
            (root / "Addon Scenery" / "Pack 00003" / "pipe.bgl").string().c_str()));
        // A name and a folder whose paths do not fit, among files read.
        const fs::path region = root / "SCENEDB" / "AFDFILES" / "SCENERY" / "REGION00002";
        test::write_facility(region / (std::string(230, 'n') + ".bgl"), {{"LONG", 1, 1, 1}});
        fs::create_directories(region / std::string(230, 'f'));
    }
    return root;
}

TEST_F(ReadAhead, SameConsoleListAndReportWithAndWithoutThreads) {
    const fs::path root = lay_out_busy_install();
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    const Scanned alone = scan(no_threads());
    EXPECT_EQ(alone.stats.workers, 0u);
    ASSERT_NE(alone.table.find("AFTR"), std::string::npos);
    ASSERT_GT(alone.report.size(), 1000u);

    const Scanned usual = scan(ReadAheadLimits{});
    expect_same(usual, alone, "with the usual limits");

    // Reads that wait for the disk from some way into the walk on: the
    // threads start there, inside folders whose first subfolders the walk
    // has entered, and the walk asks ahead from there on.
    test::CallPlan later;
    later.delay = std::chrono::milliseconds(1);
    later.delay_from = 12;
    test::PlannedSystem later_slow;
    later_slow.plan(test::PlannedCall::listing, later);
    later.delay_from = 60;
    later_slow.plan(test::PlannedCall::file_open, later);
    const Scanned partway = scan(ReadAheadLimits{}, later_slow);
    expect_same(partway, alone, "with threads started partway");
    EXPECT_GT(partway.stats.workers, 0u);
    EXPECT_GT(partway.stats.folders_listed + partway.stats.files_in_memory, 0u);

    // Every file read ahead: the scan waits for the threads.
    ReadAheadLimits all_ahead;
    all_ahead.scan_reads = false;
    const Scanned read_ahead = scan(all_ahead);
    expect_same(read_ahead, alone, "with every file read ahead");
    EXPECT_GT(read_ahead.stats.files_in_memory, 50u);
    EXPECT_GT(read_ahead.stats.folders_listed, 50u);

    // Few threads, few files and folders ahead, and room in memory for a
    // file or two: the 300 KB file, and more, are handed over open.
    ReadAheadLimits tight;
    tight.scan_reads = false;
    tight.workers = 3;
    tight.bytes = 80 * 1024;
    tight.files = 3;
    tight.subfolders = 1;
    tight.folders = 4;
    const Scanned squeezed = scan(tight);
    expect_same(squeezed, alone, "within tight limits");
    EXPECT_GT(squeezed.stats.files_handed_over, 0u);
    EXPECT_LE(squeezed.stats.peak_bytes, tight.bytes);

    // No room in memory at all: every facility file is walked from the disk.
    ReadAheadLimits no_room;
    no_room.bytes = 0;
    no_room.scan_reads = false;
    const Scanned open_only = scan(no_room);
    expect_same(open_only, alone, "with no room in memory");
    EXPECT_EQ(open_only.stats.files_in_memory, 0u);
    EXPECT_GT(open_only.stats.files_handed_over, 0u);
}

TEST_F(ReadAhead, SlowReadsAreTakenByThreads) {
    // Reads as slow as a cold disk's: threads start and read the files
    // ahead, more than one, and the scan is not left reading alone.
    const fs::path root = test::fresh_folder() / "FS2002";
    scenery::InstallSize size;
    size.facility_files = 40;
    size.airports = 400;
    size.other_bgl_files = 10;
    scenery::generate_install(test::utf8(root), size);
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    const Scanned alone = scan(no_threads());
    test::CallPlan slow;
    slow.delay = std::chrono::milliseconds(5);
    test::PlannedSystem slow_disk;
    slow_disk.plan(test::PlannedCall::listing, slow);
    slow_disk.plan(test::PlannedCall::file_open, slow);
    const Scanned threads = scan(ReadAheadLimits{}, slow_disk);
    expect_same(threads, alone, "with slow reads");
    EXPECT_GE(threads.stats.workers_that_read, 2u);
    EXPECT_GE(threads.stats.files_in_memory + threads.stats.files_handed_over, 20u);
}

// The real paths of every folder below `folder`, and its own.
std::vector<std::string> folders_below(const fs::path& folder) {
    std::vector<std::string> folders{folder.string()};
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (fs::is_directory(entry.symlink_status())) folders.push_back(entry.path().string());
    }
    return folders;
}

TEST_F(ReadAhead, EachNameHoldingBglIsOpenedOnce) {
    const fs::path root = lay_out_busy_install();
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    std::map<std::string, int> expected;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        std::string folded = name;
        for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // Regular files whose names hold ".bgl", outside folders whose names
        // begin with a dot, whose paths fit.
        if (!fs::is_regular_file(entry.symlink_status()) ||
            folded.find(".bgl") == std::string::npos ||
            entry.path().parent_path().string().find("/.") != std::string::npos ||
            name.size() > 200) {
            continue;
        }
        expected[entry.path().string()] = 1;
    }
    // The FIFO is only looked at: opened, it would let a writer go on.
    ASSERT_GT(expected.size(), 250u);
    ReadAheadLimits all_ahead;
    all_ahead.scan_reads = false;
    for (const ReadAheadLimits& limits : {ReadAheadLimits{}, all_ahead, no_threads()}) {
        platform::OpenCount* count = platform::count_file_opens(folders_below(root));
        if (count == nullptr) GTEST_SKIP() << "this system does not count the files opened";
        scan(limits);
        EXPECT_EQ(platform::file_opens_counted(count), expected)
            << (limits.workers == 0 ? "without threads" : "with threads");
    }
}

TEST_F(ReadAhead, BytesInMemoryStayWithinTheirBound) {
    // Facility files of 20 to 60 KB, read ahead within 128 KiB.
    const fs::path root = test::fresh_folder() / "FS2002";
    std::string description;
    for (int i = 0; i < 40; ++i) {
        description += "costly airports " + std::to_string(20000 + 1000 * i) +
                       " SCENEDB/AFDFILES/SCENERY/part" + std::to_string(i % 5) + "/file" +
                       std::to_string(i) + ".bgl\n";
    }
    scenery::build_from_description(description, test::utf8(root));
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    ReadAheadLimits bounded;
    bounded.bytes = 128 * 1024;
    bounded.scan_reads = false;
    const Scanned within = scan(bounded);
    expect_same(within, scan(no_threads()), "within 128 KiB");
    EXPECT_GT(within.stats.peak_bytes, 0u);
    EXPECT_LE(within.stats.peak_bytes, bounded.bytes);
}

// A file that another program holds locked, with the limits of a scan
// alone, the usual ones and every file read ahead.
TEST_F(ReadAhead, FileHeldLockedIsWaitedForThenSkipped) {
    if (!test::on_windows) GTEST_SKIP() << "POSIX files are never held locked";
    const fs::path root = test::fresh_folder() / "FS2002";
    scenery::build_from_description(R"(
facility SCENEDB/AFDFILES/SCENERY/a.bgl
  airport AAAA 1 1 1
facility SCENEDB/AFDFILES/SCENERY/locked.bgl
  airport LOCK 1 1 1
facility SCENEDB/AFDFILES/SCENERY/z.bgl
  airport ZZZZ 1 1 1
)",
                                    test::utf8(root));
    const fs::path locked = root / "SCENEDB" / "AFDFILES" / "SCENERY" / "locked.bgl";
    ASSERT_TRUE(copy_text(simulator_root, test::utf8(root).c_str()));
    ReadAheadLimits all_ahead;
    all_ahead.scan_reads = false;
    const std::vector<std::pair<const char*, ReadAheadLimits>> limits = {
        {"alone", no_threads()}, {"usual", ReadAheadLimits{}}, {"all ahead", all_ahead}};
    const Scanned whole = scan(no_threads());
    ASSERT_NE(whole.table.find("LOCK"), std::string::npos);

    // Let go within the second: read as if it never was held.
    for (const auto& [what, limit] : limits) {
        platform::HeldFile* held = platform::hold_file(test::utf8(locked));
        ASSERT_NE(held, nullptr);
        std::thread letting_go([held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            platform::release_file(held);
        });
        const Scanned scanned = scan(limit);
        letting_go.join();
        expect_same(scanned, whole, what);
    }

    // Held throughout: skipped, and noted as held locked; the others are
    // read. A thread that finds it held leaves it to the scan and reads on.
    Scanned first;
    for (const auto& [what, limit] : limits) {
        platform::HeldFile* held = platform::hold_file(test::utf8(locked));
        ASSERT_NE(held, nullptr);
        const Scanned scanned = scan(limit);
        platform::release_file(held);
        EXPECT_EQ(scanned.table,
                  std::string("AAAA,N1* 0.00',E1* 0.00',3\nZZZZ,N1* 0.00',E1* 0.00',3\n"))
            << what;
        const std::string noted = "not read " + test::utf8(locked) + " locked";
        EXPECT_NE(scanned.report.find(noted), std::string::npos) << what << "\n" << scanned.report;
        if (limit.workers > 0 && !limit.scan_reads) {
            EXPECT_EQ(scanned.stats.files_locked, 1u) << what;
        }
        if (first.report.empty()) {
            first = scanned;
        } else {
            expect_same(scanned, first, what);
        }
    }
}

// Runs of the program itself, as an unprivileged user, with threads and
// with none: the same console and table, also where files and folders
// cannot be read.
TEST(ReadAheadRun, ProgramEndsOnceItsTableIsWritten) {
    // Threads that read ahead are stopped at the end, whatever each was
    // doing: a run that hangs instead fails here in seconds.
    const fs::path root = test::fresh_folder() / "FS2002";
    scenery::InstallSize size;
    size.facility_files = 60;
    size.airports = 600;
    size.other_bgl_files = 20;
    scenery::generate_install(test::utf8(root), size);
    const fs::path run_folder = root / "Fieldroll";
    fs::create_directories(run_folder);
    platform::ProgramRun how;
    how.deadline = std::chrono::seconds(30);  // a run takes well under a second, under Wine a few
    const test::Run run = test::run_fieldroll_as(how, run_folder, {"/np"});
    EXPECT_FALSE(run.overdue) << "the program did not end";
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST(ReadAheadRun, ProgramWhoseThreadsCannotStartWritesTheSameBytes) {
    if (test::on_windows) GTEST_SKIP() << "a process limit is set through POSIX";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer needs a thread of its own";
#endif
    const test::Install install = test::make_install(R"(
facility SCENEDB/AFDFILES/SCENERY/world/a.bgl
  airport AAAA 1 1 1
facility SCENEDB/AFDFILES/SCENERY/world/closed.bgl
  airport CLSD 1 1 1
facility SCENEDB/AFDFILES/SCENERY/shut/s.bgl
  airport SHUT 1 1 1
facility "ADDON SCENERY/Pack/scenery/b.bgl"
  airport BBBB 2 2 2
scenery objects 5000 ADDON SCENERY/Pack/scenery/texture.bgl
)");
    const fs::path scenery = install.root / "SCENEDB" / "AFDFILES" / "SCENERY";
    fs::permissions(scenery / "world" / "closed.bgl", fs::perms::none);
    fs::permissions(scenery / "shut", fs::perms::none);
    fs::permissions(install.run_folder, fs::perms::all);
    const auto run_with = [&](std::uint64_t processes) {
        platform::ProgramRun how;
        how.unprivileged = true;
        how.processes_limit = processes;
        // The leak check stops the program's threads with one of its own.
        how.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
        test::Run run = test::run_fieldroll_as(how, install.run_folder, {"/np"});
        return std::make_pair(run, test::read_file(install.run_folder / "Airports.txt"));
    };
    const auto [threads, threads_table] = run_with(0);
    const auto [none, none_table] = run_with(1);  // the program alone: no thread starts
    const auto [few, few_table] = run_with(3);    // two start
    fs::permissions(scenery / "shut", fs::perms::all);
    EXPECT_EQ(threads.status, 0) << threads.output;
    EXPECT_NE(threads.output.find("  Facility Files 2,  Airports 2\r\n"), std::string::npos)
        << threads.output;
    EXPECT_EQ(threads_table,
              test::as_table({test::line_at_one_degree("AAAA"), "BBBB,N2* 0.00',E2* 0.00',7"}));
    for (const auto& [run, table] :
         {std::make_pair(none, none_table), std::make_pair(few, few_table)}) {
        EXPECT_EQ(run.status, threads.status);
        EXPECT_EQ(run.output, threads.output);
        EXPECT_EQ(table, threads_table);
    }
}

}  // namespace
