// What the window says of an alarm set while it is closed: the question
// before quitting, where the handheld went when the window hides, and an
// alarm that went off while the window was hidden or the handheld closed.
#pragma once
#include "../../host/frontend.hpp"

#include <string>

namespace hh {

struct AlarmNotice {
    std::string summary; // one line: the stderr line and a desktop notification's title
    std::string body;    // what to do about it
};

// Whether a frame shows an alarm set: the handheld is off (asleep or in
// standby) with its hardware alarm armed, so the alarm will switch it on.
bool alarmSet(const FrameInfo &frame);

// The armed alarm's time on the device's clock, "06:30".
std::string alarmClockTime(const FrameInfo &frame);

// The question asked when the window is closed while an alarm is set.
std::string keepAlarmQuestion(const FrameInfo &frame);

// Said when the window hides for the alarm: where the handheld went, and how
// to quit it for good (processId: the handheld's process).
AlarmNotice hiddenNotice(const FrameInfo &frame, long processId);

// Said when the alarm went off late (AlarmRing::lateUs): when it went off and
// by how much the handheld caught up.
AlarmNotice wentOffNotice(const AlarmRing &ring);

} // namespace hh
