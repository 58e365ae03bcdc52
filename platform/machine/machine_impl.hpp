// The inside of the Machine: kernel, devices, modules, power and front ends.
// Everything here is guarded by kernel.mutex.
#pragma once
#include "../host/machine.hpp"
#include "../devices/audio.hpp"
#include "../devices/display.hpp"
#include "../devices/storage.hpp"
#include "../loader/loader.hpp"
#include "../kernel/kernel.hpp"

#include <chrono>
#include <fstream>
#include <map>

namespace hh {

struct Machine::Impl {
    explicit Impl(Machine &self, MachineConfig c);
    ~Impl();

    Machine &self;
    MachineConfig config;
    Kernel kernel;
    Display display;
    Audio audio;
    Storage storage;
    Loader loader;
    std::vector<FrontEnd *> frontEnds;

    // ---- clock and system controller ----
    std::int64_t rtcStartUs = 0;  // the RTC at power-on, µs since 1970 (local time)
    std::uint32_t sysconBase = 0; // the counter at power-on
    bool alarmSet = false;
    std::uint32_t alarmValue = 0;
    std::uint64_t alarmEvent = 0;
    std::uint32_t counter() const;                        // 2 per second
    std::uint64_t counterTime(std::uint32_t value) const; // when the counter reaches value

    // ---- controller ----
    std::uint32_t buttonsHeld = 0; // as the front ends set them
    std::uint32_t latched = 0;     // the sample of the last vblank
    std::uint64_t latchedAt = 0;
    int ctrlCycle = 0, ctrlMode = 0; // sampling settings as programs set them

    // ---- power ----
    Power power = Power::Standby;
    enum class Request { None, Suspend, Standby } request = Request::None;
    std::uint64_t offTick = 0; // frames to the front ends while not on
    bool firstBoot = true;

    SceUID exitCallback = 0; // registered by the foreground program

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

    // ---- trace ----
    std::ofstream trace;

    // Lifecycle, all under the lock.
    void powerOn(); // boot: plugin start-up, then the program or the menu
    void enterSleep();
    void enterStandby();
    void wakeUp(); // from sleep or standby
    void applyPowerRequest();
    void onAlarm();
    void scheduleVblank();
    void onVblank();
    void scheduleOffTick(bool first = true);
    // The foreground program ended: the system menu takes over.
    void programEnded(Module *m);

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

Machine::Impl &machine(); // the current machine's inside; aborts when none exists
// Whether the code at returnAddress runs in kernel mode: a module's code takes
// its module's mode. Code of no module (the handheld's own, linked into the
// host program, or a test's) takes the mode of the current thread's module,
// kernel mode on a thread of no module.
bool callerIsKernel(const void *returnAddress);
#define HH_CALLER_IS_KERNEL() ::hh::callerIsKernel(__builtin_return_address(0))
Module *currentModule();
// The loaded module whose shared object holds address, or null (the system's
// own code, a test, or no module at all).
Module *moduleAt(const void *address);
// The module whose code made a call: the one holding the return address, or,
// for code of no module, the current thread's module.
Module *callerModule(const void *returnAddress);
// Starts entry as the thread threadName of a built-in module: a user-mode
// module of its own named moduleName, as a program would have, or the system's
// own kernel-mode module when moduleName is empty. Returns the module. The
// kernel's lock is held.
Module *startBuiltinThread(Machine::Impl &m, const std::string &moduleName, const std::string &threadName, int priority,
                           int stackSize, std::function<int()> entry);

} // namespace hh
