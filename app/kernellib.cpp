// The kernel alarm library "NOXMOD.prx": its three calls, bound by the loader
// once the library is loaded. While it is not loaded they return an error
// code without harm, so the frame loop may call them regardless.
#include <noxmod.h>
#include <pspimport.h>

PSP_IMPORT_FUNC(NOXMOD_LIBRARY, int, readClockQor, (void), ())
PSP_IMPORT_FUNC(NOXMOD_LIBRARY, int, writeAlarmQor, (int value), (value))
PSP_IMPORT_FUNC(NOXMOD_LIBRARY, int, standbyQor, (void), ())
