// Which renderer the window draws with: SDL's software renderer where OpenGL
// would be drawn on the CPU.
#include "../sdl_frontend.hpp"
#include "../sdl_renderer.hpp"
#include "desktop.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace hh {
namespace {

TEST(SdlRenderer, OpenGlDrawnOnTheCpuIsToldByItsRendererString) {
    struct Case {
        const char *glRenderer;
        bool cpu;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false}, // LLVM, but a GPU
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(softwareRasterizer(c.glRenderer), c.cpu) << (c.glRenderer ? c.glRenderer : "(none)");
}

// The OpenGL renderer string of this desktop, or "" when it has no OpenGL.
std::string desktopGlRenderer() {
    SDL_Window *probe = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!probe) return "";
    std::string name;
    if (SDL_GLContext gl = SDL_GL_CreateContext(probe)) {
        using GetString = const unsigned char *(*)(unsigned);
        auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const unsigned char *s = getString ? getString(0x1F01) : nullptr; // GL_RENDERER
        if (s) name = reinterpret_cast<const char *>(s);
        SDL_GL_DeleteContext(gl);
    }
    SDL_DestroyWindow(probe);
    return name;
}

// Left to choose (no SDL_RENDER_DRIVER), on a desktop whose OpenGL is drawn
// on the CPU the window takes SDL's software renderer, and shows the frame.
TEST(SdlRenderer, TheWindowDrawsWithSoftwareWhereOpenGlIsDrawnOnTheCpu) {
    test::useTestDesktop();
    const char *named = std::getenv("SDL_RENDER_DRIVER");
    std::string kept = named ? named : "";
    unsetenv("SDL_RENDER_DRIVER");
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    std::string gl = desktopGlRenderer();
    if (!softwareRasterizer(gl.c_str())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (named) setenv("SDL_RENDER_DRIVER", kept.c_str(), 1);
        GTEST_SKIP() << "this desktop's OpenGL is not drawn on the CPU: \"" << gl << "\"";
    }
    {
        SdlFrontEnd fe(SdlOptions{1, {}, false, "Vigilo test", {}, {}});
        SDL_Renderer *renderer = nullptr;
        for (Uint32 id = 1; id < 16 && !renderer; id++)
            if (SDL_Window *w = SDL_GetWindowFromID(id); w && std::string(SDL_GetWindowTitle(w)) == "Vigilo test")
                renderer = SDL_GetRenderer(w);
        ASSERT_NE(renderer, nullptr) << "the window's renderer is not found";
        SDL_RendererInfo info{};
        ASSERT_EQ(SDL_GetRendererInfo(renderer, &info), 0) << SDL_GetError();
        EXPECT_STREQ(info.name, "software") << "OpenGL here: " << gl;

        std::vector<std::uint32_t> frame(480 * 272, 0xff204080u); // 0xAABBGGRR
        fe.frame(FrameInfo{1000000, 60, frame.data(), Power::On, false, 0});
        int w = 0, h = 0;
        std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
        ASSERT_EQ(out.size(), 480u * 272u);
        EXPECT_EQ(out[136 * 480 + 240] & 0xffffffu, 0x204080u);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (named) setenv("SDL_RENDER_DRIVER", kept.c_str(), 1);
}

} // namespace
} // namespace hh
