// The window's settings on the test desktop: the screen scaled to fill the
// window or by whole multiples, the size, place and fullscreen reported and
// given back at the next start, keys by their place on the keyboard, and the
// volume.
#include "../sdl_frontend.hpp"
#include "desktop.hpp"
#include "sdl_test_support.hpp"

#include "../../../include/pspctrl.h"

#include <SDL.h>
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <vector>

namespace hh {
namespace {

using test::pushKey;

constexpr int W = 480, H = 272;

// The one window open in this process.
SDL_Window *theWindow() {
    for (Uint32 id = 1; id < 1000; id++)
        if (SDL_Window *w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

SdlOptions withSettings(const WindowSettings &settings, std::vector<WindowSettings> *reported = nullptr) {
    SdlOptions options{1, {}, false, "Vigilo test", {}, {}};
    options.window = settings;
    if (reported) options.onSettingsChanged = [reported](const WindowSettings &s) { reported->push_back(s); };
    return options;
}

void press(SDL_Scancode key, Uint16 mod = KMOD_NONE) {
    pushKey(SDL_KEYDOWN, key, mod);
    pushKey(SDL_KEYUP, key, mod);
}

// The screen, all white, fills the window's height or width at its aspect,
// or takes the largest whole multiple that fits: the white is exactly there.
TEST(SdlWindowSettings, TheScreenFillsTheWindowOrTakesAWholeMultiple) {
    test::useTestDesktop();
    struct Case {
        Scaling scaling;
        int w, h;
        SDL_Rect screen;
    } cases[] = {
        {Scaling::Fill, 1200, 500, {159, 0, 882, 500}},    {Scaling::Fill, 600, 700, {0, 180, 600, 340}},
        {Scaling::Fill, 960, 544, {0, 0, 960, 544}},       {Scaling::Integer, 1200, 500, {360, 114, 480, 272}},
        {Scaling::Integer, 1000, 600, {20, 28, 960, 544}},
    };
    std::vector<std::uint32_t> white(W * H, 0xffffffffu);
    for (const Case &c : cases) {
        WindowSettings s;
        s.width = c.w, s.height = c.h, s.scaling = c.scaling;
        SdlFrontEnd fe(withSettings(s));
        fe.frame(FrameInfo{1000000, 60, white.data(), Power::On, false, 0});
        int w = 0, h = 0;
        std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        int left = w, top = h, right = -1, bottom = -1, grey = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                std::uint32_t p = out[static_cast<std::size_t>(y) * w + x] & 0xffffffu;
                if (p != 0 && p != 0xffffffu) grey++;
                if (p != 0xffffffu) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        SDL_Rect seen{left, top, right - left + 1, bottom - top + 1};
        EXPECT_TRUE(SDL_RectEquals(&seen, &c.screen))
            << c.w << "x" << c.h << (c.scaling == Scaling::Fill ? " fill" : " integer") << ": white at " << seen.x
            << "," << seen.y << " " << seen.w << "x" << seen.h;
        EXPECT_EQ(grey, 0);
    }
}

// Under Xvfb there is no window manager: SDL's fullscreen flag and the
// window's size as SDL sees it are what can be seen of fullscreen (the
// desktop's _NET_WM_STATE needs a window manager to set it).
bool fullscreen(SDL_Window *window) {
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

// The window opens at its settings' size and place; F11 makes it fullscreen,
// reported at once; started again with what was reported it is fullscreen
// again, and Alt+Return gives it back its size and place.
TEST(SdlWindowSettings, FullscreenIsToggledAndComesBackAfterARestart) {
    test::useTestDesktop();
    MachineConfig config = test::emptyHandheld("fullscreen");
    Machine m(config);
    WindowSettings start;
    start.width = 800, start.height = 450, start.x = 40, start.y = 30;
    std::vector<WindowSettings> reported;
    {
        SdlFrontEnd fe(withSettings(start, &reported));
        SDL_Window *window = theWindow();
        ASSERT_NE(window, nullptr);
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowPosition(window, &x, &y);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 450);
        EXPECT_EQ(x, 40);
        EXPECT_EQ(y, 30);
        EXPECT_FALSE(fullscreen(window));
        fe.poll(m);
        EXPECT_TRUE(reported.empty()) << "nothing changed yet";
        press(SDL_SCANCODE_F11);
        fe.poll(m);
        EXPECT_TRUE(fullscreen(window));
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_TRUE(reported.back().fullscreen);
        EXPECT_EQ(reported.back().width, 800) << "the size kept is the window's, not the desktop's";
    }
    ASSERT_FALSE(reported.empty());
    WindowSettings saved = reported.back();
    reported.clear();
    {
        SdlFrontEnd fe(withSettings(saved, &reported));
        SDL_Window *window = theWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(fullscreen(window)) << "fullscreen again after a restart";
        press(SDL_SCANCODE_RETURN, KMOD_LALT);
        fe.poll(m);
        EXPECT_FALSE(fullscreen(window));
        EXPECT_EQ(m.buttons(), 0u) << "Alt+Return is not START";
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 450);
        ASSERT_FALSE(reported.empty());
        EXPECT_FALSE(reported.back().fullscreen);
    }
    test::removeHandheld(config);
}

// A size and place the person gives the window are reported (here when the
// window closes, before they rested half a second); the next window opens so.
TEST(SdlWindowSettings, SizeAndPlaceAreReportedAndUsedAtTheNextStart) {
    test::useTestDesktop();
    MachineConfig config = test::emptyHandheld("place");
    Machine m(config);
    std::vector<WindowSettings> reported;
    {
        SdlFrontEnd fe(withSettings(WindowSettings{}, &reported));
        fe.poll(m);
        SDL_Window *window = theWindow();
        ASSERT_NE(window, nullptr);
        SDL_SetWindowSize(window, 1000, 600);
        SDL_SetWindowPosition(window, 70, 80);
        fe.poll(m);
    }
    ASSERT_FALSE(reported.empty());
    WindowSettings saved = reported.back();
    EXPECT_EQ(saved.width, 1000);
    EXPECT_EQ(saved.height, 600);
    EXPECT_EQ(saved.x, 70);
    EXPECT_EQ(saved.y, 80);
    SdlFrontEnd fe(withSettings(saved));
    SDL_Window *window = theWindow();
    ASSERT_NE(window, nullptr);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowPosition(window, &x, &y);
    EXPECT_EQ(std::vector<int>({w, h, x, y}), std::vector<int>({1000, 600, 70, 80}));
    test::removeHandheld(config);
}

// SDL_SetWindowMinimumSize is a hint to the window manager, which may ignore
// it; with none, as on the test desktop, another client (here the test's own
// connection to the X server) can make the window smaller. The window puts
// its size back to 480 x 272 at its next poll.
TEST(SdlWindowSettings, TheMinimumSizeHoldsWhenTheDesktopIgnoresIt) {
    test::useTestDesktop();
    MachineConfig config = test::emptyHandheld("minimum");
    Machine m(config);
    SdlFrontEnd fe(withSettings(WindowSettings{}));
    fe.poll(m);
    SDL_Window *window = theWindow();
    ASSERT_NE(window, nullptr);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        GTEST_SKIP() << "not an X11 window (" << SDL_GetCurrentVideoDriver() << ")";
    Display *other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XResizeWindow(other, info.info.x11.window, 300, 150);
    XSync(other, False);
    // The X server tells SDL of the new size; the window's events are taken
    // at its poll.
    int w = 0, h = 0;
    SDL_Event e;
    for (int i = 0; i < 100 && (w != 300 || h != 150); i++) {
        if (SDL_WaitEventTimeout(&e, 100)) SDL_PushEvent(&e);
        SDL_GetWindowSize(window, &w, &h);
    }
    ASSERT_EQ(std::vector<int>({w, h}), std::vector<int>({300, 150})) << "the X server did not resize the window";
    fe.poll(m);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({480, 272}));
    XWindowAttributes seen{};
    XGetWindowAttributes(other, info.info.x11.window, &seen);
    EXPECT_EQ(std::vector<int>({seen.width, seen.height}), std::vector<int>({480, 272})) << "as the X server has it";
    XCloseDisplay(other);
    test::removeHandheld(config);
}

// Keys work by their place on the keyboard, whatever symbol the layout
// gives them, and the settings file's [keys] lines move them.
TEST(SdlWindowSettings, KeysAreBoundByTheirPlaceAndCanBeMoved) {
    test::useTestDesktop();
    using Keys = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char *what;
        Keys keys;
        SDL_Scancode key;
        SDL_Keycode sym; // what the layout gives at that place
        std::uint32_t held;
    } cases[] = {
        {"AZERTY's A is in Q's place", {}, SDL_SCANCODE_Q, SDLK_a, PSP_CTRL_LTRIGGER},
        {"AZERTY's Z is in W's place", {}, SDL_SCANCODE_W, SDLK_z, PSP_CTRL_RTRIGGER},
        {"QWERTZ's Y is in Z's place", {}, SDL_SCANCODE_Z, SDLK_y, PSP_CTRL_SQUARE},
        {"QWERTZ's Z is in Y's place", {}, SDL_SCANCODE_Y, SDLK_z, 0},
        {"CROSS moved to K", {{"CROSS", "K"}}, SDL_SCANCODE_K, SDLK_k, PSP_CTRL_CROSS},
        {"X no longer CROSS", {{"CROSS", "K"}}, SDL_SCANCODE_X, SDLK_x, 0},
        {"two keys for START", {{"START", "Space, J"}}, SDL_SCANCODE_J, SDLK_j, PSP_CTRL_START},
        {"Return no longer START", {{"START", "Space, J"}}, SDL_SCANCODE_RETURN, SDLK_RETURN, 0},
        {"a key taken from another", {{"TRIANGLE", "c"}}, SDL_SCANCODE_C, SDLK_c, PSP_CTRL_TRIANGLE},
    };
    // Each case in a short run: the key pressed and released, the
    // controller sampled after each. The controller keeps a press until it is
    // sampled, so a focus change on the shared desktop (which lets go of the
    // keys) cannot hide it.
    for (const Case &c : cases) {
        MachineConfig config = test::emptyHandheld("keys");
        config.untilSeconds = 0.2;
        Machine m(config);
        SdlOptions options = withSettings(WindowSettings{});
        options.keys = c.keys;
        SdlFrontEnd fe(options);
        m.addFrontEnd(&fe);
        std::vector<std::uint32_t> samples;
        auto sample = [&](Machine &) {
            SceCtrlData pad{};
            sceCtrlPeekBufferPositive(&pad, 1);
            samples.push_back(pad.Buttons);
        };
        auto key = [&](Uint32 type) {
            return [&fe, &c, type](Machine &mm) {
                pushKey(type, c.key, KMOD_NONE, c.sym);
                fe.poll(mm);
            };
        };
        m.at(50000, key(SDL_KEYDOWN));
        m.at(60000, sample);
        m.at(100000, key(SDL_KEYUP));
        m.at(110000, sample);
        m.at(130000, sample);
        m.run();
        EXPECT_EQ(samples, std::vector<std::uint32_t>({c.held, 0, 0})) << c.what;
        test::removeHandheld(config);
    }
    struct Check {
        std::string control, keys, why; // why: the start of the answer
    } checks[] = {
        {"CROSS", "K", ""},
        {"VOLUME_UP", "Keypad +, =", ""},
        {"CROSS", "Kay", "no key is named \"Kay\""},
        {"CROSS", "K,", "a key's name is missing"},
        {"JUMP", "K", "no control is named JUMP"},
    };
    for (const Check &c : checks)
        EXPECT_EQ(sdlCheckKeys(c.control, c.keys).substr(0, c.why.size()), c.why) << c.control << " = " << c.keys;
}

// Minus and plus (and the keypad's) change the volume in steps of 10 %,
// within 0 to 100; the title says it and it is reported. The sound taken in
// for the device is at that volume.
TEST(SdlWindowSettings, TheVolumeKeysScaleTheSoundPlayed) {
    test::useTestDesktop();
    MachineConfig config = test::emptyHandheld("volume");
    Machine m(config);
    WindowSettings start;
    start.volume = 50;
    std::vector<WindowSettings> reported;
    SdlOptions options = withSettings(start, &reported);
    options.sound = true;
    SdlFrontEnd fe(options);
    fe.poll(m);
    struct Step {
        SDL_Scancode key;
        int presses, volume;
    } steps[] = {
        {SDL_SCANCODE_UNKNOWN, 0, 50}, {SDL_SCANCODE_MINUS, 1, 40},    {SDL_SCANCODE_KP_MINUS, 5, 0},
        {SDL_SCANCODE_EQUALS, 3, 30},  {SDL_SCANCODE_KP_PLUS, 9, 100},
    };
    bool sound = SDL_WasInit(SDL_INIT_AUDIO) != 0 && fe.soundDeviceOpen();
    std::vector<std::int16_t> tone(735 * 2);
    for (std::size_t i = 0; i < tone.size(); i++) tone[i] = (i / 20) % 2 ? 8000 : -8000;
    for (const Step &s : steps) {
        for (int i = 0; i < s.presses; i++) press(s.key);
        fe.poll(m);
        EXPECT_EQ(fe.windowSettings().volume, s.volume);
        if (s.presses) {
            ASSERT_FALSE(reported.empty());
            EXPECT_EQ(reported.back().volume, s.volume);
            EXPECT_EQ(fe.windowTitle(), "Vigilo test - volume " + std::to_string(s.volume) + " %");
        }
        if (!sound) continue;
        fe.audio(tone.data(), 735);
        EXPECT_EQ(fe.soundFed().lastPeak, 8000 * s.volume / 100) << "at volume " << s.volume;
    }
    test::removeHandheld(config);
    if (!sound) GTEST_SKIP() << "no sound device: the sound's level was not checked";
}

} // namespace
} // namespace hh
