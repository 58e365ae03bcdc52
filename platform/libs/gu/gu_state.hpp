// What the graphics-unit calls have recorded. Drawing itself is done by the
// graphics helper and the text renderer straight into VRAM, so the unit only
// keeps the state that programs set.
#pragma once

namespace hh::gu {

struct State {
    bool listOpen = false; // between sceGuStart and sceGuFinish
    int context = 0;       // the list's context (GU_DIRECT)
    const void *list = nullptr;
    unsigned listsFinished = 0;
    int texFormat = 0; // sceGuTexMode's pixel format (GU_PSM_*)
    int texMipmaps = 0;
    int texSwizzle = 0;
};

State state();

} // namespace hh::gu
