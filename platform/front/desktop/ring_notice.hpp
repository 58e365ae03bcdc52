// The text of the notification of a ringing alarm.
#pragma once
#include "../../host/frontend.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace hh::desktop {

struct RingNotice {
    std::string summary, body;
};

// "The 07:30 alarm is ringing" and how to stop it: SQUARE, or CIRCLE held,
// with the keys keyOf names; when it rang late, by how much and why (the host
// asleep, when it is known to have slept, else asleep or busy).
RingNotice ringNotice(const AlarmRing &ring, const std::function<std::string(std::uint32_t)> &keyOf, bool hostSlept);

} // namespace hh::desktop
