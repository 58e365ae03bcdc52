// The vertical blank and what the front ends get: frames, sound and the
// host actions that are due (what a live front end gets while the run is
// live, whoever runs the core says: Pacing, which the real-time driver
// answers in driver/live.cpp).
#include "core.hpp"

namespace hh {

// ------------------------------------------------------------ vblank

void Core::scheduleVblank() {
    kernel.atCpu(display.vblankTimeCpu(display.vcount + 1), "vblank", [this] { onVblank(); });
}

void Core::onVblank() {
    display.vcount++;
    // The picture of the frame that ends here: the buffer as it was scanned
    // out, before the threads woken by this vblank draw into it. While the
    // machine catches up, a live front end is given a frame only now and
    // then: the frames in between are not drawn for it.
    const bool want = pixelsWanted(pacing.liveFrameDueNow());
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

// ------------------------------------------------------------ the front ends

bool Core::pixelsWanted(bool liveFrame) const {
    for (FrontEnd *fe : frontEnds)
        if (fe->wantsPixels() && (!pacing.live() || !fe->live() || liveFrame)) return true;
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

void Core::deliverToFrontEnds() {
    bool frame = frameDue;
    frameDue = false;
    const Audio::Output &sound = audio.take();
    FrameInfo info{kernel.now, display.vcount,  nullptr,
                   power,      syscon.alarmSet, syscon.alarmSet ? syscon.counterTime(syscon.alarmValue) : 0};
    info.rtcUs = syscon.rtcAt(kernel.now);
    followRinging(sound);
    info.alarm = ring;
    // What live front ends are given (the real-time driver says); all of it on
    // virtual time.
    const Pacing::Handing h = pacing.handing(frame, sound, audio.outPos);
    if (frame) {
        if (pixelsWanted(h.liveFrame)) {
            if (!scannedOut) currentFrame();
            info.pixels = framePixels.data();
            info.picture = framePicture;
        }
        scannedOut = false;
    }
    auto actions = std::move(hostActions);
    hostActions.clear();
    for (FrontEnd *fe : frontEnds) {
        bool live = pacing.live() && fe->live();
        handSound(*fe, sound, live ? h.liveSkip : 0);
        if (frame && (!live || h.liveFrame)) fe->frame(info);
    }
    for (auto &a : actions) a(self);
    if (h.poll)
        for (FrontEnd *fe : frontEnds) fe->poll(self);
}

const std::uint32_t *Core::currentFrame() {
    std::uint64_t key = power == Power::On ? display.pictureGeneration() : 0;
    if (key != framePictureKey) {
        // The picture after the one converted last: its changed rows alone.
        const bool next = key != 0 && framePictureKey != 0 && key == framePictureKey + 1 &&
                          framePixels.size() == static_cast<std::size_t>(Display::kWidth) * Display::kHeight;
        if (next) {
            display.toPixels(framePixels.data(), display.changedFrom(), display.changedTo());
        } else {
            framePixels.assign(Display::kWidth * Display::kHeight, 0xff000000u);
            if (power == Power::On) display.toPixels(framePixels.data());
        }
        framePictureKey = key;
        framePicture++;
    }
    return framePixels.data();
}

} // namespace hh
