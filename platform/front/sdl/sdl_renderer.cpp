// The window's renderer: SDL's software renderer where OpenGL would be drawn
// on the CPU anyway.
#include "sdl_renderer.hpp"

#include <SDL.h>

#include <cstring>
#include <initializer_list>

namespace hh {

namespace {

constexpr unsigned kGlRenderer = 0x1F01; // GL_RENDERER
using GlGetString = const unsigned char *(*)(unsigned);

// The renderer string of the OpenGL context current on this thread, or null.
const char *currentGlRenderer() {
    auto getString = reinterpret_cast<GlGetString>(SDL_GL_GetProcAddress("glGetString"));
    return getString ? reinterpret_cast<const char *>(getString(kGlRenderer)) : nullptr;
}

bool drawnByOpenGl(SDL_Renderer *renderer) {
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer, &info) == 0 && info.name && std::strncmp(info.name, "opengl", 6) == 0;
}

} // namespace

bool softwareRasterizer(const char *glRenderer) {
    if (!glRenderer) return false;
    for (const char *cpu : {"llvmpipe", "softpipe", "Software Rasterizer"})
        if (std::strstr(glRenderer, cpu)) return true;
    return false;
}

SDL_Renderer *createWindowRenderer(SDL_Window *window) {
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    const char *named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if ((named && *named) || !drawnByOpenGl(renderer) || !softwareRasterizer(currentGlRenderer())) return renderer;
    SDL_DestroyRenderer(renderer);
    // SDL would draw the software renderer's frame buffer with OpenGL too;
    // at normal priority, so that SDL_FRAMEBUFFER_ACCELERATION still decides.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer ? renderer : SDL_CreateRenderer(window, -1, 0);
}

std::uint32_t screenTextureFormat(SDL_Renderer *renderer, SDL_Window *window, std::uint32_t frameFormat) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_SOFTWARE)) return frameFormat;
    Uint32 own = SDL_GetWindowPixelFormat(window);
    bool rgb32 = SDL_PIXELTYPE(own) == SDL_PIXELTYPE_PACKED32 && SDL_BYTESPERPIXEL(own) == 4 &&
                 (SDL_PIXELLAYOUT(own) == SDL_PACKEDLAYOUT_8888);
    return rgb32 ? own : frameFormat;
}

} // namespace hh
