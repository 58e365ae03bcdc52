// What front ends share: the notice of a device that is off and its title,
// on the one calendar of the handheld.
#include "host/alarm_notice.hpp"
#include "host/calendar.hpp"
#include "host/off_screen.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace hh {
namespace {

// The calendar agrees with the C library's over two centuries, before 1970
// too, in both directions; and names the days of each month.
TEST(Calendar, AgreesWithTheCLibrary) {
    const std::int64_t step = 37 * 3600 + 1234; // walks through every hour and day of the month
    for (std::int64_t secs = -50LL * 365 * 86400; secs < 150LL * 365 * 86400; secs += step) {
        std::time_t t = static_cast<std::time_t>(secs);
        std::tm tm{};
        gmtime_r(&t, &tm);
        DateTime d = dateTimeAt(secs * 1000000 + 999999);
        ASSERT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute, d.second}),
                  (std::vector<int>{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}))
            << secs;
        ASSERT_EQ(usSince1970(d), secs * 1000000) << secs;
    }
    EXPECT_EQ(microsecondOf(-1), 999999);
    struct Month {
        int year, month, days;
    } months[] = {{2024, 2, 29}, {2023, 2, 28}, {2000, 2, 29}, {2100, 2, 28}, {2026, 4, 30}, {2026, 12, 31}};
    for (const Month &m : months) EXPECT_EQ(daysInMonth(m.year, m.month), m.days) << m.year << "-" << m.month;
}

struct TitleCase {
    const char *what;
    Power power;
    bool armed;
    std::uint64_t nowS, alarmS;
    DateTime clock; // the device's clock at nowS
    const char *title;
    std::vector<std::string> notice; // with the power switch named "K"
};

TEST(OffScreen, NamesThePowerStateTheArmedAlarmAndTheKeyThatWakes) {
    const TitleCase cases[] = {
        {"on", Power::On, true, 10, 100, DateTime{2024, 3, 1, 23, 0, 0}, "H", {}},
        {"asleep, nothing armed",
         Power::Asleep,
         false,
         10,
         0,
         DateTime{2024, 3, 1, 23, 0, 0},
         "H - asleep, no alarm set",
         {"Asleep", "No alarm set", "Press K to wake it"}},
        {"standby, same day",
         Power::Standby,
         true,
         60,
         3600 + 65,
         DateTime{2024, 3, 1, 6, 0, 0},
         "H - in standby, alarm at 07:00:05 (in 1:00:05)",
         {"In standby", "Alarm at 07:00:05", "Press K to switch it on"}},
        {"asleep, past midnight and a leap day",
         Power::Asleep,
         true,
         0,
         8 * 3600 + 30 * 60,
         DateTime{2024, 2, 28, 23, 0, 0},
         "H - asleep, alarm at 07:30:00 on 2024-02-29 (in 8:30:00)",
         {"Asleep", "Alarm at 07:30:00 on 2024-02-29", "Press K to wake it"}},
        {"year's end",
         Power::Standby,
         true,
         0,
         2 * 3600,
         DateTime{2023, 12, 31, 23, 30, 0},
         "H - in standby, alarm at 01:30:00 on 2024-01-01 (in 2:00:00)",
         {"In standby", "Alarm at 01:30:00 on 2024-01-01", "Press K to switch it on"}},
        {"already due",
         Power::Asleep,
         true,
         500,
         400,
         DateTime{2024, 3, 1, 6, 0, 0},
         "H - asleep, alarm at 05:58:20 (in 0:00:00)",
         {"Asleep", "Alarm at 05:58:20", "Press K to wake it"}},
    };
    for (const TitleCase &c : cases) {
        FrameInfo f{c.nowS * 1000000, 0, nullptr, c.power, c.armed, c.alarmS * 1000000};
        f.rtcUs = usSince1970(c.clock);
        EXPECT_EQ(offScreenTitle("H", f), c.title) << c.what;
        EXPECT_EQ(offScreenNotice(f, "K"), c.notice) << c.what;
    }
}

// The alarm as a notification or a title says it: its hour and minute, and
// how late it went off once that is over a minute (whole minutes, hours from 60).
TEST(AlarmNotice, SaysTheAlarmsTimeAndHowLateItRang) {
    FrameInfo f{100000000, 0, nullptr, Power::On, true, 400000000};
    f.rtcUs = usSince1970({2026, 12, 17, 23, 58, 0});
    EXPECT_EQ(clockHourMinute(alarmRtcUs(f)), "00:03");
    EXPECT_EQ(clockHourMinute(usSince1970({2026, 12, 17, 7, 30, 59})), "07:30");
    struct Case {
        std::uint64_t lateS;
        std::string says;
    } cases[] = {{0, ""},
                 {60, ""},
                 {61, "1 min"},
                 {59 * 60 + 59, "59 min"},
                 {3600, "1 h 0 min"},
                 {2 * 3600 + 13 * 60 + 40, "2 h 13 min"},
                 {30 * 3600, "30 h 0 min"}};
    for (const Case &c : cases) {
        AlarmRing ring;
        ring.lateUs = c.lateS * 1000000;
        EXPECT_EQ(alarmLateness(ring), c.says) << c.lateS << " s late";
    }
}

} // namespace
} // namespace hh
