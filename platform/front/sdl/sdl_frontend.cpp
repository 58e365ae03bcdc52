// The SDL2 front end: shows the displayed frame in a resizable window
// (integer scaling, letterboxed), plays the mixed sound, and turns keyboard
// and game-controller input into the handheld's buttons and controls. All of
// it runs on the thread that runs the machine, except the sound device's
// callback, which SDL calls on its own thread to drain the sound queue.
#include "sdl_frontend.hpp"

#include "held_stderr.hpp"
#include "sdl_display.hpp"

#include "../../host/debug_text.hpp"
#include "../../include/pspctrl.h"
#include "../headless/capture.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace hh {

const char *const kSdlKeyHelp = "Keyboard:\n"
                                "  Arrow keys   D-pad\n"
                                "  X            CROSS\n"
                                "  C            CIRCLE\n"
                                "  Z            SQUARE\n"
                                "  S            TRIANGLE\n"
                                "  Q / W        L / R trigger\n"
                                "  Enter        START\n"
                                "  Backspace    SELECT\n"
                                "  Escape       HOME (asks the program to quit)\n"
                                "  P            power switch (sleep, wake up, switch on)\n"
                                "  F12          screenshot (PNG)\n"
                                "Game controller:\n"
                                "  A / B / X / Y          CROSS / CIRCLE / SQUARE / TRIANGLE\n"
                                "  shoulder buttons       L / R trigger\n"
                                "  D-pad, left stick      D-pad\n"
                                "  Start / Back / Guide   START / SELECT / HOME\n"
                                "Closing the window ends the run.\n";

namespace {

constexpr int kWidth = kScreenWidth, kHeight = kScreenHeight;
constexpr std::size_t kFrameBytes = 4; // stereo 16-bit
// What the device asks for at a time, and so what the sound server holds of
// ours: 46 ms, so that a sound server woken late on a loaded host still has
// sound to play (with 23 ms, gaps of 6 to 20 ms were heard under load).
constexpr Uint16 kDeviceBufferFrames = 2048;
constexpr Uint64 kPresentIntervalMs = 8; // on virtual time: at most ~120 presents a second
constexpr Uint64 kShotNoticeMs = 3000;   // how long the title names a screenshot
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
constexpr std::uint32_t kOverlayText = 0xff9a9a9au; // dim grey, for a dark room
constexpr int kStickThreshold = 16384;

struct KeyButton {
    SDL_Keycode key;
    std::uint32_t button;
};
constexpr KeyButton kKeys[] = {
    {SDLK_UP, PSP_CTRL_UP},
    {SDLK_DOWN, PSP_CTRL_DOWN},
    {SDLK_LEFT, PSP_CTRL_LEFT},
    {SDLK_RIGHT, PSP_CTRL_RIGHT},
    {SDLK_x, PSP_CTRL_CROSS},
    {SDLK_c, PSP_CTRL_CIRCLE},
    {SDLK_z, PSP_CTRL_SQUARE},
    {SDLK_s, PSP_CTRL_TRIANGLE},
    {SDLK_q, PSP_CTRL_LTRIGGER},
    {SDLK_w, PSP_CTRL_RTRIGGER},
    {SDLK_RETURN, PSP_CTRL_START},
    {SDLK_KP_ENTER, PSP_CTRL_START},
    {SDLK_BACKSPACE, PSP_CTRL_SELECT},
};

struct PadButton {
    SDL_GameControllerButton pad;
    std::uint32_t button;
};
constexpr PadButton kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, PSP_CTRL_CROSS},
    {SDL_CONTROLLER_BUTTON_B, PSP_CTRL_CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, PSP_CTRL_SQUARE},
    {SDL_CONTROLLER_BUTTON_Y, PSP_CTRL_TRIANGLE},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PSP_CTRL_LTRIGGER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PSP_CTRL_RTRIGGER},
    {SDL_CONTROLLER_BUTTON_START, PSP_CTRL_START},
    {SDL_CONTROLLER_BUTTON_BACK, PSP_CTRL_SELECT},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PSP_CTRL_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PSP_CTRL_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PSP_CTRL_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PSP_CTRL_RIGHT},
};

std::uint32_t keyButton(SDL_Keycode key) {
    for (const KeyButton &k : kKeys)
        if (k.key == key) return k.button;
    return 0;
}

// The calendar date and time of the device's clock (local time, µs since 1970).
std::tm civilOf(std::int64_t rtcUs) {
    std::time_t secs = static_cast<std::time_t>(rtcUs >= 0 ? rtcUs / 1000000 : (rtcUs - 999999) / 1000000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return tm;
}

std::string hms(std::uint64_t seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return buf;
}

std::string sdlError(const char *what) { return std::string(what) + ": " + SDL_GetError(); }

// When the armed alarm goes off on the device's clock: "alarm at 07:30:00",
// with " on 2024-02-29" when that is not today.
std::string alarmWhen(const FrameInfo &frame) {
    std::int64_t atUs =
        frame.rtcUs + static_cast<std::int64_t>(frame.alarmAtUs) - static_cast<std::int64_t>(frame.timeUs);
    std::tm at = civilOf(atUs), today = civilOf(frame.rtcUs);
    char buf[64];
    std::snprintf(buf, sizeof buf, "alarm at %02d:%02d:%02d", at.tm_hour, at.tm_min, at.tm_sec);
    std::string when = buf;
    if (at.tm_year != today.tm_year || at.tm_yday != today.tm_yday) {
        std::snprintf(buf, sizeof buf, " on %04d-%02d-%02d", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday);
        when += buf;
    }
    return when;
}

// What the window shows while the device is off: its state, its alarm and the
// key that wakes it. Nothing here changes from second to second, so the
// window has nothing to present until the state or the alarm changes.
std::vector<std::string> offScreenLines(const FrameInfo &frame) {
    bool asleep = frame.power == Power::Asleep;
    std::string alarm = frame.alarmArmed ? alarmWhen(frame) : "no alarm set";
    alarm[0] = static_cast<char>(alarm[0] - 'a' + 'A');
    return {asleep ? "Asleep" : "In standby", alarm, asleep ? "Press P to wake it" : "Press P to switch it on"};
}

// Draws lines of text at twice the debug screen's glyph size, centred, in
// dim grey on black, into a 480 x 272 frame.
std::vector<std::uint32_t> drawLines(const std::vector<std::string> &lines) {
    std::vector<std::uint32_t> glyphs(kPixels, 0xff000000u), out(kPixels, 0xff000000u);
    const int lineHeight = 2 * kDebugCellHeight + 8;
    int top = (kHeight - static_cast<int>(lines.size()) * lineHeight) / 2;
    for (std::size_t i = 0; i < lines.size(); i++) {
        std::size_t n = std::min<std::size_t>(lines[i].size(), kWidth / (2 * kDebugCellWidth));
        writeDebugText(glyphs.data(), kWidth, 0, static_cast<int>(i), lines[i].data(), n, kOverlayText, 0);
        int width = static_cast<int>(n) * kDebugCellWidth, left = (kWidth - 2 * width) / 2;
        int y0 = top + static_cast<int>(i) * lineHeight;
        for (int y = 0; y < 2 * kDebugCellHeight; y++)
            for (int x = 0; x < 2 * width; x++)
                out[static_cast<std::size_t>(y0 + y) * kWidth + left + x] =
                    glyphs[(static_cast<std::size_t>(i) * kDebugCellHeight + y / 2) * kWidth + x / 2];
    }
    return out;
}

} // namespace

std::string sdlWindowTitle(const std::string &base, const FrameInfo &frame) {
    if (frame.power == Power::On) return base;
    std::string title = base + (frame.power == Power::Asleep ? " - asleep" : " - in standby");
    if (!frame.alarmArmed) return title + ", no alarm set";
    title += ", " + alarmWhen(frame);
    std::uint64_t left = frame.alarmAtUs > frame.timeUs ? (frame.alarmAtUs - frame.timeUs) / 1000000 : 0;
    return title + " (in " + hms(left) + ")";
}

struct SdlFrontEnd::Impl {
    SdlOptions options;
    Uint32 subsystems = 0;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    SDL_AudioDeviceID audio = 0;
    SoundQueue sound; // drained by the device's callback while audio is open
    std::map<SDL_JoystickID, SDL_GameController *> controllers;

    Machine *machine = nullptr;
    bool virtualTime = true;

    std::uint32_t keys = 0;       // buttons held on the keyboard
    std::uint32_t taps = 0;       // pressed since the device's last sample: held for its next one
    std::uint32_t tapsHanded = 0; // of those, the ones already in the mask handed to the machine
    std::uint32_t sent = ~0u;     // last mask handed to the machine

    // What the texture holds: a frame of the device (its picture number, or
    // a copy of its pixels when it has none), or the window's own screen for a
    // device that is off (its lines of text).
    enum class Shows { Nothing, Frame, OffScreen } shows = Shows::Nothing;
    std::uint64_t shownPicture = 0;
    std::vector<std::uint32_t> shownFrame;
    std::vector<std::string> shownLines;
    SdlFrontEnd::Counts counts;
    bool dirty = false;         // the texture changed since the last present
    bool limitPresents = false; // on virtual time frames come faster than a screen shows them
    Uint64 lastPresent = 0;
    std::string title;
    int shotNumber = 0;
    std::string shotNotice; // the title's note of the last screenshot
    Uint64 shotNoticeUntil = 0;

    ~Impl() {
        for (auto &[id, pad] : controllers) SDL_GameControllerClose(pad);
        if (audio) SDL_CloseAudioDevice(audio);
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        if (subsystems) SDL_QuitSubSystem(subsystems);
    }

    void open() {
        startSdlVideo(options.appId);
        subsystems |= SDL_INIT_VIDEO;
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) subsystems |= SDL_INIT_GAMECONTROLLER;

        int scale = std::max(1, options.scale);
        window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale,
                                  kHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window) throw std::runtime_error(sdlError("SDL front end: opening the window failed"));
        SDL_SetWindowMinimumSize(window, kWidth, kHeight);
        std::string why;
        if (!options.iconPng.empty() && !setWindowIcon(window, options.iconPng, &why))
            std::fprintf(stderr,
                         "handheld: the window's icon cannot be read (%s); the window goes on without one (a fault of "
                         "this build: rebuild it)\n",
                         why.c_str());
        title = options.title;
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) throw std::runtime_error(sdlError("SDL front end: creating a renderer for the window failed"));
        // The frame buffer's words are 0xAABBGGRR in host order; alpha is not shown.
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        if (!texture) throw std::runtime_error(sdlError("SDL front end: creating the screen texture failed"));
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        fill(0xff000000u);

        if (options.sound) openAudio();
    }

    void openAudio() {
        // Without a device the libraries behind SDL's drivers print their own
        // lines (alsa-lib eight, the PulseAudio client one); SDL's error says
        // it in one, so theirs are held back while the device opens.
        HeldStderr held;
        std::string why;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            why = SDL_GetError();
        else {
            subsystems |= SDL_INIT_AUDIO;
            SDL_AudioSpec want{};
            want.freq = SoundQueue::kRate;
            want.format = AUDIO_S16SYS;
            want.channels = 2;
            want.samples = kDeviceBufferFrames;
            want.callback = [](void *queue, Uint8 *out, int bytes) {
                static_cast<SoundQueue *>(queue)->pull(reinterpret_cast<std::int16_t *>(out),
                                                       static_cast<std::size_t>(bytes) / kFrameBytes);
            };
            want.userdata = &sound;
            audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
            if (!audio) {
                why = SDL_GetError();
                // Else the driver's hot-plug thread goes on looking for
                // devices, and its libraries on printing why there are none.
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                subsystems &= ~static_cast<Uint32>(SDL_INIT_AUDIO);
            }
        }
        held.release();
        if (!audio) {
            std::fprintf(stderr,
                         "handheld: no sound device (%s); the run goes on silent. For sound, start the sound server "
                         "or choose SDL's driver with SDL_AUDIODRIVER\n",
                         why.c_str());
            return;
        }
        SDL_PauseAudioDevice(audio, 0);
    }

    // Hands frames of the stream to the sound queue (null: silence). It never
    // waits: what does not fit is dropped.
    void play(const std::int16_t *stereo, std::size_t frames) {
        if (!audio) return;
        if (stereo)
            sound.push(stereo, frames);
        else
            sound.pushSilence(frames);
    }

    void fill(std::uint32_t colour) {
        void *dst = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &dst, &pitch) != 0) return;
        for (int y = 0; y < kHeight; y++) {
            auto *row = reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(dst) + y * pitch);
            std::fill(row, row + kWidth, colour);
        }
        SDL_UnlockTexture(texture);
    }

    // Clears the window and draws the screen at the largest whole scale that
    // fits, centred; the rest stays black.
    void draw() {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        int scale = std::max(1, std::min(w / kWidth, h / kHeight));
        SDL_Rect dst{(w - kWidth * scale) / 2, (h - kHeight * scale) / 2, kWidth * scale, kHeight * scale};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
    }

    void upload(const std::uint32_t *pixels) {
        SDL_UpdateTexture(texture, nullptr, pixels, kWidth * 4);
        counts.uploads++;
        dirty = true;
    }

    // Puts the frame into the texture unless the texture already shows it: a
    // frame of the device by its picture number (or word for word when it has
    // none), the screen of a device that is off by its text.
    void show(const FrameInfo &info) {
        if (info.power == Power::On) {
            if (!info.pixels) return;
            bool same = shows == Shows::Frame &&
                        (info.picture
                             ? info.picture == shownPicture
                             : shownPicture == 0 && std::equal(info.pixels, info.pixels + kPixels, shownFrame.begin()));
            if (same) return;
            shownPicture = info.picture;
            if (info.picture)
                shownFrame.clear();
            else
                shownFrame.assign(info.pixels, info.pixels + kPixels);
            shows = Shows::Frame;
            upload(info.pixels);
            return;
        }
        std::vector<std::string> lines = offScreenLines(info);
        if (shows == Shows::OffScreen && lines == shownLines) return;
        shownLines = std::move(lines);
        shows = Shows::OffScreen;
        upload(drawLines(shownLines).data());
    }

    void present(bool force) {
        Uint64 now = SDL_GetTicks64();
        if (!dirty || (!force && limitPresents && now - lastPresent < kPresentIntervalMs)) return;
        draw();
        SDL_RenderPresent(renderer);
        counts.presents++;
        lastPresent = now;
        dirty = false;
    }

    void setTitle(const std::string &t) {
        if (t == title) return;
        title = t;
        SDL_SetWindowTitle(window, title.c_str());
    }

    void screenshot(Machine &m) {
        std::error_code ec;
        std::filesystem::path dir =
            options.screenshotDir.empty() ? std::filesystem::current_path(ec) : options.screenshotDir;
        std::filesystem::create_directories(dir, ec);
        std::filesystem::path file;
        do {
            char name[32];
            std::snprintf(name, sizeof name, "vigilo-%04d.png", ++shotNumber);
            file = dir / name;
        } while (std::filesystem::exists(file, ec));
        std::string error;
        if (writeScreenshot(m, file, &error)) {
            std::printf("handheld: screenshot written to %s\n", file.c_str());
            shotNotice = " - saved " + file.filename().string();
            shotNoticeUntil = SDL_GetTicks64() + kShotNoticeMs;
        } else
            std::fprintf(stderr,
                         "handheld: screenshot to %s failed: %s; check that the directory exists and is writable\n",
                         file.c_str(), error.c_str());
    }

    std::uint32_t padButtons() const {
        std::uint32_t mask = 0;
        for (const auto &[id, pad] : controllers) {
            for (const PadButton &b : kPadButtons)
                if (SDL_GameControllerGetButton(pad, b.pad)) mask |= b.button;
            int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
            int y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
            if (x <= -kStickThreshold) mask |= PSP_CTRL_LEFT;
            if (x >= kStickThreshold) mask |= PSP_CTRL_RIGHT;
            if (y <= -kStickThreshold) mask |= PSP_CTRL_UP;
            if (y >= kStickThreshold) mask |= PSP_CTRL_DOWN;
        }
        return mask;
    }

    void handle(const SDL_Event &e, Machine &m) {
        switch (e.type) {
        case SDL_QUIT: m.quit(); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keys = 0; // key-ups go elsewhere now
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                dirty = true;
                present(true);
            }
            break;
        case SDL_KEYDOWN:
            keys |= keyButton(e.key.keysym.sym);
            if (e.key.repeat) break;
            taps |= keyButton(e.key.keysym.sym);
            if (e.key.keysym.sym == SDLK_ESCAPE) m.homeRequest();
            if (e.key.keysym.sym == SDLK_p) m.powerSwitch();
            if (e.key.keysym.sym == SDLK_F12) screenshot(m);
            break;
        case SDL_KEYUP: keys &= ~keyButton(e.key.keysym.sym); break;
        case SDL_CONTROLLERDEVICEADDED:
            if (SDL_GameController *pad = SDL_GameControllerOpen(e.cdevice.which))
                controllers[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (auto it = controllers.find(e.cdevice.which); it != controllers.end()) {
                SDL_GameControllerClose(it->second);
                controllers.erase(it);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE) m.homeRequest();
            for (const PadButton &b : kPadButtons)
                if (b.pad == e.cbutton.button) taps |= b.button;
            break;
        default: break;
        }
    }

    // A button pressed since the device's last sample stays in the mask it
    // is handed, even when already released, until a sample has taken it:
    // a tap shorter than a frame is seen, once.
    void pollInput(Machine &m) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e, m);
        std::uint32_t mask = keys | padButtons() | taps;
        tapsHanded = taps;
        if (mask != sent) {
            m.setButtons(mask);
            sent = mask;
        }
    }

    // A frame comes after the device's sample at its vertical blank.
    void sampleTaken() {
        taps &= ~tapsHanded;
        tapsHanded = 0;
    }
};

SdlFrontEnd::SdlFrontEnd(SdlOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->open();
}

SdlFrontEnd::~SdlFrontEnd() = default;

void SdlFrontEnd::attach(Machine &machine) {
    Impl &d = *impl_;
    d.machine = &machine;
    const MachineConfig &config = machine.config();
    d.virtualTime = config.virtualTime;
    d.limitPresents = config.virtualTime;
    d.sent = ~0u;
    d.taps = d.tapsHanded = 0;
}

void SdlFrontEnd::frame(const FrameInfo &info) {
    Impl &d = *impl_;
    d.sampleTaken();
    d.show(info);
    d.setTitle(sdlWindowTitle(d.options.title, info) +
               (SDL_GetTicks64() < d.shotNoticeUntil ? d.shotNotice : std::string()));
    // A run on virtual time never polls: keep the window responsive here.
    if (d.machine && d.virtualTime) d.pollInput(*d.machine);
    d.present(false);
}

void SdlFrontEnd::audio(const std::int16_t *stereo, std::size_t frames) { impl_->play(stereo, frames); }

// Silence, while nothing plays or the handheld is off, is part of the one
// stream: the sound device plays it too, so that it keeps its lead while the
// handheld sleeps and what follows a wake or a boot keeps its place. A long
// gap fills the queue only to a little over the lead; the rest is dropped.
void SdlFrontEnd::audioGap(std::size_t frames) { impl_->play(nullptr, frames); }

void SdlFrontEnd::poll(Machine &machine) {
    impl_->pollInput(machine);
    impl_->present(false);
}

void SdlFrontEnd::detach(Machine &) {
    Impl &d = *impl_;
    d.present(true);
    d.sound.clear();
    d.machine = nullptr;
}

std::vector<std::uint32_t> SdlFrontEnd::renderedPixels(int *width, int *height) {
    Impl &d = *impl_;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(d.renderer, &w, &h);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    d.draw();
    SDL_Rect all{0, 0, w, h};
    if (SDL_RenderReadPixels(d.renderer, &all, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4) != 0) {
        std::fprintf(stderr, "handheld: %s\n", sdlError("SDL front end: reading the window back failed").c_str());
        pixels.clear();
        w = h = 0;
    }
    SDL_RenderPresent(d.renderer);
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

SdlFrontEnd::Counts SdlFrontEnd::counts() const { return impl_->counts; }

std::string SdlFrontEnd::windowTitle() const { return SDL_GetWindowTitle(impl_->window); }

bool SdlFrontEnd::live() const { return impl_->audio != 0; }

SoundFed SdlFrontEnd::soundFed() const { return impl_->sound.counts(); }

std::size_t SdlFrontEnd::queuedAudioBytes() const { return impl_->sound.queuedFrames() * kFrameBytes; }

} // namespace hh
