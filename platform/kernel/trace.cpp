// The trace of guest calls: one JSON line per outermost platform call.
#include "../host/trace.hpp"

#include "machine_impl.hpp"

#include <cstdio>

namespace hh::trace {

// Counts nested platform calls, also while no trace is open, so that constructor and destructor
// stay balanced if tracing starts in the middle of a call.
static thread_local int t_depth = 0;

bool enabled() {
    Machine *m = Machine::current();
    return m && m->impl().trace.is_open();
}

// Only the guard that finds the depth at 0 is the outermost. It takes the time on entry, so a call
// that blocks is recorded with the time it began.
Guard::Guard(const char *call) : call_(call), timeUs_(0), outer_(t_depth++ == 0) {
    if (outer_ && enabled()) timeUs_ = machine().kernel.now;
}

Guard::~Guard() { --t_depth; }

// Keeps host addresses, which can differ from run to run, out of the trace: null becomes 0, video
// memory a byte offset such as vram+0x44000, and other pointers just ptr.
Arg arg(const void *p) {
    if (!p) return std::int64_t{0};
    Machine *m = Machine::current();
    if (m && m->impl().display.inVram(p, 1)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "vram+0x%zx",
                      static_cast<std::size_t>(static_cast<const std::uint8_t *>(p) - m->impl().display.vram));
        return std::string(buf);
    }
    return std::string("ptr");
}

static void jsonString(std::string &out, const std::string &s) {
    out += '"';
    // Unsigned, because bytes from 0x80 up could otherwise be negative and be escaped as control
    // characters; UTF-8 text passes unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else out += static_cast<char>(c);
        }
    }
    out += '"';
}

static void json(std::string &out, const Arg &a) {
    if (auto *i = std::get_if<std::int64_t>(&a)) out += std::to_string(*i);
    else if (auto *d = std::get_if<double>(&a)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", *d);
        out += buf;
    } else jsonString(out, std::get<std::string>(a));
}

void Guard::record(std::initializer_list<Arg> args, const Arg &ret) const {
    Machine::Impl &m = machine();
    Thread *t = m.kernel.current();
    std::string line = "{\"t\": " + std::to_string(timeUs_) + ", \"thread\": ";
    jsonString(line, t ? t->name : std::string("(system)"));
    line += ", \"module\": ";
    jsonString(line, t && t->module ? t->module->name : std::string("(system)"));
    line += ", \"call\": ";
    jsonString(line, call_);
    line += ", \"args\": [";
    bool first = true;
    for (const Arg &a : args) {
        if (!first) line += ", ";
        first = false;
        json(line, a);
    }
    line += "], \"ret\": ";
    // An empty string as the result is written as null; an empty argument stays a string.
    if (auto *s = std::get_if<std::string>(&ret); s && s->empty()) line += "null";
    else json(line, ret);
    line += "}\n";
    // The line is complete before the lock is taken, so the lock covers a single write and lines
    // do not mix.
    std::lock_guard<std::mutex> g(traceMutex());
    m.trace << line;
}

std::mutex &traceMutex() {
    static std::mutex mtx;
    return mtx;
}

} // namespace hh::trace
