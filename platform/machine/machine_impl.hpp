// The inside of the Machine: the board (board.hpp) with its power sequence,
// its front ends and the run control. Only the board's own files include it.
// Everything here belongs to the host thread that runs the machine, but for
// the inbox and the watchdog's atomics, which other threads use.
#pragma once
#include "board.hpp"
#include "inbox.hpp"

#include <atomic>
#include <map>
#include <semaphore>
#include <thread>

namespace hh {

struct Machine::Impl : Board {
    explicit Impl(Machine &self, MachineConfig c);
    ~Impl();

    Machine &self;
    std::vector<FrontEnd *> frontEnds;

    // ---- power ----
    std::uint64_t offTick = 0; // frames to the front ends while not on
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

    // ---- real time: virtual time paced by the wall clock, times speed ----
    // The machine never runs ahead of the wall clock. Behind it (load, a
    // stopped process, a suspended host) it runs the missed time as on
    // virtual time, every event at its own moment, as fast as it can; live
    // front ends are given only the present (FrontEnd::live).
    std::uint64_t wallBase = 0;   // the host clock when the run began, µs
    std::uint64_t virtBase = 0;   // the device clock then
    std::uint64_t hostNow = 0;    // the host clock at the driver's last look
    std::uint64_t wall = 0;       // where the wall clock had got to then, on the device's clock
    std::uint64_t closedLead = 0; // device time missed while closed (MachineConfig::resume): the wall clock's lead
    std::uint64_t wallTimeAt(std::uint64_t hostUs) const;
    std::uint64_t hostTimeOf(std::uint64_t deviceUs) const; // rounded up
    // Takes the host clock and, without a clock given, sets the RTC to the
    // host's local time at that same moment: the run's start. Resumed, the
    // clocks kept instead, the alarm armed, the wall clock ahead by the time
    // missed.
    void startClock();
    void resumeClocks();
    // Looks at the host clock: the speed reached, and the host's local time
    // followed (a time zone, daylight saving, or its clock set).
    void lookAtWallClock();
    // Waits for the wall clock to reach until, or for a post to the inbox.
    void waitWallClock(std::uint64_t until);
    // How far the machine is behind the wall clock now, in µs of host time.
    std::uint64_t behindUs() const;
    // The speed the host keeps up with, measured over a few seconds of host
    // time without a stall; said once when it falls short of the one asked for.
    std::uint64_t speedHostFrom = 0, speedVirtFrom = 0;
    bool speedToldShort = false;
    void measureSpeed();
    std::uint64_t hostTimeCheckedAt = 0; // when the host's local time was last compared
    void followHostTime();
    // What live front ends were last given, in host time.
    std::uint64_t liveFrameAt = 0, polledAt = 0;
    std::uint64_t behindSince = 0; // when the machine fell more than a frame behind, or 0

    // ---- livelock ----
    std::uint64_t stepsAtNow = 0;        // driver steps since the clock last moved
    std::uint64_t stepsNow = 0;          // the clock they were taken at
    std::map<std::string, int> spinning; // threads run in the last of those steps
    bool livelocked();
    std::string pendingEvents() const; // for the deadlock and livelock reports

    // ---- the watchdog (watchdog.cpp) ----
    std::thread watchdog;
    std::binary_semaphore watchEnd{0};  // released when the run is over
    std::atomic<bool> stopAsked{false}; // quit() was called
    std::atomic<int> stopStatus{RunOk};
    void startWatchdog();
    void stopWatchdog();
    [[noreturn]] void hardStop(int status);

    // ---- other threads ----
    Inbox inbox; // drained at each step of the run loop; a post wakes it

    int runLoop();
    void deliverToFrontEnds();
    // Whether a front end is given the pixels of this frame: a live one in
    // real time only when liveFrame says so.
    bool pixelsWanted(bool liveFrame) const;
    bool liveFrameDue(std::uint64_t behind) const;
};

} // namespace hh
