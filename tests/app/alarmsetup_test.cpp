// The Alarm Setup screen: time remaining, UP/DOWN stepping, SQUARE.
#include "fake_calls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text is compared whole, so the suffix for an invalid alarm counts as much as the numbers.
struct RemainingCase {
    pspTime now, alarm;
    const char *text;
};

// An alarm in an earlier hour counts as tomorrow's, but one earlier within the same hour does not:
// 10:20 to 10:05 is -15 minutes, held as -1 hour plus 45 minutes. At ten seconds past 10:00 an
// alarm for 10:00 prints 0 hours and still carries the suffix, so the printed hours alone do not
// tell whether the alarm is valid.
const RemainingCase remainingCases[] = {
    {hms(23, 30), hms(7, 0), "7 hours 30'' remaining."},
    {hms(10, 20), hms(10, 5), "-1 hours 45'' remaining. (Invalid - Readjust)"},
    {hms(10, 0), hms(10, 0), "0 hours 0'' remaining."},
    {hms(10, 0, 20), hms(11, 0), "1 hours 0'' remaining."}, // 59' 40" is not 60''
    {hms(22, 0), hms(24, 0), "2 hours 0'' remaining."},
    {hms(10, 30), hms(9, 0), "22 hours 30'' remaining."}, // an earlier hour: tomorrow
    {hms(10, 30), hms(10, 29), "-1 hours 59'' remaining. (Invalid - Readjust)"},
    {hms(10, 0, 10), hms(10, 0), "0 hours 0'' remaining. (Invalid - Readjust)"},
    {hms(23, 50), hms(0, 10), "0 hours 20'' remaining."}, // across midnight
};

TEST(AlarmSetup, RemainingTimeText) {
    for (const RemainingCase &c : remainingCases) {
        SCOPED_TRACE(c.text);
        // 99 is a result that no case expects, so an output that remainingTime leaves unset shows
        // up in the text.
        float hoursrem = 99.0f, minutesrem = 99.0f;
        remainingTime(&c.now, &c.alarm, &hoursrem, &minutesrem);
        char text[64];
        formatRemaining(text, sizeof text, hoursrem, minutesrem);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(AlarmSetup, RemainingTimeKeepsUnroundedValues) {
    pspTime now = hms(10, 0, 20), alarm = hms(11, 0);
    float hoursrem, minutesrem;
    remainingTime(&now, &alarm, &hoursrem, &minutesrem);
    EXPECT_EQ(hoursrem, 0.0f);
    EXPECT_NEAR(minutesrem, 59.0f + 40.0f / 60.0f, 1e-3);

    now = hms(7, 0, 30);
    alarm = hms(7, 30);
    remainingTime(&now, &alarm, &hoursrem, &minutesrem);
    EXPECT_EQ(hoursrem, 0.0f);
    EXPECT_NEAR(minutesrem, 29.5f, 1e-4);

    now = hms(10, 20);
    alarm = hms(10, 5);
    remainingTime(&now, &alarm, &hoursrem, &minutesrem);
    EXPECT_EQ(hoursrem, -1.0f);
    EXPECT_NEAR(minutesrem, 45.0f, 1e-4);
}

// Nothing is normalised here, so 24:00 and 00:00 stay different texts and the tests can tell which
// midnight a step produced.
std::string hhmm(const pspTime &t) {
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minutes);
    return text;
}

struct StepCase {
    int hour, minutes;
    bool up;
    const char *after;
};

// Midnight has two forms. UP from 23:59 gives 24:00 and DOWN from 00:01 gives 00:00, while either
// form steps up to 00:01 and down to 23:59.
const StepCase stepCases[] = {
    {23, 58, true, "23:59"}, {23, 59, true, "24:00"}, {24, 0, true, "00:01"},  {0, 59, true, "01:00"},
    {10, 59, true, "11:00"}, {0, 0, true, "00:01"},   {1, 0, false, "00:59"},  {0, 0, false, "23:59"},
    {24, 0, false, "23:59"}, {10, 0, false, "09:59"}, {10, 5, false, "10:04"}, {0, 1, false, "00:00"},
};

TEST(AlarmSetup, UpAndDownStepOneMinute) {
    for (const StepCase &c : stepCases) {
        // The odd 42 seconds must come through unchanged, since a step touches only hour and
        // minutes.
        pspTime t = hms(c.hour, c.minutes, 42);
        if (c.up)
            alarmStepUp(&t);
        else
            alarmStepDown(&t);
        EXPECT_EQ(hhmm(t), c.after) << (c.up ? "UP from " : "DOWN from ") << c.hour << ":" << c.minutes;
        EXPECT_EQ(t.seconds, 42);
    }
}

// The remainder folds 24:00, minute 1440, onto 0, so both forms of midnight compare equal.
int minuteOfDay(const pspTime &t) { return (t.hour * 60 + t.minutes) % 1440; }

// Over the whole day, DOWN undoes UP and UP undoes DOWN (24:00 is 00:00).
TEST(AlarmSetup, UpAndDownUndoEachOtherAllDay) {
    // The bound is inclusive so that 24:00 is tried as a start as well as 00:00.
    for (int minute = 0; minute <= 1440; ++minute) {
        pspTime start = hms(minute / 60, minute % 60);
        pspTime t = start;
        alarmStepUp(&t);
        EXPECT_EQ(minuteOfDay(t), (minuteOfDay(start) + 1) % 1440) << hhmm(start);
        // UP has to write midnight as 24:00, a difference that minuteOfDay hides.
        EXPECT_NE(hhmm(t), "00:00");
        alarmStepDown(&t);
        EXPECT_EQ(minuteOfDay(t), minuteOfDay(start)) << hhmm(start);
        t = start;
        alarmStepDown(&t);
        // Adding 1439 steps back one minute without going negative: from minute 0 it gives 1439,
        // which is 23:59.
        EXPECT_EQ(minuteOfDay(t), (minuteOfDay(start) + 1439) % 1440) << hhmm(start);
        alarmStepUp(&t);
        EXPECT_EQ(minuteOfDay(t), minuteOfDay(start)) << hhmm(start);
    }
}

class AlarmSetupKeys : public AppRulesTest {
protected:
    // The base goes first because its initLoopState prepares the state that the lines after it
    // switch to the alarm screen.
    void SetUp() override {
        AppRulesTest::SetUp();
        s.timeDisplaymode = 0;
        s.displayTime = &s.AlarmTime;
        s.displayTime24 = &s.AlarmTime24;
    }
    // Held and newly pressed keys are passed apart, so a test can hold a key over several frames
    // without a new press.
    void frame(unsigned int held, unsigned int pressed) {
        s.positive.Buttons = held;
        s.presses.Buttons = pressed;
        alarmSetupKeys(&s);
    }
};

TEST_F(AlarmSetupKeys, HeldKeysStepOncePerFrameAndTriangleSlows) {
    s.AlarmTime24 = hms(7, 0, 15);
    frame(PSP_CTRL_UP | PSP_CTRL_DOWN, PSP_CTRL_UP | PSP_CTRL_DOWN);
    EXPECT_EQ(hhmm(s.AlarmTime24), "07:01"); // UP wins
    frame(PSP_CTRL_UP, 0);
    EXPECT_EQ(hhmm(s.AlarmTime24), "07:02"); // held, not pressed: still steps
    EXPECT_TRUE(device.log.empty());

    // TRIANGLE does not block the step; it adds a wait of 100000 microseconds, a tenth of a
    // second, to the frame.
    frame(PSP_CTRL_DOWN | PSP_CTRL_TRIANGLE, 0);
    EXPECT_EQ(hhmm(s.AlarmTime24), "07:01");
    frame(PSP_CTRL_UP | PSP_CTRL_TRIANGLE, 0);
    EXPECT_EQ(hhmm(s.AlarmTime24), "07:02");
    EXPECT_EQ(device.log, (std::vector<std::string>{"sceKernelDelayThread 100000", "sceKernelDelayThread 100000"}));
    // TRIANGLE without UP or DOWN neither steps nor waits, so the log stays at two entries.
    frame(PSP_CTRL_TRIANGLE, PSP_CTRL_TRIANGLE);
    EXPECT_EQ(hhmm(s.AlarmTime24), "07:02");
    EXPECT_EQ(device.log.size(), 2u);
    EXPECT_EQ(s.AlarmTime24.seconds, 15);
}

TEST_F(AlarmSetupKeys, SquareTakesNowPlusOneMinuteWithSoundAndWait) {
    struct {
        pspTime now;
        const char *alarm;
    } cases[] = {{hms(10, 15, 42), "10:16"}, {hms(23, 59, 10), "24:00"}, {hms(10, 59, 30), "11:00"}};
    for (const auto &c : cases) {
        device.log.clear();
        s.currTime24 = c.now;
        // Both records start at a stale 03:03:03, so a field that SQUARE fails to set is noticed.
        // UP is held too: were it handled after SQUARE, the first case would end at 10:17 instead
        // of 10:16.
        s.AlarmTime24 = hms(3, 3, 3);
        s.AlarmTime = hms(3, 3, 3);
        // SQUARE acts after the held keys of the same frame.
        frame(PSP_CTRL_UP | PSP_CTRL_SQUARE, PSP_CTRL_SQUARE);
        EXPECT_EQ(hhmm(s.AlarmTime24), c.alarm);
        EXPECT_EQ(s.AlarmTime24.seconds, c.now.seconds);
        EXPECT_EQ(hhmm(s.AlarmTime), hhmm(c.now)); // 24-hour now until the next frame
        EXPECT_EQ(device.log, (std::vector<std::string>{"pgeWavLoop 0", "pgeWavPlay", "sceKernelDelayThread 700000"}));
    }
    device.log.clear();
    frame(PSP_CTRL_SQUARE, 0); // still held: no second press
    EXPECT_TRUE(device.log.empty());
}

} // namespace
