// Drawing put off until something could tell, as the device's graphics unit
// keeps a display list: each frame buffer has a list of small records
// (clears, blits, text prints), carried out in order only when its pixels are
// needed. A frame drawn and replaced without anyone looking costs the records
// and no pixels; a clear followed by an opaque image over the whole screen
// costs one pass over the frame, not two.
//
// A list is run when anything reads or draws its pixels other than through a
// list: the graphics helper's other calls, the debug screen, the display when
// it shows or captures the frame. It is dropped, unrun, when a record that
// writes every visible pixel (a clear, an opaque image over the whole screen)
// starts the buffer afresh. A program that holds a pointer into video memory
// could read or write the frame behind the list's back, so once one is handed
// out to a program loaded from a file (sceGeEdramGetAddr,
// sceDisplayGetFrameBuf, the graphics helper's buffer calls) drawing in that
// memory is done at once. The system's own code (the menu, a test's or a
// benchmark's built-in module) is trusted not to use such a pointer across
// drawing it asked for.
//
// What a record draws from is read when it runs, so it must not change
// before: the graphics helper puts off only blits of images it loaded whose
// pixels the program has not written, drawn from the pixels as loaded, which
// no program can write, and runs the lists before such an image is freed; the
// text renderer runs them before a font goes.
#pragma once
#include "surface.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hh::libs::lists {

// One drawing: draw(surface, record) carries it out.
struct Record {
    void (*draw)(const Surface &surface, const Record &record) = nullptr;
    const void *source = nullptr; // what it draws from: image pixels, a font
    float x = 0, y = 0;
    std::uint32_t args[4] = {}; // its own arguments: a colour, an image's sizes, a style
    std::string_view text;      // copied into the list when the record is put off
};

// Draws the record on the surface, now or before those pixels are next looked
// at. `covers`: it writes every visible pixel of the surface whatever was
// there, so what the list held before is dropped.
void record(const Surface &surface, const Record &record, bool covers);

// Fills the surface's visible pixels with color (a record that covers).
void fill(const Surface &surface, std::uint32_t color);

// Runs now every list on memory in [from, from + bytes).
void settle(const void *from, std::size_t bytes);
// Runs now every list.
void settleAll();

// A program was given a pointer into the video memory [vram, vram + bytes):
// drawing there is done at once from now on.
void handedOut(const void *vram, std::size_t bytes);

// The video memory [vram, vram + bytes) goes away: what is listed or known
// about it is forgotten.
void forget(const void *vram, std::size_t bytes);

// Whether drawing is put off (the default) or done when asked, every list
// run as it is recorded; switching it off runs what is listed.
void putOff(bool on);

} // namespace hh::libs::lists
