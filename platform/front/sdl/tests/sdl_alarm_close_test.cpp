// Closing the window while an alarm is set: it asks whether to keep the
// alarm; kept, the window hides and the handheld runs on until the alarm
// switches it on, then the window shows again. A handheld on real time, with
// the stand-in host clock: nothing really waits.
#include "../sdl_frontend.hpp"
#include "desktop.hpp"
#include "host_clock.hpp"
#include "sdl_test_support.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../../include/pspaudio.h"
#include "../../../include/psppower.h"
#include "../../../include/pspsyscon.h"
#include "../../../include/pspthreadman.h"

namespace hh {
namespace {

constexpr std::uint64_t kS = 1000000;

// An empty handheld in real time at 06:29, a minute before its alarms.
MachineConfig emptyHandheld(const std::string &name) {
    MachineConfig config = test::emptyHandheld("alarm_close." + name);
    config.clock = DateTime{2026, 12, 18, 6, 29, 0};
    config.virtualTime = false;
    return config;
}

// The window's close button, and the quit SDL sends after it for the last window.
void pushClose() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// A thread of the system arms the alarm 60 s on (06:30) unless told not to,
// and puts the handheld to sleep or into standby; woken from sleep, it plays
// a tone for 5 s, as a program that rings.
void armAndGoOff(Machine &m, bool arm, Power off) {
    m.startBuiltinThread("", "ringer", 0x20, 0x4000, [arm, off] {
        u32 now = 0;
        sceSysconReadClock(&now);
        if (arm) sceSysconWriteAlarm(now + 120);
        if (off == Power::Standby) scePowerRequestStandby();
        if (off == Power::Asleep) scePowerRequestSuspend();
        sceKernelDelayThread(1000); // asleep in this wait
        int ch = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, PSP_AUDIO_FORMAT_STEREO);
        static std::int16_t block[2 * 1024];
        std::fill(std::begin(block), std::end(block), 6000);
        for (int i = 0; i < 5 * 44100 / 1024; i++) sceAudioOutputBlocking(ch, 0x8000, block);
        sceAudioChRelease(ch);
        return 0;
    });
}

TEST(SdlAlarmClose, AsksToKeepTheAlarmHidesAndShowsAgainWhenItGoesOff) {
    test::useTestDesktop();
    struct Case {
        const char *what;
        bool arm;
        Power off;               // where the handheld is when the window is closed
        bool keep;               // the answer to the question
        std::uint64_t stallUs;   // the host stalls over the alarm for this long
        bool asked, endsAtClose; // a question; the run ends as the window closes
        bool shownAgain, rings;  // at 70 s: the window shows again; the alarm rings
        const char *told;        // the start of the last thing told; empty: nothing
    } cases[] = {
        {"standby, kept", true, Power::Standby, true, 0, true, false, true, false, "Vigilo handheld runs on"},
        {"asleep, kept", true, Power::Asleep, true, 0, true, false, true, true, "Vigilo handheld runs on"},
        {"standby, quit", true, Power::Standby, false, 0, true, true, false, false, ""},
        {"standby, no alarm", false, Power::Standby, true, 0, false, true, false, false, ""},
        {"on, alarm armed", true, Power::On, true, 0, false, true, false, false, ""},
        {"asleep, kept, host asleep over the alarm", true, Power::Asleep, true, 660 * kS, true, false, true, true,
         "The alarm went off at 06:30, 10 min ago"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MachineConfig config = emptyHandheld("close");
        config.untilSeconds = 70;
        std::vector<std::string> questions, told;
        SdlOptions options{1, {}, false, "Vigilo test", {}, {}};
        options.askKeepAlarm = [&](const std::string &q) {
            questions.push_back(q);
            return c.keep;
        };
        options.tell = [&](const std::string &summary, const std::string &) { told.push_back(summary); };
        {
            Machine m(config);
            auto host = std::make_shared<test::HostClock>();
            host->stallAt = host->kStart + 55 * kS;
            host->stallUs = c.stallUs;
            m.setWallClock(host);
            SdlFrontEnd fe(options);
            m.addFrontEnd(&fe);
            m.at(kS, [&](Machine &mm) { armAndGoOff(mm, c.arm, c.off); });
            m.at(5 * kS, [](Machine &) { pushClose(); });
            bool hiddenAt10 = false, hiddenAt64 = true, ringingAt64 = false;
            m.at(10 * kS, [&](Machine &) { hiddenAt10 = fe.hidden(); });
            m.at(64 * kS, [&](Machine &mm) {
                hiddenAt64 = fe.hidden();
                ringingAt64 = mm.alarmRing().ringing;
            });
            m.run();
            EXPECT_EQ(!questions.empty(), c.asked);
            if (c.asked) {
                EXPECT_EQ(questions.size(), 1u) << "the close button and SDL's quit after it ask once";
                EXPECT_NE(questions[0].find("An alarm is set for 06:30."), std::string::npos) << questions[0];
            }
            EXPECT_EQ(m.nowUs() < 10 * kS, c.endsAtClose) << "ended at " << m.nowUs() / 1e6 << " s";
            if (!c.endsAtClose) {
                EXPECT_TRUE(hiddenAt10) << "the window hides while the handheld waits for the alarm";
                EXPECT_EQ(m.alarmRing().count, 1u);
                EXPECT_EQ(!hiddenAt64, c.shownAgain) << "the window shows again when the alarm goes off";
                EXPECT_EQ(ringingAt64, c.rings);
            }
            ASSERT_EQ(!told.empty(), *c.told != 0) << (told.empty() ? "" : told.back());
            if (!told.empty()) {
                EXPECT_EQ(told.back().rfind(c.told, 0), 0u) << told.back();
                EXPECT_NE(told.front().find("06:30"), std::string::npos) << told.front();
            }
        }
        std::filesystem::remove_all(config.ms0.parent_path());
    }
}

} // namespace
} // namespace hh
