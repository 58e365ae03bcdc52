#include "fake_calls.h"

#include <psperror.h>
#include <pspiofilemgr.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

FakeHandheld *fake = nullptr;

std::vector<std::string> FakeHandheld::calls(const std::string &prefix) const {
    std::vector<std::string> found;
    for (const std::string &entry : log)
        if (entry.rfind(prefix, 0) == 0) found.push_back(entry);
    return found;
}

static std::string format(const char *fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

static SceUID fakeOpen(const char *file, int flags, SceMode mode) {
    fake->log.push_back(format("sceIoOpen %s 0x%X 0%o", file, flags, mode));
    auto it = fake->files.find(file);
    if (flags & PSP_O_CREAT) {
        if (it == fake->files.end() || (flags & PSP_O_TRUNC)) fake->files[file].clear();
    } else if (it == fake->files.end()) {
        return (SceUID)SCE_ERROR_ERRNO_ENOENT;
    }
    int fd = fake->nextFd++;
    fake->open[fd] = {file, 0};
    return fd;
}

static int fakeRead(SceUID fd, void *data, SceSize size) {
    fake->log.push_back(format("sceIoRead %d %u", fd, size));
    auto it = fake->open.find(fd);
    if (it == fake->open.end()) return (int)SCE_KERNEL_ERROR_BADF;
    const std::string &contents = fake->files[it->second.path];
    size_t n = std::min<size_t>(size, contents.size() - std::min(contents.size(), it->second.pos));
    std::memcpy(data, contents.data() + it->second.pos, n);
    it->second.pos += n;
    return (int)n;
}

static int fakeWrite(SceUID fd, const void *data, SceSize size) {
    fake->log.push_back(format("sceIoWrite %d %u", fd, size));
    auto it = fake->open.find(fd);
    if (it == fake->open.end()) return (int)SCE_KERNEL_ERROR_BADF;
    std::string &contents = fake->files[it->second.path];
    // A full stick takes what fits and then refuses.
    if (fake->freeBytes >= 0 && (long)size > fake->freeBytes) size = (SceSize)fake->freeBytes;
    if (fake->freeBytes == 0) return (int)SCE_ERROR_ERRNO_ENOSPC;
    if (fake->freeBytes > 0) fake->freeBytes -= size;
    contents.replace(it->second.pos, size, static_cast<const char *>(data), size);
    it->second.pos += size;
    return (int)size;
}

static int fakeRemove(const char *file) {
    fake->log.push_back(format("sceIoRemove %s", file));
    return fake->files.erase(file) ? 0 : (int)SCE_ERROR_ERRNO_ENOENT;
}

// As on the memory stick: a taken name is not replaced.
static int fakeRename(const char *oldname, const char *newname) {
    fake->log.push_back(format("sceIoRename %s %s", oldname, newname));
    auto it = fake->files.find(oldname);
    if (it == fake->files.end()) return (int)SCE_ERROR_ERRNO_ENOENT;
    if (fake->files.count(newname)) return (int)SCE_ERROR_ERRNO_EEXIST;
    fake->files[newname] = it->second;
    fake->files.erase(oldname);
    return 0;
}

static int fakeClose(SceUID fd) {
    fake->log.push_back(format("sceIoClose %d", fd));
    return fake->open.erase(fd) ? 0 : (int)SCE_KERNEL_ERROR_BADF;
}

static int fakeDelay(SceUInt us) {
    fake->log.push_back(format("sceKernelDelayThread %u", us));
    return 0;
}

static void fakeWavLoop(pgeWav *, unsigned int loop) { fake->log.push_back(format("pgeWavLoop %u", loop)); }
static int fakeWavPlay(pgeWav *) {
    fake->log.push_back("pgeWavPlay");
    return 1;
}
static int fakeMp3Play() {
    fake->log.push_back("MP3_Play");
    return 1;
}
static void fakeMp3Pause() { fake->log.push_back("MP3_Pause"); }
static int fakeSuspend() {
    fake->log.push_back("scePowerRequestSuspend");
    return 0;
}
static int fakeStandby() {
    fake->log.push_back("scePowerRequestStandby");
    return 0;
}
static int fakeReadClock() {
    fake->log.push_back("readClockQor");
    return fake->clock;
}

static int fakeWriteAlarm(int value) {
    fake->log.push_back(format("writeAlarmQor %d", value));
    return fake->writeAlarmResult;
}

static int fakeStandbyQor() {
    fake->log.push_back("standbyQor");
    return fake->standbyResult;
}
static void fakeSetXY(int x, int y) { fake->log.push_back(format("pspDebugScreenSetXY %d %d", x, y)); }

static void fakePrintf(const char *fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    fake->log.push_back(std::string("pspDebugScreenPrintf ") + text);
}

VigiloCalls fakeCalls() {
    return VigiloCalls{fakeOpen,    fakeRead,      fakeWrite,      fakeClose,      fakeRemove,   fakeRename,
                       fakeDelay,   fakeWavLoop,   fakeWavPlay,    fakeMp3Play,    fakeMp3Pause, fakeSuspend,
                       fakeStandby, fakeReadClock, fakeWriteAlarm, fakeStandbyQor, fakeSetXY,    fakePrintf};
}

pspTime hms(int hour, int minutes, int seconds, unsigned int microseconds) {
    pspTime t{};
    t.year = 2026;
    t.month = 12;
    t.day = 17;
    t.hour = (u16)hour;
    t.minutes = (u16)minutes;
    t.seconds = (u16)seconds;
    t.microseconds = microseconds;
    return t;
}
