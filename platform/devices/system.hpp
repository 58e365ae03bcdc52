// The system's own kernel-only libraries, which modules import by identifier.
#pragma once

namespace hh {

struct Loader;

// Adds the system's kernel-only exports to the loader, owned by its system module.
void registerSystemExports(Loader &loader);

} // namespace hh
