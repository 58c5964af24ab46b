// Times what fieldroll /library adds to a run before its walk: reading the
// Scenery Library (scenery.cfg) and ordering its areas' folders. Writes a
// scenery.cfg of AREAS areas into FOLDER (each with the keys FS2002 writes)
// and prints "MILLISECONDS AREAS BYTES", the time being the median of RUNS
// readings.
//
// usage: read_library RUNS AREAS FOLDER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "discovery/scenery_library.h"
#include "scenery/scenery_writer.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: read_library RUNS AREAS FOLDER\n", stderr);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const int count = std::max(0, std::atoi(argv[2]));
    const std::string folder = argv[3];
    std::vector<scenery::LibraryArea> areas;
    for (int i = 0; i < count; ++i) {
        const std::string name = "Pack " + std::to_string(i);
        areas.push_back(scenery::LibraryArea{name + " for FS2002", "Addon Scenery\\" + name,
                                             i % 400 + 10, i % 5 != 0});
    }
    const std::string text = scenery::scenery_cfg(areas);
    scenery::write_file(folder + "/scenery.cfg", scenery::Bytes(text.begin(), text.end()));

    std::vector<double> times;
    std::size_t read_areas = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        library::SceneryLibrary read;
        library::read_scenery_library(platform::real_system(), folder.c_str(), &read);
        const std::vector<std::string> folders = library::folders_to_read(folder.c_str(), read);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        read_areas = read.areas.size();
        if (read.state != library::FileState::read || (folders.empty() && count > 0)) {
            std::fprintf(stderr, "read_library: %s/scenery.cfg was not read as written\n",
                         folder.c_str());
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f %zu %zu\n", times[times.size() / 2], read_areas, text.size());
    return 0;
}
