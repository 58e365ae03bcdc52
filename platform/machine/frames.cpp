// The vertical blank and what the front ends get: frames, sound and the
// host actions that are due.
#include "machine_impl.hpp"

namespace hh {

// ------------------------------------------------------------ vblank

void Machine::Impl::scheduleVblank() {
    kernel.atCpu(display.vblankTimeCpu(display.vcount + 1), "vblank", [this] { onVblank(); });
}

void Machine::Impl::onVblank() {
    display.vcount++;
    // The picture of the frame that ends here: the buffer as it was scanned
    // out, before the threads woken by this vblank draw into it. While the
    // machine catches up, a live front end is given a frame only now and
    // then: the frames in between are not drawn for it.
    const bool want = pixelsWanted(liveFrameDue(behindUs()));
    if (want) currentFrame();
    scannedOut = want;
    if (display.hasPending) {
        display.shown = display.pending;
        display.hasPending = false;
    }
    ctrl.latch(kernel.now);
    for (SceUID id : display.waiters)
        if (Thread *t = kernel.find(id)) kernel.wake(t);
    display.waiters.clear();
    for (SceUID id : ctrl.waiters)
        if (Thread *t = kernel.find(id)) kernel.wake(t);
    ctrl.waiters.clear();
    audio.advance(kernel.now, true);
    frameDue = true;
    scheduleVblank();
}

// ------------------------------------------------------------ the driver

// In real time a live front end is given only the present: a frame when the
// machine is within a frame of the wall clock (and, once it has been behind
// for kBehindFrameUs, one every kBehindFrameUs, so that a window that cannot
// keep up still shows its newest frame), and the sound of the last
// kLiveSoundUs. Input is read at every frame given, and at least every kPollUs
// while the machine catches up. All host time.
static const std::uint64_t kLiveLagUs = 1001000 / 60 + 1;
static const std::uint64_t kBehindFrameUs = 250000;
static const std::uint64_t kLiveSoundUs = 200000;
static const std::uint64_t kPollUs = 16000;

// Whether a live front end gets the frame when the machine is that far behind.
bool Machine::Impl::liveFrameDue(std::uint64_t behind) const {
    const std::uint64_t since = behindSince ? behindSince : hostNow;
    return behind <= kLiveLagUs || hostNow >= std::max(liveFrameAt, since) + kBehindFrameUs;
}

bool Machine::Impl::pixelsWanted(bool liveFrame) const {
    const bool realTime = !kernel.virtualTime;
    for (FrontEnd *fe : frontEnds)
        if (fe->wantsPixels() && (!realTime || !fe->live() || liveFrame)) return true;
    return false;
}

// Hands one front end the output's runs from the frame skip on.
static void handSound(FrontEnd &fe, const Audio::Output &sound, std::uint64_t skip) {
    const std::int16_t *pcm = sound.pcm.data();
    for (const Audio::Run &run : sound.runs) {
        std::uint64_t dropped = std::min(skip, run.frames);
        skip -= dropped;
        if (run.silent) {
            if (run.frames > dropped) fe.audioGap(run.frames - dropped);
        } else {
            if (run.frames > dropped) fe.audio(pcm + 2 * dropped, run.frames - dropped);
            pcm += 2 * run.frames;
        }
    }
}

void Machine::Impl::deliverToFrontEnds() {
    bool frame = frameDue;
    frameDue = false;
    const Audio::Output &sound = audio.take();
    FrameInfo info{kernel.now, display.vcount,  nullptr,
                   power,      syscon.alarmSet, syscon.alarmSet ? syscon.counterTime(syscon.alarmValue) : 0};
    info.rtcUs = syscon.rtcAt(kernel.now);
    followRinging(sound);
    info.alarm = ring;
    // What live front ends are given; all of it on virtual time.
    bool realTime = !kernel.virtualTime;
    std::uint64_t behind = behindUs();
    if (behind <= kLiveLagUs)
        behindSince = 0;
    else if (!behindSince)
        behindSince = hostNow;
    bool liveFrame = frame && liveFrameDue(behind);
    if (frame) {
        if (pixelsWanted(liveFrame)) {
            if (!scannedOut) currentFrame();
            info.pixels = framePixels.data();
            info.picture = framePicture;
        }
        scannedOut = false;
    }
    if (liveFrame) liveFrameAt = hostNow;
    bool poll = realTime && (liveFrame || hostNow >= polledAt + kPollUs);
    if (poll) polledAt = hostNow;
    std::uint64_t liveSkip = 0;
    if (behind > kLiveSoundUs) {
        std::uint64_t total = 0;
        for (const Audio::Run &run : sound.runs) total += run.frames;
        std::uint64_t keepFrom = Audio::sampleAt(wall - static_cast<std::uint64_t>(kLiveSoundUs * kernel.speed));
        std::uint64_t start = audio.outPos - total;
        liveSkip = keepFrom > start ? std::min(total, keepFrom - start) : 0;
    }
    auto actions = std::move(hostActions);
    hostActions.clear();
    for (FrontEnd *fe : frontEnds) {
        bool live = realTime && fe->live();
        handSound(*fe, sound, live ? liveSkip : 0);
        if (frame && (!live || liveFrame)) fe->frame(info);
    }
    for (auto &a : actions) a(self);
    if (poll)
        for (FrontEnd *fe : frontEnds) fe->poll(self);
}

const std::uint32_t *Machine::Impl::currentFrame() {
    std::uint64_t key = power == Power::On ? display.pictureGeneration() : 0;
    if (key != framePictureKey) {
        framePixels.assign(Display::kWidth * Display::kHeight, 0xff000000u);
        if (power == Power::On) display.toPixels(framePixels.data());
        framePictureKey = key;
        framePicture++;
    }
    return framePixels.data();
}

} // namespace hh
