// What an interrupt (Ctrl+C; POSIX SIGINT) does in each mode that
// on_interrupt sets, in a process of its own that it ends.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/interrupts.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/table_replacement.h"
#include "platform/this_process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::OnInterrupt;

#ifdef _WIN32
// STATUS_CONTROL_C_EXIT, as Ctrl+C ends a program.
const auto interrupted = testing::ExitedWithCode(static_cast<int>(0xC000013Au));
#else
const auto interrupted = testing::KilledBySignal(SIGINT);
#endif

TEST(Interrupts, EndTheProgramAfterRemovingTheNewFileOrOnceTheWriteIsDone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        OnInterrupt before;  // when the interrupt comes
        OnInterrupt after;   // the next step
        bool file_left;
        bool went_on;  // the program went on to its next step
    };
    const Case cases[] = {
        {"the new file is removed", OnInterrupt::remove_file, OnInterrupt::end_now, false, false},
        {"held, then the new file is removed", OnInterrupt::hold, OnInterrupt::remove_file, false,
         true},
        {"the write goes on to its end", OnInterrupt::finish, OnInterrupt::end_now, true, true},
        {"held until the write is done", OnInterrupt::hold, OnInterrupt::finish, true, true},
    };
    for (const Case& c : cases) {
        const fs::path folder = test::fresh_folder();
        const fs::path file = folder / "fieldroll-1-0.tmp";
        const fs::path went_on = folder / "went on";
        test::write_text(file, "half a table");
        const std::string path = test::utf8(file);
        EXPECT_EXIT(
            {
                platform::on_interrupt(c.before, path);
                platform::interrupt_this_process();
                test::write_text(went_on, "");
                platform::on_interrupt(c.after, path);
                // A write let finish ends with the interrupt's status too.
                if (c.after == OnInterrupt::finish) platform::on_interrupt(OnInterrupt::end_now);
                std::_Exit(0);
            },
            interrupted, "")
            << c.name;
        EXPECT_EQ(fs::exists(file), c.file_left) << c.name;
        EXPECT_EQ(fs::exists(went_on), c.went_on) << c.name;
    }
}

// The new table as the writer holds it: created beside the old one and
// still open, being written, when the interrupt comes. It is removed all
// the same (on Windows it is opened so that it may be deleted while open),
// and the program ends: on Ctrl+C, and on Windows when the console window
// is closed or Ctrl+Break pressed.
TEST(Interrupts, NewFileStillOpenIsRemovedAndTheProgramEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void()> interrupt;
    };
    std::vector<Case> cases = {{"Ctrl+C", [] { platform::interrupt_this_process(); }}};
#ifdef _WIN32
    // The console events as the system numbers them.
    constexpr unsigned long ctrl_break_event = 1;
    constexpr unsigned long ctrl_close_event = 2;
    cases.push_back(
        {"Ctrl+Break", [=] { platform::interrupts::take_console_event(ctrl_break_event); }});
    cases.push_back({"the console window closed",
                     [=] { platform::interrupts::take_console_event(ctrl_close_event); }});
#endif
    for (const Case& c : cases) {
        const fs::path folder = test::fresh_folder();
        const fs::path table = folder / "Airports.txt";
        const fs::path went_on = folder / "went on";
        test::write_text(table, "OLD TABLE\r\n");
        EXPECT_EXIT(
            {
                const platform::FileToReplace file =
                    platform::find_file_to_replace(test::utf8(table).c_str());
                std::string new_path;
                bool may_write_over = false;
                std::FILE* stream = platform::create_beside(platform::real_system(), file,
                                                            &new_path, &may_write_over);
                if (stream == nullptr) std::_Exit(3);
                std::fputs("half a table", stream);
                std::fflush(stream);
                platform::on_interrupt(OnInterrupt::remove_file, new_path);
                c.interrupt();
                test::write_text(went_on, "");
                std::_Exit(0);
            },
            interrupted, "")
            << c.name;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(test::utf8(entry.path().filename()));
        EXPECT_EQ(names, std::vector<std::string>{"Airports.txt"}) << c.name;
        EXPECT_EQ(test::read_file(table), "OLD TABLE\r\n") << c.name;
    }
}

TEST(Interrupts, SignalsTheProgramWasStartedIgnoringStayIgnored) {
    if (test::on_windows) GTEST_SKIP() << "signals of POSIX (nohup)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path file = test::fresh_folder() / "fieldroll-1-0.tmp";
    test::write_text(file, "half a table");
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_IGN);
            platform::on_interrupt(OnInterrupt::remove_file, test::utf8(file));
            std::raise(SIGINT);
            platform::on_interrupt(OnInterrupt::end_now);
            std::raise(SIGINT);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
