// The SDL front end in a window on the test desktop (Xvfb, or SDL's offscreen
// driver when run by hand): what a frame puts in the window, the title while
// the device is off, the keys and the controller.
#include "../sdl_frontend.hpp"
#include "desktop.hpp"
#include "sdl_test_support.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <vector>

#include "../../../include/pspctrl.h"

namespace hh {
namespace {

constexpr int W = 480, H = 272;

// A pattern in which neighbouring pixels differ in every channel; half the
// pixels carry alpha 0, which the window must not show.
std::vector<std::uint32_t> pattern() {
    std::vector<std::uint32_t> p(W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            std::uint32_t r = static_cast<std::uint32_t>(x * 5 + y) & 0xff;
            std::uint32_t g = static_cast<std::uint32_t>(y * 3 + x / 2) & 0xff;
            std::uint32_t b = static_cast<std::uint32_t>(x ^ y) & 0xff;
            std::uint32_t a = ((x + y) & 1) ? 0xffu : 0x00u;
            p[y * W + x] = a << 24 | b << 16 | g << 8 | r;
        }
    return p;
}

using test::emptyHandheld;
using test::removeHandheld;

FrameInfo frameOf(const std::vector<std::uint32_t> &pixels, Power power = Power::On) {
    return FrameInfo{1000000, 60, pixels.data(), power, false, 0};
}

FrameInfo numbered(const std::vector<std::uint32_t> &pixels, std::uint64_t picture) {
    FrameInfo f = frameOf(pixels);
    f.picture = picture;
    return f;
}

// Counts pixels of the rendered window that differ from the frame drawn at
// whole scale `scale` with its top-left corner at (ox, oy), black elsewhere.
int mismatches(const std::vector<std::uint32_t> &out, int w, int h, const std::vector<std::uint32_t> &src, int scale,
               int ox, int oy) {
    int bad = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int sx = (x - ox) / scale, sy = (y - oy) / scale;
            bool inside = x >= ox && y >= oy && sx < W && sy < H;
            std::uint32_t want = inside ? src[sy * W + sx] & 0xffffffu : 0;
            if ((out[static_cast<std::size_t>(y) * w + x] & 0xffffffu) != want) bad++;
        }
    return bad;
}

TEST(SdlFrontEnd, ShowsTheFrameScaledAndLetterboxedThenCloses) {
    test::useTestDesktop();
    std::vector<std::uint32_t> src = pattern();
    {
        SdlOptions options{2, {}, false, "Vigilo test", {}, {}};
        options.window = WindowSettings{};
        options.window->scaling = Scaling::Integer;
        SdlFrontEnd fe(options);
        fe.frame(frameOf(src));
        int w = 0, h = 0;
        std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
        ASSERT_EQ(w, 960);
        ASSERT_EQ(h, 544);
        EXPECT_EQ(mismatches(out, w, h, src, 2, 0, 0), 0);
        EXPECT_EQ(fe.windowTitle(), "Vigilo test");

        // With integer scaling asked for, a window of another size shows the
        // largest whole scale, centred.
        SDL_Window *window = SDL_GetWindowFromID(1);
        ASSERT_NE(window, nullptr);
        SDL_SetWindowSize(window, 1500, 900);
        out = fe.renderedPixels(&w, &h);
        ASSERT_EQ(w, 1500);
        ASSERT_EQ(h, 900);
        EXPECT_EQ(mismatches(out, w, h, src, 3, (1500 - 1440) / 2, (900 - 816) / 2), 0);
    }
    // The window is gone with the front end.
    EXPECT_EQ(SDL_GetWindowFromID(1), nullptr);
}

// What the window shows after its last present, read from the window as it
// is (the software renderer keeps it), not drawn afresh.
std::vector<std::uint32_t> presentedPixels(int *w, int *h) {
    SDL_Renderer *renderer = SDL_GetRenderer(SDL_GetWindowFromID(1));
    SDL_GetRendererOutputSize(renderer, w, h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h));
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, out.data(), *w * 4) != 0) out.clear();
    return out;
}

// A frame that changes in a few rows is uploaded and redrawn in those rows,
// and the window then shows the new frame whole, letterboxed too.
TEST(SdlFrontEnd, AFrameChangedInSomeRowsShowsWhole) {
    test::useTestDesktop();
    std::vector<std::uint32_t> src = pattern(), icon = src, moved = src;
    for (int y = 111; y < 151; y++)
        for (int x = 220; x < 260; x++) icon[y * W + x] = 0xff00ff00u;
    for (int y = 20; y < 30; y++) moved[y * W + 7] = 0xff0000ffu;
    moved[(H - 1) * W] = 0xffffffffu;
    // Attached to a handheld on the wall clock, as in a window: every frame
    // is presented, and a poll takes the window's resizing.
    MachineConfig config = emptyHandheld("rows");
    config.virtualTime = false;
    Machine m(config);
    // At whole scales, where only the rows that changed are drawn again.
    SdlOptions options{2, {}, false, "Vigilo test", {}, {}};
    options.window = WindowSettings{};
    options.window->scaling = Scaling::Integer;
    SdlFrontEnd fe(options);
    fe.attach(m);
    SDL_Window *window = SDL_GetWindowFromID(1);
    ASSERT_NE(window, nullptr);
    struct Step {
        const char *what;
        const std::vector<std::uint32_t> &frame;
        int width, height, scale; // the window
    };
    const Step steps[] = {
        {"first frame", src, 960, 544, 2},       {"the icon drawn", icon, 960, 544, 2},
        {"the icon gone", src, 960, 544, 2},     {"the icon again, letterboxed", icon, 1500, 900, 3},
        {"two rows apart", moved, 1500, 900, 3},
    };
    std::uint64_t uploads = 0;
    for (const Step &step : steps) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if (w != step.width || h != step.height) {
            SDL_SetWindowSize(window, step.width, step.height);
            fe.poll(m);
        }
        fe.frame(frameOf(step.frame));
        EXPECT_EQ(fe.counts().uploads, ++uploads) << step.what;
        std::vector<std::uint32_t> out = presentedPixels(&w, &h);
        ASSERT_EQ(w, step.width) << step.what;
        ASSERT_EQ(h, step.height) << step.what;
        ASSERT_EQ(out.size(), static_cast<std::size_t>(w) * h) << step.what << ": " << SDL_GetError();
        int s = step.scale;
        EXPECT_EQ(mismatches(out, w, h, step.frame, s, (w - W * s) / 2, (h - H * s) / 2), 0) << step.what;
    }
    fe.detach(m);
    removeHandheld(config);
}

// A frame the window already shows is neither uploaded nor presented; while
// the device is off the window shows its own dark screen with the state and
// the alarm, once, and never the stale frame.
TEST(SdlFrontEnd, PresentsAFrameOnlyWhenWhatItShowsChanges) {
    test::useTestDesktop();
    std::vector<std::uint32_t> src = pattern(), copy = src, changed = src;
    changed[W * H / 2] ^= 0x00ffffffu;
    FrameInfo asleep = frameOf(src, Power::Asleep); // stale pixels must not show
    asleep.alarmArmed = true;
    asleep.alarmAtUs = asleep.timeUs + 90 * 1000000ull;
    asleep.rtcUs = 1714979289000000 + static_cast<std::int64_t>(asleep.timeUs); // 2024-05-06 07:08:09 at 0
    FrameInfo asleepLater = asleep;
    asleepLater.timeUs += 5 * 1000000ull;
    asleepLater.rtcUs += 5 * 1000000;
    FrameInfo standby = asleepLater;
    standby.power = Power::Standby;
    FrameInfo disarmed = standby;
    disarmed.alarmArmed = false;

    struct Step {
        const char *what;
        FrameInfo frame;
        std::uint64_t uploads, presents; // counts after the step
    };
    const Step steps[] = {
        {"first frame", frameOf(src), 1, 1},
        {"the same frame", frameOf(src), 1, 1},
        {"the same pixels again", frameOf(copy), 1, 1},
        {"one pixel changed", frameOf(changed), 2, 2},
        {"asleep", asleep, 3, 3},
        {"asleep, same alarm, time passed", asleepLater, 3, 3},
        {"in standby", standby, 4, 4},
        {"in standby", standby, 4, 4},
        {"alarm cleared", disarmed, 5, 5},
        {"on again", frameOf(changed), 6, 6},
        // Frames that carry the display's picture number are told apart by it.
        {"picture 7", numbered(src, 7), 7, 7},
        {"picture 7 again", numbered(src, 7), 7, 7},
        {"picture 8", numbered(changed, 8), 8, 8},
    };
    // Attached to a handheld on the wall clock, as in a window: presents are
    // not limited in rate.
    MachineConfig config = emptyHandheld("presents");
    config.virtualTime = false;
    Machine m(config);
    SdlFrontEnd fe(SdlOptions{1, {}, false, "Vigilo test", {}, {}});
    fe.attach(m);
    for (const Step &step : steps) {
        fe.frame(step.frame);
        SdlFrontEnd::Counts c = fe.counts();
        EXPECT_EQ(c.uploads, step.uploads) << step.what;
        EXPECT_EQ(c.presents, step.presents) << step.what;
    }

    // The dark screen: black and the grey of its text, nothing of the frame.
    fe.frame(asleep);
    int w = 0, h = 0;
    std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
    ASSERT_EQ(static_cast<int>(out.size()), w * h);
    std::size_t text = 0, other = 0;
    for (std::uint32_t p : out) {
        if ((p & 0xffffffu) == 0x9a9a9au)
            text++;
        else if ((p & 0xffffffu) != 0)
            other++;
    }
    EXPECT_EQ(other, 0u);
    EXPECT_GT(text, 1000u) << "the state and the alarm are written on the dark screen";
    EXPECT_EQ(fe.windowTitle(), "Vigilo test - asleep, alarm at 07:09:40 (in 0:01:30)");
    fe.frame(frameOf(src));
    EXPECT_EQ(fe.windowTitle(), "Vigilo test");
    fe.detach(m);
    removeHandheld(config);
}

// While an alarm rings that went off over a minute late, the title says by
// how much; the key map names the keys the desktop's notice tells of.
TEST(SdlFrontEnd, TheTitleSaysALateAlarmWhileItRings) {
    test::useTestDesktop();
    std::vector<std::uint32_t> src = pattern();
    SdlFrontEnd fe(SdlOptions{1, {}, false, "Vigilo test", {}, {}});
    struct Case {
        bool ringing;
        std::uint64_t lateS;
        std::string title;
    } cases[] = {
        {true, 2 * 3600 + 13 * 60, "Vigilo test - the alarm rang 2 h 13 min late"},
        {true, 30, "Vigilo test"},
        {false, 2 * 3600, "Vigilo test"},
        {true, 61, "Vigilo test - the alarm rang 1 min late"},
    };
    for (const Case &c : cases) {
        FrameInfo f = frameOf(src);
        f.alarm.count = 1;
        f.alarm.ringing = c.ringing;
        f.alarm.lateUs = c.lateS * 1000000;
        fe.frame(f);
        EXPECT_EQ(fe.windowTitle(), c.title) << c.lateS << " s late, ringing " << c.ringing;
    }
    EXPECT_EQ(sdlKeyFor(PSP_CTRL_SQUARE), "Z");
    EXPECT_EQ(sdlKeyFor(PSP_CTRL_CIRCLE), "C");
    EXPECT_EQ(sdlKeyFor(PSP_CTRL_HOME), "");
    EXPECT_EQ(sdlKeyFor(PSP_CTRL_CROSS, {{"CROSS", "K"}}), "K") << "the keys as the settings file moved them";
}

using test::pushKey;

// The front end on a running handheld (the system menu, on virtual time):
// keys become held buttons, the window shows the displayed frame, F12 writes
// a screenshot, P puts the device to sleep, closing the window ends the run.
TEST(SdlFrontEnd, DrivesARunningHandheld) {
    test::useTestDesktop();
    MachineConfig config = emptyHandheld("drives");
    std::filesystem::path dir = config.ms0.parent_path();
    config.untilSeconds = 10.0;
    Machine m(config);
    SdlFrontEnd fe(SdlOptions{1, dir / "shots", false, "Vigilo test", {}, {}});
    m.addFrontEnd(&fe);

    std::uint32_t both = 0, one = 0;
    int shown = -1;
    bool blank = true;
    Power afterP = Power::On;
    const std::uint64_t s = 1000000;
    m.at(s / 2, [](Machine &) {
        pushKey(SDL_KEYDOWN, SDL_SCANCODE_Q);
        pushKey(SDL_KEYDOWN, SDL_SCANCODE_Z);
    });
    m.at(6 * s / 10, [&](Machine &mm) {
        both = mm.buttons();
        pushKey(SDL_KEYUP, SDL_SCANCODE_Q);
    });
    m.at(7 * s / 10, [&](Machine &mm) {
        one = mm.buttons();
        pushKey(SDL_KEYDOWN, SDL_SCANCODE_F12);
    });
    std::string titleAfterShot;
    m.at(8 * s / 10, [&](Machine &mm) {
        titleAfterShot = fe.windowTitle();
        int w = 0, h = 0;
        std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
        std::vector<std::uint32_t> screen = mm.screen();
        shown = w == W && h == H ? mismatches(out, w, h, screen, 1, 0, 0) : -2;
        blank = std::all_of(screen.begin(), screen.end(), [&](std::uint32_t p) { return p == screen[0]; });
        pushKey(SDL_KEYDOWN, SDL_SCANCODE_P);
    });
    // Asleep on virtual time no frames come, so poll as a run on the wall
    // clock does.
    m.at(2 * s, [&](Machine &mm) {
        afterP = mm.power();
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        fe.poll(mm);
    });
    m.run();

    EXPECT_EQ(both, static_cast<std::uint32_t>(PSP_CTRL_LTRIGGER | PSP_CTRL_SQUARE));
    EXPECT_EQ(one, static_cast<std::uint32_t>(PSP_CTRL_SQUARE));
    EXPECT_FALSE(blank) << "the system menu should have drawn its screen";
    EXPECT_EQ(shown, 0) << "pixels of the window that differ from the displayed frame";
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "shots" / "vigilo-0001.png"));
    EXPECT_EQ(titleAfterShot, "Vigilo test - saved vigilo-0001.png");
    EXPECT_EQ(afterP, Power::Asleep);
    EXPECT_LT(m.nowUs(), 3 * s) << "closing the window ends the run";
    std::filesystem::remove_all(dir);
}

void pushPadButton(Uint32 type, SDL_GameControllerButton button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.cbutton.button = static_cast<Uint8>(button);
    SDL_PushEvent(&e);
}

void pushKeyRepeat(SDL_Scancode key) { pushKey(SDL_KEYDOWN, key, KMOD_NONE, SDLK_UNKNOWN, true); }

// The front end reports presses and releases as they come: a key or
// controller button pressed and released between two controller samples
// (both events in one batch) is in the next sample, and in no other; a key
// held, with the keyboard's repeats, is held in every sample until released.
TEST(SdlFrontEnd, ATapIsSeenOnceAndAHeldKeyAsHeld) {
    test::useTestDesktop();
    struct Case {
        const char *what;
        std::vector<std::pair<int, std::function<void()>>> events; // pushed in the middle of these frames
        std::uint32_t button;
        std::vector<std::uint32_t> samples; // the button as sampled in frames 21 to 26
    };
    const std::uint32_t R = PSP_CTRL_RTRIGGER, X = PSP_CTRL_CROSS;
    const Case cases[] = {
        {"key tapped",
         {{20,
           [] {
               pushKey(SDL_KEYDOWN, SDL_SCANCODE_W);
               pushKey(SDL_KEYUP, SDL_SCANCODE_W);
           }}},
         R,
         {R, 0, 0, 0, 0, 0}},
        {"controller button tapped",
         {{20,
           [] {
               pushPadButton(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A);
               pushPadButton(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A);
           }}},
         X,
         {X, 0, 0, 0, 0, 0}},
        {"key held with repeats",
         {{20, [] { pushKey(SDL_KEYDOWN, SDL_SCANCODE_W); }},
          {21, [] { pushKeyRepeat(SDL_SCANCODE_W); }},
          {22, [] { pushKeyRepeat(SDL_SCANCODE_W); }},
          {23,
           [] {
               pushKeyRepeat(SDL_SCANCODE_W);
               pushKey(SDL_KEYUP, SDL_SCANCODE_W);
           }}},
         R,
         {R, R, R, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        MachineConfig config = emptyHandheld("tap");
        config.untilSeconds = 1.0;
        Machine m(config);
        SdlFrontEnd fe(SdlOptions{1, {}, false, "Vigilo test", {}, {}});
        m.addFrontEnd(&fe);
        // Vertical blanks (and samples) fall every 1001/60 ms; the events come
        // in the middle of a frame, the samples are read a little later.
        auto midFrame = [](double n) { return static_cast<std::uint64_t>((n + 0.5) * 1001000.0 / 60.0); };
        for (const auto &[frame, push] : c.events)
            m.at(midFrame(frame), [&fe, &push](Machine &mm) {
                push();
                fe.poll(mm);
            });
        std::vector<std::uint32_t> samples;
        for (int n = 21; n <= 26; n++)
            m.at(midFrame(n + 0.2), [&](Machine &) {
                SceCtrlData pad{};
                sceCtrlPeekBufferPositive(&pad, 1);
                samples.push_back(pad.Buttons & c.button);
            });
        m.run();
        EXPECT_EQ(samples, c.samples) << c.what;
        removeHandheld(config);
    }
}

} // namespace
} // namespace hh
