// Vigilo's reader of the alarm time file on any file contents: the first
// entry into Alarm Setup reads it (a file with no time of day as none), the
// screen's texts are made from it, and the writer stores it back as exactly
// four bytes that read back the same.
//
// Input: one byte for the file's length (0 to 6), the file's bytes, then up
// to three bytes of the clock (hour, minute, second).
#include "check.hpp"
#include "vigilo.h"

#include <mp3player.h>
#include <noxmod.h>
#include <pspdebug.h>
#include <psperror.h>
#include <pspiofilemgr.h>
#include <psppower.h>
#include <pspthreadman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string file;
std::size_t readPos = 0;
std::string written;
constexpr SceUID kFd = 3;

} // namespace

// The handheld's file calls that the reader and the writer make, answered
// from memory in the handheld's place.
extern "C" SceUID sceIoOpen(const char *, int, SceMode) {
    readPos = 0;
    return kFd;
}
extern "C" int sceIoRead(SceUID fd, void *data, SceSize size) {
    FUZZ_CHECK(fd == kFd, "reads go to the open file");
    const std::size_t n = std::min<std::size_t>(size, file.size() - readPos);
    std::memcpy(data, file.data() + readPos, n);
    readPos += n;
    return static_cast<int>(n);
}
extern "C" int sceIoWrite(SceUID fd, const void *data, SceSize size) {
    FUZZ_CHECK(fd == kFd, "writes go to the open file");
    written.append(static_cast<const char *>(data), size);
    return static_cast<int>(size);
}
extern "C" int sceIoClose(SceUID) { return 0; }
namespace {
// Whether the stored file is there; the writer removes it before the rename.
bool stored = true;
} // namespace
extern "C" int sceIoRemove(const char *name) {
    if (std::strcmp(name, ALARM_TIME_FILE) != 0 || !stored) return (int)SCE_ERROR_ERRNO_ENOENT;
    stored = false;
    return 0;
}
// The new file takes the stored one's place.
extern "C" int sceIoRename(const char *, const char *) {
    file = written;
    stored = true;
    return 0;
}
extern "C" SceOff sceIoLseek(SceUID, SceOff, int) {
    FUZZ_CHECK(false, "Vigilo reads the alarm time file without seeking");
    return 0;
}

// The rules' other calls: none is reached from what is run here.
#define UNREACHED(ret, name, params)                                                                                   \
    extern "C" ret name params {                                                                                       \
        FUZZ_CHECK(false, #name " is not reached by the alarm time file's reader and writer");                         \
        return ret();                                                                                                  \
    }
UNREACHED(int, sceKernelDelayThread, (SceUInt))
UNREACHED(int, pgeWavPlay, (pgeWav *))
UNREACHED(int, MP3_Play, (void))
UNREACHED(int, scePowerRequestSuspend, (void))
UNREACHED(int, scePowerRequestStandby, (void))
UNREACHED(int, readClockQor, (void))
UNREACHED(int, writeAlarmQor, (int))
UNREACHED(int, standbyQor, (void))
extern "C" void pgeWavLoop(pgeWav *, unsigned int) { FUZZ_CHECK(false, "pgeWavLoop is not reached"); }
extern "C" void MP3_Pause(void) { FUZZ_CHECK(false, "MP3_Pause is not reached"); }
extern "C" void pspDebugScreenSetXY(int, int) { FUZZ_CHECK(false, "pspDebugScreenSetXY is not reached"); }
extern "C" void pspDebugScreenPrintf(const char *, ...) { FUZZ_CHECK(false, "pspDebugScreenPrintf is not reached"); }

namespace {

bool terminatedWithin(const char *text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t length = std::min<std::size_t>(data[0] % 7, size - 1);
    file.assign(reinterpret_cast<const char *>(data + 1), length);
    const std::uint8_t *clock = data + 1 + length;
    const std::size_t clockBytes = size - 1 - length;

    static LoopState state;
    LoopState *s = &state;
    initLoopState(s);
    s->currTime24.hour = clockBytes > 0 ? clock[0] % 24 : 7;
    s->currTime24.minutes = clockBytes > 1 ? clock[1] % 60 : 0;
    s->currTime24.seconds = clockBytes > 2 ? clock[2] % 60 : 0;

    enterAlarmSetup(s);
    FUZZ_CHECK(s->onceonly != 0 && s->timeDisplaymode == 0, "an open file is read once and Alarm Setup shows");
    const unsigned hour = s->AlarmTime24.hour, minute = s->AlarmTime24.minutes;
    FUZZ_CHECK((hour < 24 && minute < 60) || (hour == 24 && minute == 0), "Alarm Setup starts at a time of day");
    // A file with no time of day counts as none: one minute from now.
    FUZZ_CHECK(s->AlarmTime24.seconds == (s->onceonly == 3 ? 0 : s->currTime24.seconds),
               "a stored alarm starts at second 0, one minute from now at this second");

    // The Alarm Setup frame's texts.
    copyClockReading(s);
    convertDisplayedTime(s);
    formatTimeStr(s->timeStr, sizeof s->timeStr, s->displayTime);
    FUZZ_CHECK(terminatedWithin(s->timeStr, sizeof s->timeStr), "the large time fits its buffer");
    remainingTime(&s->currTime24, &s->AlarmTime24, &s->hoursrem, &s->minutesrem);
    char remaining[64];
    formatRemaining(remaining, sizeof remaining, s->hoursrem, s->minutesrem);
    FUZZ_CHECK(terminatedWithin(remaining, sizeof remaining), "the remaining time fits its buffer");

    // Stored again: four bytes, which read back as the same time.
    written.clear();
    FUZZ_CHECK(writeAlarmFile(s) == 0, "the writer stores the time");
    FUZZ_CHECK(written.size() == 4 && file == written, "the writer stores exactly four bytes");
    {
        LoopState again;
        initLoopState(&again);
        enterAlarmSetup(&again);
        FUZZ_CHECK(again.AlarmTime24.hour == hour && again.AlarmTime24.minutes == minute,
                   "a stored time reads back the same");
    }
    return 0;
}
