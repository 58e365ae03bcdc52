// What the desktop is told beside the window: D-Bus, in a build with libsystemd.
#include "frontends.hpp"

#include "front/desktop/desktop_notifier.hpp"

namespace hh {

std::unique_ptr<FrontEnd> desktopFrontEnd(std::function<std::string(std::uint32_t button)> keyOf) {
    DesktopOptions options;
    options.keyOf = std::move(keyOf);
    return std::make_unique<DesktopNotifier>(options);
}

} // namespace hh
