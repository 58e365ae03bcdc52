// The window's entry in the front-end table of a build without SDL: listed,
// with the reason it cannot be chosen.
#include "frontends.hpp"

namespace hh {

FrontEndChoice windowFrontEnd() {
    FrontEndChoice c;
    c.name = "window";
    c.about = "a window, with sound, keyboard and game controllers";
    c.unavailable = "this build has no window (it was built without SDL); run with --headless";
    c.personDriven = true;
    return c;
}

} // namespace hh
