// A program for the launcher's tests that ends the process the C library's
// way. EXIT_PROGRAM_CALL names the call: exit, _exit, _Exit or quick_exit,
// made with status 7 from the thread "quitter" after one second; or "load",
// exit(7) from a constructor while the module is loaded.
#include <pspkernel.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

PSP_MODULE_INFO("ExitProgram", 0, 1, 0);

namespace {

const char *call() {
    const char *c = std::getenv("EXIT_PROGRAM_CALL");
    return c ? c : "exit";
}

struct ExitOnLoad {
    ExitOnLoad() {
        if (std::strcmp(call(), "load") == 0) std::exit(7);
    }
} exitOnLoad;

int quitter(SceSize, void *) {
    sceKernelDelayThread(1000000);
    const char *c = call();
    if (std::strcmp(c, "_exit") == 0) _exit(7);
    if (std::strcmp(c, "_Exit") == 0) std::_Exit(7);
    if (std::strcmp(c, "quick_exit") == 0) std::quick_exit(7);
    std::exit(7);
}

} // namespace

extern "C" int main() {
    SceUID t = sceKernelCreateThread("quitter", quitter, 0x20, 0x4000, 0, nullptr);
    sceKernelStartThread(t, 0, nullptr);
    sceKernelSleepThread();
    return 0;
}
