// The kernel-mode libraries the devices offer to modules, each a table in its
// device's calls (calls/); the system offers them at power-on
// (driver_libraries.cpp).
#pragma once
#include "loader/loader.hpp"

namespace hh {

extern const BuiltinLibrary ctrlDriverLibrary;    // sceCtrl_driver, calls/ctrl.cpp
extern const BuiltinLibrary displayDriverLibrary; // sceDisplay_driver, calls/display.cpp

// Offers the devices' kernel-mode libraries, owned by the system's module.
void registerSystemExports(Loader &loader);

} // namespace hh
