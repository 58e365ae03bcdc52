#include "fake_calls.h"

#include <mp3player.h>
#include <noxmod.h>
#include <pspdebug.h>
#include <psperror.h>
#include <pspiofilemgr.h>
#include <psppower.h>
#include <pspthreadman.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

FakeHandheld *fake = nullptr;

// Searching backwards from position 0 can match only at the very start, which makes rfind a prefix
// test.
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

extern "C" SceUID sceIoOpen(const char *file, int flags, SceMode mode) {
    fake->log.push_back(format("sceIoOpen %s 0x%X 0%o", file, flags, mode));
    // A set error is answered before the files are touched, so a refused open neither creates nor
    // empties one.
    if (fake->openError) return fake->openError;
    auto it = fake->files.find(file);
    if (flags & PSP_O_CREAT) {
        // Indexing the map adds a missing path, so this one statement both creates a new file and
        // truncates an old one.
        if (it == fake->files.end() || (flags & PSP_O_TRUNC)) fake->files[file].clear();
    } else if (it == fake->files.end()) {
        return (SceUID)SCE_ERROR_ERRNO_ENOENT;
    }
    // Only a successful open uses up a number. On a fresh device the first file opened is
    // therefore 3, even after an open that failed.
    int fd = fake->nextFd++;
    fake->open[fd] = {file, 0};
    return fd;
}

extern "C" int sceIoRead(SceUID fd, void *data, SceSize size) {
    fake->log.push_back(format("sceIoRead %d %u", fd, size));
    auto it = fake->open.find(fd);
    if (it == fake->open.end()) return (int)SCE_KERNEL_ERROR_BADF;
    const std::string &contents = fake->files[it->second.path];
    // The inner min keeps the unsigned subtraction from wrapping when the position lies past the
    // end. With 074 and reads of 2 bytes, the first returns 2 and the second 1.
    size_t n = std::min<size_t>(size, contents.size() - std::min(contents.size(), it->second.pos));
    // Just n bytes are copied, so after a short read the rest of the caller's buffer keeps what it
    // held.
    std::memcpy(data, contents.data() + it->second.pos, n);
    it->second.pos += n;
    return (int)n;
}

extern "C" int sceIoWrite(SceUID fd, const void *data, SceSize size) {
    fake->log.push_back(format("sceIoWrite %d %u", fd, size));
    auto it = fake->open.find(fd);
    if (it == fake->open.end()) return (int)SCE_KERNEL_ERROR_BADF;
    std::string &contents = fake->files[it->second.path];
    // A full stick takes what fits and then refuses.
    if (fake->freeBytes >= 0 && (long)size > fake->freeBytes) size = (SceSize)fake->freeBytes;
    // With room for 3 bytes, a first write of 2 leaves 1, the second stores 1 and returns 1, and a
    // third would get this error.
    if (fake->freeBytes == 0) return (int)SCE_ERROR_ERRNO_ENOSPC;
    // The -1 that means no limit must not be counted down, hence the test for a positive value.
    if (fake->freeBytes > 0) fake->freeBytes -= size;
    contents.replace(it->second.pos, size, static_cast<const char *>(data), size);
    it->second.pos += size;
    return (int)size;
}

extern "C" int sceIoRemove(const char *file) {
    fake->log.push_back(format("sceIoRemove %s", file));
    // Removing a missing file gives an error, which is how a caller that repeats the removal
    // learns that no such name is left.
    return fake->files.erase(file) ? 0 : (int)SCE_ERROR_ERRNO_ENOENT;
}

// As on the memory stick: a taken name is not replaced.
extern "C" int sceIoRename(const char *oldname, const char *newname) {
    fake->log.push_back(format("sceIoRename %s %s", oldname, newname));
    auto it = fake->files.find(oldname);
    if (it == fake->files.end()) return (int)SCE_ERROR_ERRNO_ENOENT;
    if (fake->files.count(newname)) return (int)SCE_ERROR_ERRNO_EEXIST;
    fake->files[newname] = it->second;
    fake->files.erase(oldname);
    return 0;
}

// Logged only: Vigilo reads from where an open leaves a file.
extern "C" SceOff sceIoLseek(SceUID fd, SceOff offset, int whence) {
    fake->log.push_back(format("sceIoLseek %d %lld %d", fd, (long long)offset, whence));
    return offset;
}

extern "C" int sceIoClose(SceUID fd) {
    fake->log.push_back(format("sceIoClose %d", fd));
    // Closing drops the entry, so a test can check for files left open by looking whether open is
    // empty.
    return fake->open.erase(fd) ? 0 : (int)SCE_KERNEL_ERROR_BADF;
}

extern "C" int sceKernelDelayThread(SceUInt us) {
    // The wait is recorded but not served, so tests of long delays finish at once.
    fake->log.push_back(format("sceKernelDelayThread %u", us));
    return 0;
}

extern "C" void pgeWavLoop(pgeWav *, unsigned int loop) { fake->log.push_back(format("pgeWavLoop %u", loop)); }
extern "C" int pgeWavPlay(pgeWav *) {
    fake->log.push_back("pgeWavPlay");
    return 1;
}
extern "C" int MP3_Play() {
    fake->log.push_back("MP3_Play");
    return 1;
}
extern "C" void MP3_Pause() { fake->log.push_back("MP3_Pause"); }
extern "C" int scePowerRequestSuspend() {
    fake->log.push_back("scePowerRequestSuspend");
    return 0;
}
extern "C" int scePowerRequestStandby() {
    fake->log.push_back("scePowerRequestStandby");
    return 0;
}
extern "C" int readClockQor() {
    fake->log.push_back("readClockQor");
    return fake->clock;
}

extern "C" int writeAlarmQor(int value) {
    fake->log.push_back(format("writeAlarmQor %d", value));
    return fake->writeAlarmResult;
}

extern "C" int standbyQor() {
    fake->log.push_back("standbyQor");
    return fake->standbyResult;
}
extern "C" void pspDebugScreenSetXY(int x, int y) { fake->log.push_back(format("pspDebugScreenSetXY %d %d", x, y)); }

extern "C" void pspDebugScreenPrintf(const char *fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    // The arguments are filled in first, so the log holds the text as it would appear on screen,
    // cut at 255 characters.
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    fake->log.push_back(std::string("pspDebugScreenPrintf ") + text);
}

// The date is the same for every time, so tests differ only in the time of day. Nothing is
// normalised: hms(24, 0) keeps hour 24, the form the alarm uses for midnight.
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
