// The SDL2 front end: shows the displayed frame in a resizable window
// (scaled to fill it or by whole multiples, letterboxed), plays the mixed sound, and turns keyboard
// and game-controller input into the handheld's buttons and controls. All of
// it runs on the thread that runs the machine, except the sound device's
// callback, which SDL calls on its own thread to drain the sound queue.
#include "sdl_frontend.hpp"

#include "alarm_notices.hpp"
#include "display_lost.hpp"
#include "frame_rows.hpp"
#include "sdl_display.hpp"
#include "sdl_keys.hpp"
#include "sdl_renderer.hpp"
#include "sdl_sound_device.hpp"
#include "sdl_view.hpp"
#include "window_gone.hpp"

#include "../../host/alarm_notice.hpp"
#include "../../host/buttons.hpp"
#include "../../host/debug_text.hpp"
#include "../../host/off_screen.hpp"
#include "../../include/pspctrl.h"
#include "../headless/capture.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hh {

namespace {

constexpr int kWidth = kScreenWidth, kHeight = kScreenHeight;
constexpr std::size_t kFrameBytes = 4;   // stereo 16-bit
constexpr Uint64 kPresentIntervalMs = 8; // on virtual time: at most ~120 presents a second
constexpr Uint64 kShotNoticeMs = 3000;   // how long the title names a screenshot
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
constexpr Uint32 kFrameFormat = SDL_PIXELFORMAT_ABGR8888; // the frames' words, 0xAABBGGRR
constexpr int kStickThreshold = 16384;
// The line the window draws below the screen while it has no sound device,
// in the screen's pixels (scaled with it): light text on dark red. It covers
// nothing of the picture: it takes the letterbox's margin below the screen,
// or the screen makes room for it (screenPlaceWithLine).
constexpr const char *kNoSoundLine = "No sound device - is the sound server running?";
constexpr const char *kNoSoundTitle = " - no sound";
constexpr int kBannerHeight = kDebugCellHeight + 4;
constexpr std::uint32_t kBannerText = 0xffe6e6e6u, kBannerBack = 0xff181878u;
// An alarm that went off this much later than its time (host time: the host
// asleep, the handheld closed) is said when it rings.
constexpr std::uint64_t kLateToSayUs = 60000000;

constexpr Uint64 kVolumeNoticeMs = 2000; // how long the title shows the volume
constexpr int kVolumeStep = 10;

std::string sdlError(const char *what) { return std::string(what) + ": " + SDL_GetError(); }

} // namespace

std::string sdlKeyHelp(const std::vector<std::pair<std::string, std::string>> &keys) {
    KeyMap map;
    for (const auto &[control, list] : keys) map.bind(control, list);
    return map.help() +
           "Keys are changed in the settings file's [keys] section.\n"
           "Closing the window ends the run; while an alarm is set it asks first, and the window can hide\n"
           "until the alarm rings.\n";
}

std::string sdlKeyFor(std::uint32_t button, const std::vector<std::pair<std::string, std::string>> &keys) {
    KeyMap map;
    for (const auto &[control, list] : keys) map.bind(control, list);
    return map.keyFor(Control::Button, button);
}

std::string sdlCheckKeys(const std::string &control, const std::string &keys) { return KeyMap().bind(control, keys); }

struct SdlFrontEnd::Impl {
    SdlOptions options;
    Uint32 subsystems = 0;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    Uint32 textureFormat = kFrameFormat;
    SDL_Texture *banner = nullptr;        // the line across the screen's foot while there is no sound
    SoundQueue sound;                     // drained by the device's callback while it is open
    std::optional<SdlSoundDevice> device; // when sound is asked for
    bool noSoundShown = false;            // the banner and the title say there is no sound
    std::map<SDL_JoystickID, SDL_GameController *> controllers;
    KeyMap keyMap;
    std::optional<WindowView> view; // the window's size, place, fullscreen and volume

    Machine *machine = nullptr;
    bool virtualTime = true;

    std::uint32_t keys = 0;   // buttons held on the keyboard
    std::uint32_t sent = ~0u; // last mask handed to the machine

    // What the texture holds: a frame of the device (its picture number, 0
    // for none, and a copy of its pixels), or the window's own screen for a
    // device that is off (its lines of text).
    enum class Shows { Nothing, Frame, OffScreen } shows = Shows::Nothing;
    std::uint64_t shownPicture = 0;
    std::vector<std::uint32_t> shownFrame;
    std::vector<std::string> shownLines;
    SdlFrontEnd::Counts counts;
    bool dirty = false; // the texture changed since the last present
    // What the next present draws: the rows of the texture that changed, or
    // the whole window. The software renderer keeps the window's pixels from
    // present to present, so it may draw rows alone; OpenGL draws it whole.
    RowSpan dirtyRows;
    bool wholeDraw = true;
    bool drawsRows = false;
    bool limitPresents = false; // on virtual time frames come faster than a screen shows them
    Uint64 lastPresent = 0;
    std::string title, stateTitle;
    int shotNumber = 0;
    std::string shotNotice; // the title's note of the last screenshot
    Uint64 shotNoticeUntil = 0;
    Uint64 volumeNoticeUntil = 0; // the title names the volume just set
    bool ringing = false;         // the alarm rang at the last frame
    FrameInfo lastFrame{};        // the last frame given: whether an alarm is set
    bool hidden = false;          // hidden for an alarm set: the handheld runs on without a window
    bool gone = false;            // the window was destroyed from outside: nothing is drawn until it is made anew
    bool quitting = false;        // the window was closed and the run ends
    LostDisplayWatch display;     // the X display the window is on
    bool displayLost = false;     // its X server went away: SDL's video is never called again
    // The question whether to keep the alarm, asked on a thread of its own so
    // that the handheld runs on (and its alarm rings) while it waits for an
    // answer; the answer is posted to the machine while it runs.
    struct Asking {
        std::mutex mutex;
        Machine *machine = nullptr; // null once the run is over
    };
    std::shared_ptr<Asking> asking;
    std::thread asker;
    std::uint64_t ringsSeen = 0; // AlarmRing::count last seen

    ~Impl() {
        if (asker.joinable()) asker.detach(); // a question still open: nobody answers it now
        if (view) view->flush();
        for (auto &[id, pad] : controllers) SDL_GameControllerClose(pad);
        device.reset();
        // On a dead display letting go of the window and of SDL's video may
        // wait for ever: they are left to the process's end.
        if (displayLost || display.lost())
            subsystems &= ~static_cast<Uint32>(SDL_INIT_VIDEO);
        else
            releaseWindow();
        if (subsystems) SDL_QuitSubSystem(subsystems);
    }

    // Whether the window's X server went away. The launcher was told at once
    // (onDisplayLost); if that returned, or with nobody to tell, the first
    // time it is seen here it is said and the run ends.
    bool videoLost() {
        if (displayLost) return true;
        if (!display.lost()) return false;
        displayLost = true;
        std::fprintf(stderr, "handheld: the display %s went away; the run ends\n", display.name().c_str());
        if (machine) quit(*machine);
        return true;
    }

    void releaseWindow() {
        if (banner) SDL_DestroyTexture(banner);
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) {
            forgetGoneWindow(window);
            SDL_DestroyWindow(window);
        }
        banner = texture = nullptr;
        renderer = nullptr;
        window = nullptr;
    }

    void open() {
        startSdlVideo(options.appId);
        subsystems |= SDL_INIT_VIDEO;
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) subsystems |= SDL_INIT_GAMECONTROLLER;

        takeSettings();
        title = stateTitle = options.title;
        makeWindow();
        fill(0xff000000u);

        if (options.sound) {
            device.emplace(sound, options.soundRestAfterMs);
            device->start();
            noSoundShown = device->missing();
            updateTitle();
        }
    }

    // The window as the view's settings have it (size, place, fullscreen),
    // with the title and icon, its renderer, the screen's texture and the
    // no-sound line's.
    void makeWindow() {
        int x = 0, y = 0, w = 0, h = 0;
        Uint32 flags = 0;
        view->createArguments(&x, &y, &w, &h, &flags);
        window = SDL_CreateWindow(title.c_str(), x, y, w, h, flags);
        if (!window) throw std::runtime_error(sdlError("SDL front end: opening the window failed"));
        view->attach(window);
        display.watch(window, options.onDisplayLost);
        std::string why;
        if (!options.iconPng.empty() && !setWindowIcon(window, options.iconPng, &why))
            std::fprintf(stderr,
                         "handheld: the window's icon cannot be read (%s); the window goes on without one (a fault of "
                         "this build: rebuild it)\n",
                         why.c_str());
        renderer = createWindowRenderer(window);
        if (!renderer) throw std::runtime_error(sdlError("SDL front end: creating a renderer for the window failed"));
        // The frame buffer's words are 0xAABBGGRR in host order (alpha is not
        // shown); the texture may hold them in the window's own format.
        textureFormat = screenTextureFormat(renderer, window, kFrameFormat);
        texture = SDL_CreateTexture(renderer, textureFormat, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        if (!texture) throw std::runtime_error(sdlError("SDL front end: creating the screen texture failed"));
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        SDL_RendererInfo info{};
        drawsRows = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
        makeBanner();
    }

    // The window destroyed from outside is made anew, as it was, showing what
    // it showed. When that fails the handheld runs on without it, and the
    // next showing tries again.
    bool remake() {
        releaseWindow();
        try {
            makeWindow();
        } catch (const std::runtime_error &e) {
            std::fprintf(stderr,
                         "handheld: the window was destroyed from outside and making it again failed (%s); the "
                         "handheld runs on without it: kill -USR1 %ld tries again, kill %ld ends the run\n",
                         e.what(), static_cast<long>(getpid()), static_cast<long>(getpid()));
            return false;
        }
        gone = false;
        keys = 0;
        if (shows == Shows::Frame)
            put(shownFrame.data(), RowSpan{0, kHeight});
        else if (shows == Shows::OffScreen)
            put(offScreenPicture(shownLines).data(), RowSpan{0, kHeight});
        else
            fill(0xff000000u);
        return true;
    }

    // The window's settings as given, or 480 x 272 times the scale asked
    // for, centred; the keys as the settings file changed them.
    void takeSettings() {
        WindowSettings settings;
        if (options.window)
            settings = *options.window;
        else {
            settings.width = kWidth * std::max(1, options.scale);
            settings.height = kHeight * std::max(1, options.scale);
        }
        for (const auto &[control, keys] : options.keys)
            if (std::string why = keyMap.bind(control, keys); !why.empty())
                std::fprintf(stderr, "handheld: the keys %s = %s are not used: %s\n", control.c_str(), keys.c_str(),
                             why.c_str());
        view.emplace(settings, options.onSettingsChanged);
        sound.setVolume(settings.volume);
    }

    void changeVolume(int by) {
        view->setVolume(view->settings().volume + by);
        sound.setVolume(view->settings().volume);
        volumeNoticeUntil = SDL_GetTicks64() + kVolumeNoticeMs;
        updateTitle();
    }

    // Hands frames of the stream to the sound queue (null: silence). It never
    // waits: what does not fit is dropped.
    void play(const std::int16_t *stereo, std::size_t frames) {
        if (!device || !device->open()) return;
        if (stereo)
            sound.push(stereo, frames);
        else
            sound.pushSilence(frames);
    }

    void makeBanner() {
        std::vector<std::uint32_t> glyphs(static_cast<std::size_t>(kWidth + 32) * kHeight, kBannerBack);
        std::size_t n = std::char_traits<char>::length(kNoSoundLine);
        writeDebugText(glyphs.data(), kWidth + 32, 0, 0, kNoSoundLine, n, kBannerText, kBannerBack);
        std::vector<std::uint32_t> line(static_cast<std::size_t>(kWidth) * kBannerHeight, kBannerBack);
        int left = (kWidth - static_cast<int>(n) * kDebugCellWidth) / 2;
        for (int y = 0; y < kDebugCellHeight; y++)
            std::copy_n(&glyphs[static_cast<std::size_t>(y) * (kWidth + 32)], n * kDebugCellWidth,
                        &line[static_cast<std::size_t>(y + 2) * kWidth + static_cast<std::size_t>(left)]);
        banner = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kWidth, kBannerHeight);
        if (!banner) throw std::runtime_error(sdlError("SDL front end: creating the no-sound line's texture failed"));
        SDL_UpdateTexture(banner, nullptr, line.data(), kWidth * 4);
    }

    // The sound device's turn, after every frame (with the handheld's power)
    // and every poll, once the window is shown (closing the device can take a
    // second): it rests, or is tried again, when due; whether there is none
    // shows at once in the window and its title.
    void followSound(const Power *power) {
        if (!device) return;
        if (power && device->followPower(*power)) retrySoundNow();
        device->tick();
        if (device->missing() == noSoundShown) return;
        noSoundShown = device->missing();
        updateTitle();
        redrawAll();
        present(true);
    }

    void redrawAll() {
        dirty = true;
        wholeDraw = true;
    }

    // The one place the sound device, resting or missing, is opened at once:
    // when the handheld is switched on (as an alarm does).
    void retrySoundNow() {
        if (device) device->retryNow();
    }

    void fill(std::uint32_t colour) {
        std::vector<std::uint32_t> pixels(kPixels, colour);
        put(pixels.data(), RowSpan{0, kHeight});
    }

    // Draws the screen where the scaling puts it; the rest is black (cleared
    // only when the screen leaves a margin). `rows` alone when not empty and
    // the screen is drawn at a whole scale (a fractional one would sample
    // the rows apart differently from the whole): the rest of the window
    // shows what it showed.
    void draw(RowSpan rows = {}) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        const ScreenAndLine places =
            screenPlaceWithLine(w, h, view->settings().scaling, noSoundShown ? kBannerHeight : 0);
        const SDL_Rect &dst = places.screen;
        const int scale = dst.w / kWidth;
        if (!rows.empty() && scale > 0 && dst.w == kWidth * scale && dst.h == kHeight * scale) {
            SDL_Rect src{0, rows.from, kWidth, rows.to - rows.from};
            SDL_Rect part{dst.x, dst.y + rows.from * scale, dst.w, src.h * scale};
            SDL_RenderCopy(renderer, texture, &src, &part);
            return;
        }
        if (dst.w != w || dst.h != h) {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
        }
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        if (noSoundShown) SDL_RenderCopy(renderer, banner, nullptr, &places.line);
    }

    // Rows of a frame into the texture, converted to its format if need be.
    void put(const std::uint32_t *pixels, RowSpan rows) {
        const std::uint32_t *from = pixels + static_cast<std::size_t>(rows.from) * kWidth;
        SDL_Rect part{0, rows.from, kWidth, rows.to - rows.from};
        if (textureFormat == kFrameFormat) {
            SDL_UpdateTexture(texture, &part, from, kWidth * 4);
            return;
        }
        void *dst = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, &part, &dst, &pitch) != 0) return;
        SDL_ConvertPixels(kWidth, part.h, kFrameFormat, from, kWidth * 4, textureFormat, dst, pitch);
        SDL_UnlockTexture(texture);
    }

    void upload(const std::uint32_t *pixels, RowSpan rows = {0, kHeight}) {
        put(pixels, rows);
        counts.uploads++;
        dirty = true;
        dirtyRows = dirtyRows.joined(rows);
    }

    // Puts the frame into the texture unless the texture already shows it: a
    // frame of the device by its picture number, or word for word (then only
    // the rows that changed), the screen of a device that is off by its text.
    void show(const FrameInfo &info) {
        if (info.power == Power::On) {
            if (!info.pixels) return;
            const bool frame = shows == Shows::Frame;
            if (frame && info.picture && info.picture == shownPicture) return;
            shownPicture = info.picture;
            RowSpan rows = frame ? differingRows(shownFrame.data(), info.pixels, kWidth, kHeight) : RowSpan{0, kHeight};
            if (rows.empty()) return;
            shownFrame.resize(kPixels);
            const std::size_t from = static_cast<std::size_t>(rows.from) * kWidth;
            std::copy(info.pixels + from, info.pixels + static_cast<std::size_t>(rows.to) * kWidth,
                      shownFrame.begin() + static_cast<std::ptrdiff_t>(from));
            shows = Shows::Frame;
            upload(info.pixels, rows);
            return;
        }
        std::vector<std::string> lines = offScreenNotice(info, keyMap.keyFor(Control::Power).c_str());
        if (shows == Shows::OffScreen && lines == shownLines) return;
        shownLines = std::move(lines);
        shows = Shows::OffScreen;
        upload(offScreenPicture(shownLines).data());
    }

    void present(bool force) {
        Uint64 now = SDL_GetTicks64();
        if (gone || displayLost || !dirty || (!force && limitPresents && now - lastPresent < kPresentIntervalMs))
            return;
        draw(drawsRows && !wholeDraw ? dirtyRows : RowSpan{});
        SDL_RenderPresent(renderer);
        counts.presents++;
        lastPresent = now;
        dirty = false;
        wholeDraw = false;
        dirtyRows = {};
    }

    // The title: the device's state (stateTitle), whether there is no sound,
    // a screenshot just written and a volume just set.
    void updateTitle() {
        Uint64 now = SDL_GetTicks64();
        std::string t =
            stateTitle + (noSoundShown ? kNoSoundTitle : "") + (now < shotNoticeUntil ? shotNotice : std::string()) +
            (now < volumeNoticeUntil ? " - volume " + std::to_string(view->settings().volume) + " %" : std::string());
        if (t == title || displayLost) return;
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
            std::fprintf(stderr, "handheld: screenshot written to %s\n", file.c_str());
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
            for (const PadBinding &b : padBindings())
                if (b.does == Control::Button && SDL_GameControllerGetButton(pad, b.pad)) mask |= b.button;
            int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
            int y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
            if (x <= -kStickThreshold) mask |= PSP_CTRL_LEFT;
            if (x >= kStickThreshold) mask |= PSP_CTRL_RIGHT;
            if (y <= -kStickThreshold) mask |= PSP_CTRL_UP;
            if (y >= kStickThreshold) mask |= PSP_CTRL_DOWN;
        }
        return mask;
    }

    // What a key or controller button does when pressed, besides its button.
    void act(Control does, Machine &m) {
        if (does == Control::Home) m.homeRequest();
        if (does == Control::Power) m.powerSwitch();
        if (does == Control::Screenshot) screenshot(m);
        if (does == Control::Fullscreen) view->toggleFullscreen();
        if (does == Control::VolumeDown) changeVolume(-kVolumeStep);
        if (does == Control::VolumeUp) changeVolume(kVolumeStep);
    }

    // The window closed (its close button, or SDL's quit, which follows it):
    // the run ends, unless an alarm is set and the person keeps it, and then
    // the window hides and the handheld runs on as a device with its screen
    // off. A hidden window is closed already.
    void closeAsked(Machine &m) {
        if (hidden || quitting || asking) return;
        if (!alarmSet(lastFrame)) return quit(m);
        const std::string question = keepAlarmQuestion(lastFrame);
        if (options.askKeepAlarm) return answered(m, options.askKeepAlarm(question));
        if (asker.joinable()) asker.join(); // the last question's thread, done
        asking = std::make_shared<Asking>();
        asking->machine = &m;
        // Through a std::function: a thread made from a lambda of this class
        // would give the program a dynamic symbol of ours.
        asker = std::thread(std::function<void()>([this, ask = asking, question] {
            const bool keep = askKeepAlarm(question);
            std::lock_guard<std::mutex> g(ask->mutex);
            if (ask->machine) ask->machine->post([this, keep](Machine &mm) { answered(mm, keep); });
        }));
    }

    void quit(Machine &m) {
        quitting = true;
        m.quit();
    }

    // Kept, the window hides while the alarm is still set (it may have gone
    // off while the question waited); quit, the run ends.
    void answered(Machine &m, bool keep) {
        asking.reset();
        if (!keep) return quit(m);
        if (!alarmSet(lastFrame)) return;
        if (!gone && !displayLost) SDL_HideWindow(window);
        hidden = true;
        keys = 0;
        say(hiddenNotice(lastFrame, static_cast<long>(getpid())));
    }

    // The message box, with no parent window: it is shown from the asking
    // thread, not the window's.
    static bool askKeepAlarm(const std::string &question) {
        // Return and Escape keep the alarm: a quick key press never loses it.
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "Keep the alarm"},
            {0, 0, "Quit"},
        };
        const SDL_MessageBoxData box{
            SDL_MESSAGEBOX_WARNING, nullptr, "Vigilo handheld: an alarm is set", question.c_str(), 2, buttons, nullptr};
        int chosen = 1;
        if (SDL_ShowMessageBox(&box, &chosen) != 0) {
            std::fprintf(stderr,
                         "handheld: %s; the alarm is kept and the window hides. To quit for good, start it again (or "
                         "kill -USR1 %ld) to show the window and close it again\n",
                         sdlError("the question whether to keep the alarm could not be shown").c_str(),
                         static_cast<long>(getpid()));
            return true;
        }
        return chosen == 1;
    }

    void say(const AlarmNotice &notice) {
        std::fprintf(stderr, "handheld: %s. %s\n", notice.summary.c_str(), notice.body.c_str());
        if (options.tell) options.tell(notice.summary, notice.body);
    }

    // A window destroyed from outside meanwhile is made anew (and shown so).
    void showAgain() {
        if (!hidden || videoLost()) return;
        if (gone && !remake()) return;
        hidden = false;
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        redrawAll();
    }

    // The alarm went off: a hidden window shows again to ring, and an alarm
    // that went off while the handheld was closed or the host asleep is said.
    void followAlarm(const FrameInfo &info) {
        lastFrame = info;
        lastFrame.pixels = nullptr;
        if (info.alarm.count == ringsSeen) return;
        ringsSeen = info.alarm.count;
        showAgain();
        if (info.alarm.lateUs >= kLateToSayUs) say(wentOffNotice(info.alarm));
    }

    // Returns the button the event presses, if any.
    std::uint32_t handle(const SDL_Event &e, Machine &m) {
        switch (e.type) {
        case SDL_QUIT: closeAsked(m); break;
        case SDL_AUDIODEVICEREMOVED:
            if (device && !e.adevice.iscapture) device->removed(e.adevice.which);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                gone = gone || windowGone(window);
                closeAsked(m);
            }
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keys = 0; // key-ups go elsewhere now
            view->windowEvent(e.window);
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                redrawAll();
                present(true);
            }
            break;
        case SDL_KEYDOWN: {
            // Alt+Return is fullscreen, as in most programs, not START.
            SDL_Scancode key = e.key.keysym.scancode;
            if ((key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER) && (e.key.keysym.mod & KMOD_ALT)) {
                if (!e.key.repeat) view->toggleFullscreen();
                break;
            }
            const KeyBinding *k = keyMap.find(key);
            if (k && k->does == Control::Button) keys |= k->button;
            if (k && !e.key.repeat) act(k->does, m);
            break;
        }
        case SDL_KEYUP:
            if (const KeyBinding *k = keyMap.find(e.key.keysym.scancode); k && k->does == Control::Button)
                keys &= ~k->button;
            break;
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
            for (const PadBinding &b : padBindings())
                if (b.pad == e.cbutton.button) {
                    act(b.does, m);
                    return b.button;
                }
            break;
        default: break;
        }
        return 0;
    }

    // Every change of the buttons goes to the machine as its event comes, so
    // that a press released before the next poll still reaches the
    // controller, whose latch keeps it for its next sample. A controller's
    // state is read after all pending events, so its button is added for the
    // event that presses it.
    void pollInput(Machine &m) {
        SDL_Event e;
        while (!videoLost() && SDL_PollEvent(&e)) send(m, handle(e, m));
        send(m, 0);
        view->settle();
    }

    void send(Machine &m, std::uint32_t pressing) {
        std::uint32_t mask = keys | padButtons() | pressing;
        if (mask == sent) return;
        m.setButtons(mask);
        sent = mask;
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
}

void SdlFrontEnd::frame(const FrameInfo &info) {
    Impl &d = *impl_;
    if (d.videoLost()) return d.followSound(&info.power);
    d.followAlarm(info);
    d.show(info);
    // A ringing alarm asks for the person's attention (and for the sound
    // device at once, if it has none), and the title says when it rang late.
    if (info.alarm.ringing && !d.ringing) {
        if (!d.gone) SDL_FlashWindow(d.window, SDL_FLASH_UNTIL_FOCUSED);
        d.retrySoundNow();
    }
    d.ringing = info.alarm.ringing;
    std::string late = d.ringing ? alarmLateness(info.alarm) : std::string();
    // A run on virtual time never polls: keep the window responsive here.
    if (d.machine && d.virtualTime) d.pollInput(*d.machine);
    d.stateTitle = offScreenTitle(d.options.title, info) + (late.empty() ? "" : " - the alarm rang " + late + " late");
    d.updateTitle();
    d.present(false);
    d.followSound(&info.power);
}

void SdlFrontEnd::audio(const std::int16_t *stereo, std::size_t frames) { impl_->play(stereo, frames); }

// Silence, while nothing plays or the handheld is off, is part of the one
// stream: the sound device plays it too, so that it keeps its lead and what
// follows a short sleep keeps its place. A long gap fills the queue only to a
// little over the lead; the rest is dropped. After a while off the device is
// closed (SdlSoundDevice::followPower) and the gap goes with it.
void SdlFrontEnd::audioGap(std::size_t frames) { impl_->play(nullptr, frames); }

void SdlFrontEnd::poll(Machine &machine) {
    impl_->pollInput(machine);
    impl_->updateTitle();
    impl_->present(false);
    impl_->followSound(nullptr);
}

void SdlFrontEnd::detach(Machine &) {
    Impl &d = *impl_;
    d.view->flush();
    d.present(true);
    d.sound.clear();
    d.machine = nullptr;
    if (d.asking) {
        std::lock_guard<std::mutex> g(d.asking->mutex);
        d.asking->machine = nullptr; // an answer after the run goes nowhere
    }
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

bool SdlFrontEnd::live() const { return impl_->device.has_value(); }

void SdlFrontEnd::showAgain() { impl_->showAgain(); }

bool SdlFrontEnd::hidden() const {
    return !impl_->window || (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_HIDDEN) != 0;
}

WindowSettings SdlFrontEnd::windowSettings() const { return impl_->view->settings(); }

bool SdlFrontEnd::soundDeviceOpen() const { return impl_->device && impl_->device->open(); }

SoundFed SdlFrontEnd::soundFed() const { return impl_->sound.counts(); }

std::size_t SdlFrontEnd::queuedAudioBytes() const { return impl_->sound.queuedFrames() * kFrameBytes; }

} // namespace hh
