// The offer of the devices' kernel-mode libraries to modules.
#include "driver_libraries.hpp"

namespace hh {

void registerSystemExports(Loader &loader) {
    for (const BuiltinLibrary *library : {&ctrlDriverLibrary, &displayDriverLibrary})
        loader.offer(*library, loader.system);
}

} // namespace hh
