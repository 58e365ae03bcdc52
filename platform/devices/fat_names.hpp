// Names on the handheld's FAT storage: found whatever their case.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace hh {

// Whether two names are equal ignoring ASCII case, as FAT compares them.
bool sameNameIgnoringCase(const std::string &a, const std::string &b);

// root / parts..., each component that exists in some case matched to it: the
// exact name first, else the first of its case variants in name order. From
// the first component that does not exist on, the rest keep the case given,
// so that a file is created with the case its creator wrote.
std::filesystem::path findIgnoringCase(const std::filesystem::path &root, const std::vector<std::string> &parts);

} // namespace hh
