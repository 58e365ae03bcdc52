// The desktop notifier against a notification daemon and a login manager on
// buses of their own (python3-dbusmock, started by buses.sh): driven by frames
// directly, and once by a machine whose alarm rings.
#include "front/desktop/desktop_notifier.hpp"
#include "handheld_test.hpp"
#include "host/calendar.hpp"
#include "test_buses.hpp"

#include "pspaudio.h"
#include "pspctrl.h"
#include "psppower.h"
#include "pspsyscon.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace hh::test;

namespace {

const std::int64_t k0700 = hh::usSince1970({2026, 12, 17, 7, 0, 0});
const std::int64_t k0730 = hh::usSince1970({2026, 12, 17, 7, 30, 0});

hh::DesktopOptions onTestBuses(const TestBuses &buses) {
    hh::DesktopOptions o;
    o.sessionBus = buses.session;
    o.systemBus = buses.system;
    o.keyOf = [](std::uint32_t button) -> std::string {
        return button == PSP_CTRL_SQUARE ? "Z" : button == PSP_CTRL_CIRCLE ? "C" : "";
    };
    return o;
}

// A frame at 07:00 + seconds; the alarm, when armed, set for 07:30.
hh::FrameInfo frameAt(double seconds, bool armed, bool ringing = false, double lateS = 0) {
    hh::FrameInfo f{us(seconds), 0, nullptr, hh::Power::On, armed, us(1800)};
    f.rtcUs = k0700 + static_cast<std::int64_t>(us(seconds));
    if (ringing || lateS > 0) {
        f.alarm.count = 1;
        f.alarm.wentOffUs = us(1800);
        f.alarm.wentOffRtcUs = k0730;
        f.alarm.lateUs = us(lateS);
    }
    f.alarm.ringing = ringing;
    return f;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::vector<Inhibitor> ours(BusClient &logind) {
    std::vector<Inhibitor> all = logind.inhibitors(), mine;
    std::copy_if(all.begin(), all.end(), std::back_inserter(mine),
                 [](const Inhibitor &i) { return i.who == "Vigilo handheld"; });
    return mine;
}

} // namespace

// While the alarm rings the desktop shows one notification: its time, how to
// stop it and, over a minute late, by how much; withdrawn when it stops.
TEST(DesktopNotifier, ShowsARingingAlarmUntilItStops) {
    TestBuses buses = testBuses();
    struct Case {
        double lateS;
        std::string late; // what the body says of it; empty: nothing
    } cases[] = {
        {0, ""},
        {45, ""},
        {2 * 3600 + 13 * 60 + 5, "\nIt rang 2 h 13 min late: the computer was asleep or busy."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lateS) + " s late");
        CallLog log(buses.notificationsLog);
        hh::DesktopNotifier notifier(onTestBuses(buses));
        notifier.frame(frameAt(1800, false, false, c.lateS));
        for (double t : {1801, 1802, 1803}) notifier.frame(frameAt(t, false, true, c.lateS));
        ASSERT_TRUE(notifier.settle());
        std::vector<std::string> shown = log.calls("Notify");
        ASSERT_EQ(shown.size(), 1u) << "one notification for one ring";
        EXPECT_TRUE(contains(shown[0], "\"The 07:30 alarm is ringing\"")) << shown[0];
        EXPECT_TRUE(
            contains(shown[0], "\"Press SQUARE (the Z key) to stop it, or hold CIRCLE (the C key)." + c.late + "\""))
            << shown[0];
        EXPECT_EQ(contains(shown[0], "late"), !c.late.empty()) << shown[0];
        std::uint32_t id = notifier.ringNotification();
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(log.calls("CloseNotification").empty());

        notifier.frame(frameAt(1804, false, false, c.lateS));
        ASSERT_TRUE(notifier.settle());
        EXPECT_EQ(log.calls("CloseNotification"), std::vector<std::string>{"CloseNotification " + std::to_string(id)});
        EXPECT_EQ(notifier.ringNotification(), 0u);
    }
}

// A plain notification goes away by itself (its expiry left to the desktop).
TEST(DesktopNotifier, TellsAPlainNotification) {
    TestBuses buses = testBuses();
    CallLog log(buses.notificationsLog);
    hh::DesktopNotifier notifier(onTestBuses(buses));
    notifier.tell("Vigilo handheld is hidden", "It keeps running.");
    ASSERT_TRUE(notifier.settle());
    std::vector<std::string> shown = log.calls("Notify");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(contains(shown[0], "\"Vigilo handheld is hidden\" \"It keeps running.\"")) << shown[0];
    EXPECT_TRUE(shown[0].ends_with(" -1")) << "expires as the desktop chooses: " << shown[0];
}

// While an alarm is set the idle inhibitor blocks and a sleep inhibitor
// delays; a suspend lets the delay go and the wake takes it again, and a late
// alarm after it says the computer was asleep. Both go once it is not set.
TEST(DesktopNotifier, KeepsTheHostAwakeWhileAnAlarmIsSet) {
    TestBuses buses = testBuses();
    BusClient logind(buses.system);
    CallLog log(buses.notificationsLog);
    hh::DesktopNotifier notifier(onTestBuses(buses));
    const Inhibitor idle{"idle", "Vigilo handheld", "An alarm is set for 07:30", "block"};
    const Inhibitor delay{"sleep", "Vigilo handheld", "An alarm is set for 07:30", "delay"};

    notifier.frame(frameAt(0, false));
    ASSERT_TRUE(notifier.settle());
    EXPECT_TRUE(ours(logind).empty());

    notifier.frame(frameAt(1, true));
    notifier.frame(frameAt(2, true));
    ASSERT_TRUE(notifier.settle());
    EXPECT_EQ(ours(logind), (std::vector<Inhibitor>{idle, delay}));
    EXPECT_TRUE(notifier.idleInhibited());
    EXPECT_TRUE(notifier.sleepDelayed());

    logind.prepareForSleep(true);
    ASSERT_TRUE(notifier.settle());
    EXPECT_EQ(ours(logind), std::vector<Inhibitor>{idle}) << "the suspend waits for no delay of ours";
    EXPECT_EQ(notifier.hostSleeps(), 0u);
    logind.prepareForSleep(false);
    ASSERT_TRUE(notifier.settle());
    EXPECT_EQ(ours(logind), (std::vector<Inhibitor>{idle, delay}));
    EXPECT_EQ(notifier.hostSleeps(), 1u);

    notifier.frame(frameAt(5000, false, true, 3200));
    ASSERT_TRUE(notifier.settle());
    EXPECT_TRUE(ours(logind).empty());
    EXPECT_FALSE(notifier.idleInhibited());
    std::vector<std::string> shown = log.calls("Notify");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(contains(shown[0], "It rang 53 min late: the computer was asleep.\"")) << shown[0];
}

namespace {

// A thread sets the alarm 100 s on (07:01:40), sleeps a second later (frames
// show it set), and once woken plays 5 s of sound: the alarm rings from 100 s
// to 108 s.
void ringAt100s(Session &run) {
    run.spawn(
        "ringer", 0x20,
        [] {
            u32 now = 0;
            sceSysconReadClock(&now);
            sceSysconWriteAlarm(now + 200);
            sceKernelDelayThread(1000000);
            scePowerRequestSuspend();
            sceKernelDelayThread(1000);
            playTone(5);
            return 0;
        },
        false);
}

} // namespace

// A machine whose alarm is set, sleeps and rings: the inhibitors held while it
// is set, the notification while it rings, nothing held or shown after.
TEST(DesktopNotifier, FollowsAMachinesAlarm) {
    TestBuses buses = testBuses();
    BusClient logind(buses.system);
    CallLog log(buses.notificationsLog);
    hh::DesktopNotifier notifier(onTestBuses(buses));
    Stick stick(false);
    Session run(stick, Session::bare(120));
    run.machine().addFrontEnd(&notifier);
    ringAt100s(run);
    std::vector<Inhibitor> asleep;
    std::uint32_t ringing = 0;
    run.machine().observeAt(us(50), [&](std::uint64_t, hh::Power) {
        notifier.settle();
        asleep = ours(logind);
    });
    run.machine().observeAt(us(104), [&](std::uint64_t, hh::Power) {
        notifier.settle();
        ringing = notifier.ringNotification();
    });
    ASSERT_EQ(run.run(), 0) << run.stderrText;
    EXPECT_EQ(asleep, (std::vector<Inhibitor>{{"idle", "Vigilo handheld", "An alarm is set for 07:01", "block"},
                                              {"sleep", "Vigilo handheld", "An alarm is set for 07:01", "delay"}}));
    ASSERT_NE(ringing, 0u) << "no notification while it rang";
    std::vector<std::string> shown = log.calls("Notify");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(contains(shown[0], "\"The 07:01 alarm is ringing\"")) << shown[0];
    EXPECT_EQ(log.calls("CloseNotification"), std::vector<std::string>{"CloseNotification " + std::to_string(ringing)});
    EXPECT_TRUE(ours(logind).empty());
}

// A bus, a notification daemon or a login manager missing: one line on
// stderr says which and what to do, and the run goes on, its alarm ringing.
TEST(DesktopNotifier, SaysOnceWhatIsMissingAndTheRunGoesOn) {
    TestBuses buses = testBuses();
    struct Case {
        std::string what;
        std::string session, system; // addresses
        std::string says;            // a part of the one line
    } cases[] = {
        {"no session bus", "unix:path=/nonexistent/session_bus", buses.system,
         "handheld: no desktop notifications: the session bus (unix:path=/nonexistent/session_bus) cannot be "
         "reached: No such file or directory; an alarm rings in the window only"},
        {"no notification daemon", buses.system, buses.system,
         "handheld: no desktop notifications: org.freedesktop.Notifications.Notify on the session bus (" +
             buses.system + ") failed: org.freedesktop.DBus.Error.ServiceUnknown"},
        {"no system bus", buses.session, "unix:path=/nonexistent/system_bus",
         "handheld: the computer may go to sleep with an alarm set: the system bus "
         "(unix:path=/nonexistent/system_bus) cannot be reached: No such file or directory; keep it awake yourself"},
        {"no login manager", buses.session, buses.session,
         "handheld: the computer may go to sleep with an alarm set: the login manager's Inhibit(\"idle\") on the "
         "system bus (" +
             buses.session + ") failed: org.freedesktop.DBus.Error.ServiceUnknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hh::DesktopOptions o = onTestBuses(buses);
        o.sessionBus = c.session;
        o.systemBus = c.system;
        testing::internal::CaptureStderr();
        auto notifier = std::make_unique<hh::DesktopNotifier>(o);
        Stick stick(false);
        Session run(stick, Session::bare(120));
        run.machine().addFrontEnd(notifier.get());
        ringAt100s(run);
        int status = run.run();
        std::string said = testing::internal::GetCapturedStderr() + run.stderrText;
        EXPECT_EQ(status, 0) << said;
        EXPECT_EQ(run.machine().alarmRing().count, 1u);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE(said.starts_with(c.says)) << said;
        // How to keep the computer awake names the program as it was run.
        if (c.says.find("may go to sleep") != std::string::npos)
            EXPECT_TRUE(said.ends_with(std::string("example: systemd-inhibit --what=idle:sleep ") +
                                       program_invocation_short_name + "\n"))
                << said;
    }
}

// The example night end to end: Vigilo arms 06:30 and stands by, the alarm
// switches the handheld on, the wake-alarm plugin rings; the desktop shows it
// from the plugin's first beep and withdraws it once SQUARE has stopped it.
TEST(DesktopNotifier, TheExampleNightsAlarmIsShownUntilSquareStopsIt) {
    TestBuses buses = testBuses();
    CallLog log(buses.notificationsLog);
    hh::DesktopNotifier notifier(onTestBuses(buses));
    Stick stick;
    Session::Options o;
    o.clock = "2026-12-17 22:55:00";
    o.until = 27370;
    Session run(stick, o);
    std::ifstream night(EXAMPLE_NIGHT);
    ASSERT_TRUE(night) << EXAMPLE_NIGHT;
    run.script(std::string(std::istreambuf_iterator<char>(night), {}));
    run.machine().addFrontEnd(&notifier);
    const double k0630 = 27300; // 06:30:00, seconds since power-on at 22:55:00
    std::uint32_t beforeRing = 1, whileRinging = 0, afterSquare = 1;
    std::size_t shownBeforeSquare = 0;
    run.machine().observeAt(us(k0630 + 5), [&](std::uint64_t, hh::Power) {
        notifier.settle();
        beforeRing = notifier.ringNotification(); // on, the plugin not yet ringing
    });
    run.machine().observeAt(us(k0630 + 30), [&](std::uint64_t, hh::Power) {
        notifier.settle();
        whileRinging = notifier.ringNotification();
        shownBeforeSquare = log.calls("Notify").size();
    });
    run.machine().observeAt(us(k0630 + 66), [&](std::uint64_t, hh::Power) {
        notifier.settle();
        afterSquare = notifier.ringNotification(); // SQUARE from 06:31:00, then 3 s quiet
    });
    ASSERT_EQ(run.run(), 0) << run.stderrText;
    EXPECT_EQ(beforeRing, 0u);
    ASSERT_NE(whileRinging, 0u) << "no notification while the plugin rang";
    EXPECT_EQ(shownBeforeSquare, 1u);
    std::vector<std::string> shown = log.calls("Notify");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(contains(shown[0], "\"The 06:30 alarm is ringing\"")) << shown[0];
    EXPECT_EQ(afterSquare, 0u) << "still shown after SQUARE stopped the alarm";
    EXPECT_EQ(log.calls("CloseNotification"),
              std::vector<std::string>{"CloseNotification " + std::to_string(whileRinging)});
}
