// The inside of the Machine: the board (board.hpp) with its power sequence,
// its front ends and the run control. Only the board's own files include it.
// Everything here is guarded by kernel.mutex.
#pragma once
#include "board.hpp"

#include <map>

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
    std::vector<std::function<void(Machine &)>> hostActions; // due, to run unlocked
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

    // Lifecycle, all under the lock.
    void powerOn(); // boot: plugin start-up, then the program or the menu
    void enterSleep();
    void enterStandby();
    void wakeUp(); // from sleep or standby
    void applyPowerRequest();
    void scheduleVblank();
    void onVblank();
    void scheduleOffTick(bool first = true);

    // ---- real time: the clock is the wall clock since the run began, times speed ----
    std::uint64_t wallBase = 0;     // the wall clock when the run began, µs
    std::uint64_t virtBase = 0;     // the device clock then
    std::uint64_t wallTime() const; // where the wall clock has got to, on the device's clock
    std::uint64_t catchUpTo = 0;    // while events the host fell behind on fire: the wall time
    // Fires the events the wall clock has passed, in order, and moves the
    // clock to it: when the host falls behind (load, a stopped process, a
    // suspended machine), the frames in between are dropped.
    void followWallClock(std::unique_lock<std::mutex> &lock);
    void waitWallClock(std::unique_lock<std::mutex> &lock, std::uint64_t until);
    // The speed the host keeps up with, measured over a few seconds of wall
    // time without a stall; said once when it falls short of the one asked for.
    std::uint64_t speedWallFrom = 0, speedVirtFrom = 0, speedSkipped = 0;
    bool speedToldShort = false;
    void measureSpeed(std::uint64_t wall, std::uint64_t behind);

    // ---- livelock (virtual time) ----
    std::uint64_t stepsAtNow = 0;        // driver steps since the clock last moved
    std::uint64_t stepsNow = 0;          // the clock they were taken at
    std::map<std::string, int> spinning; // threads run in the last of those steps
    bool livelocked();

    int runLoop();
    void deliverToFrontEnds(std::unique_lock<std::mutex> &lock);
};

} // namespace hh
