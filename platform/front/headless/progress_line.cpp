/*
 * Builds the progress text and keeps it on one terminal line. The timer's thread only waits and
 * posts; update() then reads the machine and writes the line when the machine runs the posted
 * action. attach() fixes the starting host time before that thread starts, and detach() joins the
 * thread before it writes the last line, so no new update is posted after it. The stop flag is
 * shared under lock_, with wake_ to cut the wait short.
 */
#include "progress_line.hpp"

#include "host/machine.hpp"

#include <chrono>
#include <cstdio>

namespace hh {

namespace {

constexpr std::chrono::milliseconds kEvery{500};

// "42 s", "12 min 5 s", "5 h 17 min".
std::string duration(std::uint64_t us) {
    // Whole units, rounded down: 19020 s gives 5 h and 19020 / 60 % 60 = 17 min.
    std::uint64_t s = us / 1000000;
    char text[48];
    if (s < 60)
        std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(s));
    else if (s < 3600)
        std::snprintf(text, sizeof text, "%llu min %llu s", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%llu h %llu min", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60));
    return text;
}

std::uint64_t steadyUs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

std::string progressText(std::int64_t rtcUs, Power power, std::uint64_t nowUs, std::optional<std::uint64_t> untilUs,
                         std::uint64_t hostUs) {
    const std::int64_t day = 24 * 3600;
    std::int64_t s = rtcUs / 1000000 % day;
    // The remainder of a negative number is negative in C++: one second before 1970 gives -1,
    // which becomes 86399, or 23:59:59.
    if (s < 0) s += day;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    std::string text = clock;
    if (power == Power::Standby) text += " in standby";
    if (power == Power::Asleep) text += " asleep";
    text += ", " + duration(nowUs);
    if (untilUs) text += " of " + duration(*untilUs);
    if (hostUs) {
        double speed = static_cast<double>(nowUs) / static_cast<double>(hostUs);
        char factor[32];
        // One decimal only for low speeds: 90 s of virtual time in 40 s prints 2.2x, 42 s in 2 s
        // prints 21x.
        std::snprintf(factor, sizeof factor, speed < 10 ? ", %.1fx" : ", %.0fx", speed);
        text += factor;
    }
    return text;
}

ProgressLine::ProgressLine(ProgressSetup setup) : setup_(std::move(setup)) {
    if (!setup_.write)
        setup_.write = [](const std::string &text) {
            std::fputs(text.c_str(), stderr);
            std::fflush(stderr);
        };
    if (!setup_.hostUs) setup_.hostUs = steadyUs;
    if (!setup_.wait)
        setup_.wait = [this] {
            // This default wait holds a pointer to the object, which stays valid because a
            // ProgressLine cannot be copied. wait_for returns the stop flag, so a timeout gives
            // true (line due) and a stop gives false.
            std::unique_lock<std::mutex> g(lock_);
            return !wake_.wait_for(g, kEvery, [this] { return stopping_; });
        };
}

ProgressLine::~ProgressLine() { stopTimer(); }

void ProgressLine::attach(Machine &machine) {
    startUs_ = setup_.hostUs();
    // Adding 0.5 rounds to the nearest microsecond instead of cutting off.
    if (machine.config().untilSeconds)
        untilUs_ = static_cast<std::uint64_t>(*machine.config().untilSeconds * 1e6 + 0.5);
    // Only post() is safe from another thread: the line is made on the
    // machine's own, at the core's next step, whatever the power.
    Machine *m = &machine;
    timer_ = std::thread([this, m] {
        while (setup_.wait()) m->post([this](Machine &on) { update(on); });
    });
}

void ProgressLine::update(Machine &m) {
    show(progressText(m.rtcUs(), m.power(), m.nowUs(), untilUs_, setup_.hostUs() - startUs_), "\r");
}

void ProgressLine::detach(Machine &m) {
    stopTimer();
    show(progressText(m.rtcUs(), m.power(), m.nowUs(), untilUs_, setup_.hostUs() - startUs_) + ", done", "\n");
}

// The text over the line there was (spaces over what is longer), the cursor
// put back at its start: a message written meanwhile overwrites the line.
void ProgressLine::show(const std::string &text, const char *end) {
    std::string line = "handheld: " + text;
    std::size_t length = line.size();
    // If the last line had 70 characters and this one has 64, six spaces wipe the rest.
    if (length < shown_) line.append(shown_ - length, ' ');
    // Keeps the length without the padding. After a newline the cursor is on a fresh line, with
    // nothing to wipe.
    shown_ = *end == '\r' ? length : 0;
    setup_.write(line + end);
}

void ProgressLine::stopTimer() {
    {
        // Setting the flag under the lock keeps the wake-up from falling between the timer's check
        // of it and its sleep.
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Not joinable when attach() never ran or the timer was already joined, so detach() and the
    // destructor can both call this.
    if (timer_.joinable()) timer_.join();
}

std::unique_ptr<FrontEnd> progressLineIfTerminal(bool stderrIsTerminal) {
    if (!stderrIsTerminal) return nullptr;
    return std::make_unique<ProgressLine>();
}

} // namespace hh
