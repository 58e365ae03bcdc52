// The inside of the Machine: the board (board.hpp) with its power sequence,
// its front ends and the run control, and the real-time driver beside it
// (driver/: pacing by the host's clock, the inbox, the watchdog). Only the
// board's own files include it. Everything here belongs to the host thread
// that runs the machine, but for the inbox and the watchdog's atomics, which
// other threads use.
#pragma once
#include "board.hpp"
#include "driver/inbox.hpp"
#include "driver/real_time.hpp"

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

    // ---- real time: the driver that paces the core by the host's clock ----
    RealTime realTime{*this};
    // Resumed (MachineConfig::resume): the RTC, the counter and the alarm as
    // they were when the handheld was closed.
    void resumeClocks();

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
};

} // namespace hh
