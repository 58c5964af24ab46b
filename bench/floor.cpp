// The least work the job needs, for the benchmark to measure fieldroll
// against: list the two scenery trees, open every file whose name holds
// ".bgl", read its header, and for a facility file read the rest into
// memory and count the airports along its record chain. Writes nothing
// but the counts.
//
// usage: floor DATABASE-TREE ADDON-TREE (real paths)
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "floor_facility.h"

int main(int argc, char** argv) {
    long facility_files = 0;
    long airports = 0;
    std::vector<unsigned char> file;
    for (int tree = 1; tree < argc; ++tree) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(argv[tree], error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error) break;
            if (it->is_directory()) continue;
            std::string name = it->path().filename().string();
            for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (name.find(".bgl") == std::string::npos) continue;
            std::FILE* stream = std::fopen(it->path().c_str(), "rb");
            if (stream == nullptr) continue;
            file.resize(floor_facility::header_size);
            const bool header = std::fread(file.data(), 1, file.size(), stream) == file.size() &&
                                floor_facility::is_facility_header(file.data());
            if (header) {
                std::array<unsigned char, 65536> chunk;
                for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), stream)) > 0;) {
                    file.insert(file.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
                }
                ++facility_files;
                airports += floor_facility::count_airports(file);
            }
            std::fclose(stream);
        }
    }
    std::printf("Facility Files %ld, Airports %ld\n", facility_files, airports);
    return 0;
}
