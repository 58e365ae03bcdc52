// The window's renderer and the format of its screen texture. SDL's first
// choice is OpenGL; where OpenGL is drawn by Mesa on the CPU (llvmpipe: no
// GPU, as on a virtual display, over remote X or in a virtual machine) SDL's
// own software renderer draws the same picture for a fraction of the time: a
// 2-D copy needs no 3-D pipeline spread over every core. Only the SDL front
// end includes this.
#pragma once
#include <cstdint>

struct SDL_Renderer;
struct SDL_Window;

namespace hh {

// Whether an OpenGL renderer string (GL_RENDERER) names a rasterizer that
// draws on the CPU: Mesa's llvmpipe, softpipe or its old swrast.
bool softwareRasterizer(const char *glRenderer);

// Creates the window's renderer: SDL's first choice, or its software renderer
// (with the window's frame buffer drawn by X, not by OpenGL) when that choice
// is OpenGL on a software rasterizer. A render driver named by the user
// (SDL_RENDER_DRIVER) is kept, and so is SDL_FRAMEBUFFER_ACCELERATION when
// set. nullptr, with SDL's error, when no renderer can be made.
SDL_Renderer *createWindowRenderer(SDL_Window *window);

// The format for the screen's texture: the window's own for the software
// renderer when it is 32-bit RGB (so that drawing it scaled is a plain copy,
// not a conversion per pixel of the window), else `frameFormat`, the format
// of the frames.
std::uint32_t screenTextureFormat(SDL_Renderer *renderer, SDL_Window *window, std::uint32_t frameFormat);

} // namespace hh
