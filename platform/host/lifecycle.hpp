// The state the system's libraries keep between calls (players, renderer,
// graphics, debug screen) belongs to the program that calls them, as on the
// device, where each program links its own copy: it is made at the program's
// first call and freed when the program's module unloads, so that a second
// program or a plugin never shares or clobbers it.
#pragma once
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

template <class State>
State &programState() {
    return static_cast<State &>(
        programState(typeid(State), [] { return std::unique_ptr<LibraryState>(std::make_unique<State>()); }));
}

} // namespace hh
