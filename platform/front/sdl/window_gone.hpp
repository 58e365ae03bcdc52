// The window destroyed from outside the handheld (xdotool windowclose, a
// window manager's "kill"), under SDL's X11 video driver. SDL goes on making
// requests on the window, which the X server refuses (BadWindow); Xlib's own
// error handler would print the refusal and end the process with status 1.
// Instead the run ends as the window's close button ends it.
#pragma once

namespace hh {

// Before SDL's video starts: X errors about the windows SDL made (which can
// only mean they are gone) are ignored, every other goes on to the handler
// there was. SDL's X11 driver puts that handler back when its video stops.
void ignoreErrorsOfGoneWindows();

// Once SDL's video has started: a window of SDL's that is destroyed while SDL
// still has it gives the events its close button gives, SDL_WINDOWEVENT_CLOSE
// and then SDL_QUIT.
void closeWhenWindowGone();

} // namespace hh
