// A process that does only the floor's work of a given number of frames
// (clear, background copy, flip between two frame buffers), for bench/whole.sh
// to hold the whole handheld's runs against.
//
//   vigilo_floor FRAMES
#include "floor.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
    char *end = nullptr;
    const long frames = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
    if (argc != 2 || *end || frames < 0) {
        std::fprintf(stderr, "usage: vigilo_floor FRAMES (a whole number of frames, 0 or more)\n");
        return 2;
    }
    using namespace hh::bench;
    std::vector<std::uint32_t> background(static_cast<std::size_t>(kFloorWidth) * kFloorHeight);
    for (std::size_t i = 0; i < background.size(); i++)
        background[i] = 0xff000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    std::vector<std::uint32_t> buffers[2];
    for (auto &b : buffers) b.assign(static_cast<std::size_t>(kFloorLine) * kFloorHeight, 0);
    // The shown buffer, read once at the end, so that no frame's work can be
    // left out by the compiler.
    volatile const std::uint32_t *shown = nullptr;
    for (long f = 0; f < frames; f++) {
        std::uint32_t *draw = buffers[f & 1].data();
        floorFrame(draw, background.data(), kFloorWidth);
        shown = draw;
        asm volatile("" : : "r"(draw) : "memory");
    }
    std::printf("%ld frames, last pixel %08x\n", frames,
                shown ? shown[(kFloorHeight - 1) * kFloorLine + kFloorWidth - 1] : 0u);
    return 0;
}
