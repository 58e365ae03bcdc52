// Replays kept inputs through one fuzz target's entry point in the ordinary
// build: the seeds and every crash input that fuzzing found and kept in
// tests/fuzz-regressions/<target>/. A property that fails aborts the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fs = std::filesystem;

namespace {

// The seeds and the kept crash inputs (that directory may not exist yet).
std::vector<fs::path> inputs() {
    std::vector<fs::path> files;
    for (const char *dir : {FUZZ_SEEDS, FUZZ_REGRESSIONS})
        if (fs::is_directory(dir))
            for (const auto &file : fs::directory_iterator(dir))
                if (file.is_regular_file()) files.push_back(file.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(FuzzReplay, KeptInputsPassTheTargetsChecks) {
    const auto files = inputs();
    ASSERT_FALSE(files.empty()) << "no inputs in " << FUZZ_SEEDS << "; the seeds belong there";
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << file;
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty input reaches the target as libFuzzer gives it: a valid pointer, size 0.
        static const std::uint8_t none = 0;
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size()), 0);
    }
}
