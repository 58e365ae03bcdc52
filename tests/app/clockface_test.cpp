// The clock face: 12-hour form, the large time, seconds and hundredths.
#include "fake_calls.h"

#include <gtest/gtest.h>

namespace {

struct TwelveHourCase {
    int hour, minutes;
    const char *timeStr;
    int am;
};

// Hours 0 and 24 both show as 12 with am 1, hour 12 stays 12 with am 0, and from 13 to 23 twelve
// is taken off, so 13:45 reads 01 : 45.
const TwelveHourCase twelveHourCases[] = {
    {0, 0, "12 : 00", 1},   {0, 59, "12 : 59", 1},  {9, 7, "09 : 07", 1},  {11, 59, "11 : 59", 1},
    {12, 0, "12 : 00", 0},  {12, 1, "12 : 01", 0},  {12, 2, "12 : 02", 0}, {13, 5, "01 : 05", 0},
    {13, 45, "01 : 45", 0}, {23, 59, "11 : 59", 0}, {24, 0, "12 : 00", 1}, {10, 10, "10 : 10", 1},
};

// Both screens convert the pair they show and keep its 24-hour record.
TEST(ClockFace, TwelveHourFormAndTimeTextOnBothScreens) {
    for (const TwelveHourCase &c : twelveHourCases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minutes);
        // Mode 1 shows the clock and mode 0 the alarm, and the same table must hold for both.
        for (int mode : {1, 0}) {
            LoopState s;
            initLoopState(&s);
            // -1 is neither flag value, so the flag of the screen not shown must still be -1 at
            // the end.
            s.TimeAM = s.AlarmAM = -1;
            if (mode == 1) {
                s.currTime24 = hms(c.hour, c.minutes, 33);
            } else {
                // The clock gets an afternoon hour of its own: if the alarm screen converted the
                // wrong pair, currTime would read 3 instead of 15.
                s.currTime24 = hms(15, 0);
                s.timeDisplaymode = 0;
                s.displayTime = &s.AlarmTime;
                s.displayTime24 = &s.AlarmTime24;
                s.AlarmTime24 = hms(c.hour, c.minutes, 33);
            }
            // The case fills only 24-hour records. These two calls bring the shown 12-hour time up
            // to date, so the text can be made only after them.
            copyClockReading(&s);
            convertDisplayedTime(&s);
            formatTimeStr(s.timeStr, sizeof s.timeStr, s.displayTime);
            EXPECT_STREQ(s.timeStr, c.timeStr);
            EXPECT_EQ(s.displayTime24->hour, c.hour);
            EXPECT_EQ(s.displayTime->seconds, 33);
            if (mode == 1) {
                EXPECT_EQ(s.TimeAM, c.am);
                EXPECT_EQ(s.AlarmAM, -1);
            } else {
                EXPECT_EQ(s.AlarmAM, c.am);
                EXPECT_EQ(s.TimeAM, -1);
                EXPECT_EQ(s.currTime.hour, 15); // only the shown pair is converted
            }
        }
    }
}

struct SecondsCase {
    int seconds;
    unsigned int microseconds;
    const char *plain;      // showmillisecs off
    const char *hundredths; // showmillisecs on
};

// Hundredths are rounded but held at 99: 989999 microseconds are 98.9999 hundredths and show as
// 99, while 995000 are 99.5 and also show as 99, not as 100 or as a carry into the seconds.
const SecondsCase secondsCases[] = {
    {5, 70000, "05", "05.07"},   {42, 530000, "42", "42.53"}, {7, 30000, "07", "07.03"},
    {0, 0, "00", "00.00"},       {20, 100000, "20", "20.10"}, {9, 989999, "09", "09.99"},
    {59, 995000, "59", "59.99"}, {10, 999999, "10", "10.99"}, {30, 994999, "30", "30.99"},
};

TEST(ClockFace, SecondsAndHundredthsNeverReach100) {
    for (const SecondsCase &c : secondsCases) {
        SCOPED_TRACE(c.hundredths);
        char text[16];
        formatTwoDigits(text, sizeof text, c.seconds);
        EXPECT_STREQ(text, c.plain);

        char millisecStr[5];
        float currmillisecs = hundredthsOf(c.microseconds);
        EXPECT_GE(currmillisecs, 0.0f);
        // The value itself stays below 100 even at 999999 microseconds, 99.9999 hundredths;
        // holding the printed digits at 99 is left to the formatting.
        EXPECT_LT(currmillisecs, 100.0f);
        formatMillisecStr(millisecStr, sizeof millisecStr, currmillisecs);
        // The hundredths arrive as text with their leading zero, so 5 seconds and 7 hundredths
        // join to 05.07 and not 05.7.
        formatSecondsHundredths(text, sizeof text, c.seconds, millisecStr);
        EXPECT_STREQ(text, c.hundredths);
    }
}

} // namespace
