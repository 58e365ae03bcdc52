// The core: the board (board_record.hpp) with its power sequence, what its
// front ends get and its run up to a given device time (runUntil). It knows
// nothing of the host's clock: what it asks of whoever runs it (the real-time
// driver, driver/, a target above it that the core never includes) it asks
// through Pacing (pacing.hpp). Only the board's own files and the driver's
// include it. Everything here belongs to the host thread that runs the
// machine, but for the stop asked, which another thread reads.
#pragma once
#include "board_record.hpp"
#include "pacing.hpp"

#include <atomic>
#include <map>

namespace hh {

struct Core : Board {
    // pacing is asked what the core cannot know itself; it outlives the core.
    // The core made is the running one (currentBoard) until it goes.
    Core(Machine &self, MachineConfig c, Pacing &pacing);
    ~Core();

    Machine &self;
    Pacing &pacing;
    std::vector<FrontEnd *> frontEnds;

    // ---- power ----
    std::uint64_t offTick = 0; // the event that gives front ends frames while not on, or 0
    bool firstBoot = true;

    // ---- run control ----
    bool stopping = false;
    int status = RunOk;
    void stop(int runStatus); // the run ends with runStatus once the thread on the CPU lets go
    std::vector<std::function<void(Machine &)>> hostActions; // due, run after the front ends' frame
    int hostActionsPending = 0;                              // scheduled, not yet due
    bool frameDue = false;
    // The picture handed to front ends that want pixels: taken as the frame
    // is scanned out at its vblank (or when a frame comes while the device is
    // off), converted only when the displayed picture changed or went dark.
    std::vector<std::uint32_t> framePixels;
    std::uint64_t framePictureKey = UINT64_MAX; // the display's generation, or 0 for dark
    std::uint64_t framePicture = 0;             // FrameInfo::picture
    bool scannedOut = false;                    // taken at the last vblank, not yet delivered
    const std::uint32_t *currentFrame();

    // Lifecycle.
    void powerOn(); // boot: plugin start-up, then the program or the menu
    void enterSleep();
    void enterStandby();
    void wakeUp();          // from sleep or standby
    void resumeInStandby(); // MachineConfig::resume: off, as it was closed
    void applyPowerRequest();
    void scheduleVblank();
    void onVblank();
    void scheduleOffTick(bool first = true);

    // ---- the alarm going off, for the front ends ----
    AlarmRing ring;
    bool ringAwaited = false;      // went off; its sound has not started yet
    std::uint64_t lastSoundUs = 0; // when the handheld last played sound
    void alarmWentOff();           // before the alarm switches the handheld on
    void followRinging(const Audio::Output &sound);

    // Resumed (MachineConfig::resume): the RTC, the counter and the alarm as
    // they were when the handheld was closed.
    void resumeClocks();

    // ---- the core's run (run_until.cpp), as the driver runs it ----
    // Why runUntil stopped.
    enum class Stop {
        Reached,    // nothing more to do up to t: the clock is at t, the next event after it
        HandOver,   // frames, sound or host actions are due to the front ends (deliverToFrontEnds)
        Spinning,   // threads ran spinSteps steps at one moment; at t, one ran: a later t lets time pass
        Unwakeable, // nothing is pending that could wake the device: the clock is at t (where t is not kForever)
        Stopped,    // quit, the run's end or a program's exit: status says how
        Deadlock,   // said on stderr; status is RunDeadlock
        Livelock,   // said on stderr; status is RunDeadlock
    };
    static constexpr std::uint64_t kForever = UINT64_MAX; // t on virtual time
    // Before the first step: the front ends attached, the run's end set, what
    // is due at the moment of power-on taken and handed over.
    void begin();
    // The device switched on, or left in standby as it was closed (resume).
    void switchOn();
    // Runs threads and fires events, in order, up to device time t: events
    // due at t fire. Between two steps it takes what other threads posted
    // (Pacing::takePosts) and a power change a program asked for. Knows
    // nothing of the host's clock.
    Stop runUntil(std::uint64_t t);
    // The run is over: every thread unwinds, every module unloads, the front
    // ends get the last of it and are detached. Returns the run's status.
    int end();
    // When the next event falls (device time), kForever if none is pending.
    std::uint64_t nextEventTime() const;
    // Threads that have run this many steps at one moment let time pass up to
    // t: the next event due by then fires, or the clock moves to t and
    // runUntil returns Spinning once one of them has run. The driver sets it
    // in real time; on virtual time (never) they hold back every event.
    std::uint64_t spinSteps = kForever;

    // ---- livelock ----
    std::uint64_t stepsAtNow = 0;        // core steps since the clock last moved
    std::uint64_t stepsNow = 0;          // the clock they were taken at
    std::map<std::string, int> spinning; // threads run in the last of those steps
    bool livelocked();
    std::string pendingEvents() const; // for the deadlock and livelock reports

    // ---- the stop asked, which another thread reads (the driver's watchdog) ----
    std::atomic<bool> stopAsked{false}; // quit() was called, or stop()
    std::atomic<int> stopStatus{RunOk};
    // Ends the process at once, after what the launcher asked to be done
    // first (MachineConfig::onHardStop): for a run that cannot be unwound.
    [[noreturn]] void hardStop(int status);

    void deliverToFrontEnds();
    // Whether a front end is given the pixels of this frame: a live one,
    // when the run is live (Pacing::live), only when liveFrame says so.
    bool pixelsWanted(bool liveFrame) const;
};

Core *currentCore(); // the running machine's, or null

} // namespace hh
