// Drawing a library has put off on video memory (the lists of the graphics
// helper and the text renderer, libs/common/draw_lists.hpp), to be done
// before anything else reads that memory. The library answers these calls; the display makes them before it
// shows or captures a frame and when it hands video memory to a program, so
// that the device knows no library.
#pragma once
#include <cstddef>

namespace hh::video_memory {

struct Debts {
    // Does now what is owed on [from, from + bytes).
    void (*settle)(const void *from, std::size_t bytes);
    // A program was given a pointer into [vram, vram + bytes): what is owed
    // there is done now, and work there is not put off from now on.
    void (*handedOut)(const void *vram, std::size_t bytes);
    // [vram, vram + bytes) goes away: what is owed or known about it is forgotten.
    void (*forget)(const void *vram, std::size_t bytes);
    // Whether work is put off at all (the default) or done when asked.
    void (*putOff)(bool on);
};

// Set while the host program starts, by the library that puts work off;
// while none is set nothing is ever owed.
inline const Debts *debts = nullptr;

inline void settle(const void *from, std::size_t bytes) {
    if (debts) debts->settle(from, bytes);
}
inline void handedOut(const void *vram, std::size_t bytes) {
    if (debts) debts->handedOut(vram, bytes);
}
inline void forget(const void *vram, std::size_t bytes) {
    if (debts) debts->forget(vram, bytes);
}
inline void putOff(bool on) {
    if (debts) debts->putOff(on);
}

} // namespace hh::video_memory
