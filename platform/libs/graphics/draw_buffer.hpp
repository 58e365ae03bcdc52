// The graphics helper's frame being drawn, for the libraries that draw into
// it (the text renderer): unlike getVramDrawBuffer, asking runs no list.
#pragma once
#include <graphics.h>

namespace hh::graphics {

// The calling program's draw buffer (stride PSP_LINE_SIZE), null while its
// graphics are off.
Color *drawBuffer();

} // namespace hh::graphics
