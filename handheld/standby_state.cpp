/*
 * Saves a sleeping handheld's power state, clocks and alarm as a small text file and reads them
 * back in a later run. The format is a fixed first line, then one "name value" pair per line;
 * format writes it and readStandbyState checks it field by field. Writing goes through a temporary
 * file and a rename, so a failed save leaves the earlier state in place.
 */
#include "standby_state.hpp"

#include "paths.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hh {

namespace {

// Compared whole on reading, so a change to this text makes every file saved before it unreadable.
const char *const kHeader = "vigilo handheld standby 1";

std::string format(const StandbyState &s) {
    std::ostringstream out;
    out << kHeader << "\n"
        << "power " << (s.power == Power::Asleep ? "asleep" : "standby") << "\n"
        << "rtc_us " << s.clocks.rtcUs << "\n"
        << "counter " << s.clocks.counter << "\n";
    // No alarm means no line at all, not a zero, since the reader accepts 0 as a real alarm value.
    if (s.clocks.alarm) out << "alarm " << *s.clocks.alarm << "\n";
    out << "saved_at_us " << s.savedAtUs << "\n";
    return out.str();
}

// False when the field is absent, is not a number, has anything after it ("12x" uses 2 of 3
// characters) or lies outside lo to hi. stoll throws on overflow, which counts as a failure too.
bool number(const std::map<std::string, std::string> &fields, const char *key, long long lo, long long hi,
            long long &value) {
    auto it = fields.find(key);
    if (it == fields.end()) return false;
    std::size_t used = 0;
    try {
        value = std::stoll(it->second, &used);
    } catch (const std::exception &) { return false; }
    return used == it->second.size() && value >= lo && value <= hi;
}

} // namespace

fs::path standbyStateFile() { return userStateDir() / "standby"; }

bool writeStandbyState(const fs::path &file, const StandbyState &state, std::string &error) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path temp = file;
    temp += ".tmp." + std::to_string(getpid());
    const std::string text = format(state);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // Kept at once, because the close and the remove that follow may change errno before the
    // message is built.
    int why = errno;
    // close can report a late write error, so it counts as a failure; an earlier failure keeps its
    // own reason.
    if (fd >= 0 && ::close(fd) != 0 && written) written = false, why = errno;
    if (written && ::rename(temp.c_str(), file.c_str()) != 0) written = false, why = errno;
    if (!written) {
        fs::remove(temp, ec);
        error = "the alarm could not be saved to " + file.string() + ": " + std::strerror(why) +
                "; it will not ring. Free space there or make the folder writable";
        return false;
    }
    // The rename reaches the disk with the folder.
    if (int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::optional<StandbyState> readStandbyState(const fs::path &file, std::string &error) {
    // Cleared first so that the caller can tell two empty results apart: a missing file leaves
    // error empty, a damaged one fills it.
    error.clear();
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    std::ifstream in(file);
    std::string line;
    auto damaged = [&](const std::string &what) {
        error = "the saved standby state " + file.string() + " " + what;
        return std::nullopt;
    };
    if (!in) return damaged(std::string("cannot be read: ") + std::strerror(errno));
    if (!std::getline(in, line) || line != kHeader) return damaged("is not one this handheld wrote (its first line)");
    std::map<std::string, std::string> fields;
    while (std::getline(in, line)) {
        std::size_t space = line.find(' ');
        if (space == std::string::npos) return damaged("is damaged: the line \"" + line + "\"");
        // Splits at the first space and keeps the rest as the value. Unknown names are stored but
        // never looked at, and a repeated name takes its last value.
        fields[line.substr(0, space)] = line.substr(space + 1);
    }
    StandbyState s;
    long long rtc = 0, counter = 0, alarm = 0, saved = 0;
    // A missing field comes back as an empty string, which the next test refuses.
    const auto &power = fields["power"];
    if (power != "standby" && power != "asleep") return damaged("is damaged: no power state");
    s.power = power == "asleep" ? Power::Asleep : Power::Standby;
    // The upper bound of counter, 4294967295, makes the later cast to 32 bits lossless.
    // saved_at_us is the last line written, so a file cut off before it is refused here.
    if (!number(fields, "rtc_us", 0, INT64_MAX, rtc) || !number(fields, "counter", 0, UINT32_MAX, counter) ||
        !number(fields, "saved_at_us", 0, INT64_MAX, saved))
        return damaged("is damaged: its clocks are missing or out of range");
    if (fields.count("alarm")) {
        if (!number(fields, "alarm", 0, UINT32_MAX, alarm)) return damaged("is damaged: its alarm is out of range");
        s.clocks.alarm = static_cast<std::uint32_t>(alarm);
    }
    s.clocks.rtcUs = rtc;
    s.clocks.counter = static_cast<std::uint32_t>(counter);
    s.savedAtUs = saved;
    return s;
}

} // namespace hh
