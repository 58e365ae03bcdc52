// Work a library has put off on video memory (the graphics helper's fills,
// libs/common/owed_fill.hpp), to be done before anything else reads that
// memory. The library answers these calls; the display makes them before it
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

} // namespace hh::video_memory
