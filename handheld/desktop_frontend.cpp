// What the desktop is told beside the window: D-Bus, in a build with libsystemd.
#include "frontends.hpp"

#include "front/desktop/desktop_notifier.hpp"

namespace hh {

std::unique_ptr<FrontEnd> desktopFrontEnd(std::function<std::string(std::uint32_t button)> keyOf, TellDesktop *tell) {
    DesktopOptions options;
    options.keyOf = std::move(keyOf);
    auto notifier = std::make_unique<DesktopNotifier>(options);
    if (tell)
        *tell = [shown = notifier.get()](const std::string &summary, const std::string &body) {
            shown->tell(summary, body);
        };
    return notifier;
}

} // namespace hh
