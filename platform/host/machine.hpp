// The handheld as a whole: power, clock, devices, modules and front ends.
// One Machine exists at a time; the handheld's C API acts on it.
//
// The owner rule: a Machine and everything in it belong to the host thread
// that runs it. Call it from that thread (from run()'s front ends, scheduled
// actions and the machine's own threads) or before run(); nothing in it takes
// a lock. Another thread reaches it only through quit() and post(), which
// are safe from any thread: the core takes what they ask at its next step.
#pragma once
#include "calendar.hpp"
#include "frontend.hpp"
#include "wall_clock.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hh {

// A handheld closed while it was off with an alarm set, to be started again
// as if it had stood by meanwhile: its clocks and alarm as it was closed, and
// how long ago that was.
struct Resume {
    std::int64_t rtcUs = 0;             // the device's clock then: its local time, µs since 1970
    std::uint32_t counter = 0;          // the system controller's counter then
    std::optional<std::uint32_t> alarm; // its armed alarm (a counter value)
    std::uint64_t closedUs = 0;         // host time since then
};

// The system's font folder the build staged its fonts from (VIGILO_FONT_DIR).
std::filesystem::path defaultSystemFonts();

struct MachineConfig {
    std::filesystem::path ms0;    // host directory of the memory stick
    std::filesystem::path flash0; // host directory of the system flash
    // A host folder that links in the system flash may lead into: an
    // installed flash links its fonts to the system's DejaVu faces there.
    // Empty: links must stay inside flash0, as on the memory stick.
    std::filesystem::path systemFonts = defaultSystemFonts();
    std::optional<DateTime> clock; // the RTC at power-on; default: host local time now
    bool virtualTime = true;       // false: follow the wall clock, times speed
    double speed = 1.0;
    // What runs after boot: the program launched at power-on, or none for the
    // system menu.
    std::string launch = "ms0:/PSP/GAME/Vigilo/EBOOT.prx";
    bool systemMenu = true;             // false: nothing in front but the launched program (tests)
    std::optional<double> untilSeconds; // end the run at this virtual time
    std::filesystem::path trace;        // JSON lines of guest calls; empty: none
    // Every drawing done when a program asks for it, none put off until its
    // frame is looked at (the same frames, slower; to compare the two).
    bool drawAtOnce = false;
    // A thread that runs its own code this long (host time) without calling
    // the handheld is a livelock: the run ends with RunDeadlock.
    double spinLimitSeconds = 2.0;
    // Such a run, a stop that such a thread keeps from being taken, or a
    // program's exit while it is loaded or unloaded, cannot be unwound: the
    // process ends with the status given, after this is called (from the
    // watchdog's thread or the machine's) to tidy up what the run leaves behind.
    std::function<void(int status)> onHardStop;
    // Start in standby from these clocks, the alarm armed, instead of
    // powering on: in real time the missed time (closedUs times the speed) is
    // caught up as after a stall of that length, so an alarm due in it went
    // off at its time. The RTC is the one kept (not --clock's, nor the host's).
    std::optional<Resume> resume;
};

// Statuses a run ends with (or the one given to quit). RunDeadlock also
// stands for a livelock: threads that keep running without letting virtual
// time pass.
enum RunStatus { RunOk = 0, RunDeadlock = 3 };

// A program started from the system menu takes this long to come up.
constexpr std::uint32_t kProgramLaunchUs = 500000;

class Machine {
public:
    explicit Machine(MachineConfig config);
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    static Machine *current(); // the one that exists, or null

    void addFrontEnd(FrontEnd *frontEnd); // not owned

    // Powers on (or resumes in standby) and runs until the run ends: the
    // until-time, a quit, a program's exit, a deadlock or livelock, or, on
    // virtual time, a device that nothing is set to wake. Returns its status.
    int run();

    // Host actions at a virtual time (µs since power-on), in order of scheduling.
    void at(std::uint64_t timeUs, std::function<void(Machine &)> action);

    // Input and controls; from front ends and scheduled actions.
    // setButtons hands the buttons held now; hand every change as it happens:
    // a button pressed and released before the controller's next sample is in
    // that sample, once (the handheld's own choice: the device keeps no press
    // shorter than a sample).
    void setButtons(std::uint32_t held);
    std::uint32_t buttons() const;
    void homeRequest(); // the HOME menu's quit request
    void powerSwitch(); // wakes a sleeping/standing-by device, sleeps a running one
    // Ends the run with status. From any thread.
    void quit(int status = RunOk);
    // Runs message on the machine's thread at the core's next step: how
    // another thread (a front end of its own, a tool) gives input. From any
    // thread; what is posted after the run has ended never runs.
    void post(std::function<void(Machine &)> message);
    // Runs entry as the thread threadName of a built-in module: a user-mode
    // module of its own named moduleName, as a program would have, or the
    // system's own kernel-mode module when moduleName is empty. For tests and
    // benchmarks, from a scheduled action.
    void startBuiltinThread(const std::string &moduleName, const std::string &threadName, int priority, int stackSize,
                            std::function<int()> entry);

    std::uint64_t nowUs() const;
    // The device's clock now: its local time, µs since 1970 (FrameInfo::rtcUs).
    std::int64_t rtcUs() const;
    // False when the trace asked for (MachineConfig::trace) could not be
    // written whole; the failure was said on stderr as it happened.
    bool traceWritten() const;
    // Inspection for tests and tools: the
    // function a loaded library exports by name (by identifier when name is
    // empty) or null; the system controller's clock counter and armed alarm.
    void *exportedFunction(const std::string &library, const std::string &name, unsigned nid = 0) const;
    std::uint32_t sysconCounter() const;
    std::optional<std::uint32_t> armedAlarm() const;
    // The clocks and armed alarm now, to resume from (closedUs 0).
    Resume resumePoint() const;
    // The id of the loaded module of that name, or -1; whether a thread of
    // that name is started and has not ended; how many threads the kernel
    // keeps a record of (created and not deleted).
    int moduleId(const std::string &name) const;
    bool threadRunning(const std::string &name) const;
    std::size_t threadRecords() const;
    Power power() const;
    // The alarm going off, as the front ends are told of it (FrameInfo::alarm).
    const AlarmRing &alarmRing() const;
    const MachineConfig &config() const;

    // The displayed frame as kScreenWidth x kScreenHeight words 0xAABBGGRR.
    std::vector<std::uint32_t> screen() const;

    // For tests, before the run: the host clock that real time follows.
    void setWallClock(std::shared_ptr<WallClock> clock);
    // For tests: asked before each call that changes the memory stick or the
    // flash (an open for writing, a write, the close of a file opened for
    // writing, a remove, a rename, a new folder) with the call's name and the
    // path the guest gave; a nonzero answer is the call's result and the call
    // changes nothing. It runs inside the call: it must not call the machine.
    void setStorageFault(std::function<int(const std::string &call, const std::string &path)> fault);
    // For tests: calls observe as the clock reaches timeUs, an event in order
    // among the others, with the device clock and the power state then.
    // observe must not call the machine.
    void observeAt(std::uint64_t timeUs, std::function<void(std::uint64_t nowUs, Power power)> observe);

private:
    struct Impl; // the core and its real-time driver: platform/machine/driver/driver.hpp
    std::unique_ptr<Impl> impl_;
};

} // namespace hh
