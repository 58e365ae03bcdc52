// The trace of guest calls: one JSON line per outermost platform call and per
// call between modules through an imported function.
#include "host/trace.hpp"

#include "devices/display.hpp"
#include "host/module_link.h"
#include "kernel/kernel.hpp"
#include "loader/loader.hpp"
#include "machine/board.hpp"

#include <cstdio>

namespace hh::trace {

// How many guarded calls are nested on this host thread. Only the outermost one counts as a call
// of the guest; those that platform code makes inside it are not its own.
static thread_local int t_depth = 0;

int &callDepth() { return t_depth; }

CpuWatch &cpuWatch() {
    static CpuWatch watch;
    return watch;
}

bool enabled() { return tracing(); }

// The depth is raised even when this guard is not the outermost, because the destructor lowers it
// every time. With A calling B, A sees depth 0 and is outer, B sees 1 and is not.
Guard::Guard(const char *call, const void *caller) : call_(call), caller_(caller), timeUs_(0), outer_(t_depth++ == 0) {
    if (!outer_) return;
    cpuWatch().mark(false);
    // Taken on entry, so the line of a call that blocks carries the time it was made, not the time
    // it returned.
    if (enabled()) timeUs_ = kernel().now;
}

// Also runs when ThreadKilled unwinds a call, which keeps the depth balanced for threads that
// never return normally. The watch is switched back only when the outermost guard goes.
Guard::~Guard() {
    if (--t_depth == 0) cpuWatch().mark(true);
}

// Host addresses mean nothing to a reader of the trace, so a pointer becomes 0 when null, an
// offset when it lies in VRAM (vram+0x8000), and otherwise just the word ptr.
Arg arg(const void *p) {
    if (!p) return std::int64_t{0};
    // The machine is asked first, since display() is of use only while one is running.
    if (machineRunning() && display().inVram(p, 1)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "vram+0x%zx",
                      static_cast<std::size_t>(static_cast<const std::uint8_t *>(p) - display().vram));
        return std::string(buf);
    }
    return std::string("ptr");
}

static void jsonString(std::string &out, const std::string &s) {
    out += '"';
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
            } else
                out += static_cast<char>(c);
        }
    }
    out += '"';
}

static void json(std::string &out, const Arg &a) {
    if (auto *i = std::get_if<std::int64_t>(&a))
        out += std::to_string(*i);
    else if (auto *d = std::get_if<double>(&a)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", *d);
        out += buf;
    } else
        jsonString(out, std::get<std::string>(a));
}

// Writes one line: the call made at timeUs by the code at caller (the
// current thread's module when that code is the system's own or a test's).
void writeLine(std::uint64_t timeUs, const void *caller, const char *call, const Arg *args, std::size_t count,
               const Arg &ret) {
    Thread *t = kernel().current();
    Module *mod = moduleAt(caller);
    if (!mod && t) mod = t->module;
    std::string line = "{\"t\": " + std::to_string(timeUs) + ", \"thread\": ";
    jsonString(line, t ? t->name : std::string("(system)"));
    line += ", \"module\": ";
    jsonString(line, mod ? mod->name : std::string("(system)"));
    line += ", \"call\": ";
    jsonString(line, call);
    line += ", \"args\": [";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) line += ", ";
        json(line, args[i]);
    }
    line += "], \"ret\": ";
    // An empty string as the result is written as null, while an empty string among the arguments
    // stays a pair of quotes.
    if (auto *s = std::get_if<std::string>(&ret); s && s->empty())
        line += "null";
    else
        json(line, ret);
    line += "}\n";
    writeTrace(line);
}

void Guard::record(std::initializer_list<Arg> args, const Arg &ret) const {
    writeLine(timeUs_, caller_, call_, args.begin(), args.size(), ret);
}

} // namespace hh::trace

using namespace hh;

static trace::Arg importValue(const PspTraceValue &v) {
    return v.pointer ? trace::arg(v.address) : trace::Arg{static_cast<std::int64_t>(v.value)};
}

extern "C" {

int pspTraceImportBegin(unsigned long long *timeUs) {
    // The time is left unset when tracing is off; the return value tells the caller whether it was
    // filled in.
    if (!trace::enabled()) return 0;
    *timeUs = kernel().now;
    return 1;
}

void pspTraceImportEnd(const PspImportStub *stub, unsigned long long timeUs, const PspTraceValue *args, int count,
                       PspTraceValue ret) {
    if (!trace::enabled() || !stub) return;
    const Loader &l = loader();
    // The system's libraries trace their calls themselves.
    for (const Export &e : l.exports)
        if (e.func == stub->func && e.owner == l.system) return;
    std::string name;
    if (stub->name)
        name = stub->name;
    else {
        // An import without a name is shown by library and number, such as lib:0x00001234 for
        // number 0x1234, padded to eight digits.
        char nid[32];
        std::snprintf(nid, sizeof nid, ":0x%08X", stub->nid);
        name = std::string(stub->library ? stub->library : "") + nid;
    }
    std::vector<trace::Arg> a;
    for (int i = 0; i < count; ++i) a.push_back(importValue(args[i]));
    // The stub lies in the importing module: that module made the call.
    trace::writeLine(timeUs, stub, name.c_str(), a.data(), a.size(), importValue(ret));
}

} // extern "C"
