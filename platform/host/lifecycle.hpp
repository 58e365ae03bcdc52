// The state the system's libraries keep between calls (players, renderer,
// graphics, debug screen) belongs to the program that calls them, as on the
// device, where each program links its own copy: it is made at the program's
// first call and freed when the program's module unloads, so that a second
// program or a plugin never shares or clobbers it.
#pragma once
#include <cstdint>
#include <memory>
#include <typeindex>

namespace hh {

// A library's state of one program.
struct LibraryState {
    virtual ~LibraryState() = default;
};

// The calling thread's module's state of the library key, made by make at
// its first use. Calls from outside any program (the system's own threads,
// the host) share the system's state, which lasts until the run ends.
LibraryState &programState(std::type_index key, std::unique_ptr<LibraryState> (*make)());

// Whether the calling thread runs a program loaded from a file, rather than
// the system's own code (its menu, or a built-in module of a test or a
// benchmark) or the host.
bool callerIsProgram();

// Whose states a call finds now (the calling thread's module, the system's,
// or none when no handheld runs), and a count that moves whenever states are
// freed: a state found for the same owner and count is still the one.
struct StateOwner {
    const void *owner = nullptr;
    std::uint64_t freed = 0;
    bool operator==(const StateOwner &) const = default;
};
StateOwner stateOwner();

template <class State>
State &programState() {
    // The state this host thread found last: found again without the
    // look-up, which every library call would otherwise pay.
    thread_local StateOwner seen{nullptr, ~std::uint64_t{0}};
    thread_local State *found = nullptr;
    const StateOwner now = stateOwner();
    if (found && now == seen) return *found;
    found = &static_cast<State &>(
        programState(typeid(State), [] { return std::unique_ptr<LibraryState>(std::make_unique<State>()); }));
    seen = now;
    return *found;
}

} // namespace hh
