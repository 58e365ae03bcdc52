// The plugin's readers on any file contents: the alarm time file's reader
// and the wake test on what it reads, and the sound loader on the same bytes.
// A stored time that is a time of day rings in exactly three minutes of the
// day, the stored one among them; anything else never rings.
#include "check.hpp"
#include "wake.h"

#include <alarmtimefile.h>

#include <psperror.h>
#include <pspiofilemgr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr SceUID kFd = 3;
const std::uint8_t *fileData = nullptr;
SceOff fileSize = 0;
SceOff filePos = 0;

} // namespace

// The handheld's calls that the plugin's parts make, answered from memory:
// the fuzz input is the stored alarm time file, and the sound file.
extern "C" SceUID sceIoOpen(const char *, int, SceMode) {
    filePos = 0;
    return kFd;
}
extern "C" int sceIoClose(SceUID fd) { return fd == kFd ? 0 : (int)SCE_KERNEL_ERROR_BADF; }

extern "C" SceOff sceIoLseek(SceUID fd, SceOff offset, int whence) {
    if (fd != kFd) return (int)SCE_KERNEL_ERROR_BADF;
    const SceOff base = whence == PSP_SEEK_SET ? 0 : whence == PSP_SEEK_CUR ? filePos : fileSize;
    filePos = base + offset;
    return filePos;
}

extern "C" int sceIoRead(SceUID fd, void *data, SceSize size) {
    if (fd != kFd) return (int)SCE_KERNEL_ERROR_BADF;
    const SceOff left = std::max<SceOff>(fileSize - filePos, 0);
    const SceSize n = static_cast<SceSize>(std::min<SceOff>(left, size));
    if (n > 0) std::memcpy(data, fileData + filePos, n);
    filePos += n;
    return static_cast<int>(n);
}

extern "C" int sceAudioOutputBlocking(int, int, void *) { return 0; }
extern "C" int sceKernelDelayThread(SceUInt) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fileData = data;
    fileSize = static_cast<SceOff>(size);
    filePos = 0;

    unsigned long hour = 0, minute = 0;
    FUZZ_CHECK(alarm_time_read(1, &hour, &minute) == ALARM_TIME_STORED, "the stored file is read");
    const bool timeOfDay = (hour < 24 && minute < 60) || (hour == 24 && minute == 0);
    int ringing = 0;
    pspTime reading{};
    for (int m = 0; m < 24 * 60; m++) {
        reading.hour = static_cast<u16>(m / 60);
        reading.minutes = static_cast<u16>(m % 60);
        ringing += wake_alarm_due(&reading, hour, minute) ? 1 : 0;
    }
    FUZZ_CHECK(ringing == (timeOfDay ? 3 : 0), "a stored time rings in three minutes of the day, or never");
    if (timeOfDay) {
        reading.hour = static_cast<u16>(hour % 24);
        reading.minutes = static_cast<u16>(minute);
        FUZZ_CHECK(wake_alarm_due(&reading, hour, minute), "the stored minute itself rings");
    }

    // The sound loader fills exactly one block, with at most the first
    // 1776 bytes of the file and zeros after them.
    std::vector<u8> block(WAKE_BLOCK_BYTES, 0xAA);
    filePos = 0;
    wake_load_sound(kFd, block.data());
    const std::size_t loaded = std::min<std::size_t>(size, WAKE_SOUND_MAX_BYTES);
    FUZZ_CHECK(loaded == 0 || std::memcmp(block.data(), data, loaded) == 0, "the block starts with the file's bytes");
    FUZZ_CHECK(
        std::all_of(block.begin() + static_cast<std::ptrdiff_t>(loaded), block.end(), [](u8 b) { return b == 0; }),
        "the rest of the block is silence");
    return 0;
}
