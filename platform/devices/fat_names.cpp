/*
 * Walks a path one component at a time, reads a directory only where the exact name is missing,
 * and picks among its entries with the ASCII-only name comparison.
 */
#include "fat_names.hpp"

#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace hh {

bool sameNameIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && !(x < 128 && y < 128 && std::tolower(x) == std::tolower(y))) return false;
    }
    return true;
}

fs::path findIgnoringCase(const fs::path &root, const std::vector<std::string> &parts) {
    fs::path p = root;
    bool found = true; // every component so far exists
    std::error_code ec;
    for (const std::string &part : parts) {
        // symlink_status does not follow a link, so a dangling link counts as existing.
        if (found && !fs::exists(fs::symlink_status(p / part, ec))) {
            std::string match;
            for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
                std::string name = it->path().filename().string();
                // The smallest match wins, so the result does not depend on directory order: for
                // "save", "SAVE" beats "Save".
                if (sameNameIgnoringCase(name, part) && (match.empty() || name < match)) match = name;
            }
            if (match.empty()) found = false;
            p /= match.empty() ? part : match;
        } else
            p /= part;
    }
    return p;
}

} // namespace hh
