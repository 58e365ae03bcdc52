// The libraries' states of the running machine's programs (host/lifecycle.hpp):
// each module keeps its own, found from the calling thread's module.
#include "board_record.hpp"

#include <map>

namespace hh {

// The module whose states a call uses: the calling thread's, or the system's.
static Module *stateModule() {
    Board *b = currentBoard();
    Module *mod = b ? currentModule() : nullptr;
    return !mod && b ? b->loader.system : mod;
}

StateOwner stateOwner() { return {stateModule(), statesFreed()}; }

LibraryState &programState(std::type_index key, std::unique_ptr<LibraryState> (*make)()) {
    // Guest code called with no handheld running (a test of guest code alone).
    static std::map<std::type_index, std::unique_ptr<LibraryState>> noHandheld;
    Module *mod = stateModule();
    std::unique_ptr<LibraryState> &state = (mod ? mod->libraries : noHandheld)[key];
    if (!state) state = make();
    return *state;
}

bool callerIsProgram() {
    Module *mod = currentBoard() ? currentModule() : nullptr;
    return mod && !mod->builtin;
}

} // namespace hh
