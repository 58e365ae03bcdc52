// Hooks for the system's libraries that keep state between calls (players,
// renderer, graphics): they run, under no lock, after a program's threads have
// all ended and its module is gone (the program quit, or the device went into
// standby), so that the next program starts from a clean state.
#pragma once

namespace hh {
void addProgramEndHook(void (*hook)());
} // namespace hh
