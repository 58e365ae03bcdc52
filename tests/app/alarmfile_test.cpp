// The alarm time file: the reader at the first entry into Alarm Setup, and the
// writer before standby.
#include "fake_calls.h"

#include <psperror.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class AlarmFile : public AppRulesTest {
protected:
    // RTRIGGER pressed in this frame, with the clock at now.
    void enter(const pspTime &now) {
        s.currTime24 = now;
        s.presses.Buttons = PSP_CTRL_RTRIGGER;
        modeKeys(&s);
    }
};

struct ReadCase {
    std::string contents;
    int hour, minute;
};

// A short file leaves the first field's bytes in the buffer for the second.
const ReadCase readCases[] = {
    {"", 0, 0},      {"0", 0, 0},       {"1", 1, 1},  {"12", 12, 12}, {"073", 7, 37}, {"0745", 7, 45},
    {"2400", 24, 0}, {"074599", 7, 45}, {"08", 8, 8}, {"0909", 9, 9}, {" 7 5", 7, 5}, {"ab12", 0, 12},
};

TEST_F(AlarmFile, ReaderOnShortAndOddFiles) {
    for (const ReadCase &c : readCases) {
        SCOPED_TRACE("\"" + c.contents + "\"");
        device = FakeHandheld{};
        initLoopState(&s);
        device.files[ALARM_TIME_FILE] = c.contents;
        enter(hms(10, 41, 30));
        EXPECT_EQ(s.onceonly, 3);
        EXPECT_EQ(s.AlarmTime24.hour, c.hour);
        EXPECT_EQ(s.AlarmTime24.minutes, c.minute);
        EXPECT_EQ(s.AlarmTime24.seconds, 0);
        EXPECT_EQ(s.copyalarmhr, c.hour);
        EXPECT_EQ(s.copyalarmmin, c.minute);
        EXPECT_EQ(s.timeDisplaymode, 0);
        EXPECT_EQ(s.displayTime, &s.AlarmTime);
        EXPECT_EQ(s.displayTime24, &s.AlarmTime24);
        // Opened read-only once, two reads of 2 bytes, closed.
        EXPECT_EQ(device.log, (std::vector<std::string>{"sceIoOpen " ALARM_TIME_FILE " 0x1 0777", "sceIoRead 3 2",
                                                        "sceIoRead 3 2", "sceIoClose 3"}));
    }
}

TEST_F(AlarmFile, MissingFileStartsOneMinuteFromNow) {
    struct {
        pspTime now;
        int hour, minutes, seconds;
    } cases[] = {{hms(10, 41, 30), 10, 42, 30}, {hms(10, 59, 30), 11, 0, 30}, {hms(23, 59, 5), 24, 0, 5}};
    for (const auto &c : cases) {
        device = FakeHandheld{};
        initLoopState(&s);
        enter(c.now);
        EXPECT_EQ(s.onceonly, -3);
        EXPECT_EQ(s.AlarmTime24.hour, c.hour);
        EXPECT_EQ(s.AlarmTime24.minutes, c.minutes);
        EXPECT_EQ(s.AlarmTime24.seconds, c.seconds);
        EXPECT_EQ(s.timeDisplaymode, 0);
    }
    // The one try opened the stored file, then the new one; not tried again
    // in this run, even once the file exists.
    EXPECT_EQ(device.calls("sceIoOpen").size(), 2u);
    device.files[ALARM_TIME_FILE] = "0745";
    enter(hms(8, 0, 0));
    EXPECT_EQ(device.calls("sceIoOpen").size(), 2u);
    EXPECT_EQ(s.AlarmTime24.hour, 8);
    EXPECT_EQ(s.AlarmTime24.minutes, 1);
}

// Power lost between the writer's remove and its rename leaves only the new
// file; it is read in the stored file's place, and never over it.
TEST_F(AlarmFile, NewFileIsReadOnlyWhenTheStoredOneIsMissing) {
    device.files[ALARM_TIME_NEW_FILE] = "0745";
    enter(hms(10, 0, 12));
    EXPECT_EQ(s.onceonly, 3);
    EXPECT_EQ(s.AlarmTime24.hour, 7);
    EXPECT_EQ(s.AlarmTime24.minutes, 45);
    EXPECT_EQ(s.AlarmTime24.seconds, 0);
    // One read of a byte more than a whole file holds.
    EXPECT_EQ(device.log, (std::vector<std::string>{"sceIoOpen " ALARM_TIME_FILE " 0x1 0777",
                                                    "sceIoOpen " ALARM_TIME_NEW_FILE " 0x1 0777", "sceIoRead 3 5",
                                                    "sceIoClose 3"}));

    device = FakeHandheld{};
    initLoopState(&s);
    device.files[ALARM_TIME_FILE] = "0630";
    device.files[ALARM_TIME_NEW_FILE] = "07";
    enter(hms(10, 0, 12));
    EXPECT_EQ(s.AlarmTime24.hour, 6);
    EXPECT_EQ(s.AlarmTime24.minutes, 30);
    EXPECT_EQ(device.calls("sceIoOpen").size(), 1u);
}

// Power lost while the new file was written leaves it short: only exactly
// four digits forming a time of day count, anything else is no file.
TEST_F(AlarmFile, NewFileCountsOnlyWhenWhole) {
    struct {
        const char *contents;
        bool whole;
    } cases[] = {{"", false},       {"0", false},    {"07", false},   {"074", false},  {"07455", false},
                 {"0745\n", false}, {" 745", false}, {"07 5", false}, {"+745", false}, {"2401", false},
                 {"0760", false},   {"2400", true},  {"0000", true},  {"2359", true},  {"0745", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.contents + "\"");
        device = FakeHandheld{};
        initLoopState(&s);
        device.files[ALARM_TIME_NEW_FILE] = c.contents;
        enter(hms(10, 41, 30));
        EXPECT_EQ(s.onceonly, c.whole ? 3 : -3);
        if (c.whole) {
            EXPECT_EQ(s.AlarmTime24.hour * 100 + s.AlarmTime24.minutes, std::stoi(c.contents));
            EXPECT_EQ(s.AlarmTime24.seconds, 0);
        } else {
            EXPECT_EQ(s.AlarmTime24.hour, 10);
            EXPECT_EQ(s.AlarmTime24.minutes, 42);
            EXPECT_EQ(s.AlarmTime24.seconds, 30);
        }
        EXPECT_TRUE(device.open.empty());
    }
}

TEST_F(AlarmFile, ReadOncePerRunAndUsedAtEveryEntry) {
    device.files[ALARM_TIME_FILE] = "0745";
    enter(hms(10, 0, 12));
    s.AlarmTime24 = hms(11, 11, 11); // edits are dropped by the next entry
    device.files[ALARM_TIME_FILE] = "2130";
    s.presses.Buttons = PSP_CTRL_LTRIGGER;
    modeKeys(&s);
    EXPECT_EQ(s.timeDisplaymode, 1);
    enter(hms(12, 0, 12));
    EXPECT_EQ(device.calls("sceIoOpen").size(), 1u);
    EXPECT_EQ(s.AlarmTime24.hour, 7);
    EXPECT_EQ(s.AlarmTime24.minutes, 45);
    EXPECT_EQ(s.AlarmTime24.seconds, 0);
}

TEST_F(AlarmFile, WriterStoresExactlyFourBytes) {
    device.files[ALARM_TIME_FILE] = "a much longer file than four bytes";
    s.AlarmTime24 = hms(7, 5, 30);
    EXPECT_EQ(writeAlarmFile(&s), 0);
    EXPECT_EQ(device.files[ALARM_TIME_FILE], "0705");
    EXPECT_EQ(device.files.size(), 1u);
    // Write-only, create, truncate, into a file of its own that then takes
    // the stored file's place.
    // The stored file is removed until no name of any case is left, and a
    // stray new file of another case after the rename.
    EXPECT_EQ(device.log, (std::vector<std::string>{"sceIoOpen " ALARM_TIME_NEW_FILE " 0x602 0777", "sceIoWrite 3 2",
                                                    "sceIoWrite 3 2", "sceIoClose 3", "sceIoRemove " ALARM_TIME_FILE,
                                                    "sceIoRemove " ALARM_TIME_FILE,
                                                    "sceIoRename " ALARM_TIME_NEW_FILE " " ALARM_TIME_FILE,
                                                    "sceIoRemove " ALARM_TIME_NEW_FILE}));

    struct {
        pspTime alarm;
        const char *stored;
    } cases[] = {{hms(24, 0), "2400"}, {hms(0, 0), "0000"}, {hms(23, 59), "2359"}, {hms(21, 41), "2141"}};
    for (const auto &c : cases) {
        s.AlarmTime24 = c.alarm;
        writeAlarmFile(&s);
        EXPECT_EQ(device.files[ALARM_TIME_FILE], c.stored);
    }
}

TEST_F(AlarmFile, FullStickKeepsThePreviousFileByteForByte) {
    const std::string odd("07\0\xff junk", 9);
    // Room for no byte, one, two or three of the four.
    for (long room = 0; room < 4; ++room) {
        for (const std::string *previous : {&odd, (const std::string *)nullptr}) {
            SCOPED_TRACE("room " + std::to_string(room) + (previous ? "" : ", no previous file"));
            device = FakeHandheld{};
            if (previous) device.files[ALARM_TIME_FILE] = *previous;
            auto before = device.files;
            device.freeBytes = room;
            s.AlarmTime24 = hms(21, 41, 0);
            EXPECT_EQ(writeAlarmFile(&s), (int)SCE_ERROR_ERRNO_ENOSPC);
            EXPECT_EQ(device.files, before); // and nothing left beside it
            EXPECT_TRUE(device.open.empty());
        }
    }
    // A stick that cannot take the new file at all.
    device = FakeHandheld{};
    device.files[ALARM_TIME_FILE] = "0630";
    device.openError = (SceUID)0x8001000D;
    EXPECT_EQ(writeAlarmFile(&s), (int)0x8001000D);
    EXPECT_EQ(device.files[ALARM_TIME_FILE], "0630");
}

TEST_F(AlarmFile, NoTimeOfDayReadsAsNoFile) {
    struct {
        const char *contents;
        int hour, minutes;
    } cases[] = {{"9999", 10, 42}, {"-1-1", 10, 42}, {"2401", 10, 42}, {"2360", 10, 42},
                 {"0060", 10, 42}, {"2500", 10, 42}, {"2400", 24, 0},  {"2359", 23, 59},
                 {"0000", 0, 0},   {"0", 0, 0}}; // kept as they are
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contents);
        device = FakeHandheld{};
        initLoopState(&s);
        device.files[ALARM_TIME_FILE] = c.contents;
        enter(hms(10, 41, 30));
        bool timeOfDay = c.hour != 10;
        EXPECT_EQ(s.onceonly, timeOfDay ? 3 : -3);
        EXPECT_EQ(s.AlarmTime24.hour, c.hour);
        EXPECT_EQ(s.AlarmTime24.minutes, c.minutes);
        EXPECT_EQ(s.AlarmTime24.seconds, timeOfDay ? 0 : 30);
        EXPECT_EQ(device.calls("sceIoClose").size(), 1u);
        EXPECT_TRUE(device.open.empty());
    }
}

TEST_F(AlarmFile, EveryHourAndMinuteWrittenReadsBack) {
    for (int hour = 0; hour <= 24; ++hour) {
        for (int minute = 0; minute < (hour == 24 ? 1 : 60); ++minute) {
            device = FakeHandheld{};
            initLoopState(&s);
            s.AlarmTime24 = hms(hour, minute, 17);
            writeAlarmFile(&s);
            ASSERT_EQ(device.files[ALARM_TIME_FILE].size(), 4u) << hour << ":" << minute;
            initLoopState(&s); // a new run
            enter(hms(12, 0));
            ASSERT_EQ(s.AlarmTime24.hour, hour);
            ASSERT_EQ(s.AlarmTime24.minutes, minute);
        }
    }
}

} // namespace
