#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {
namespace {

void redirect(const std::string& path, int flags, int target) {
    const int descriptor = open(path.empty() ? "/dev/null" : path.c_str(), flags, 0644);
    if (descriptor < 0) _exit(127);
    dup2(descriptor, target);
    close(descriptor);
}

// A pseudo-terminal: the side the parent reads, and the name of the side
// the program is given. Invalid (master -1) when none can be had.
struct Terminal {
    int master = -1;
    int slave = -1;  // held by the parent too, so that the output stays readable
    std::string slave_name;
};

Terminal open_terminal() {
    Terminal terminal;
    terminal.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.master < 0) return terminal;
    const char* name = nullptr;
    if (grantpt(terminal.master) == 0 && unlockpt(terminal.master) == 0 &&
        (name = ptsname(terminal.master)) != nullptr) {
        terminal.slave_name = name;
        terminal.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    if (terminal.slave < 0) {
        close(terminal.master);
        terminal.master = -1;
    }
    return terminal;
}

// Reads what the program shows on the terminal until it has ended; false
// when it cannot be waited for.
bool read_terminal(int master, pid_t child, int* status, rusage* used, std::string* shown) {
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::array<char, 4096> chunk{};
    for (bool ended = false;;) {
        pollfd ready{master, POLLIN, 0};
        poll(&ready, 1, ended ? 0 : 20);
        ssize_t got = 0;
        while ((got = read(master, chunk.data(), chunk.size())) > 0)
            shown->append(chunk.data(), static_cast<std::size_t>(got));
        if (ended) return true;
        const pid_t waited = wait4(child, status, WNOHANG, used);
        if (waited < 0 && errno != EINTR) return false;
        ended = waited == child;
    }
}

// Copies what the program writes to `output` (a pipe) into `copy`, and gives
// `answer` on `input` (a pipe) once `prompt` has appeared, or closes it
// unanswered once the program has ended or the prompt is overdue (`waited`
// has passed). True when the prompt appeared.
bool answer_prompt(int output, int input, const std::string& prompt, const std::string& answer,
                   const std::string& copy, std::chrono::milliseconds waited) {
    std::ofstream saved(copy, std::ios::binary);
    std::string shown;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + waited;
    std::array<char, 4096> chunk{};
    for (;;) {
        pollfd ready{output, POLLIN, 0};
        ssize_t got = -1;
        errno = EAGAIN;
        if (poll(&ready, 1, input < 0 ? -1 : 20) > 0)
            got = read(output, chunk.data(), chunk.size());
        if (got > 0) {
            saved.write(chunk.data(), got);
            shown.append(chunk.data(), static_cast<std::size_t>(got));
        }
        if (input >= 0 && shown.find(prompt) != std::string::npos) {
            answered = true;
            for (std::size_t written = 0; written < answer.size();) {
                const ssize_t put = write(input, answer.data() + written, answer.size() - written);
                if (put <= 0) break;
                written += static_cast<std::size_t>(put);
            }
        }
        if (input >= 0 && (answered || got == 0 || std::chrono::steady_clock::now() > deadline)) {
            close(input);
            input = -1;
        }
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return answered;
    }
}

// How long `when` is waited for before what follows is done anyway.
constexpr auto condition_waited = std::chrono::seconds(30);

// Waits until `when` is true, or the program `child` has ended (its status
// and usage then in `status` and `used`, and true returned), or the wait
// is overdue.
bool wait_for_condition(const std::function<bool()>& when, pid_t child, int* status, rusage* used) {
    const auto deadline = std::chrono::steady_clock::now() + condition_waited;
    while (!when() && std::chrono::steady_clock::now() < deadline) {
        const pid_t waited = wait4(child, status, WNOHANG, used);
        if (waited == child) return true;
        poll(nullptr, 0, 5);
    }
    return false;
}

// Copies what is left to read of `output` into the file `copy`.
void copy_to_end(int output, const std::string& copy) {
    std::ofstream saved(copy, std::ios::binary);
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = read(output, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        saved.write(chunk.data(), got);
    }
}

}  // namespace

int run_program(const ProgramRun& run, ProgramUsage* usage) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(run.program.c_str()));
    for (const std::string& argument : run.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The unprivileged user is looked up here: the child may only make
    // system calls.
    const bool drop_privileges = run.unprivileged && geteuid() == 0;
    uid_t user = 65534;
    gid_t group = 65534;
    if (const passwd* nobody = getpwnam("nobody"); nobody != nullptr) {
        user = nobody->pw_uid;
        group = nobody->pw_gid;
    }
    int unread[2] = {-1, -1};
    // Something to do while the program runs: its output is a pipe of one
    // page, not read meanwhile.
    int watched[2] = {-1, -1};
    // A prompt to answer: the program's input and output are pipes.
    int prompt_input[2] = {-1, -1};
    int prompt_output[2] = {-1, -1};
    Terminal terminal;
    // What was opened for a program that cannot be started.
    const auto give_up = [&] {
        for (const int descriptor :
             {unread[1], watched[0], watched[1], prompt_input[0], prompt_input[1], prompt_output[0],
              prompt_output[1], terminal.master, terminal.slave}) {
            if (descriptor >= 0) close(descriptor);
        }
        return -1;
    };
    if (run.output_unread) {
        if (pipe(unread) != 0) return give_up();
        close(unread[0]);  // nobody will read what the program writes
    }
    if (run.when) {
        if (pipe2(watched, O_CLOEXEC) != 0) return give_up();
        fcntl(watched[1], F_SETPIPE_SZ, 4096);
    }
    if (!run.answer_when_shown.empty() &&
        (pipe2(prompt_input, O_CLOEXEC) != 0 || pipe2(prompt_output, O_CLOEXEC) != 0)) {
        return give_up();
    }
    if (!run.terminal_path.empty()) {
        terminal = open_terminal();
        if (terminal.master < 0) return give_up();
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return give_up();
    if (child == 0) {
        // A session of its own: no controlling terminal but the one given.
        setsid();
        if (terminal.master >= 0) {
            // Becomes the controlling terminal
            const int own = open(terminal.slave_name.c_str(), O_RDWR);
            if (own < 0) _exit(127);
            if (run.output_on_terminal) dup2(own, 1);
            close(own);
        }
        if (!run.working_directory.empty() && chdir(run.working_directory.c_str()) != 0) _exit(127);
        redirect(run.input_path, O_RDONLY, 0);
        if (!run.output_on_terminal || terminal.master < 0)
            redirect(run.output_path, O_WRONLY | O_CREAT | O_TRUNC, 1);
        redirect(run.error_path, O_WRONLY | O_CREAT | O_TRUNC, 2);
        if (run.output_unread) {
            dup2(unread[1], 1);
            close(unread[1]);
        }
        if (run.output_closed) close(1);
        if (prompt_input[0] >= 0) {
            dup2(prompt_input[0], 0);
            dup2(prompt_output[1], 1);
        }
        if (watched[1] >= 0) dup2(watched[1], 1);
        // As a shell starts a program: broken pipes and oversized files end
        // it unless it says otherwise itself.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        if (drop_privileges &&
            (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0))
            _exit(127);
        for (const auto& [name, value] : run.environment) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        for (const std::string& name : run.set_empty) setenv(name.c_str(), "", 1);
        if (run.file_size_limit != 0) {
            const rlimit limit{run.file_size_limit, run.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (run.address_space_limit != 0) {
            const rlimit limit{run.address_space_limit, run.address_space_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (run.descriptors_inherited != 0) {
            // Only the standard descriptors go on, and those asked for.
            close_range(3, ~0u, 0);
            for (std::size_t i = 0; i < run.descriptors_inherited; ++i) {
                if (open("/dev/null", O_RDONLY) < 0) _exit(127);
            }
        }
        // Set once the user is the unprivileged one: a limit already beyond
        // reach when the user changes would keep the program from starting.
        if (run.processes_limit != 0) {
            const rlimit limit{run.processes_limit, run.processes_limit};
            if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(127);
        }
        if (run.open_files_limit != 0) {
            const rlimit limit{run.open_files_limit, run.open_files_limit};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
        }
        execv(run.program.c_str(), argv.data());
        _exit(127);
    }
    if (unread[1] >= 0) close(unread[1]);
    int status = 0;
    rusage used{};
    bool ended = false;
    bool overdue = false;
    if (watched[0] >= 0) {
        close(watched[1]);
        ended = wait_for_condition(run.when, child, &status, &used);
        if (!ended && run.signal != 0) kill(child, run.signal);
        if (run.then) run.then();
        copy_to_end(watched[0], run.output_path);
        close(watched[0]);
    }
    bool answered = false;
    if (prompt_input[0] >= 0) {
        close(prompt_input[0]);
        close(prompt_output[1]);
        std::ifstream input(run.input_path, std::ios::binary);
        const std::string answer((std::istreambuf_iterator<char>(input)),
                                 std::istreambuf_iterator<char>());
        // A program that ends before it reads the answer must not end this
        // one with SIGPIPE.
        const auto previous = signal(SIGPIPE, SIG_IGN);
        answered = answer_prompt(prompt_output[0], prompt_input[1], run.answer_when_shown, answer,
                                 run.output_path, run.answer_waited);
        signal(SIGPIPE, previous);
        close(prompt_output[0]);
    }
    if (ended) {
        // Waited for already.
    } else if (terminal.master >= 0) {
        std::string shown;
        const bool waited = read_terminal(terminal.master, child, &status, &used, &shown);
        close(terminal.master);
        close(terminal.slave);
        std::ofstream(run.terminal_path, std::ios::binary) << shown;
        if (!waited) return -1;
    } else {
        // Interrupted waits are taken up again; any other error means the
        // child cannot be waited for (and would never be).
        const bool timed = run.deadline.count() > 0;
        for (;;) {
            const pid_t waited = wait4(child, &status, timed ? WNOHANG : 0, &used);
            if (waited == child) break;
            if (waited < 0 && errno != EINTR) return -1;
            if (waited == 0 && std::chrono::steady_clock::now() - start >= run.deadline) {
                overdue = true;
                kill(child, SIGKILL);
                while (wait4(child, &status, 0, &used) < 0 && errno == EINTR) {
                }
                break;
            }
            if (waited == 0) poll(nullptr, 0, 5);
        }
    }
    if (usage != nullptr) {
        usage->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        usage->peak_bytes = static_cast<std::uint64_t>(used.ru_maxrss) * 1024;
        const auto seconds_of = [](const timeval& time) {
            return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
        };
        usage->cpu_seconds = seconds_of(used.ru_utime) + seconds_of(used.ru_stime);
        usage->answered = answered;
        usage->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        usage->overdue = overdue;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void set_environment(const char* name, const char* value) {
    if (value[0] == '\0') {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool file_owner(const std::string& path, std::uint32_t* user, std::uint32_t* group) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    *user = info.st_uid;
    *group = info.st_gid;
    return true;
}

bool set_file_owner(const std::string& path, std::uint32_t user, std::uint32_t group) {
    return chown(path.c_str(), user, group) == 0;
}

bool set_link_owner(const std::string& path, std::uint32_t user, std::uint32_t group) {
    return lchown(path.c_str(), user, group) == 0;
}

bool file_attribute(const std::string& path, const char* name, std::string* value) {
    const ssize_t size = getxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) return false;
    value->assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = getxattr(path.c_str(), name, value->data(), value->size());
    if (got < 0) return false;
    value->resize(static_cast<std::size_t>(got));
    return true;
}

bool set_file_attribute(const std::string& path, const char* name, const std::string& value) {
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

std::uint64_t this_process_id() { return static_cast<std::uint64_t>(getpid()); }

bool this_process_elevated() { return false; }

void interrupt_this_process() { raise(SIGINT); }

bool write_machine_registry_value(const char*, const char*, const void*, std::size_t, RegistryType,
                                  RegistryView) {
    return false;
}
bool delete_machine_registry_key(const char*, RegistryView) { return false; }

struct HeldFile {};

HeldFile* hold_file(const std::string&) { return nullptr; }

void release_file(HeldFile*) {}

bool make_fifo(const char* path) { return mkfifo(path, 0644) == 0; }

bool make_device(const char* path) { return mknod(path, S_IFCHR | 0666, makedev(1, 3)) == 0; }

bool mount_small_file_system(const std::string& path, std::uint64_t bytes, std::uint64_t entries) {
    const std::string options =
        "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(entries);
    return mount("fieldroll-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) ==
           0;
}

void unmount_file_system(const std::string& path) { umount2(path.c_str(), MNT_DETACH); }

struct HeldFiles {
    rlimit limit{};
    std::vector<int> descriptors;
};

HeldFiles* hold_files_leaving(std::size_t free) {
    auto* held = new HeldFiles;
    constexpr rlim_t lowered = 64;
    getrlimit(RLIMIT_NOFILE, &held->limit);
    const rlimit low{std::min(lowered, held->limit.rlim_cur), held->limit.rlim_max};
    setrlimit(RLIMIT_NOFILE, &low);
    for (int descriptor; (descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        held->descriptors.push_back(descriptor);
    }
    for (; free > 0 && !held->descriptors.empty(); --free) {
        close(held->descriptors.back());
        held->descriptors.pop_back();
    }
    return held;
}

void release_held_files(HeldFiles* held) {
    for (const int descriptor : held->descriptors) close(descriptor);
    setrlimit(RLIMIT_NOFILE, &held->limit);
    delete held;
}

bool drop_cached_pages(const std::vector<std::string>& paths) {
    // Pages that still wait to be written cannot be dropped: the writing of
    // a batch of files is started for all of them at once, then waited for.
    constexpr std::size_t batch = 256;
    bool dropped = true;
    for (std::size_t first = 0; first < paths.size(); first += batch) {
        std::vector<int> opened;
        for (std::size_t i = first; i < paths.size() && i < first + batch; ++i) {
            const int descriptor = open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (descriptor < 0) {
                dropped = false;
                continue;
            }
            sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
            opened.push_back(descriptor);
        }
        for (const int descriptor : opened) {
            sync_file_range(
                descriptor, 0, 0,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            dropped = posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) == 0 && dropped;
            close(descriptor);
        }
    }
    return dropped;
}

struct OpenCount {
    int descriptor = -1;
    std::map<int, std::string> folders;  // by watch
};

OpenCount* count_file_opens(const std::vector<std::string>& folders) {
    auto* count = new OpenCount;
    count->descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::string& folder : folders) {
        const int watch = count->descriptor < 0
                              ? -1
                              : inotify_add_watch(count->descriptor, folder.c_str(), IN_OPEN);
        if (watch < 0) {
            file_opens_counted(count);
            return nullptr;
        }
        count->folders[watch] = folder;
    }
    return count;
}

std::map<std::string, int> file_opens_counted(OpenCount* count) {
    std::map<std::string, int> opens;
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t got; (got = read(count->descriptor, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_OPEN) != 0 && (event->mask & IN_ISDIR) == 0 && event->len > 0) {
                ++opens[count->folders[event->wd] + "/" + event->name];
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    if (count->descriptor >= 0) close(count->descriptor);
    delete count;
    return opens;
}

}  // namespace platform
