// The custom firmware's plugin lists, read as it reads them.
#include "plugin_list.hpp"

#include "devices/storage.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace hh {

// Turns a plugin list into guest paths in three steps: pluginList finds the host file and checks
// it before reading, pluginListPaths cuts the text into bounded lines, and pluginLinePath decides
// whether a line starts a path.
static bool blank(char c) { return c == ' ' || c == '\t'; }

std::optional<std::string> pluginLinePath(std::string_view line) {
    std::string text;
    for (char c : line) {
        if (c == '\0') break;
        if (c != '\r') text += c;
    }
    std::size_t end = 0;
    while (end < text.size() && !blank(text[end])) end++;
    if (end == 0) return std::nullopt;
    if (end < text.size()) {
        std::size_t after = end;
        while (after < text.size() && blank(text[after])) after++;
        // Only one character is looked at, so "a.prx 10" starts a.prx: end is 5, after is 6 and
        // text[6] is '1'. The size test comes first, as a path followed by nothing but blanks
        // leaves after at the end.
        if (after == text.size() || text[after] != '1') return std::nullopt;
    }
    return text.substr(0, end);
}

std::vector<std::string> pluginListPaths(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = at, kept = 0;
        bool newline = false;
        while (at < text.size() && at - start < kPluginLineBytes) {
            char c = text[at++];
            if (c == '\n') {
                newline = true;
                break;
            }
            kept += c != '\r';
        }
        // The text's end after nothing but carriage returns is no line.
        if (!newline && kept == 0 && at == text.size()) break;
        // A 300-byte line gives pieces of 255 and 45 bytes. After exactly 255 bytes the newline is
        // still unread and makes an empty line of its own, which starts nothing.
        std::string_view line = text.substr(start, at - start - (newline ? 1 : 0));
        if (auto path = pluginLinePath(line)) out.push_back(*path);
    }
    return out;
}

std::vector<std::string> pluginList(const Storage &s, const char *list) {
    constexpr long long kMaxPluginList = 64 * 1024;
    std::filesystem::path host;
    if (s.resolve(list, "ms0:/", host)) return {};
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return {};
    // Tested before the file is opened; a list of exactly 65536 bytes still passes.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxPluginList) {
        std::fprintf(stderr,
                     "handheld: the plugin list %s is %s; no plugin is started. Make it a plain text file of "
                     "\"path 1\" lines\n",
                     host.c_str(),
                     S_ISREG(st.st_mode) ? ("longer than 64 KiB (" + std::to_string(st.st_size) + " bytes)").c_str()
                                         : "not a plain file");
        return {};
    }
    std::ifstream in(host, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    return pluginListPaths(text);
}

} // namespace hh
