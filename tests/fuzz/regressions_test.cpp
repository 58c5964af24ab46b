// Replays every input saved in fuzz/regressions/ through the procedures the
// fuzzers drive. The sanitizer build turns any memory fault into a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "scenery/scenery_description.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The saved inputs of a target. An input too large to keep is saved as a
// description for the scenery writer (*.scenery), laid out here under
// `work`.
std::vector<fs::path> saved_inputs(const char* target, const fs::path& work = {}) {
    std::vector<fs::path> inputs;
    for (const auto& entry :
         fs::directory_iterator(fs::path(FIELDROLL_SOURCE_DIR) / "fuzz" / "regressions" / target)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        if (entry.path().extension() != ".scenery") {
            inputs.push_back(entry.path());
            continue;
        }
        const fs::path laid_out = work / entry.path().stem();
        scenery::build_from_description(test::read_file(entry.path()), laid_out.string());
        for (const auto& made : fs::recursive_directory_iterator(laid_out)) {
            if (made.is_regular_file()) inputs.push_back(made.path());
        }
    }
    return inputs;
}

scenery::Bytes bytes_of(const fs::path& path) {
    const std::string text = test::read_file(path);
    return scenery::Bytes(text.begin(), text.end());
}

TEST(FuzzRegressions, FacilityReaderInputs) {
    const auto inputs = saved_inputs("facility_reader", test::fresh_folder());
    EXPECT_FALSE(inputs.empty());
    for (const fs::path& input : inputs) {
        std::FILE* file = test::stream_of(bytes_of(input));
        ASSERT_NE(file, nullptr);
        fuzz_facility_file(file);
        std::fclose(file);
    }
}

TEST(FuzzRegressions, ErrorLocationInputs) {
    const auto inputs = saved_inputs("error_location");
    EXPECT_FALSE(inputs.empty());
    for (const fs::path& input : inputs) {
        const scenery::Bytes bytes = bytes_of(input);
        test::console_of([&] { fuzz_error_location(bytes.data(), bytes.size()); });
    }
}

}  // namespace
