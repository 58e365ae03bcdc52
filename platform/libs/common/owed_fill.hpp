// Fills of a frame that are put off until something could tell: a program
// that clears its frame and then draws an opaque image over all of it pays
// for one pass over the frame, not two, and every pixel ends as if the fill
// had been done at once.
//
// A fill stays owed until the same pixels are filled again or covered (it is
// then dropped), or until anything reads or draws them (it is then done
// first): the graphics helper's other calls, the text renderer and the debug
// screen through them or on their own, the display when it shows or
// captures the frame. A program that holds a pointer into video memory could
// read or write the frame behind the fill's back, so once one is handed out
// to a program loaded from a file (sceGeEdramGetAddr, sceDisplayGetFrameBuf,
// the graphics helper's buffer calls) fills in that memory are done at once.
// The system's own code (the menu, a test's or a benchmark's built-in
// module) is trusted not to use such a pointer across a fill it asked for.
#pragma once
#include "surface.hpp"

#include <cstddef>
#include <cstdint>

namespace hh::libs::owed {

// Fills the surface's visible pixels with color, now or before they are
// next looked at.
void fill(const Surface &surface, std::uint32_t color);

// An opaque drawing is about to cover every visible pixel of the surface:
// a fill owed on them is dropped.
void covered(const Surface &surface);

// Does now every fill owed on memory in [from, from + bytes).
void settle(const void *from, std::size_t bytes);
// Does now every owed fill.
void settleAll();

// A program was given a pointer into the video memory [vram, vram + bytes):
// fills there are done at once from now on.
void handedOut(const void *vram, std::size_t bytes);

// The video memory [vram, vram + bytes) goes away: what is owed or known
// about it is forgotten.
void forget(const void *vram, std::size_t bytes);

} // namespace hh::libs::owed
