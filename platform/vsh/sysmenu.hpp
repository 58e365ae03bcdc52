// The system menu: what the device shows after boot when no program runs.
#pragma once

namespace hh {

struct Board;

// Starts the menu's thread as the built-in module "VSH".
void startMenu(Board &b);

} // namespace hh
