/*
 * Builds the summary and body shown for a ringing alarm from its ring record, the key lookup and
 * whether the host slept.
 */
#include "ring_notice.hpp"

#include "../../host/alarm_notice.hpp"
#include "../../host/buttons.hpp"

namespace hh::desktop {

namespace {

// "SQUARE (the Z key)", or "SQUARE" without a key.
std::string buttonAndKey(std::uint32_t button, const std::function<std::string(std::uint32_t)> &keyOf) {
    // An empty std::function throws when called, so it is tested first; without it the button
    // stands alone.
    std::string key = keyOf ? keyOf(button) : std::string();
    return std::string(buttonName(button)) + (key.empty() ? "" : " (the " + key + " key)");
}

} // namespace

RingNotice ringNotice(const AlarmRing &ring, const std::function<std::string(std::uint32_t)> &keyOf, bool hostSlept) {
    RingNotice n;
    n.summary = "The " + clockHourMinute(ring.wentOffRtcUs) + " alarm is ringing";
    n.body = "Press " + buttonAndKey(PSP_CTRL_SQUARE, keyOf) + " to stop it, or hold " +
             buttonAndKey(PSP_CTRL_CIRCLE, keyOf) + ".";
    std::string late = alarmLateness(ring);
    // An empty lateness adds no sentence: 45 s late adds none, 2 h 13 min 5 s adds "2 h 13 min".
    if (!late.empty())
        n.body += "\nIt rang " + late + " late: the computer was " + (hostSlept ? "asleep." : "asleep or busy.");
    return n;
}

} // namespace hh::desktop
