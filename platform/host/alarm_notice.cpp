// The alarm's time and lateness as front ends say them.
#include "alarm_notice.hpp"

#include "calendar.hpp"

#include <cstdio>

namespace hh {

std::string clockHourMinute(std::int64_t rtcUs) {
    // Seconds are dropped, not rounded: 07:30:59 gives "07:30".
    DateTime t = dateTimeAt(rtcUs);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
    return buf;
}

std::int64_t alarmRtcUs(const FrameInfo &frame) {
    // rtcUs and timeUs are one instant on two clocks, so the alarm's distance in virtual time is
    // added to the device's. Signed casts let an alarm already past give an earlier time.
    return frame.rtcUs + static_cast<std::int64_t>(frame.alarmAtUs) - static_cast<std::int64_t>(frame.timeUs);
}

std::string alarmLateness(const AlarmRing &ring) {
    if (ring.lateUs <= kLateAlarmUs) return {};
    // Rounds down, yet is at least 1 after the check above: 7,999 s gives 133, said as "2 h 13
    // min".
    std::uint64_t minutes = ring.lateUs / 60000000;
    char buf[48];
    if (minutes < 60)
        std::snprintf(buf, sizeof buf, "%llu min", static_cast<unsigned long long>(minutes));
    else
        std::snprintf(buf, sizeof buf, "%llu h %llu min", static_cast<unsigned long long>(minutes / 60),
                      static_cast<unsigned long long>(minutes % 60));
    return buf;
}

} // namespace hh
