// Whole host files for the launcher's tests.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace launcher_test {

// A file that cannot be opened reads as "", just like an empty one.
inline std::string readFile(const std::filesystem::path &f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path &f, const std::string &bytes) {
    std::filesystem::create_directories(f.parent_path());
    // The unnamed stream closes at the end of this statement, flushing the bytes before returning.
    std::ofstream(f, std::ios::binary) << bytes;
}

} // namespace launcher_test
