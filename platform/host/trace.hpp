// Trace of guest calls: one JSON line per call into the platform, written only
// for the outermost call (a platform call made inside another is not traced),
// and one per call between modules through an imported function (module_link.h).
// Each line names the module whose code made the call.
//
//   extern "C" int sceFoo(int a) {
//       HH_API("sceFoo");
//       int ret = ...;
//       return HH_RET(ret, a);        // records {"call":"sceFoo","args":[a],"ret":ret}
//   }
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <string>
#include <variant>

namespace hh::trace {

using Arg = std::variant<std::int64_t, double, std::string>;

bool enabled();
// The platform calls in progress on this host thread (only the outermost is
// traced). Each guest thread keeps its own: the kernel carries it across the
// switches between them.
int &callDepth();

// What the CPU is doing, for a watcher on another host thread: whether a
// thread holds it, whether that thread's own code runs (not a platform call),
// the thread's name, and a count that moves at every call into the platform,
// every return from one and every switch. Only the driver's host thread
// writes it; the watcher reads only these atomics, never the thread itself,
// which the driver may delete at any time.
struct CpuWatch {
    static constexpr std::size_t kNameSize = 32; // a thread's name is 31 bytes on the device
    std::atomic<bool> inThreadCode{false};
    std::atomic<bool> held{false}; // a thread holds the CPU
    std::atomic<std::uint64_t> moves{0};
    std::atomic<std::uint64_t> namedId{0}; // the thread whose name is in name (ids are never reused)
    std::atomic<char> name[kNameSize]{};   // NUL-terminated, cut to kNameSize - 1 bytes
    void mark(bool threadCode) {
        inThreadCode.store(threadCode, std::memory_order_relaxed);
        moves.fetch_add(1, std::memory_order_release);
    }
    // Before a thread takes the CPU: its name, copied only when it is another
    // thread than the one named last.
    void take(std::uint64_t id, const std::string &threadName) {
        if (namedId.load(std::memory_order_relaxed) != id) {
            std::size_t n = std::min(threadName.size(), kNameSize - 1);
            for (std::size_t i = 0; i < n; i++) name[i].store(threadName[i], std::memory_order_relaxed);
            name[n].store('\0', std::memory_order_relaxed);
            namedId.store(id, std::memory_order_relaxed);
        }
        held.store(true, std::memory_order_release);
    }
    void release() { held.store(false, std::memory_order_release); }
    // On the watcher's thread: the name as it reads now.
    std::string threadName() const {
        std::string out;
        for (std::size_t i = 0; i < kNameSize; i++) {
            char c = name[i].load(std::memory_order_relaxed);
            if (!c) break;
            out += c;
        }
        return out;
    }
};
CpuWatch &cpuWatch();

class Guard {
public:
    // caller: the return address of the platform call, which tells whose code made it.
    Guard(const char *call, const void *caller);
    ~Guard();
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
    bool outermost() const { return outer_; }
    void record(std::initializer_list<Arg> args, const Arg &ret) const;

private:
    const char *call_;
    const void *caller_;
    std::uint64_t timeUs_;
    bool outer_;
};

// Writes one line of the trace: the call made at timeUs by the code at caller.
void writeLine(std::uint64_t timeUs, const void *caller, const char *call, const Arg *args, std::size_t count,
               const Arg &ret);

inline Arg arg(const char *s) { return std::string(s ? s : "(null)"); }
inline Arg arg(const std::string &s) { return s; }
// Pointers are traced so that runs compare equal: 0, an offset into VRAM, or
// "ptr" for any other address.
Arg arg(const void *p);
inline Arg arg(double d) { return d; }
inline Arg arg(float d) { return static_cast<double>(d); }
template <class T>
requires std::is_integral_v<T> || std::is_enum_v<T>
inline Arg arg(T v) { return static_cast<std::int64_t>(v); }

} // namespace hh::trace

#define HH_API(name) ::hh::trace::Guard hh_trace_guard_(name, __builtin_return_address(0))
// Records the call with its arguments and result, and yields the result.
#define HH_RET(ret, ...)                                                                                               \
    ([&](auto r__) {                                                                                                   \
        if (::hh::trace::enabled() && hh_trace_guard_.outermost())                                                     \
            hh_trace_guard_.record({HH_TRACE_ARGS_(__VA_ARGS__)}, ::hh::trace::arg(r__));                              \
        return r__;                                                                                                    \
    }(ret))
// For calls without a result.
#define HH_VOID(...)                                                                                                   \
    do {                                                                                                               \
        if (::hh::trace::enabled() && hh_trace_guard_.outermost())                                                     \
            hh_trace_guard_.record({HH_TRACE_ARGS_(__VA_ARGS__)}, ::hh::trace::Arg{std::string()});                    \
    } while (0)

#define HH_TRACE_A_(x) ::hh::trace::arg(x)
#define HH_TRACE_ARGS_(...) HH_TRACE_MAP_(__VA_ARGS__)
// Up to 8 arguments (none is fine too).
#define HH_TRACE_MAP_(...)                                                                                             \
    __VA_OPT__(HH_TRACE_SEL_(__VA_ARGS__, HH_T8_, HH_T7_, HH_T6_, HH_T5_, HH_T4_, HH_T3_, HH_T2_, HH_T1_)(__VA_ARGS__))
#define HH_TRACE_SEL_(a1, a2, a3, a4, a5, a6, a7, a8, N, ...) N
#define HH_T1_(a) HH_TRACE_A_(a)
#define HH_T2_(a, b) HH_TRACE_A_(a), HH_TRACE_A_(b)
#define HH_T3_(a, b, c) HH_T2_(a, b), HH_TRACE_A_(c)
#define HH_T4_(a, b, c, d) HH_T3_(a, b, c), HH_TRACE_A_(d)
#define HH_T5_(a, b, c, d, e) HH_T4_(a, b, c, d), HH_TRACE_A_(e)
#define HH_T6_(a, b, c, d, e, f) HH_T5_(a, b, c, d, e), HH_TRACE_A_(f)
#define HH_T7_(a, b, c, d, e, f, g) HH_T6_(a, b, c, d, e, f), HH_TRACE_A_(g)
#define HH_T8_(a, b, c, d, e, f, g, h) HH_T7_(a, b, c, d, e, f, g), HH_TRACE_A_(h)
