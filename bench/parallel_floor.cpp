// The least work the job needs when several threads share it: the floor
// that fieldroll's cold-cache time is measured against. Worker threads
// take folders from one queue, list them, queue their subfolders, open
// every file whose name holds ".bgl", read its header, and for a facility
// file read the rest and count the airports along its record chain. The
// order of the work is whatever the threads make of it; only the counts
// are printed.
//
// usage: parallel_floor THREADS DATABASE-TREE ADDON-TREE (real paths)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "floor_facility.h"

namespace {

using floor_facility::count_airports;

bool holds_bgl(const char* name) {
    for (const char* at = name; *at != '\0'; ++at) {
        if (at[0] == '.' && (at[1] | 0x20) == 'b' && (at[2] | 0x20) == 'g' && (at[3] | 0x20) == 'l')
            return true;
    }
    return false;
}

struct Work {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> folders;
    int busy = 0;  // folders taken and not yet done
    std::atomic<long> facility_files{0};
    std::atomic<long> airports{0};
};

void read_file(Work& work, const std::string& path, std::vector<unsigned char>& buffer) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    constexpr std::size_t header_size = floor_facility::header_size;
    buffer.resize(header_size);
    const bool header =
        read(descriptor, buffer.data(), header_size) == static_cast<ssize_t>(header_size) &&
        floor_facility::is_facility_header(buffer.data());
    if (header) {
        struct stat info {};
        fstat(descriptor, &info);
        const auto size = static_cast<std::size_t>(info.st_size);
        buffer.resize(size > header_size ? size : header_size);
        std::size_t have = header_size;
        while (have < buffer.size()) {
            const ssize_t got = read(descriptor, buffer.data() + have, buffer.size() - have);
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        buffer.resize(have);
        work.facility_files += 1;
        work.airports += count_airports(buffer);
    }
    close(descriptor);
}

void list_folder(Work& work, const std::string& folder, std::vector<unsigned char>& buffer) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = folder + "/" + entry->d_name;
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info {};
            is_folder = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (is_folder) {
            std::lock_guard<std::mutex> hold(work.lock);
            work.folders.push_back(path);
            work.wake.notify_one();
        } else if (holds_bgl(entry->d_name)) {
            read_file(work, path, buffer);
        }
    }
    closedir(dir);
}

void worker(Work& work) {
    std::vector<unsigned char> buffer;
    std::unique_lock<std::mutex> hold(work.lock);
    for (;;) {
        work.wake.wait(hold, [&] { return !work.folders.empty() || work.busy == 0; });
        if (work.folders.empty()) return;
        const std::string folder = std::move(work.folders.front());
        work.folders.pop_front();
        ++work.busy;
        hold.unlock();
        list_folder(work, folder, buffer);
        hold.lock();
        if (--work.busy == 0 && work.folders.empty()) work.wake.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: parallel_floor THREADS TREE...\n", stderr);
        return 2;
    }
    const int threads = std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 16;
    Work work;
    for (int tree = 2; tree < argc; ++tree) work.folders.emplace_back(argv[tree]);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(worker, std::ref(work));
    for (std::thread& thread : pool) thread.join();
    std::printf("Facility Files %ld, Airports %ld\n", work.facility_files.load(),
                work.airports.load());
    return 0;
}
