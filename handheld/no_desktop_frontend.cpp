// A build without libsystemd tells the desktop nothing (CMake said so when
// configuring it).
#include "frontends.hpp"

namespace hh {

std::unique_ptr<FrontEnd> desktopFrontEnd(std::function<std::string(std::uint32_t button)>, TellDesktop *) {
    return nullptr;
}

} // namespace hh
