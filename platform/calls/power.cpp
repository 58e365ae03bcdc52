// Power requests: recorded on the board, carried out by its power sequence
// (machine/power.cpp); the battery is always full.
#include "host/trace.hpp"
#include "machine/board.hpp"
#include "psppower.h"

using namespace hh;

extern "C" {

int scePowerRequestSuspend(void) {
    HH_API("scePowerRequestSuspend");
    requestPower(PowerRequest::Suspend);
    return HH_RET(0);
}

int scePowerRequestStandby(void) {
    HH_API("scePowerRequestStandby");
    requestPower(PowerRequest::Standby);
    return HH_RET(0);
}

int scePowerGetBatteryLifePercent(void) {
    HH_API("scePowerGetBatteryLifePercent");
    return HH_RET(100);
}

} // extern "C"
