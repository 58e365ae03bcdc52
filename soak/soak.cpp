// The soak: the whole handheld with Vigilo and its plugin over long virtual
// times, in-process, headless, seeded.
//
//   1. Days: 24 virtual hours of Vigilo from its Time View with key presses
//      (and now and then the power switch) at random times. No crash, no
//      deadlock, Vigilo still running at the end, no growth of memory.
//   2. Cycles: 200 standby alarms at random times (00:00, 24:00, xx:59 and
//      xx:00 among them): Vigilo stores and arms the alarm and goes into
//      standby; the handheld comes on by the alarm or by hand at a random time
//      around it. The plugin must ring, and stop at SQUARE, exactly when its
//      clock reading 7 s after the start lies within one minute of the
//      stored time, round the clock. No growth of memory from cycle to cycle.
//
// The two parts run side by side in two processes; each prints one summary
// line. Exit status 0 when both pass.
//
//   vigilo_soak [--seed N] [--hours H] [--cycles N] [--only days|cycles]
#include "handheld_test.hpp"
#include "host/crash_signals.hpp"
#include "host/machine.hpp"

#include <pspctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using hh::Machine;
using hh::Power;
using Clock = std::chrono::steady_clock;

constexpr double kSamplesPerSecond = 44100.0;

std::uint64_t us(double seconds) { return static_cast<std::uint64_t>(seconds * 1e6 + 0.5); }

double wallSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Resident memory of this process in KiB, once the allocator has handed its
// free pages back: what is still in use.
long residentKiB() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

hh::DateTime civil(std::int64_t epochSeconds) {
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::int64_t epochOf(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return static_cast<std::int64_t>(timegm(&tm));
}

// Everything a run shows to a front end that the checks need: frames, power,
// the armed alarm, and when the output was loud.
class Watch : public hh::FrontEnd {
public:
    static constexpr int kLoud = 300; // a sample beyond this is sound, not silence

    bool wantsPixels() const override { return false; }
    void frame(const hh::FrameInfo &f) override {
        progress.fetch_add(1, std::memory_order_relaxed);
        if (f.power != Power::On) return;
        ++frames;
        // On virtual time no frame comes while the device is off: a pause in
        // the vertical blanks is a sleep (or a standby).
        if (lastFrameUs && f.timeUs - lastFrameUs > 100000) {
            ++pauses;
            resumes.push_back(f.timeUs);
        }
        lastFrameUs = f.timeUs;
        if (f.alarmArmed) alarmAtUs = f.alarmAtUs;
    }
    void audio(const std::int16_t *stereo, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i)
            if (std::abs(stereo[2 * i]) > kLoud || std::abs(stereo[2 * i + 1]) > kLoud) {
                const double t = static_cast<double>(position + i) / kSamplesPerSecond;
                if (loud.empty() || t - loud.back().second > 0.01)
                    loud.push_back({t, t});
                else
                    loud.back().second = t;
            }
        position += n;
    }
    void audioGap(std::size_t n) override { position += n; }

    // Whether any sound was heard within [from, to) seconds.
    bool loudWithin(double from, double to) const {
        for (auto &[a, b] : loud)
            if (b >= from && a < to) return true;
        return false;
    }
    double lastLoud() const { return loud.empty() ? -1.0 : loud.back().second; }

    std::uint64_t frames = 0; // while on
    std::uint64_t lastFrameUs = 0;
    int pauses = 0;                              // sleeps and standbys
    std::vector<std::uint64_t> resumes;          // the first frame after each
    std::uint64_t alarmAtUs = 0;                 // when the armed alarm goes off (µs since power-on)
    std::vector<std::pair<double, double>> loud; // seconds since power-on
    std::uint64_t position = 0;                  // samples heard so far
    static std::atomic<std::uint64_t> progress;  // frames of every run, for the watchdog
};
std::atomic<std::uint64_t> Watch::progress{0};

// Ends the process when no frame has come for a minute of wall time: a hang
// that the handheld's own deadlock check did not catch.
void startWatchdog(const char *part, std::uint64_t seed) {
    std::thread([part, seed] {
        std::uint64_t seen = Watch::progress.load();
        int still = 0;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(5));
            const std::uint64_t now = Watch::progress.load();
            still = now == seen ? still + 1 : 0;
            seen = now;
            if (still >= 12) {
                std::printf("soak %s: FAIL: no frame for 60 s of wall time: a hang (seed %" PRIu64 ")\n", part, seed);
                std::fflush(stdout);
                _exit(3);
            }
        }
    }).detach();
}

// A run of the handheld on the stick, with the watch attached.
hh::MachineConfig configFor(const hh::test::Stick &stick, const hh::DateTime &clock, double untilSeconds) {
    hh::MachineConfig config;
    config.ms0 = stick.ms0;
    config.flash0 = stick.flash0;
    config.clock = clock;
    config.virtualTime = true;
    config.untilSeconds = untilSeconds;
    return config;
}

bool vigiloRunning(Machine &machine) { return machine.moduleId("Vigilo") >= 0; }

// ------------------------------------------------------------ part 1: days

bool soakDays(std::uint64_t seed, double hours, std::string &summary) {
    std::mt19937_64 random(seed);
    const auto wallStart = Clock::now();
    hh::test::Stick stick;
    const std::int64_t start = epochOf(2026, 1, 1) + static_cast<std::int64_t>(random() % (365 * 86400));
    const double untilSeconds = 10.0 + hours * 3600.0;
    Machine machine(configFor(stick, civil(start), untilSeconds));
    Watch watch;
    machine.addFrontEnd(&watch);

    // Presses of single buttons (held from a frame to a few seconds, UP and
    // DOWN sometimes long), overlapping at times; now and then the power
    // switch, which puts the handheld to sleep and, 10 s to 5 minutes later,
    // wakes it (or wakes it at once from a sleep that START began). SELECT
    // and HOME are left out: they end Vigilo.
    static const std::uint32_t keys[] = {PSP_CTRL_UP,       PSP_CTRL_DOWN,     PSP_CTRL_LEFT,  PSP_CTRL_RIGHT,
                                         PSP_CTRL_TRIANGLE, PSP_CTRL_CIRCLE,   PSP_CTRL_CROSS, PSP_CTRL_SQUARE,
                                         PSP_CTRL_LTRIGGER, PSP_CTRL_RTRIGGER, PSP_CTRL_START};
    auto held = std::make_shared<std::uint32_t>(0);
    std::exponential_distribution<double> gap(1.0 / 20.0);
    int presses = 0, switches = 0;
    for (double t = 8.0 + gap(random); t < untilSeconds - 5.0; t += gap(random)) {
        if (random() % 100 == 0) {
            const double asleepFor = 10.0 + static_cast<double>(random() % 290);
            machine.at(us(t), [asleepFor](Machine &m) {
                const bool on = m.power() == Power::On;
                m.powerSwitch();
                if (on)
                    m.at(m.nowUs() + us(asleepFor), [](Machine &mm) {
                        if (mm.power() != Power::On) mm.powerSwitch();
                    });
            });
            ++switches;
            continue;
        }
        const std::uint32_t key = keys[random() % std::size(keys)];
        const bool longHold = (key == PSP_CTRL_UP || key == PSP_CTRL_DOWN) && random() % 4 == 0;
        const double hold = longHold ? 1.0 + (random() % 8000) / 1000.0 : 0.02 + (random() % 1500) / 1000.0;
        machine.at(us(t), [held, key](Machine &m) { m.setButtons(*held |= key); });
        machine.at(us(t + hold), [held, key](Machine &m) { m.setButtons(*held &= ~key); });
        ++presses;
    }

    // A sleep that START began ends by the alarm, which may be hours away:
    // the power switch wakes the handheld when it has slept through two
    // checks a minute apart.
    auto asleepBefore = std::make_shared<bool>(false);
    for (double t = 60.0; t < untilSeconds; t += 60.0)
        machine.at(us(t), [asleepBefore](Machine &m) {
            const bool asleep = m.power() == Power::Asleep;
            if (asleep && *asleepBefore) {
                m.powerSwitch();
                *asleepBefore = false;
            } else {
                *asleepBefore = asleep;
            }
        });

    // Memory at twelve points of the run.
    std::vector<long> rss;
    std::vector<double> rssAt;
    for (int k = 1; k <= 12; ++k) {
        const double t = untilSeconds * k / 12.0 - 2.0;
        rssAt.push_back(t / 3600.0);
        machine.at(us(t), [&rss](Machine &) { rss.push_back(residentKiB()); });
    }
    bool runningAtEnd = false;
    machine.at(us(untilSeconds - 1.0), [&runningAtEnd](Machine &m) { runningAtEnd = vigiloRunning(m); });

    const int status = machine.run();
    const std::uint64_t endUs = machine.nowUs();

    // Growth after the first sixth of the run (fonts, glyph caches and the
    // heap settle in it).
    const long settled = rss.size() == 12 ? rss[1] : 0;
    const long last = rss.size() == 12 ? rss.back() : 0;
    const long growth = last - settled;
    constexpr long kAllowedGrowthKiB = 1024;

    std::vector<std::string> faults;
    if (status != hh::RunOk) faults.push_back("the run ended with status " + std::to_string(status));
    if (endUs + 1000000 < us(untilSeconds))
        faults.push_back("the run stopped early at " + std::to_string(endUs / 1000000) + " s");
    if (!runningAtEnd) faults.push_back("Vigilo was not running at the end");
    if (rss.size() != 12) faults.push_back("memory was measured " + std::to_string(rss.size()) + " times, not 12");
    if (growth > kAllowedGrowthKiB)
        faults.push_back("memory grew by " + std::to_string(growth) + " KiB after the first sixth of the run");

    char line[512];
    std::snprintf(line, sizeof line,
                  "soak days: %g virtual h of Vigilo, seed %" PRIu64 ": %d key presses, %d power switches, "
                  "%d sleeps, %" PRIu64 " frames while on (none looked at, so none drawn); "
                  "memory %.1f MiB at hour %.1f, %.1f MiB at the end (growth %ld KiB, "
                  "allowed %ld); %.0f s wall: %s",
                  hours, seed, presses, switches, watch.pauses, watch.frames, settled / 1024.0, rssAt[1], last / 1024.0,
                  growth, kAllowedGrowthKiB, wallSince(wallStart), faults.empty() ? "PASS" : "FAIL");
    summary = line;
    for (auto &f : faults) summary += "\n    " + f;
    return faults.empty();
}

// ------------------------------------------------------------ part 2: cycles

struct Cycle {
    int hour = 0, minute = 0;   // the stored alarm time; 24:00 is midnight
    std::int64_t start = 0;     // the clock at power-on, epoch seconds
    bool byHand = false;        // the power switch too, at byHandAt
    double byHandAt = 0;        // seconds from the start of the stored minute
    double squareAfterRead = 0; // SQUARE this long after the plugin's clock reading
};

// The alarm time of cycle i: the edge times first, then random ones.
Cycle drawCycle(int i, std::mt19937_64 &random) {
    Cycle c;
    const int kind = i % 8;
    c.hour = static_cast<int>(random() % 24);
    c.minute = static_cast<int>(random() % 60);
    if (kind == 0) c.hour = 0, c.minute = 0;
    if (kind == 1) c.hour = 24, c.minute = 0;
    if (kind == 2) c.minute = 59;
    if (kind == 3) c.minute = 0;
    if (kind == 4) c.hour = 23, c.minute = 59;
    // The alarm's moment on a random day; power-on 5 minutes to 10 hours before.
    const std::int64_t day = epochOf(2026, 1, 1) + static_cast<std::int64_t>(random() % 365) * 86400;
    const std::int64_t alarm = day + c.hour * 3600 + c.minute * 60;
    c.start = alarm - 300 - static_cast<std::int64_t>(random() % (10 * 3600 - 300));
    // By hand in two of three cycles: from 3 minutes before the stored minute
    // to 2 minutes after it, to the millisecond.
    c.byHand = random() % 3 != 0;
    c.byHandAt = -180.0 + static_cast<double>(random() % 300000) / 1000.0;
    c.squareAfterRead = 0.5 + static_cast<double>(random() % 15000) / 1000.0;
    return c;
}

struct CycleResult {
    bool ok = false;
    bool byAlarm = false, expected = false, rang = false;
    std::string fault;
};

CycleResult runCycle(const hh::test::Stick &stick, const Cycle &c) {
    char stored[8];
    std::snprintf(stored, sizeof stored, "%02d%02d", c.hour, c.minute);
    stick.write("ms0:/seplugins/VGPoweroffSupport.Qor", stored);

    const std::int64_t alarmMinute = (c.start / 86400) * 86400 + c.hour * 3600 + c.minute * 60;
    const std::int64_t alarm = alarmMinute < c.start ? alarmMinute + 86400 : alarmMinute;
    const double alarmAfterStart = static_cast<double>(alarm - c.start);
    const double untilSeconds = alarmAfterStart + 200.0;
    Machine machine(configFor(stick, civil(c.start), untilSeconds));
    Watch watch;
    machine.addFrontEnd(&watch);

    // Vigilo: Alarm Setup starts at the stored time; CIRCLE arms, SELECT stores
    // it and goes into standby.
    auto press = [&machine](double t, std::uint32_t key) {
        machine.at(us(t), [key](Machine &m) { m.setButtons(key); });
        machine.at(us(t + 0.1), [](Machine &m) { m.setButtons(0); });
    };
    press(8.0, PSP_CTRL_RTRIGGER);
    press(9.0, PSP_CTRL_CIRCLE);
    press(11.0, PSP_CTRL_SELECT);

    // Once in standby the moment of the start is known: the alarm's, or the
    // power switch's when that comes first. The plugin reads the clock 7 s
    // later; SQUARE follows, and the run ends a few seconds after it.
    CycleResult r;
    std::uint64_t bootUs = 0, squareUs = 0;
    bool armed = false;
    machine.at(us(16.0), [&](Machine &m) {
        armed = watch.alarmAtUs > 0 && m.power() == Power::Standby;
        if (!armed) return;
        bootUs = watch.alarmAtUs;
        r.byAlarm = true;
        const double byHand = alarmAfterStart + c.byHandAt;
        if (c.byHand && us(byHand) < bootUs) {
            bootUs = us(byHand);
            r.byAlarm = false;
            m.at(bootUs, [](Machine &mm) {
                if (mm.power() != Power::On) mm.powerSwitch();
            });
        }
        squareUs = bootUs + us(7.0 + c.squareAfterRead);
        m.at(squareUs, [](Machine &mm) { mm.setButtons(PSP_CTRL_SQUARE); });
        m.at(squareUs + us(0.6), [](Machine &mm) { mm.setButtons(0); });
        m.at(squareUs + us(3.0), [](Machine &mm) { mm.quit(); });
    });
    const int status = machine.run();

    if (status != hh::RunOk) {
        r.fault = "the run ended with status " + std::to_string(status);
        return r;
    }
    if (!armed) {
        r.fault = "Vigilo did not arm the alarm and go into standby";
        return r;
    }
    // The first vertical blank after the start comes within a frame of it.
    if (watch.resumes.empty() || watch.resumes.front() < bootUs || watch.resumes.front() > bootUs + 17000) {
        r.fault = "the handheld did not come on at " + std::to_string(bootUs) + " µs";
        return r;
    }
    // The plugin's reading, as minutes of the day, against the stored time.
    const std::uint64_t readUs = bootUs + 7000000;
    const std::int64_t readSeconds = c.start + static_cast<std::int64_t>(readUs / 1000000);
    const int readMinute = static_cast<int>((readSeconds % 86400) / 60);
    const int storedMinute = (c.hour * 60 + c.minute) % 1440;
    const int apart = ((readMinute - storedMinute) % 1440 + 1440) % 1440;
    r.expected = apart <= 1 || apart == 1439;

    const double read = static_cast<double>(readUs) / 1e6, square = static_cast<double>(squareUs) / 1e6;
    r.rang = watch.loudWithin(read, square + 0.6);
    const bool quietAfter = !watch.loudWithin(square + 0.7, 1e18);
    const bool quietBefore = !watch.loudWithin(static_cast<double>(bootUs) / 1e6, read);
    if (r.rang != r.expected)
        r.fault = r.expected ? "the alarm did not ring though the reading was in its window"
                             : "the alarm rang outside its window";
    else if (r.rang && !quietAfter)
        r.fault = "the alarm went on after SQUARE";
    else if (!quietBefore)
        r.fault = "sound before the plugin's reading";
    r.ok = r.fault.empty();
    if (!r.ok) {
        char detail[160];
        std::snprintf(detail, sizeof detail, " (stored %02d:%02d, start by %s at %.3f s, reading at minute %02d:%02d)",
                      c.hour, c.minute, r.byAlarm ? "the alarm" : "hand", static_cast<double>(bootUs) / 1e6,
                      readMinute / 60, readMinute % 60);
        r.fault += detail;
    }
    return r;
}

bool soakCycles(std::uint64_t seed, int cycles, std::string &summary) {
    std::mt19937_64 random(seed ^ 0x9E3779B97F4A7C15ull);
    const auto wallStart = Clock::now();
    hh::test::Stick stick;
    int byAlarm = 0, byHandIn = 0, byHandOut = 0, rang = 0;
    long rssAfterHalf = 0, rssEnd = 0;
    std::vector<std::string> faults;
    for (int i = 0; i < cycles; ++i) {
        const Cycle c = drawCycle(i, random);
        const CycleResult r = runCycle(stick, c);
        if (!r.ok) faults.push_back("cycle " + std::to_string(i + 1) + ": " + r.fault);
        byAlarm += r.byAlarm;
        byHandIn += !r.byAlarm && r.expected;
        byHandOut += !r.byAlarm && !r.expected;
        rang += r.rang;
        if (i + 1 == std::max(1, cycles / 2)) rssAfterHalf = residentKiB();
        rssEnd = residentKiB();
    }
    const long growth = rssEnd - rssAfterHalf;
    constexpr long kAllowedGrowthKiB = 1024;
    if (growth > kAllowedGrowthKiB)
        faults.push_back("memory grew by " + std::to_string(growth) + " KiB over the second half of the cycles");

    char line[512];
    std::snprintf(line, sizeof line,
                  "soak cycles: %d standby alarms, seed %" PRIu64 ": %d started by the alarm, %d by hand in the "
                  "window, %d by hand outside it; %d rang and were dismissed, %zu faults; memory %.1f MiB after "
                  "cycle %d, %.1f MiB at the end (growth %ld KiB, allowed %ld); %.0f s wall: %s",
                  cycles, seed, byAlarm, byHandIn, byHandOut, rang, faults.size(), rssAfterHalf / 1024.0,
                  std::max(1, cycles / 2), rssEnd / 1024.0, growth, kAllowedGrowthKiB, wallSince(wallStart),
                  faults.empty() ? "PASS" : "FAIL");
    summary = line;
    for (std::size_t i = 0; i < faults.size() && i < 20; ++i) summary += "\n    " + faults[i];
    return faults.empty();
}

extern "C" void onCrash(int sig) {
    const char *text = "soak: FAIL: the process crashed (signal); rerun with the printed seed\n";
    [[maybe_unused]] auto n = write(1, text, std::strlen(text));
    _exit(3);
}

} // namespace

int main(int argc, char **argv) {
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007;
    double hours = 24.0;
    int cycles = 200;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--seed" && hasValue)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--hours" && hasValue)
            hours = std::strtod(argv[++i], nullptr);
        else if (a == "--cycles" && hasValue)
            cycles = std::atoi(argv[++i]);
        else if (a == "--only" && hasValue &&
                 (std::string(argv[i + 1]) == "days" || std::string(argv[i + 1]) == "cycles"))
            only = argv[++i];
        else {
            std::fprintf(stderr,
                         "vigilo_soak: unknown option %s; usage: vigilo_soak [--seed N] [--hours H] "
                         "[--cycles N] [--only days|cycles]\n",
                         a.c_str());
            return 2;
        }
    }
    // One allocator arena: the host threads (the run's, the watchdog's) do not
    // each grow a heap of their own, so that memory measures what is in use.
    mallopt(M_ARENA_MAX, 1);
    std::printf("command: %s --seed %" PRIu64 " --hours %g --cycles %d\n", argv[0], seed, hours, cycles);
    std::fflush(stdout);
    hh::onCrashSignals(onCrash);

    if (!only.empty()) {
        startWatchdog(only.c_str(), seed);
        std::string summary;
        const bool ok = only == "days" ? soakDays(seed, hours, summary) : soakCycles(seed, cycles, summary);
        std::printf("%s\n", summary.c_str());
        return ok ? 0 : 1;
    }

    // The cycles in a child process, beside the days in this one.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("vigilo_soak: pipe");
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        startWatchdog("cycles", seed);
        std::string summary;
        const bool ok = soakCycles(seed, cycles, summary);
        summary += "\n";
        [[maybe_unused]] auto n = write(pipeFds[1], summary.data(), summary.size());
        _exit(ok ? 0 : 1);
    }
    close(pipeFds[1]);
    startWatchdog("days", seed);
    std::string days;
    const bool daysOk = soakDays(seed, hours, days);
    std::printf("%s\n", days.c_str());
    std::fflush(stdout);

    std::string cyclesText;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) cyclesText.append(buf, static_cast<std::size_t>(n));
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    const bool cyclesOk = WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0;
    if (cyclesText.empty())
        cyclesText =
            "soak cycles: FAIL: the process ended without a summary (status " + std::to_string(childStatus) + ")\n";
    std::printf("%s", cyclesText.c_str());
    return daysOk && cyclesOk ? 0 : 1;
}
