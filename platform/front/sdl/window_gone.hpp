// The window destroyed from outside the handheld (xdotool windowclose, a
// window manager's "kill"), under SDL's X11 video driver. SDL goes on making
// requests on the window, which the X server refuses (BadWindow); Xlib's own
// error handler would print the refusal and end the process with status 1.
// Instead the run ends as the window's close button ends it.
#pragma once

struct SDL_Window;

namespace hh {

// Before SDL's video starts: X errors about the windows SDL made (which can
// only mean they are gone) are ignored, every other goes on to the handler
// there was. SDL's X11 driver puts that handler back when its video stops.
void ignoreErrorsOfGoneWindows();

// Once SDL's video has started: a window of SDL's that is destroyed while SDL
// still has it gives the events its close button gives, SDL_WINDOWEVENT_CLOSE
// and then SDL_QUIT.
void closeWhenWindowGone();

// Whether SDL's window is one whose X11 window was destroyed from outside.
// SDL must not show, hide or raise it then: its X11 driver reads the state of
// the window that is not there and may wait for ever for an event of it. It
// can only be let go of (SDL has seen it unmapped, so SDL_DestroyWindow waits
// for nothing) and made anew.
bool windowGone(SDL_Window *window);

// Before SDL_DestroyWindow: the window's X11 id no longer counts as gone. The
// X server may give it again, to a window of a later SDL video.
void forgetGoneWindow(SDL_Window *window);

} // namespace hh
