/*
 * Builds the wording for an alarm from a FrameInfo or AlarmRing snapshot, keeping no state and
 * showing nothing itself. The question and the hiding notice both take their time from
 * alarmClockTime, so they agree for the same frame, while the late notice formats the recorded
 * ring time directly.
 */
#include "alarm_notices.hpp"

#include "../../host/calendar.hpp"

#include <cstdio>

namespace hh {

namespace {

std::string clockTime(std::int64_t rtcUs) {
    DateTime t = dateTimeAt(rtcUs);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
    return buf;
}

// "2 h 05 min", "7 min", "40 s"
std::string duration(std::uint64_t us) {
    // Whole seconds, rounded down, and the smaller unit is dropped below an hour: 119 s reads "1
    // min", while 7500 s reads "2 h 05 min".
    std::uint64_t s = us / 1000000;
    char buf[48];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%llu h %02llu min", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60));
    else if (s >= 60)
        std::snprintf(buf, sizeof buf, "%llu min", static_cast<unsigned long long>(s / 60));
    else
        std::snprintf(buf, sizeof buf, "%llu s", static_cast<unsigned long long>(s));
    return buf;
}

} // namespace

// An armed alarm does not count while the power is on.
bool alarmSet(const FrameInfo &frame) { return frame.power != Power::On && frame.alarmArmed; }

std::string alarmClockTime(const FrameInfo &frame) {
    // The time left on the machine's clock is added to the device's clock: at 06:00, with
    // alarmAtUs 1800 s past timeUs, this gives 06:30. The signed casts let an alarm time already
    // passed give an earlier time.
    return clockTime(frame.rtcUs + static_cast<std::int64_t>(frame.alarmAtUs) -
                     static_cast<std::int64_t>(frame.timeUs));
}

std::string keepAlarmQuestion(const FrameInfo &frame) {
    return "An alarm is set for " + alarmClockTime(frame) +
           ".\n\nKeep it: the window hides and opens again when it rings.\nQuit: the alarm will not ring.";
}

AlarmNotice hiddenNotice(const FrameInfo &frame, long processId) {
    std::string pid = std::to_string(processId);
    return {
        "Vigilo handheld runs on without its window for the alarm at " + alarmClockTime(frame),
        "The window opens again when the alarm rings. To quit for good, start Vigilo handheld again (or kill -USR1 " +
            pid + ") to show the window, close it and choose Quit."};
}

AlarmNotice wentOffNotice(const AlarmRing &ring) {
    return {"The alarm went off at " + clockTime(ring.wentOffRtcUs) + ", " + duration(ring.lateUs) + " ago",
            "The handheld was closed, or the computer asleep, when it was due; the handheld has caught up and rings "
            "now."};
}

} // namespace hh
