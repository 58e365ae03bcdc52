// The SDL front end on SDL's offscreen video and dummy sound drivers: what a
// frame puts in the window, the title while the device is off, the bound on
// queued sound.
#include "../sdl_frontend.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <vector>

#include "../../../include/pspctrl.h"

namespace hh {
namespace {

constexpr int W = 480, H = 272;

// Runs even when started by hand outside ctest.
void useOffscreenDrivers() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
}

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

FrameInfo frameOf(const std::vector<std::uint32_t> &pixels, Power power = Power::On) {
    return FrameInfo{1000000, 60, pixels.data(), power, false, 0};
}

// Counts pixels of the rendered window that differ from the frame drawn at
// whole scale `scale` with its top-left corner at (ox, oy), black elsewhere.
int mismatches(const std::vector<std::uint32_t> &out, int w, int h, const std::vector<std::uint32_t> &src,
               int scale, int ox, int oy) {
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
    useOffscreenDrivers();
    std::vector<std::uint32_t> src = pattern();
    {
        SdlFrontEnd fe(SdlOptions{2, {}, false, "Vigilo test"});
        fe.frame(frameOf(src));
        int w = 0, h = 0;
        std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
        ASSERT_EQ(w, 960);
        ASSERT_EQ(h, 544);
        EXPECT_EQ(mismatches(out, w, h, src, 2, 0, 0), 0);
        EXPECT_EQ(fe.windowTitle(), "Vigilo test");

        // A window of another size shows the largest whole scale, centred.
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

TEST(SdlFrontEnd, AsleepTheWindowStaysDarkAndTheTitleSaysSo) {
    useOffscreenDrivers();
    std::vector<std::uint32_t> src = pattern();
    SdlFrontEnd fe(SdlOptions{1, {}, false, "Vigilo test"});
    fe.frame(frameOf(src));
    FrameInfo asleep = frameOf(src, Power::Asleep); // stale pixels must not show
    asleep.alarmArmed = true;
    asleep.alarmAtUs = asleep.timeUs + 90 * 1000000ull;
    fe.frame(asleep);
    int w = 0, h = 0;
    std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
    ASSERT_EQ(static_cast<int>(out.size()), w * h);
    std::vector<std::uint32_t> black(W * H, 0);
    EXPECT_EQ(mismatches(out, w, h, black, 1, 0, 0), 0);
    EXPECT_EQ(fe.windowTitle(), "Vigilo test - asleep, alarm in 0:01:30");

    fe.frame(frameOf(src));
    EXPECT_EQ(fe.windowTitle(), "Vigilo test");
}

TEST(SdlFrontEnd, QueuedSoundStaysBelowAQuarterSecond) {
    useOffscreenDrivers();
    SdlFrontEnd fe(SdlOptions{1, {}, true, "Vigilo test"});
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) GTEST_SKIP() << "no SDL sound driver: " << SDL_GetError();
    // Two seconds of sound at once, far faster than the device plays it; not
    // attached to a machine, so nothing paces it and the excess is dropped.
    std::vector<std::int16_t> chunk(1024 * 2, 1000);
    for (int i = 0; i < 2 * 44100 / 1024; i++) fe.audio(chunk.data(), 1024);
    EXPECT_GT(fe.queuedAudioBytes(), 0u);
    EXPECT_LE(fe.queuedAudioBytes(), 44100u / 4 * 4);
}

// The silence of a sleep reaches the sound device like the sound around it,
// so that the device never runs dry while the handheld is off; a gap longer
// than the queue holds is cut, not waited for.
TEST(SdlFrontEnd, SilenceWhileOffIsPlayedLikeSound) {
    useOffscreenDrivers();
    SdlFrontEnd fe(SdlOptions{1, {}, true, "Vigilo test"});
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) GTEST_SKIP() << "no SDL sound driver: " << SDL_GetError();
    std::vector<std::int16_t> frame(735 * 2, 1000); // one display frame of sound
    fe.audio(frame.data(), 735);
    fe.audioGap(3 * 735); // asleep for three frames
    fe.audio(frame.data(), 735);
    EXPECT_EQ(fe.soundFed().frames, 5u * 735);
    EXPECT_EQ(fe.soundFed().dropped, 0u);
    fe.audioGap(44100u * 3600); // an hour in standby at once
    EXPECT_LE(fe.queuedAudioBytes(), 44100u / 4 * 4);
    EXPECT_GT(fe.soundFed().dropped, 44100u * 3500);
}

void pushKey(Uint32 type, SDL_Keycode key) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

// The front end on a running handheld (the system menu, on virtual time):
// keys become held buttons, the window shows the displayed frame, F12 writes
// a screenshot, P puts the device to sleep, closing the window ends the run.
TEST(SdlFrontEnd, DrivesARunningHandheld) {
    useOffscreenDrivers();
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sdl_frontend_test." + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "ms0");
    std::filesystem::create_directories(dir / "flash0");

    MachineConfig config;
    config.ms0 = dir / "ms0";
    config.flash0 = dir / "flash0";
    config.clock = DateTime{2024, 5, 6, 7, 8, 9};
    config.launch = "";
    config.untilSeconds = 10.0;
    Machine m(config);
    SdlFrontEnd fe(SdlOptions{1, dir / "shots", false, "Vigilo test"});
    m.addFrontEnd(&fe);

    std::uint32_t both = 0, one = 0;
    int shown = -1;
    bool blank = true;
    Power afterP = Power::On;
    const std::uint64_t s = 1000000;
    m.at(s / 2, [](Machine &) { pushKey(SDL_KEYDOWN, SDLK_q); pushKey(SDL_KEYDOWN, SDLK_z); });
    m.at(6 * s / 10, [&](Machine &mm) { both = mm.buttons(); pushKey(SDL_KEYUP, SDLK_q); });
    m.at(7 * s / 10, [&](Machine &mm) { one = mm.buttons(); pushKey(SDL_KEYDOWN, SDLK_F12); });
    std::string titleAfterShot;
    m.at(8 * s / 10, [&](Machine &mm) {
        titleAfterShot = fe.windowTitle();
        int w = 0, h = 0;
        std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
        std::vector<std::uint32_t> screen = mm.screen();
        shown = w == W && h == H ? mismatches(out, w, h, screen, 1, 0, 0) : -2;
        blank = std::all_of(screen.begin(), screen.end(), [&](std::uint32_t p) { return p == screen[0]; });
        pushKey(SDL_KEYDOWN, SDLK_p);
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

struct TitleCase {
    const char *what;
    Power power;
    bool armed;
    std::uint64_t nowS, alarmS;
    std::optional<DateTime> start;
    const char *title;
};

TEST(SdlWindowTitle, NamesThePowerStateAndTheArmedAlarm) {
    const TitleCase cases[] = {
        {"on", Power::On, true, 10, 100, DateTime{2024, 3, 1, 23, 0, 0}, "H"},
        {"asleep, nothing armed", Power::Asleep, false, 10, 0, std::nullopt, "H - asleep, no alarm set"},
        {"standby, clock known, same day", Power::Standby, true, 60, 3600 + 65, DateTime{2024, 3, 1, 6, 0, 0},
         "H - in standby, alarm at 07:01:05 (in 1:00:05)"},
        {"asleep, clock known, past midnight and a leap day", Power::Asleep, true, 0, 8 * 3600 + 30 * 60,
         DateTime{2024, 2, 28, 23, 0, 0}, "H - asleep, alarm at 07:30:00 on 2024-02-29 (in 8:30:00)"},
        {"year's end", Power::Standby, true, 0, 2 * 3600, DateTime{2023, 12, 31, 23, 30, 0},
         "H - in standby, alarm at 01:30:00 on 2024-01-01 (in 2:00:00)"},
        {"clock unknown", Power::Standby, true, 100, 100 + 26 * 3600 + 61, std::nullopt,
         "H - in standby, alarm in 26:01:01"},
        {"already due", Power::Asleep, true, 500, 400, std::nullopt, "H - asleep, alarm in 0:00:00"},
    };
    for (const TitleCase &c : cases) {
        FrameInfo f{c.nowS * 1000000, 0, nullptr, c.power, c.armed, c.alarmS * 1000000};
        EXPECT_EQ(sdlWindowTitle("H", f, c.start), c.title) << c.what;
    }
}

} // namespace
} // namespace hh
