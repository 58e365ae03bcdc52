// The lock of a system call: runs the call's own logic with its owner's mutex
// held (a library's state, or the kernel's for the board) and gives the result
// once the lock is released, so that the call traces it outside the lock.
// The exported function opens the trace itself (HH_API takes its return
// address), then:
//
//   int sceFoo(int a) {
//       HH_API("sceFoo");
//       return HH_RET(hh::locked(state(), [&](State &s) { return s.foo(a); }), a);
//   }
//
// A body that waits takes the lock too: [&](Board &b, Lock &lock) { ...
// b.kernel.block(lock, ...); }.
#pragma once
#include <mutex>
#include <type_traits>

namespace hh {

using Lock = std::unique_lock<std::mutex>;

template <class Owner>
std::mutex &mutexOf(Owner &owner) {
    if constexpr (requires { owner.kernel.mutex; })
        return owner.kernel.mutex; // the board: everything is under the kernel's lock
    else
        return owner.mutex;
}

template <class Owner, class Body>
auto locked(Owner &owner, Body &&body) {
    Lock lock(mutexOf(owner));
    if constexpr (std::is_invocable_v<Body &, Owner &, Lock &>)
        return body(owner, lock);
    else
        return body(owner);
}

} // namespace hh
