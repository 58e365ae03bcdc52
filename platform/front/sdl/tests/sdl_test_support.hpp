// What the window's tests share: key events as a keyboard gives them to SDL,
// pushed onto SDL's queue for the window to take at its next poll, and an
// empty handheld to attach the window to.
#pragma once
#include "../../../host/machine.hpp"

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace hh::test {

// A key by its place (scancode), with the modifiers held and the symbol the
// keyboard's layout gives it there (on AZERTY, SDLK_a at SDL_SCANCODE_Q).
inline void pushKey(Uint32 type, SDL_Scancode key, Uint16 mod = KMOD_NONE, SDL_Keycode sym = SDLK_UNKNOWN,
                    bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = key;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// A handheld's configuration on an empty memory stick and flash in a fresh
// temporary folder, on the wall clock's settings with a known start.
inline MachineConfig emptyHandheld(const std::string &name) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sdl_frontend_test." + name + "." + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "ms0");
    std::filesystem::create_directories(dir / "flash0");
    MachineConfig config;
    config.ms0 = dir / "ms0";
    config.flash0 = dir / "flash0";
    config.clock = DateTime{2024, 5, 6, 7, 8, 9};
    config.launch = "";
    return config;
}

// Whether a window's pixels (0xAABBGGRR words, w x h, as renderedPixels gives
// them) show the no-sound line: a row of at least a quarter of the window's
// width in the line's dark red, wherever the line is.
inline bool showsNoSoundLine(const std::vector<std::uint32_t> &out, int w, int h) {
    for (int y = 0; y < h; y++) {
        int red = 0;
        for (int x = 0; x < w; x++) red += (out[static_cast<std::size_t>(y) * w + x] & 0xffffffu) == 0x181878u;
        if (red > 0 && red >= w / 4) return true;
    }
    return false;
}

inline void removeHandheld(const MachineConfig &config) { std::filesystem::remove_all(config.ms0.parent_path()); }

} // namespace hh::test
