// Arming the alarm, and the states of the alarm: not armed, armed, ringing.
#include "fake_calls.h"

#include <gtest/gtest.h>

#include <climits>

#include <psperror.h>

namespace {

class Alarm : public AppRulesTest {
protected:
    void SetUp() override {
        AppRulesTest::SetUp();
        s.currTime24 = hms(7, 0, 0);
        s.AlarmSet = reinterpret_cast<pgeWav *>(&device); // only passed on
    }
    // A frame's steps without the drawing: ringing, clock copies, the Alarm
    // Setup screen's remaining time and 12-hour form, then the keys.
    void frame(unsigned int held) {
        s.positive.Buttons = held;
        samplePresses(&s);
        ringingStep(&s);
        copyClockReading(&s);
        convertDisplayedTime(&s);
        if (s.timeDisplaymode == 0) remainingTime(&s.currTime24, &s.AlarmTime24, &s.hoursrem, &s.minutesrem);
        frameKeys(&s);
    }
    // Enter Alarm Setup (no alarm time file) and set the alarm time.
    void setAlarm(const pspTime &alarm) {
        frame(PSP_CTRL_RTRIGGER);
        s.AlarmTime24 = alarm;
        frame(0);
        device.log.clear();
    }
    std::vector<std::string> actions() const {
        std::vector<std::string> found;
        for (const std::string &entry : device.log)
            if (entry != "standbyQor") found.push_back(entry);
        return found;
    }
};

struct ArmCase {
    const char *what;
    pspTime now, alarm;
    int value; // passed to writeAlarmQor with the counter at 100000
};

const ArmCase armCases[] = {
    {"As < Cs", hms(7, 0, 30), hms(7, 30, 0), 100000 + 2 * 1770 - 4},
    {"As = Cs", hms(7, 0, 0), hms(8, 0, 0), 100000 + 7200 - 4},
    {"As > Cs", hms(7, 0, 10), hms(7, 30, 40), 100000 + 2 * 1830 - 4},
    {"invalid: before C", hms(7, 30, 0), hms(7, 10, 0), 100000 - 2400 - 4},
    {"across midnight", hms(23, 50, 0), hms(0, 10, 0), 100000 + 2 * 1200 - 4},
    {"midnight form", hms(22, 0, 15), hms(24, 0, 0), 100000 + 2 * 7185 - 4},
    {"eight hours", hms(23, 0, 0), hms(7, 0, 0), 100000 + 2 * 28800 - 4},
};

TEST_F(Alarm, ArmingValueIsTwiceTheSecondsToTheAlarm) {
    for (const ArmCase &c : armCases) {
        SCOPED_TRACE(c.what);
        SetUp();
        device = FakeHandheld{};
        s.currTime24 = c.now;
        setAlarm(c.alarm);
        frame(PSP_CTRL_CIRCLE);
        EXPECT_EQ(device.calls("writeAlarmQor"),
                  (std::vector<std::string>{"writeAlarmQor " + std::to_string(c.value)}));
    }
    EXPECT_EQ(armingValue(INT_MAX, 3), INT_MIN + 1); // the counter wraps
}

TEST_F(Alarm, SameFrameRtriggerAndCircleArmsForTheEnteredTime) {
    s.currTime24 = hms(7, 0, 30);
    s.hoursrem = 5.0f; // stale values from an earlier visit play no part
    s.minutesrem = 17.0f;
    s.AlarmAM = 1;
    frame(PSP_CTRL_RTRIGGER | PSP_CTRL_CIRCLE);
    // Now plus one minute: 60 s.
    EXPECT_EQ(device.calls("writeAlarmQor"), (std::vector<std::string>{"writeAlarmQor 100116"}));
    EXPECT_EQ(s.timeDisplaymode, 1);
    EXPECT_EQ(s.AlarmSetup, 1);

    // With a stored alarm time, the stored time counts.
    SetUp();
    device = FakeHandheld{};
    device.files[ALARM_TIME_FILE] = "0800";
    s.currTime24 = hms(7, 0, 0);
    frame(PSP_CTRL_RTRIGGER | PSP_CTRL_CIRCLE);
    EXPECT_EQ(device.calls("writeAlarmQor"), (std::vector<std::string>{"writeAlarmQor 107196"}));
}

TEST_F(Alarm, ArmingFromAlarmSetup) {
    device.writeAlarmResult = 1; // a status that is no error: shown, and armed
    s.currTime24 = hms(21, 0, 0);
    setAlarm(hms(22, 30, 15));
    frame(0); // AlarmAM and the 12-hour copy as the screen shows them
    device.log.clear();
    frame(PSP_CTRL_CIRCLE);
    EXPECT_EQ(actions(), (std::vector<std::string>{"readClockQor", "writeAlarmQor 110826", "pgeWavLoop 0", "pgeWavPlay",
                                                   "sceKernelDelayThread 700000"}));
    EXPECT_EQ(s.writealarmRetcode, 1);
    EXPECT_EQ(s.AlarmSetup, 2); // PM
    EXPECT_EQ(s.alarmsethr, 10);
    EXPECT_EQ(s.alarmsetmin, 30);
    EXPECT_EQ(s.alarmsetsec, 15);
    EXPECT_EQ(s.timeDisplaymode, 1);
    EXPECT_EQ(s.displayTime, &s.currTime);
    EXPECT_EQ(s.RightNowAlarm, 0);

    // Armed again with a new value; noon counts as PM, midnight as AM.
    struct {
        pspTime alarm;
        int state, hr;
    } again[] = {{hms(12, 0), 2, 12}, {hms(24, 0), 1, 12}, {hms(0, 30), 1, 12}, {hms(11, 59), 1, 11}};
    for (const auto &c : again) {
        setAlarm(c.alarm);
        frame(PSP_CTRL_CIRCLE);
        EXPECT_EQ(s.AlarmSetup, c.state) << c.alarm.hour;
        EXPECT_EQ(s.alarmsethr, c.hr);
        EXPECT_EQ(device.calls("writeAlarmQor").size(), 1u);
    }
}

TEST_F(Alarm, RefusedArmingIsNotArmed) {
    // Armed first, then armed again with a value the library refuses.
    setAlarm(hms(15, 0, 0));
    frame(PSP_CTRL_CIRCLE);
    ASSERT_EQ(s.AlarmSetup, 2);
    for (int refusal : {(int)0x800001FE, (int)0x8002013A}) { // bad value; library not loaded
        device.writeAlarmResult = refusal;
        setAlarm(hms(16, 0, 0));
        frame(PSP_CTRL_CIRCLE);
        // No confirmation sound, no wait.
        EXPECT_EQ(actions(), (std::vector<std::string>{"readClockQor",
                                                       "writeAlarmQor " + std::to_string(100000 + 2 * 32400 - 4)}));
        EXPECT_EQ(s.writealarmRetcode, refusal);
        EXPECT_EQ(s.AlarmSetup, 0);
        EXPECT_EQ(s.alarmsethr, 0);
        EXPECT_EQ(s.alarmsetmin, 0);
        EXPECT_EQ(s.alarmsetsec, 0);
        device.log.clear();
        frame(PSP_CTRL_START | PSP_CTRL_SELECT);
        EXPECT_TRUE(actions().empty());
        EXPECT_EQ(s.RightNowAlarm, 0);
        EXPECT_TRUE(device.files.empty());
    }
}

TEST_F(Alarm, StartAndSelectDoNothingWhenNotArmed) {
    frame(PSP_CTRL_START | PSP_CTRL_SELECT); // Time View, first frame
    frame(0);
    frame(PSP_CTRL_RTRIGGER);
    device.log.clear();
    frame(PSP_CTRL_START | PSP_CTRL_SELECT); // Alarm Setup
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(device.files.empty());
    EXPECT_EQ(s.RightNowAlarm, 0);
    EXPECT_EQ(s.AlarmSetup, 0);

    // CIRCLE in the Time View with nothing ringing does nothing either.
    frame(PSP_CTRL_LTRIGGER);
    frame(PSP_CTRL_CIRCLE);
    EXPECT_TRUE(actions().empty());
}

TEST_F(Alarm, StartSleepsThenRingsUntilCircleHeldInTimeView) {
    setAlarm(hms(15, 0, 0));
    frame(PSP_CTRL_CIRCLE);
    device.log.clear();
    frame(PSP_CTRL_START);
    EXPECT_EQ(actions(), (std::vector<std::string>{"pgeWavLoop 0", "pgeWavPlay", "sceKernelDelayThread 700000",
                                                   "scePowerRequestSuspend", "sceKernelDelayThread 1000000"}));
    EXPECT_TRUE(device.files.empty()); // no alarm time file for sleep
    EXPECT_EQ(s.RightNowAlarm, 25);

    device.log.clear();
    frame(0);
    frame(PSP_CTRL_RTRIGGER);
    frame(PSP_CTRL_CIRCLE); // Alarm Setup: CIRCLE arms again and does not stop the tune
    EXPECT_EQ(device.calls("MP3_Play").size(), 3u);
    EXPECT_TRUE(device.calls("MP3_Pause").empty());
    EXPECT_EQ(device.calls("writeAlarmQor").size(), 1u);
    EXPECT_EQ(s.timeDisplaymode, 1);
    EXPECT_NE(s.RightNowAlarm, 0);

    device.log.clear();
    frame(PSP_CTRL_CIRCLE); // still down, now in the Time View: stops
    EXPECT_EQ(actions(), (std::vector<std::string>{"MP3_Play", "MP3_Pause"}));
    EXPECT_EQ(s.RightNowAlarm, 0);
    EXPECT_EQ(s.AlarmSetup, 0);
    EXPECT_EQ(s.alarmsethr, 0);
    EXPECT_EQ(s.alarmsetmin, 0);
    EXPECT_EQ(s.alarmsetsec, 0);

    device.log.clear();
    frame(0);
    frame(PSP_CTRL_START);
    EXPECT_TRUE(actions().empty());
}

// CIRCLE and START newly pressed in one Alarm Setup frame: the new alarm is
// armed first, then the handheld sleeps on it, whether or not one was armed.
TEST_F(Alarm, CircleAndStartTogetherArmThenSleepOnTheNewAlarm) {
    for (bool armedBefore : {false, true}) {
        SCOPED_TRACE(armedBefore ? "armed before" : "not armed before");
        SetUp();
        device = FakeHandheld{};
        if (armedBefore) {
            setAlarm(hms(9, 0, 0));
            frame(PSP_CTRL_CIRCLE);
        }
        setAlarm(hms(8, 0, 0));
        frame(PSP_CTRL_CIRCLE | PSP_CTRL_START);
        const std::vector<std::string> sound{"pgeWavLoop 0", "pgeWavPlay", "sceKernelDelayThread 700000"};
        std::vector<std::string> expected{"readClockQor", "writeAlarmQor " + std::to_string(100000 + 2 * 3600 - 4)};
        expected.insert(expected.end(), sound.begin(), sound.end()); // armed
        expected.insert(expected.end(), sound.begin(), sound.end()); // and to sleep
        expected.insert(expected.end(), {"scePowerRequestSuspend", "sceKernelDelayThread 1000000"});
        EXPECT_EQ(actions(), expected);
        EXPECT_EQ(s.AlarmSetup, 1);
        EXPECT_EQ(s.alarmsethr, 8);
        EXPECT_EQ(s.RightNowAlarm, 25);
    }
}

TEST_F(Alarm, CircleHeldThroughTheWakeStopsAtOnce) {
    setAlarm(hms(15, 0, 0));
    frame(PSP_CTRL_CIRCLE);
    frame(PSP_CTRL_START | PSP_CTRL_CIRCLE);
    device.log.clear();
    frame(PSP_CTRL_CIRCLE);
    EXPECT_EQ(actions(), (std::vector<std::string>{"MP3_Play", "MP3_Pause"}));
    EXPECT_EQ(s.AlarmSetup, 0);
}

TEST_F(Alarm, SelectStoresTheAlarmTimeAndStandsBy) {
    setAlarm(hms(6, 5, 0));
    frame(PSP_CTRL_CIRCLE);
    device.log.clear();
    frame(PSP_CTRL_SELECT);
    EXPECT_EQ(device.files[ALARM_TIME_FILE], "0605");
    EXPECT_EQ(device.log,
              (std::vector<std::string>{"standbyQor", // the frame's own call
                                        "sceIoOpen " ALARM_TIME_NEW_FILE " 0x602 0777", "sceIoWrite 3 2",
                                        "sceIoWrite 3 2", "sceIoClose 3", "sceIoRemove " ALARM_TIME_FILE,
                                        "sceIoRename " ALARM_TIME_NEW_FILE " " ALARM_TIME_FILE,
                                        "sceIoRemove " ALARM_TIME_NEW_FILE, "sceKernelDelayThread 1000000",
                                        "pgeWavLoop 0", "pgeWavPlay", "sceKernelDelayThread 700000", "standbyQor",
                                        "scePowerRequestStandby", "sceKernelDelayThread 1000000"}));
    EXPECT_EQ(s.AlarmSetup, 1); // the standby did not take effect: all stays

    // While ringing SELECT acts as when armed; the stored time is the one
    // being edited now.
    frame(PSP_CTRL_START);
    setAlarm(hms(24, 0, 0));
    frame(PSP_CTRL_LTRIGGER);
    frame(PSP_CTRL_SELECT);
    EXPECT_EQ(device.files[ALARM_TIME_FILE], "2400");
    EXPECT_EQ(device.calls("scePowerRequestStandby").size(), 1u);
}

// A time that could not be stored would not ring: no confirmation, no
// standby, the code in row 3; the alarm stays armed, and a later SELECT,
// with room again, stores and stands by.
TEST_F(Alarm, SelectOnAFullStickShowsTheErrorAndDoesNotStandBy) {
    device.files[ALARM_TIME_FILE] = "0630";
    setAlarm(hms(7, 15, 0));
    frame(PSP_CTRL_CIRCLE);
    device.freeBytes = 3;
    device.log.clear();
    frame(PSP_CTRL_SELECT);
    EXPECT_EQ(device.files[ALARM_TIME_FILE], "0630");
    EXPECT_EQ(s.writealarmRetcode, (int)SCE_ERROR_ERRNO_ENOSPC);
    EXPECT_TRUE(device.calls("scePowerRequestStandby").empty());
    EXPECT_TRUE(device.calls("pgeWavPlay").empty());
    EXPECT_TRUE(device.calls("sceKernelDelayThread").empty());
    EXPECT_EQ(s.AlarmSetup, 1);

    device.freeBytes = -1;
    frame(0);
    frame(PSP_CTRL_SELECT);
    EXPECT_EQ(device.files[ALARM_TIME_FILE], "0715");
    EXPECT_EQ(device.calls("scePowerRequestStandby").size(), 1u);
    EXPECT_EQ(device.calls("pgeWavPlay").size(), 1u);
}

} // namespace
