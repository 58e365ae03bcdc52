/*
 * Reads the settings file into Settings and later writes the window's values back without
 * disturbing the user's other lines. load keeps the raw lines in lines_, and save edits a copy of
 * them, so load must come first or the existing file's text would be replaced by a fresh one. Both
 * go through parseLine, so reading and editing agree on what a line means. A file that could not
 * be read sets unreadable_, which blocks saving until another load succeeds.
 */
#include "settings.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hh {

namespace {

// Strips the carriage return too, so a file with CRLF line ends parses the same. A string of
// nothing but blanks gives an empty one.
std::string trim(const std::string &s) {
    std::size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A line as the file's grammar sees it.
struct Line {
    enum Kind { Blank, Section, Pair, Broken } kind = Blank;
    std::string name, value; // the section's name, or the pair's key and value
};

// Comments count only at the start of a line: "volume = 80 # loud" has the value "80 # loud",
// which then fails as a number. The first '=' splits the pair, so a value may hold more of them,
// and a line that begins with '=' has no key and is Broken.
Line parseLine(const std::string &raw) {
    std::string t = trim(raw);
    if (t.empty() || t[0] == '#' || t[0] == ';') return {};
    if (t.front() == '[' && t.back() == ']') return {Line::Section, trim(t.substr(1, t.size() - 2)), {}};
    std::size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) return {Line::Broken, {}, {}};
    return {Line::Pair, trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

std::optional<int> wholeNumber(const std::string &v, int low, int high) {
    int n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text must be the number: "80px" stops from_chars early, an empty value fails
    // outright, and one too big for an int sets ec. A leading '-' is taken, a leading '+' is not.
    if (ec != std::errc() || end != v.data() + v.size() || n < low || n > high) return std::nullopt;
    return n;
}

std::optional<bool> truth(const std::string &v) {
    if (v == "true" || v == "yes" || v == "on" || v == "1") return true;
    if (v == "false" || v == "no" || v == "off" || v == "0") return false;
    return std::nullopt;
}

const char *scalingName(Scaling s) { return s == Scaling::Integer ? "integer" : "fill"; }

// The window's settings as the file writes them, section by section.
struct Written {
    const char *section, *key;
    std::string value;
};

std::vector<Written> written(const WindowSettings &w) {
    std::vector<Written> all = {
        {"window", "width", std::to_string(w.width)},
        {"window", "height", std::to_string(w.height)},
    };
    // A position is written only as a whole, as load drops an x without its y.
    if (w.x && w.y) {
        all.push_back({"window", "x", std::to_string(*w.x)});
        all.push_back({"window", "y", std::to_string(*w.y)});
    }
    all.push_back({"window", "fullscreen", w.fullscreen ? "true" : "false"});
    all.push_back({"window", "scaling", scalingName(w.scaling)});
    all.push_back({"sound", "volume", std::to_string(w.volume)});
    return all;
}

// Where a key's line is (its last one, the one that counts), and where a
// line would go at the end of its section (its last section of that name):
// the line after its last non-blank line, or npos when there is none.
struct Place {
    std::size_t keyLine = std::string::npos, sectionEnd = std::string::npos;
};

// Walks the whole file without stopping at the first match, because a section or a key may appear
// twice and the last one counts, as it does in load. For the lines "[window]", "width = 800", "",
// "[sound]", looking for height in window gives no keyLine and sectionEnd 2, so a new line goes
// before the blank one.
Place locate(const std::vector<std::string> &lines, const std::string &section, const std::string &key) {
    Place p;
    std::string current;
    for (std::size_t i = 0; i < lines.size(); i++) {
        Line l = parseLine(lines[i]);
        if (l.kind == Line::Section) {
            current = l.name;
            // The header itself counts as the end at first, so a section with no lines yet still
            // has a place for one.
            if (current == section) p.sectionEnd = i + 1;
            continue;
        }
        if (current != section) continue;
        if (!trim(lines[i]).empty()) p.sectionEnd = i + 1;
        if (l.kind == Line::Pair && l.name == key) p.keyLine = i;
    }
    return p;
}

const char *const kHeader[] = {
    "# Vigilo handheld's settings (see man vigilo, FILES). The window writes",
    "# [window] and [sound] when they change and keeps every other line.",
};

// Writes the new text to a temporary file, syncs it, then renames it over the old one. Whoever
// opens the settings sees either the old file or the new one whole, and a failure on the way
// leaves the old file untouched.
bool writeAll(const fs::path &path, const std::vector<std::string> &lines, std::string *error) {
    std::error_code ec;
    // The error code is not looked at: if the folder is still absent, the open below fails and
    // reports it.
    fs::create_directories(path.parent_path(), ec);
    fs::path temp = path;
    // The temporary file must sit in the same folder, since rename cannot cross file systems; the
    // process id keeps two running launchers from sharing one.
    temp += "." + std::to_string(getpid()) + ".tmp";
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    mode_t mode = 0644;
    // The replacement is a new file, so it asks for the old one's permission bits; without this a
    // file kept at 0600 would be created as 0644.
    if (struct stat st{}; ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    auto fail = [&](const char *what) {
        *error = std::string(what) + " " + temp.string() + " failed: " + std::strerror(errno);
        return false;
    };
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return fail("creating");
    // write may take only part of the text, so the loop goes on from done; an interrupted call is
    // simply repeated.
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return fail("writing");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return fail("syncing");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail("renaming into place");
    }
    // The rename is an entry in the folder, so the folder is synced as well. Failing here is not
    // an error, as the new file is already in place.
    if (int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

Settings SettingsFile::load(const KeyCheck &checkKeys, const std::function<void(const std::string &)> &report) {
    Settings s;
    lines_.clear();
    unreadable_ = false;
    std::error_code ec;
    // Only a file known to be missing gives silent defaults. If the check itself fails, ec is set
    // and the report below handles it.
    if (!fs::exists(path_, ec) && !ec) return s;
    std::ifstream in(path_);
    std::string raw;
    while (in && std::getline(in, raw)) lines_.push_back(raw);
    // Reading to the end sets eof, even for an empty file. A file that did not open, or a read
    // that broke off, leaves it unset, and the partial lines are dropped so that they cannot be
    // saved over the real file.
    if (ec || fs::is_directory(path_, ec) || !in.eof()) {
        unreadable_ = true;
        lines_.clear();
        report("handheld: the settings file " + path_.string() + " cannot be read (" +
               (ec ? ec.message() : std::string(fs::is_directory(path_) ? "it is a folder" : std::strerror(errno))) +
               "); the defaults are used and nothing is saved this run. Make it a readable file, or remove it");
        return s;
    }
    // A bad value falls back to these, not to what an earlier line set: "volume = 50" followed by
    // "volume = loud" gives the default volume.
    const WindowSettings defaults;
    std::string section;
    for (std::size_t i = 0; i < lines_.size(); i++) {
        std::string where = path_.string() + ":" + std::to_string(i + 1) + ": ";
        auto complain = [&](const std::string &what, const std::string &instead) {
            report("handheld: " + where + what + "; " + instead + ". Correct or remove the line");
        };
        Line l = parseLine(lines_[i]);
        if (l.kind == Line::Blank) continue;
        if (l.kind == Line::Broken) {
            complain("\"" + trim(lines_[i]) + "\" is not a \"key = value\" line nor a [section]", "it is ignored");
            continue;
        }
        if (l.kind == Line::Section) {
            section = l.name;
            // An unknown section is reported once, here; its pairs then match no branch below and
            // pass without further messages.
            if (section != "window" && section != "sound" && section != "keys")
                complain("unknown section [" + section + "] (known: [window], [sound], [keys])",
                         "its lines are ignored");
            continue;
        }
        const std::string &k = l.name, &v = l.value;
        // Reports a bad number and returns nothing, leaving the fallback to the caller's value_or.
        // The fallback passed in serves only the message, so both must name the same default.
        auto number = [&](int low, int high, int fallback, const char *what) -> std::optional<int> {
            std::optional<int> n = wholeNumber(v, low, high);
            if (!n)
                complain(k + " = " + v + " is not a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high) + " (" + what + ")",
                         "the default " + std::to_string(fallback) + " is used");
            return n;
        };
        if (section == "window") {
            WindowSettings &w = s.window;
            if (k == "width") {
                w.width = number(WindowSettings::kMinWidth, WindowSettings::kMaxSide, defaults.width, "pixels")
                              .value_or(defaults.width);
            } else if (k == "height") {
                w.height = number(WindowSettings::kMinHeight, WindowSettings::kMaxSide, defaults.height, "pixels")
                               .value_or(defaults.height);
            } else if (k == "x" || k == "y") {
                // Unlike the sizes, a position may be negative, as on a monitor left of the main
                // one. A bad value clears the coordinate, and the pair check after the loop then
                // drops the other too.
                std::optional<int> n = wholeNumber(v, -WindowSettings::kMaxSide, WindowSettings::kMaxSide);
                if (!n)
                    complain(k + " = " + v + " is not a whole number from -16384 to 16384 (pixels)",
                             "the window is centred");
                (k == "x" ? w.x : w.y) = n;
            } else if (k == "fullscreen") {
                std::optional<bool> b = truth(v);
                if (!b) complain("fullscreen = " + v + " is neither true nor false", "the default false is used");
                w.fullscreen = b.value_or(defaults.fullscreen);
            } else if (k == "scaling") {
                if (v != "fill" && v != "integer")
                    complain("scaling = " + v + " is neither fill nor integer", "the default fill is used");
                w.scaling = v == "integer" ? Scaling::Integer : Scaling::Fill;
            } else
                complain("unknown key " + k + " in [window] (known: width, height, x, y, fullscreen, scaling)",
                         "it is ignored");
        } else if (section == "sound") {
            if (k == "volume")
                s.window.volume = number(0, 100, defaults.volume, "per cent").value_or(defaults.volume);
            else
                complain("unknown key " + k + " in [sound] (known: volume)", "it is ignored");
        } else if (section == "keys") {
            if (std::string why = checkKeys(k, v); !why.empty())
                complain(k + " = " + v + ": " + why, "the default keys are used");
            else
                s.keys.push_back({k, v});
        } else if (section.empty())
            complain(k + " is outside any section ([window], [sound] or [keys])", "it is ignored");
    }
    // A lone coordinate cannot place a window, so both are cleared and it is centred. This waits
    // for the end of the loop because x and y may come in either order.
    if (s.window.x.has_value() != s.window.y.has_value()) s.window.x = s.window.y = std::nullopt;
    return s;
}

bool SettingsFile::save(const WindowSettings &window, std::string *error) {
    if (unreadable_) {
        *error = "the settings file " + path_.string() + " could not be read at the start, so it is not replaced";
        return false;
    }
    // Works on a copy, so a failed write leaves lines_ matching the file on disk and a later save
    // starts from there.
    std::vector<std::string> lines = lines_;
    if (lines.empty()) lines.assign(std::begin(kHeader), std::end(kHeader));
    for (const Written &w : written(window)) {
        std::string line = std::string(w.key) + " = " + w.value;
        // Looked up afresh for each key, because an insertion moves the lines after it. A missing
        // key goes to the end of its section, so several missing ones keep the order of written().
        Place p = locate(lines, w.section, w.key);
        if (p.keyLine != std::string::npos)
            lines[p.keyLine] = line;
        else if (p.sectionEnd != std::string::npos)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(p.sectionEnd), line);
        else {
            // A blank line sets the new section off from what precedes it. In a new file, width
            // makes the [window] section and the keys after it find it there.
            if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back("[" + std::string(w.section) + "]");
            lines.push_back(line);
        }
    }
    if (!writeAll(path_, lines, error)) {
        *error =
            "saving the window's settings to " + path_.string() + ": " + *error + "; check that the folder is writable";
        return false;
    }
    // Only now does the kept text change, so the next save edits what was just written.
    lines_ = std::move(lines);
    return true;
}

} // namespace hh
