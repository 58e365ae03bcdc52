// The vertical blank and what the front ends get: frames, sound and the
// host actions that are due.
#include "machine_impl.hpp"

namespace hh {

// ------------------------------------------------------------ vblank

void Machine::Impl::scheduleVblank() {
    kernel.atCpu(display.vblankTimeCpu(display.vcount + 1), [this] { onVblank(); });
}

void Machine::Impl::onVblank() {
    display.vcount++;
    // The picture of the frame that ends here: the buffer as it was scanned
    // out, before the threads woken by this vblank draw into it.
    bool want = false;
    for (FrontEnd *fe : frontEnds) want = want || fe->wantsPixels();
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
    // Behind the wall clock: the vblanks up to it pass without a frame.
    if (catchUpTo > kernel.now) {
        std::uint64_t cpuAt = kernel.cpu + (catchUpTo - kernel.now);
        while (display.vblankTimeCpu(display.vcount + 1) <= cpuAt) display.vcount++;
    }
    scheduleVblank();
}

// ------------------------------------------------------------ the driver

void Machine::Impl::deliverToFrontEnds(std::unique_lock<std::mutex> &lock) {
    bool frame = frameDue;
    frameDue = false;
    const Audio::Output &sound = audio.take();
    FrameInfo info{kernel.now, display.vcount,  nullptr,
                   power,      syscon.alarmSet, syscon.alarmSet ? syscon.counterTime(syscon.alarmValue) : 0};
    if (frame) {
        bool want = false;
        for (FrontEnd *fe : frontEnds) want = want || fe->wantsPixels();
        if (want) {
            if (!scannedOut) currentFrame();
            info.pixels = framePixels.data();
            info.picture = framePicture;
        }
        scannedOut = false;
    }
    auto actions = std::move(hostActions);
    hostActions.clear();
    lock.unlock();
    for (FrontEnd *fe : frontEnds) {
        const std::int16_t *pcm = sound.pcm.data();
        for (const Audio::Run &run : sound.runs) {
            if (run.silent)
                fe->audioGap(run.frames);
            else
                fe->audio(pcm, run.frames), pcm += 2 * run.frames;
        }
        if (frame) fe->frame(info);
    }
    for (auto &a : actions) a(self);
    if (frame && !kernel.virtualTime)
        for (FrontEnd *fe : frontEnds) fe->poll(self);
    lock.lock();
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
