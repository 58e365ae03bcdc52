// The plugin's working parts on their own: the reader rule and the wake test on
// file contents, the sound loader, the clock icon and the beep step. The
// handheld calls they make are answered here from memory and recorded.
#include "icon_shape.hpp"
#include "wake.h"

#include <alarmtimefile.h>

#include <psperror.h>
#include <pspiofilemgr.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// One file in memory, on descriptor kFd; any other descriptor is bad. An
// open of its path gives kFd at openPos; any other path is missing.
constexpr SceUID kFd = 3;
// These variables are the whole state behind the fake file calls. The seek and read fakes check
// only the descriptor number, so a test may hand kFd to a loader without opening anything first.
std::string fileBytes;
std::string filePath;
SceOff filePos = 0;
// Kept apart from filePos so that each open starts here again. A nonzero value shows whether the
// reader seeks to the start itself.
SceOff openPos = 0;
int openFiles = 0; // opened and not yet closed

// The defaulted comparison covers every field, so the fields a kind does not use must hold the
// same zero or null in the recorded and the expected event.
struct Event {
    enum Kind { Output, Delay } kind;
    int channel;
    int volume;
    void *buf;
    SceUInt delay;
    bool operator==(const Event &) const = default;
};
std::vector<Event> events;

// The file's bytes, with descriptor kFd at pos, under path.
void openMemoryFile(std::string bytes, SceOff pos = 0, const char *path = ALARM_TIME_FILE) {
    fileBytes = std::move(bytes);
    filePath = path;
    // Both positions are set because the reader tests reach the file through an open, while the
    // sound tests read kFd directly.
    filePos = openPos = pos;
    openFiles = 0;
}

} // namespace

extern "C" SceUID sceIoOpen(const char *file, int flags, SceMode) {
    // filePath is a std::string, so this compares the text and not the pointers. Flags other than
    // exactly read-only are answered as a missing file too.
    if (file != filePath || flags != PSP_O_RDONLY) return (SceUID)SCE_ERROR_ERRNO_ENOENT;
    filePos = openPos;
    openFiles++;
    return kFd;
}

extern "C" int sceIoClose(SceUID fd) {
    // A close with nothing open is refused, so the count cannot go below zero and a spare close
    // cannot hide a later leak.
    if (fd != kFd || openFiles == 0) return (int)SCE_KERNEL_ERROR_BADF;
    openFiles--;
    return 0;
}

extern "C" SceOff sceIoLseek(SceUID fd, SceOff offset, int whence) {
    // The cast to int makes the error code negative before it widens to the 64-bit SceOff;
    // unsigned, it would look like a large valid position.
    if (fd != kFd) return (int)SCE_KERNEL_ERROR_BADF;
    SceOff base = whence == PSP_SEEK_SET ? 0 : whence == PSP_SEEK_CUR ? filePos : (SceOff)fileBytes.size();
    filePos = base + offset;
    return filePos;
}

extern "C" int sceIoRead(SceUID fd, void *data, SceSize size) {
    if (fd != kFd) return (int)SCE_KERNEL_ERROR_BADF;
    SceOff left = (SceOff)fileBytes.size() - filePos;
    // Reads come up short at the end of the file, and give 0 at or past it. With "073" at position
    // 0, a request for 4 bytes returns 3 and the next returns 0.
    SceSize n = left <= 0 ? 0 : (SceSize)std::min<SceOff>(left, size);
    std::memcpy(data, fileBytes.data() + filePos, n);
    filePos += n;
    return (int)n;
}

extern "C" int sceAudioOutputBlocking(int channel, int vol, void *buf) {
    // Only the pointer is recorded, not the sound behind it, and the call returns at once instead
    // of blocking.
    events.push_back({Event::Output, channel, vol, buf, 0});
    return 0;
}

extern "C" int sceKernelDelayThread(SceUInt delay) {
    // Nothing sleeps here; the requested delay is only noted, so the beep test takes no real time.
    events.push_back({Event::Delay, 0, 0, nullptr, delay});
    return 0;
}

namespace {

pspTime clockAt(int hour, int minute, int second) {
    pspTime t{};
    t.year = 2024;
    t.month = 3;
    t.day = 14;
    t.hour = (u16)hour;
    t.minutes = (u16)minute;
    t.seconds = (u16)second;
    return t;
}

// The alarm time file's bytes and a clock reading: does the alarm ring?
struct WakeCase {
    const char *file;
    int hour, minute, second;
    bool rings;
};

class WakeTest : public ::testing::TestWithParam<WakeCase> {};

TEST_P(WakeTest, RingsWithinOneMinuteOfTheStoredTime) {
    const WakeCase &c = GetParam();
    openMemoryFile(c.file);
    unsigned long hour = 99, minute = 99;
    // An assert, because the ring check below means nothing without a time that was read. The
    // malformed "9999" and "0760" must pass here as well: refusing them is left to the wake test.
    ASSERT_EQ(alarm_time_read(1, &hour, &minute), ALARM_TIME_STORED);
    pspTime reading = clockAt(c.hour, c.minute, c.second);
    EXPECT_EQ(wake_alarm_due(&reading, (u32)hour, (u32)minute) != 0, c.rings)
        << "stored \"" << c.file << "\" read as " << hour << ":" << minute << ", clock " << c.hour << ":" << c.minute
        << ":" << c.second;
}

// Seconds don't count: 0730 is minute 450, so clock minutes 449 to 451 ring, up to 7:31:59.
// Minutes wrap at 1440, which makes 2400 the same as midnight. "0809" would read as 0:00 if its
// leading zeros meant octal. The last two guard against wrapping a bad time into a real one: 99 *
// 60 + 99 = 6039, which is 279 modulo 1440, or 4:39, and 7 * 60 + 60 = 480, or 8:00.
INSTANTIATE_TEST_SUITE_P(Table, WakeTest,
                         ::testing::Values(WakeCase{"0730", 7, 29, 0, true}, WakeCase{"0730", 7, 29, 59, true},
                                           WakeCase{"0730", 7, 30, 30, true}, WakeCase{"0730", 7, 31, 0, true},
                                           WakeCase{"0730", 7, 31, 59, true}, WakeCase{"0730", 7, 32, 0, false},
                                           WakeCase{"0730", 7, 28, 59, false}, WakeCase{"0730", 6, 30, 0, false},
                                           WakeCase{"0730", 8, 29, 0, false}, WakeCase{"0730", 8, 30, 0, false},
                                           WakeCase{"0759", 8, 0, 5, true}, WakeCase{"0700", 6, 59, 30, true},
                                           WakeCase{"2359", 0, 0, 10, true}, WakeCase{"2400", 23, 59, 0, true},
                                           WakeCase{"2400", 0, 0, 0, true}, WakeCase{"2400", 0, 1, 59, true},
                                           WakeCase{"2400", 0, 2, 0, false}, WakeCase{"2400", 23, 58, 0, false},
                                           WakeCase{"0809", 8, 8, 0, true}, WakeCase{"0809", 0, 0, 0, false},
                                           WakeCase{"", 0, 0, 30, true}, WakeCase{"", 0, 2, 0, false},
                                           // A file that is no time of day never rings, whatever the clock says.
                                           WakeCase{"9999", 4, 39, 0, false}, WakeCase{"0760", 8, 0, 0, false}),
                         [](const ::testing::TestParamInfo<WakeCase> &info) {
                             const WakeCase &c = info.param;
                             char name[64];
                             // Test names must be unique and made of letters, digits and
                             // underscores, hence the index and the word for an empty file. The
                             // first case becomes 0_stored_0730_at_072900_rings.
                             std::snprintf(name, sizeof name, "%u_stored_%s_at_%02d%02d%02d_%s", (unsigned)info.index,
                                           *c.file ? c.file : "empty", c.hour, c.minute, c.second,
                                           c.rings ? "rings" : "silent");
                             return std::string(name);
                         });

// The alarm time as the plugin reads it (alarm_time_read, each file sought to
// its start): short and long files, and a descriptor that opens elsewhere.
struct ReaderCase {
    const char *file;
    SceOff startPos;
    unsigned long hour, minute;
};

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, ReadsBothFieldsFromTheStart) {
    const ReaderCase &c = GetParam();
    openMemoryFile(c.file, c.startPos);
    unsigned long hour = 99, minute = 99;
    EXPECT_EQ(alarm_time_read(1, &hour, &minute), ALARM_TIME_STORED);
    EXPECT_EQ(openFiles, 0) << "the file is closed";
    EXPECT_EQ(hour, c.hour) << "file \"" << c.file << "\"";
    EXPECT_EQ(minute, c.minute) << "file \"" << c.file << "\"";
}

// The expected values for short files are those of one two-digit buffer filled twice: in "073" the
// 3 lands over the 0 of "07" and gives 37, while "07" and "7" leave nothing for the minute, which
// repeats the hour. Bytes after the fourth are ignored. The second case opens at the end of the
// file, where a reader that did not seek would find nothing.
INSTANTIATE_TEST_SUITE_P(Files, ReaderTest,
                         ::testing::Values(ReaderCase{"2141", 0, 21, 41}, ReaderCase{"2141", 4, 21, 41},
                                           ReaderCase{"0730\n99", 0, 7, 30}, ReaderCase{"073", 0, 7, 37},
                                           ReaderCase{"07", 0, 7, 7}, ReaderCase{"7", 0, 7, 7},
                                           ReaderCase{"", 0, 0, 0}),
                         [](const ::testing::TestParamInfo<ReaderCase> &info) {
                             // The name uses the file's length and not its text, since a newline
                             // is not allowed in a test name. The second case becomes
                             // 1_4_bytes_from_4.
                             std::string name = std::to_string(info.index) + "_" +
                                                std::to_string(std::strlen(info.param.file)) + "_bytes_from_" +
                                                std::to_string(info.param.startPos);
                             return name;
                         });

// The writer's new file, read when the stored one is missing: power lost
// while it was written leaves it short, and only a whole file counts.
TEST(NewFileReader, TakesOnlyFourDigitsFormingATimeOfDay) {
    struct {
        const char *file;
        SceOff startPos;
        int whole; // as hour * 100 + minute, or -1
    } cases[] = {{"0745", 0, 745},  {"0745", 3, 745}, {"2400", 0, 2400}, {"0000", 0, 0},  {"2359", 0, 2359},
                 {"", 0, -1},       {"0", 0, -1},     {"06", 0, -1},     {"063", 0, -1},  {"07450", 0, -1},
                 {"0745\n", 0, -1}, {" 745", 0, -1},  {"07:5", 0, -1},   {"2401", 0, -1}, {"0760", 0, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.file + "\" from " + std::to_string(c.startPos));
        // Only the new file's path exists now, so opening the stored file fails and the reader has
        // to fall back.
        openMemoryFile(c.file, c.startPos, ALARM_TIME_NEW_FILE);
        unsigned long hour = 99, minute = 99;
        EXPECT_EQ(alarm_time_read(1, &hour, &minute), c.whole >= 0 ? ALARM_TIME_NEW : ALARM_TIME_NONE);
        // This holds for rejected files too: turning down the contents must not skip the close.
        EXPECT_EQ(openFiles, 0) << "the file is closed";
        if (c.whole >= 0) {
            EXPECT_EQ(hour * 100 + minute, (unsigned long)c.whole);
        } else {
            // Both fields started at 99, and 99 * 100 + 99 = 9999, so one comparison shows that
            // neither was touched.
            EXPECT_EQ(hour * 100 + minute, 9999u) << "changed by a file that is not whole";
        }
    }
    // Neither file: no time, and nothing changed.
    openMemoryFile("0745", 0, "ms0:/seplugins/other.Qor");
    unsigned long hour = 99, minute = 99;
    EXPECT_EQ(alarm_time_read(1, &hour, &minute), ALARM_TIME_NONE);
    EXPECT_EQ(hour * 100 + minute, 9999u);
}

// The loaded sound sits in a block with guard bytes on both sides.
constexpr std::size_t kGuard = 64;
// Not zero, so that a silence fill running past the block shows up.
constexpr u8 kGuardByte = 0xA5;

// The block itself starts with the guard value as well, so a byte the loader forgets to clear
// fails the silence checks.
std::vector<u8> guardedBlock() { return std::vector<u8>(kGuard + WAKE_BLOCK_BYTES + kGuard, kGuardByte); }

// A failed assert leaves only this helper; the calling test carries on with its own checks.
void expectGuardsIntact(const std::vector<u8> &mem) {
    for (std::size_t i = 0; i < kGuard; i++) {
        ASSERT_EQ(mem[i], kGuardByte) << "byte written before the block at " << i;
        ASSERT_EQ(mem[kGuard + WAKE_BLOCK_BYTES + i], kGuardByte) << "byte written after the block at " << i;
    }
}

std::string patternBytes(std::size_t n) {
    std::string s(n, '\0');
    // The values run from 1 to 251 and are never 0, so sound cannot be mistaken for silence. Index
    // 35 gives 246, and index 36 wraps to 2.
    for (std::size_t i = 0; i < n; i++) s[i] = (char)(1 + i * 7 % 251);
    return s;
}

TEST(SoundLoad, LongFileLoadsItsFirstPartAndTheRestIsSilent) {
    const std::size_t loaded = 1776; // the sound buffer's size, whatever the code calls it
    std::string bytes = patternBytes(3000);
    openMemoryFile(bytes);
    std::vector<u8> mem = guardedBlock();
    wake_load_sound(kFd, mem.data() + kGuard);
    expectGuardsIntact(mem);
    EXPECT_EQ(0, std::memcmp(mem.data() + kGuard, bytes.data(), loaded));
    for (std::size_t i = loaded; i < WAKE_BLOCK_BYTES; i++) ASSERT_EQ(mem[kGuard + i], 0) << "at byte " << i;
}

TEST(SoundLoad, ShortFileIsFollowedBySilence) {
    std::string bytes = patternBytes(100);
    openMemoryFile(bytes);
    std::vector<u8> mem = guardedBlock();
    wake_load_sound(kFd, mem.data() + kGuard);
    expectGuardsIntact(mem);
    EXPECT_EQ(0, std::memcmp(mem.data() + kGuard, bytes.data(), bytes.size()));
    for (std::size_t i = bytes.size(); i < WAKE_BLOCK_BYTES; i++) ASSERT_EQ(mem[kGuard + i], 0) << "at byte " << i;
}

TEST(SoundLoad, MissingFileGivesASilentBlock) {
    std::vector<u8> mem = guardedBlock();
    // The error code of a failed open stands in for the descriptor, so any read or seek on it
    // fails in the fakes.
    wake_load_sound((int)SCE_ERROR_ERRNO_ENOENT, mem.data() + kGuard);
    expectGuardsIntact(mem);
    for (std::size_t i = 0; i < WAKE_BLOCK_BYTES; i++) ASSERT_EQ(mem[kGuard + i], 0) << "at byte " << i;
}

using plugin_test::onIcon;

TEST(Icon, WritesExactlyItsPixelsInGreen) {
    constexpr int kLine = 512, kLines = 300, kBefore = 1000;
    std::vector<u32> mem(kBefore + kLine * kLines);
    // Each word holds its own index, so any stray write shows, even one that copies a neighbouring
    // word.
    for (std::size_t i = 0; i < mem.size(); i++) mem[i] = (u32)i;
    wake_draw_icon(mem.data() + kBefore);

    int changed = 0;
    for (std::size_t i = 0; i < mem.size(); i++) {
        bool inFrame = i >= (std::size_t)kBefore;
        int x = inFrame ? (int)((i - kBefore) % kLine) : -1;
        int y = inFrame ? (int)((i - kBefore) / kLine) : -1;
        if (inFrame && onIcon(x, y)) {
            ASSERT_EQ(mem[i], plugin_test::kIconGreen) << "pixel (" << x << ", " << y << ") not drawn";
            changed++;
        } else {
            ASSERT_EQ(mem[i], (u32)i) << "word " << i << " (" << x << ", " << y << ") changed";
        }
    }
    // The loop alone would pass if part of the icon's shape lay outside the 300 lines; the total
    // rules that out.
    EXPECT_EQ(changed, plugin_test::kIconPixels);
}

TEST(Beep, ThirtyFourBlocksThenHalfASecondOfSilenceThenAgain) {
    // The event list is shared by the whole program, so earlier records must go first.
    events.clear();
    int counter = 0;
    u8 block[WAKE_BLOCK_BYTES];
    std::vector<int> counters;
    // One cycle is 35 passes, 34 sounds and one delay. Two cycles and one more pass make 71,
    // enough to see the second restart.
    for (int pass = 0; pass < 2 * 35 + 1; pass++) {
        wake_beep_step(&counter, 6, block);
        counters.push_back(counter);
    }

    const Event out{Event::Output, 6, 0x8000, block, 0};
    // The delay is in microseconds, so 500000 is half a second.
    const Event silence{Event::Delay, 0, 0, nullptr, 500000};
    std::vector<Event> want;
    for (int cycle = 0; cycle < 2; cycle++) {
        want.insert(want.end(), 34, out);
        want.push_back(silence);
    }
    want.push_back(out);
    // An assert, since the loop below indexes both lists by the same number.
    ASSERT_EQ(events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); i++) EXPECT_EQ(events[i], want[i]) << "pass " << i + 1;

    // Entry i is the counter after pass i + 1: it reaches 34 with the last sound, the silent pass
    // sets it back to 0, and the next sound makes it 1.
    EXPECT_EQ(counters[33], 34);
    EXPECT_EQ(counters[34], 0);
    EXPECT_EQ(counters[35], 1);
    EXPECT_EQ(counters[70], 1);
}

} // namespace
