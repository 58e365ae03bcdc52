// The window's icon: vigilo-handheld.svg drawn at 64 x 64 at build time, as a
// PNG file's bytes (handheld/CMakeLists.txt makes them).
#pragma once
#include <vector>

namespace hh {
extern const std::vector<unsigned char> kWindowIconPng;
}
