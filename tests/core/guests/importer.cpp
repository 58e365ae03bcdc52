// A small program for the loader's tests: calls an import before and after
// its library is loaded (and arms the alarm through another), and two
// kernel-only calls from user mode.
#include <noxmod.h>
#include <pspctrl.h>
#include <pspiofilemgr.h>
#include <pspkernel.h>
#include <pspsdk.h>
#include <pspsyscon.h>

#include <cstdio>
#include <cstring>

PSP_MODULE_INFO("CoreImporter", 0, 1, 0);

PSP_IMPORT_FUNC(NOXMOD_LIBRARY, int, readClockQor, (void), ())
PSP_IMPORT_FUNC(NOXMOD_LIBRARY, int, writeAlarmQor, (int value), (value))
PSP_IMPORT_NID("sceCtrl_driver", 0xC4AAD55F, int, ctrlDriverRead, (SceCtrlData * pad, int count), (pad, count))

extern "C" int main() {
    SceCtrlData pad;
    u32 clock = 0;
    int before = readClockQor();
    int driver = ctrlDriverRead(&pad, 1);
    int syscon = sceSysconReadClock(&clock);
    int load = pspSdkLoadStartModule("NOXMOD.prx", 1);
    int after = readClockQor();
    writeAlarmQor(after + 10);
    char out[128];
    std::snprintf(out, sizeof out, "%08X %08X %08X %08X %08X", (unsigned)before, (unsigned)driver, (unsigned)syscon,
                  (unsigned)load, (unsigned)after);
    SceUID fd = sceIoOpen("result.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    sceIoWrite(fd, out, std::strlen(out));
    sceIoClose(fd);
    sceKernelExitGame();
    return 0;
}
