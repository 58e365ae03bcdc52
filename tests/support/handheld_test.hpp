// Runs the handheld in-process for tests (a Session; gtest owns the name Run): a temporary memory stick, virtual
// time, scripted input, captured sound, screens and the call trace.
#pragma once
#include "host/frontend.hpp"
#include "host/machine.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hh::test {

namespace fs = std::filesystem;

// A memory stick and system flash in a temporary directory; with staged=true
// a copy of the built image (Vigilo, its assets, the plugin, the fonts).
class Stick {
public:
    explicit Stick(bool staged = true);
    ~Stick();
    fs::path dir, ms0, flash0;
    fs::path host(const std::string &guestPath) const; // "ms0:/a/b" -> host path
    void write(const std::string &guestPath, const std::string &bytes) const;
    std::string read(const std::string &guestPath) const;
    bool exists(const std::string &guestPath) const;
    void remove(const std::string &guestPath) const;
};

// The mixed output, kept compactly across long silent stretches.
class SoundCapture : public FrontEnd {
public:
    bool wantsPixels() const override { return false; }
    void audio(const std::int16_t *stereo, std::size_t frames) override;
    void audioGap(std::size_t frames) override { position_ += frames; }
    std::uint64_t frames() const { return position_; }
    // Root mean square of the left channel over [from, to) seconds.
    double rms(double from, double to) const;
    // The stretches of sound louder than threshold (absolute sample), merged
    // across gaps shorter than minGap seconds: {start, end} in seconds.
    std::vector<std::pair<double, double>> spans(int threshold = 200, double minGap = 0.01) const;
    std::int16_t sample(std::uint64_t frame) const; // left channel
    // Interleaved stereo frames [from, from + frames), silence included.
    std::vector<std::int16_t> stereo(std::uint64_t from, std::uint64_t frames) const;

private:
    struct Chunk {
        std::uint64_t start;
        std::vector<std::int16_t> lr;
    };
    std::vector<Chunk> chunks_;
    std::uint64_t position_ = 0;
};

struct TraceCall {
    std::uint64_t t;
    std::string thread, module, call, args, ret, line;
};

class Session {
public:
    struct Options {
        std::string clock = "2026-12-17 07:00:00"; // empty: the host's local time
        bool boot = false;                         // the system menu instead of Vigilo
        std::string launch;                        // a program other than Vigilo
        double until = 30;
        bool trace = true;
        bool menu = true;            // the system menu when no program runs
        double speed = 0;            // above 0: the wall clock times speed instead of virtual time
        double spinLimitSeconds = 0; // above 0: MachineConfig::spinLimitSeconds
        bool drawAtOnce = false;     // MachineConfig::drawAtOnce
    };
    // Nothing in front: for threads spawned by the test alone.
    static Options bare(double until, bool trace = false) {
        Options o;
        o.boot = true;
        o.menu = false;
        o.until = until;
        o.trace = trace;
        return o;
    }
    Session(const Stick &stick, Options options);
    ~Session();

    Machine &machine() { return *machine_; }
    // Schedules script lines (the launcher's syntax); fails the test on a bad line.
    void script(const std::string &text);
    void at(double seconds, std::function<void(Machine &)> action);
    // The screen at that time, available after run() as screen(seconds).
    void snapshot(double seconds);
    const std::vector<std::uint32_t> &screen(double seconds) const;
    // A thread of the system's own running fn, started at power-on (or at
    // once, when the machine runs already). priority as for guest threads.
    void spawn(const std::string &name, int priority, std::function<int()> fn, bool userMode = true);

    int run();

    SoundCapture sound;
    std::vector<TraceCall> trace() const;
    std::vector<TraceCall> calls(const std::string &name) const;
    std::string stderrText; // what the machine wrote on stderr during run()

private:
    fs::path tracePath_;
    std::unique_ptr<Machine> machine_;
    std::map<std::uint64_t, std::vector<std::uint32_t>> screens_;
    std::vector<std::function<void()>> spawns_;
};

std::uint64_t us(double seconds);

// On a guest thread: plays a steady tone for about that many seconds, in
// blocks of 1024 stereo frames on a channel of its own, then releases it.
void playTone(double seconds);

} // namespace hh::test
