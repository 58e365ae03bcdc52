// One line on the terminal while a headless run on virtual time goes on: the
// device's clock, the virtual time reached (of the run's length), and the
// speed reached, rewritten in place about twice a second of host time, and a
// last line at the end. Its updates come from a timer on the host's clock,
// posted to the machine: on virtual time a device that is off gets no frames,
// and a night mostly in standby would otherwise show nothing.
#pragma once
#include "host/frontend.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace hh {

// The line's text: "06:12:30 in standby, 5 h 17 min of 7 h 36 min, 1800x".
// rtcUs is the device's clock (local µs since 1970), untilUs the run's length
// if it has one, hostUs the host time the run has taken (no speed when 0).
std::string progressText(std::int64_t rtcUs, Power power, std::uint64_t nowUs, std::optional<std::uint64_t> untilUs,
                         std::uint64_t hostUs);

// What the line is written with; each part has a default.
struct ProgressSetup {
    std::function<void(const std::string &)> write; // default: to stderr
    std::function<std::uint64_t()> hostUs;          // the host's clock; default: steady_clock
    // Waits until the line is due again, on the timer's thread: false when
    // the line stops. Default: half a second, cut short by the run's end. One
    // given instead must return false by itself before the run ends.
    std::function<bool()> wait;
};

class ProgressLine : public FrontEnd {
public:
    explicit ProgressLine(ProgressSetup setup = {});
    ~ProgressLine() override;
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    bool wantsPixels() const override { return false; }
    void attach(Machine &machine) override; // starts the timer
    void detach(Machine &machine) override; // stops it and writes the last line

private:
    void update(Machine &machine);
    void show(const std::string &text, const char *end);
    void stopTimer();

    ProgressSetup setup_;
    std::uint64_t startUs_ = 0;
    std::optional<std::uint64_t> untilUs_;
    std::size_t shown_ = 0; // the length of the line on the terminal
    std::thread timer_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

// The progress line for a run whose stderr is a terminal; null otherwise, so
// that a log or a pipe gets no carriage returns.
std::unique_ptr<FrontEnd> progressLineIfTerminal(bool stderrIsTerminal);

} // namespace hh
