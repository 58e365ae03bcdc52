// The one calendar of the handheld: its clock's local time as microseconds
// since 1970-01-01 00:00, and the date and time they name (the proleptic
// Gregorian calendar of std::chrono, with no time zone: the clock keeps
// local time).
#pragma once
#include <chrono>
#include <cstdint>

namespace hh {

struct DateTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Days in a month (1 to 12) of a year.
inline int daysInMonth(int year, int month) {
    using namespace std::chrono;
    return static_cast<int>(static_cast<unsigned>(
        (std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} / last).day()));
}

// Microseconds since 1970 at a date and time (a day past the month's last
// counts on into the next).
inline std::int64_t usSince1970(const DateTime &d) {
    using namespace std::chrono;
    sys_days date = std::chrono::year{d.year} / std::chrono::month{static_cast<unsigned>(d.month)} /
                    std::chrono::day{static_cast<unsigned>(d.day)};
    auto t = date.time_since_epoch() + hours{d.hour} + minutes{d.minute} + seconds{d.second};
    return duration_cast<microseconds>(t).count();
}

// The date and time, to the second, at microseconds since 1970 (before 1970 too).
inline DateTime dateTimeAt(std::int64_t us) {
    using namespace std::chrono;
    sys_time<microseconds> t{microseconds{us}};
    sys_days date = floor<days>(t);
    year_month_day ymd{date};
    hh_mm_ss<seconds> time{floor<seconds>(t - date)};
    return {static_cast<int>(ymd.year()),
            static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count())};
}

// The microseconds past the second at microseconds since 1970.
inline int microsecondOf(std::int64_t us) { return static_cast<int>(((us % 1000000) + 1000000) % 1000000); }

} // namespace hh
