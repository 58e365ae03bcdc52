// The notice of a device that is off: its text, its picture and its title.
#include "off_screen.hpp"

#include "calendar.hpp"
#include "debug_text.hpp"

#include <algorithm>
#include <cstdio>

namespace hh {

namespace {

// Hours are not wrapped into days, so 100000 seconds gives "27:46:40".
std::string hms(std::uint64_t seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return buf;
}

// When the armed alarm goes off on the device's clock: "alarm at 07:30:00",
// with " on 2024-02-29" when that is not today.
std::string alarmWhen(const FrameInfo &frame) {
    // The alarm and the frame share one microsecond counter, so their difference, added to the
    // clock, is the alarm's moment. The casts to signed let an alarm already past land before now
    // instead of wrapping. With the clock at 23:00:00 and 8.5 hours to go, this gives 07:30:00 on
    // the next day, and so the date is added.
    std::int64_t atUs =
        frame.rtcUs + static_cast<std::int64_t>(frame.alarmAtUs) - static_cast<std::int64_t>(frame.timeUs);
    DateTime at = dateTimeAt(atUs), today = dateTimeAt(frame.rtcUs);
    char buf[64];
    std::snprintf(buf, sizeof buf, "alarm at %02d:%02d:%02d", at.hour, at.minute, at.second);
    std::string when = buf;
    if (at.year != today.year || at.month != today.month || at.day != today.day) {
        std::snprintf(buf, sizeof buf, " on %04d-%02d-%02d", at.year, at.month, at.day);
        when += buf;
    }
    return when;
}

} // namespace

std::vector<std::string> offScreenNotice(const FrameInfo &frame, std::string_view powerKey) {
    if (frame.power == Power::On) return {};
    bool asleep = frame.power == Power::Asleep;
    std::string alarm = frame.alarmArmed ? alarmWhen(frame) : "no alarm set";
    // Both possible texts start with a lower-case ASCII letter, so the string is not empty and the
    // shift is valid: 'n' becomes 'N'.
    alarm[0] = static_cast<char>(alarm[0] - 'a' + 'A');
    std::string press = "Press " + std::string(powerKey);
    return {asleep ? "Asleep" : "In standby", alarm, press + (asleep ? " to wake it" : " to switch it on")};
}

std::vector<std::uint32_t> offScreenPicture(const std::vector<std::string> &notice) {
    constexpr int kWidth = kScreenWidth, kHeight = kScreenHeight;
    constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
    std::vector<std::uint32_t> glyphs(kPixels, 0xff000000u), out(kPixels, 0xff000000u);
    const int lineHeight = 2 * kDebugCellHeight + 8;
    int top = (kHeight - static_cast<int>(notice.size()) * lineHeight) / 2;
    for (std::size_t i = 0; i < notice.size(); i++) {
        // Cutting the line to the glyphs that fit at double width keeps left from going negative
        // and the copy within its row.
        std::size_t n = std::min<std::size_t>(notice[i].size(), kWidth / (2 * kDebugCellWidth));
        // The text goes first into a scratch picture at normal size, line i in text row i,
        // starting at the left edge.
        writeDebugText(glyphs.data(), kWidth, 0, static_cast<int>(i), notice[i].data(), n, kOffScreenText, 0);
        int width = static_cast<int>(n) * kDebugCellWidth, left = (kWidth - 2 * width) / 2;
        int y0 = top + static_cast<int>(i) * lineHeight;
        for (int y = 0; y < 2 * kDebugCellHeight; y++)
            for (int x = 0; x < 2 * width; x++)
                out[static_cast<std::size_t>(y0 + y) * kWidth + left + x] =
                    glyphs[(static_cast<std::size_t>(i) * kDebugCellHeight + y / 2) * kWidth + x / 2];
    }
    return out;
}

std::string offScreenTitle(const std::string &base, const FrameInfo &frame) {
    if (frame.power == Power::On) return base;
    std::string title = base + (frame.power == Power::Asleep ? " - asleep" : " - in standby");
    if (!frame.alarmArmed) return title + ", no alarm set";
    title += ", " + alarmWhen(frame);
    // The times are unsigned, so an alarm already due must count as 0 rather than wrap. Part
    // seconds are dropped: 1999999 µs shows as 0:00:01.
    std::uint64_t left = frame.alarmAtUs > frame.timeUs ? (frame.alarmAtUs - frame.timeUs) / 1000000 : 0;
    return title + " (in " + hms(left) + ")";
}

} // namespace hh
