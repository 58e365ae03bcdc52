// The frame loop: newly pressed buttons, screen switches, LEFT.
#include "fake_calls.h"

#include <gtest/gtest.h>

namespace {

// Drives the per-frame key handling on a shared state `s`, with no real device: each test sets the
// held buttons, runs frames and checks the fields or the log of faked calls. Presses are found by
// comparing the held buttons with those of the frame before, so a test must run `frame(0)` before
// the same button can count as pressed again. Mode 1 is the Time View and mode 0 is Alarm Setup.
class Loop : public AppRulesTest {
protected:
    void SetUp() override {
        AppRulesTest::SetUp();
        s.currTime24 = hms(10, 41, 30);
    }
    // Sample, then the keys handled after the drawing.
    void frame(unsigned int held) {
        s.positive.Buttons = held;
        samplePresses(&s);
        copyClockReading(&s);
        frameKeys(&s);
    }
};

TEST_F(Loop, InitialState) {
    // The display pointers go with the mode: they point at the current time here and at the alarm
    // time in mode 0.
    EXPECT_EQ(s.timeDisplaymode, 1);
    EXPECT_EQ(s.displayTime, &s.currTime);
    EXPECT_EQ(s.displayTime24, &s.currTime24);
    EXPECT_EQ(s.lastpositive.Buttons, 0u);
    EXPECT_EQ(s.AlarmSetup, 0);
    EXPECT_EQ(s.RightNowAlarm, 0);
    EXPECT_EQ(s.onceonly, 0);
    EXPECT_EQ(s.showmillisecs, 0);
    EXPECT_EQ(s.hoursrem, 0.0f);
    EXPECT_EQ(s.minutesrem, 0.0f);
}

TEST_F(Loop, PressedOnlyInTheFirstFrameHeld) {
    // In frame 1 TRIANGLE is still down, so only UP is new; in frame 4 UP counts again because
    // frame 3 released it.
    const unsigned int held[] = {PSP_CTRL_TRIANGLE, PSP_CTRL_TRIANGLE | PSP_CTRL_UP, PSP_CTRL_UP, 0, PSP_CTRL_UP};
    const unsigned int pressed[] = {PSP_CTRL_TRIANGLE, PSP_CTRL_UP, 0, 0, PSP_CTRL_UP};
    for (int i = 0; i < 5; ++i) {
        s.positive.Buttons = held[i];
        samplePresses(&s);
        EXPECT_EQ(s.presses.Buttons, pressed[i]) << "frame " << i;
        EXPECT_EQ(s.lastpositive.Buttons, held[i]);
    }
}

TEST_F(Loop, TriangleTogglesHundredthsInTimeViewOnly) {
    frame(PSP_CTRL_TRIANGLE);
    EXPECT_EQ(s.showmillisecs, 1);
    frame(PSP_CTRL_TRIANGLE); // held: no toggle
    EXPECT_EQ(s.showmillisecs, 1);
    frame(0);
    frame(PSP_CTRL_RTRIGGER);
    EXPECT_EQ(s.timeDisplaymode, 0);
    frame(PSP_CTRL_TRIANGLE);
    EXPECT_EQ(s.showmillisecs, 1);
    // TRIANGLE and LTRIGGER together in Alarm Setup: back to Time View, no toggle.
    frame(PSP_CTRL_TRIANGLE | PSP_CTRL_LTRIGGER);
    EXPECT_EQ(s.timeDisplaymode, 1);
    EXPECT_EQ(s.showmillisecs, 1);
    frame(0);
    frame(PSP_CTRL_TRIANGLE);
    EXPECT_EQ(s.showmillisecs, 0);
}

TEST_F(Loop, BothTriggersTogetherEndInAlarmSetup) {
    // Entering Alarm Setup sets the alarm one minute ahead of the clock: 10:41:30 gives 10:42.
    frame(PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER);
    EXPECT_EQ(s.timeDisplaymode, 0);
    EXPECT_EQ(s.displayTime, &s.AlarmTime);
    EXPECT_EQ(s.displayTime24, &s.AlarmTime24);
    EXPECT_EQ(s.AlarmTime24.hour, 10);
    EXPECT_EQ(s.AlarmTime24.minutes, 42);

    // LTRIGGER leaves the alarm time and the armed state alone.
    s.AlarmSetup = 2;
    // Differs from the 10:42 set on entry, so a rewrite of the alarm time on leaving would show.
    s.AlarmTime24 = hms(6, 30, 30);
    frame(0);
    frame(PSP_CTRL_LTRIGGER);
    EXPECT_EQ(s.timeDisplaymode, 1);
    EXPECT_EQ(s.displayTime, &s.currTime);
    EXPECT_EQ(s.displayTime24, &s.currTime24);
    EXPECT_EQ(s.AlarmSetup, 2);
    EXPECT_EQ(s.AlarmTime24.hour, 6);
    EXPECT_EQ(s.AlarmTime24.minutes, 30);
}

TEST_F(Loop, RtriggerInAlarmSetupStartsOver) {
    frame(PSP_CTRL_RTRIGGER);
    s.AlarmTime24 = hms(3, 3, 3);
    frame(0);
    // The second entry must replace 03:03:03 with this clock plus one minute, 11:01:05, seconds
    // included.
    s.currTime24 = hms(11, 0, 5);
    frame(PSP_CTRL_RTRIGGER);
    EXPECT_EQ(s.AlarmTime24.hour, 11);
    EXPECT_EQ(s.AlarmTime24.minutes, 1);
    EXPECT_EQ(s.AlarmTime24.seconds, 5);
}

TEST_F(Loop, StandbyQorEveryFrameAndLeftShowsThisFramesResult) {
    device.standbyResult = -5;
    frame(0);
    frame(PSP_CTRL_UP);
    EXPECT_EQ(device.log, (std::vector<std::string>{"standbyQor", "standbyQor"}));
    EXPECT_EQ(s.retcodea, -5);

    device.log.clear();
    // Differs from the earlier -5, so printing a stale result would fail; 0x1234 is 4660 in
    // decimal.
    device.standbyResult = 0x1234;
    frame(PSP_CTRL_LEFT);
    EXPECT_EQ(device.log, (std::vector<std::string>{"standbyQor", "pspDebugScreenSetXY 0 0",
                                                    "pspDebugScreenPrintf 4660 1234", "sceKernelDelayThread 3000000"}));

    device.log.clear();
    device.standbyResult = -2147352570; // 0x80020006
    // Releases LEFT, which would otherwise still be held and print nothing.
    frame(0);
    frame(PSP_CTRL_LEFT);
    EXPECT_EQ(device.calls("pspDebugScreenPrintf"),
              (std::vector<std::string>{"pspDebugScreenPrintf -2147352570 80020006"}));
}

} // namespace
