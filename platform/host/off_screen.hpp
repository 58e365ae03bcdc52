// What a front end shows while the device sleeps or stands by, in place of
// the screen: its state, its armed alarm and the key that wakes it, as lines
// of text, as a picture of them, and as a window's title.
#pragma once
#include "frontend.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hh {

// The notice for a frame: none while the device is on; else its state
// ("Asleep", "In standby"), its alarm ("Alarm at 07:30:00", with " on
// 2024-02-29" when that is not today, or "No alarm set") and "Press <powerKey>
// to wake it" (or "to switch it on"), powerKey being the front end's name of
// its power switch. Nothing in it changes from second to second, so a front
// end has nothing new to show until the state or the alarm changes.
std::vector<std::string> offScreenNotice(const FrameInfo &frame, std::string_view powerKey);

// The notice drawn at twice the debug screen's glyph size, centred, in dim
// grey (kOffScreenText) on black: kScreenWidth x kScreenHeight words 0xAABBGGRR.
constexpr std::uint32_t kOffScreenText = 0xff9a9a9au; // dim grey, for a dark room
std::vector<std::uint32_t> offScreenPicture(const std::vector<std::string> &notice);

// A title for a frame: base while the device is on; else base, its state and
// its armed alarm: when it goes off on the device's clock and the time left
// ("base - asleep, alarm at 07:30:00 (in 8:30:00)").
std::string offScreenTitle(const std::string &base, const FrameInfo &frame);

} // namespace hh
