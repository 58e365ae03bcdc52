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

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "../../../include/pspaudio.h"
#include "../../../include/pspdisplay.h"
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

// The picture a ringing program shows: upright stripes of eight colours, as
// the frame buffer's 0xAABBGGRR words.
std::uint32_t stripe(int x) {
    static const std::uint32_t colours[] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xff00ffffu,
                                            0xffff00ffu, 0xffffff00u, 0xffffffffu, 0xff404040u};
    return colours[x * 8 / kScreenWidth];
}

// A thread of the system arms the alarm 60 s on (06:30) unless told not to,
// and puts the handheld to sleep or into standby; woken from sleep, it shows
// the stripes and plays a tone for 5 s, as a program that rings.
void armAndGoOff(Machine &m, bool arm, Power off) {
    m.startBuiltinThread("", "ringer", 0x20, 0x4000, [arm, off] {
        u32 now = 0;
        sceSysconReadClock(&now);
        if (arm) sceSysconWriteAlarm(now + 120);
        if (off == Power::Standby) scePowerRequestStandby();
        if (off == Power::Asleep) scePowerRequestSuspend();
        sceKernelDelayThread(1000); // asleep in this wait
        auto *vram = static_cast<std::uint32_t *>(sceGeEdramGetAddr());
        for (int y = 0; y < kScreenHeight; y++)
            for (int x = 0; x < kScreenWidth; x++) vram[y * 512 + x] = stripe(x);
        sceDisplaySetFrameBuf(vram, 512, PSP_DISPLAY_PIXEL_FORMAT_8888, PSP_DISPLAY_SETBUF_IMMEDIATE);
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

int skipXError(Display *, XErrorEvent *) { return 0; }

// The handheld's windows on the X server as another client sees them: its
// top-level windows whose title starts with `title`. A window that goes while
// it is looked at (another program's, closing) is left out.
struct SeenWindow {
    Window id = 0;
    bool mapped = false;
    int x = 0, y = 0, w = 0, h = 0;
    bool icon = false;
    std::size_t wrongPixels = 0; // of a mapped window, those that are not the stripes at twice their size
};

std::vector<SeenWindow> windowsTitled(Display *d, const std::string &title) {
    std::vector<SeenWindow> seen;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    XSync(d, False);
    XErrorHandler before = XSetErrorHandler(skipXError);
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) n = 0;
    const Atom icon = XInternAtom(d, "_NET_WM_ICON", False);
    for (unsigned i = 0; i < n; i++) {
        char *name = nullptr;
        if (!XFetchName(d, children[i], &name) || !name) continue;
        const bool ours = std::string(name).rfind(title, 0) == 0;
        XFree(name);
        XWindowAttributes a{};
        if (!ours || !XGetWindowAttributes(d, children[i], &a)) continue;
        SeenWindow w{children[i], a.map_state == IsViewable, a.x, a.y, a.width, a.height};
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(d, w.id, icon, 0, 16, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
                Success &&
            data) {
            w.icon = items > 2;
            XFree(data);
        }
        if (!w.mapped) {
            seen.push_back(w);
            continue;
        }
        if (XImage *image =
                XGetImage(d, w.id, 0, 0, static_cast<unsigned>(w.w), static_cast<unsigned>(w.h), AllPlanes, ZPixmap)) {
            for (int y = 0; y < w.h; y++)
                for (int x = 0; x < w.w; x++) {
                    const std::uint32_t want = stripe(std::min(x / 2, kScreenWidth - 1));
                    const std::uint32_t rgb = (want & 0xffu) << 16 | (want & 0xff00u) | (want >> 16 & 0xffu);
                    w.wrongPixels += (XGetPixel(image, x, y) & 0xffffffu) != rgb;
                }
            XDestroyImage(image);
        } else
            w.wrongPixels = static_cast<std::size_t>(w.w) * static_cast<std::size_t>(w.h);
        seen.push_back(w);
    }
    if (children) XFree(children);
    XSync(d, False);
    XSetErrorHandler(before);
    return seen;
}

// A 2 x 2 orange icon, as a PNG file.
const std::vector<unsigned char> kIconPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xdf, 0xc0, 0xf0, 0x1f, 0x84, 0x19, 0x60, 0x0c, 0x00, 0x5a, 0xca, 0x09,
    0xf9, 0xef, 0xae, 0x6a, 0xa1, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The window destroyed by another X client (as xdotool windowclose does)
// while an alarm is set, and the alarm kept: when the alarm goes off, a window
// of the same size, place, title and icon is mapped, showing the handheld's
// picture; the run goes on to its end. Destroyed while hidden for the alarm,
// the same.
TEST(SdlAlarmClose, AWindowDestroyedFromOutsideComesBackWhenTheAlarmGoesOff) {
    test::useTestDesktop();
    Display *other = XOpenDisplay(nullptr);
    if (!other) GTEST_SKIP() << "no X display to destroy the window on (" << SDL_GetCurrentVideoDriver() << ")";
    struct Case {
        const char *what;
        std::uint64_t closeAt; // the close button; 0: never
        std::uint64_t destroyAt;
    } cases[] = {
        {"destroyed, the alarm kept", 0, 5 * kS},
        {"closed and kept, then destroyed while hidden", 5 * kS, 15 * kS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A title of its own: windows of an earlier run may still be closing.
        const std::string title = "Vigilo gone " + std::to_string(&c - cases);
        MachineConfig config = emptyHandheld("gone");
        config.untilSeconds = 70;
        config.systemMenu = false; // the stripes alone on the screen
        SdlOptions options{1, {}, false, title, {}, {}};
        options.iconPng = kIconPng;
        options.window = WindowSettings{};
        options.window->x = 50;
        options.window->y = 40;
        std::vector<std::string> questions;
        options.askKeepAlarm = [&](const std::string &q) {
            questions.push_back(q);
            return true;
        };
        {
            Machine m(config);
            m.setWallClock(std::make_shared<test::HostClock>());
            SdlFrontEnd fe(options);
            m.addFrontEnd(&fe);
            m.at(kS, [&](Machine &mm) { armAndGoOff(mm, true, Power::Asleep); });
            std::vector<SeenWindow> before, hidden, after;
            if (c.closeAt) m.at(c.closeAt, [](Machine &) { pushClose(); });
            m.at(c.destroyAt, [&](Machine &) {
                before = windowsTitled(other, title);
                for (const SeenWindow &w : before) XDestroyWindow(other, w.id);
                XSync(other, False);
            });
            m.at(c.destroyAt + 5 * kS, [&](Machine &) { hidden = windowsTitled(other, title); });
            m.at(66 * kS, [&](Machine &) { after = windowsTitled(other, title); });
            m.run();
            EXPECT_EQ(m.nowUs(), 70 * kS) << "the run went on to its end";
            EXPECT_EQ(questions.size(), 1u);
            EXPECT_EQ(m.alarmRing().count, 1u);
            ASSERT_EQ(before.size(), 1u) << "the window before it was destroyed";
            EXPECT_EQ(before[0].mapped, c.closeAt == 0);
            EXPECT_TRUE(hidden.empty()) << "a window left while the handheld waits for the alarm";
            ASSERT_EQ(after.size(), 1u) << "no window came back when the alarm went off";
            const SeenWindow &w = after[0];
            EXPECT_NE(w.id, before[0].id);
            EXPECT_TRUE(w.mapped);
            EXPECT_EQ(std::vector<int>({w.x, w.y, w.w, w.h}), std::vector<int>({50, 40, 960, 544}));
            EXPECT_TRUE(w.icon);
            EXPECT_EQ(w.wrongPixels, 0u) << "the window does not show the handheld's picture";
            EXPECT_FALSE(fe.hidden());
        }
        std::filesystem::remove_all(config.ms0.parent_path());
    }
    XCloseDisplay(other);
}

} // namespace
} // namespace hh
