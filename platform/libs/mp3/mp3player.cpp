// The MP3 player: one tune held in memory, decoded block by block on a player
// thread of the program onto the audio channel given to MP3_Init. While play
// is requested the tune starts over when it ends; otherwise the thread sleeps.
#include <mp3player.h>
#include <pspaudio.h>
#include <pspthreadman.h>

#include "host/lifecycle.hpp"
#include "host/trace.hpp"
#include "libs/common/guest_file.hpp"
#include "mp3_stream.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kBlockFrames = 1152;
constexpr int kPlayerPriority = 0x12;
constexpr std::size_t kMaxMp3Bytes = 64u << 20;

std::mutex gMutex; // never held across a call that may block
struct Player {
    int channel = -1;   // reserved by MP3_Init
    SceUID thread = -1;
    bool quit = false;
    std::unique_ptr<hh::mp3::Stream> tune;
    bool playing = false;         // play requested
    bool endOfStream = false;     // the tune gave no sound at all: it cannot play
    std::size_t framesThisPass = 0;
};
Player gPlayer;

void onProgramEnd() {
    std::lock_guard lock(gMutex);
    gPlayer = Player{};
}

// Fills the block from the tune, starting it over at its end. False when
// nothing is to be played.
bool fillBlock(std::int16_t *block) {
    if (gPlayer.quit || !gPlayer.playing || !gPlayer.tune || gPlayer.channel < 0)
        return false;
    std::size_t done = 0;
    while (done < kBlockFrames) {
        const std::size_t got = gPlayer.tune->read(block + 2 * done, kBlockFrames - done);
        done += got;
        gPlayer.framesThisPass += got;
        if (done == kBlockFrames)
            break;
        // The tune ended. One that gave no sound in a whole pass cannot play.
        if (gPlayer.framesThisPass == 0 || !gPlayer.tune->rewind()) {
            gPlayer.endOfStream = true;
            gPlayer.playing = false;
            break;
        }
        gPlayer.framesThisPass = 0;
    }
    std::fill(block + 2 * done, block + 2 * kBlockFrames, std::int16_t{0});
    return done > 0;
}

int playerThread(SceSize, void *) {
    std::vector<std::int16_t> block(2 * kBlockFrames);
    for (;;) {
        bool quit, have;
        int channel;
        {
            std::lock_guard lock(gMutex);
            quit = gPlayer.quit;
            have = fillBlock(block.data());
            channel = gPlayer.channel;
        }
        if (quit)
            break;
        if (!have)
            sceKernelSleepThread();
        else
            sceAudioOutputBlocking(channel, PSP_AUDIO_VOLUME_MAX, block.data());
    }
    return 0;
}

void endPlayer() {
    SceUID thread;
    int channel;
    {
        std::lock_guard lock(gMutex);
        thread = gPlayer.thread;
        channel = gPlayer.channel;
        gPlayer.quit = true;
    }
    if (thread >= 0) {
        sceKernelWakeupThread(thread);
        sceKernelWaitThreadEnd(thread, nullptr);
        sceKernelDeleteThread(thread);
    }
    if (channel >= 0)
        sceAudioChRelease(channel);
    std::lock_guard lock(gMutex);
    gPlayer = Player{};
}

void wakePlayer() {
    SceUID thread;
    {
        std::lock_guard lock(gMutex);
        thread = gPlayer.thread;
    }
    if (thread >= 0)
        sceKernelWakeupThread(thread);
}

} // namespace

extern "C" {

void MP3_Init(int channel) {
    HH_API("MP3_Init");
    hh::addProgramEndHook(onProgramEnd);
    endPlayer(); // a second init starts afresh
    const int reserved = sceAudioChReserve(channel, kBlockFrames, PSP_AUDIO_FORMAT_STEREO);
    if (reserved < 0)
        std::fprintf(stderr,
                     "MP3_Init: cannot reserve audio channel %d (error 0x%08X); the tune will not play; "
                     "free that channel or pick another\n",
                     channel, static_cast<unsigned>(reserved));
    const SceUID thread =
        sceKernelCreateThread("MP3 player", playerThread, kPlayerPriority, 0x4000, PSP_THREAD_ATTR_USER, nullptr);
    if (thread < 0 || sceKernelStartThread(thread, 0, nullptr) < 0) {
        std::fprintf(stderr, "MP3_Init: cannot start the player thread (error 0x%08X); the tune will not play\n",
                     static_cast<unsigned>(thread));
        if (thread >= 0)
            sceKernelDeleteThread(thread);
        if (reserved >= 0)
            sceAudioChRelease(reserved);
    } else {
        std::lock_guard lock(gMutex);
        gPlayer.channel = reserved;
        gPlayer.thread = thread;
    }
    HH_VOID(channel);
}

int MP3_Load(const char *filename) {
    HH_API("MP3_Load");
    std::vector<std::uint8_t> bytes;
    std::string error;
    std::unique_ptr<hh::mp3::Stream> tune;
    if (!hh::libs::readGuestFile(filename, kMaxMp3Bytes, bytes, error))
        std::fprintf(stderr, "MP3_Load: %s: %s; put an MP3 file there\n", filename ? filename : "(null)",
                     error.c_str());
    else if (!(tune = hh::mp3::Stream::open(std::move(bytes), error)))
        std::fprintf(stderr, "MP3_Load: %s: %s; replace it with an MP3 file\n", filename, error.c_str());
    const int loaded = tune ? 1 : 0;
    {
        std::lock_guard lock(gMutex);
        gPlayer.tune = std::move(tune); // a failed load leaves no tune
        gPlayer.playing = false;
        gPlayer.endOfStream = false;
        gPlayer.framesThisPass = 0;
    }
    return HH_RET(loaded, filename);
}

int MP3_Play(void) {
    HH_API("MP3_Play");
    bool wake = false;
    int ok;
    {
        std::lock_guard lock(gMutex);
        ok = gPlayer.tune && !gPlayer.endOfStream && gPlayer.channel >= 0 ? 1 : 0;
        if (ok && !gPlayer.playing) {
            gPlayer.playing = true;
            wake = true;
        }
    }
    if (wake)
        wakePlayer();
    return HH_RET(ok);
}

void MP3_Pause(void) {
    HH_API("MP3_Pause");
    {
        std::lock_guard lock(gMutex);
        gPlayer.playing = false; // the tune keeps its place
    }
    HH_VOID();
}

int MP3_Stop(void) {
    HH_API("MP3_Stop");
    {
        std::lock_guard lock(gMutex);
        gPlayer.playing = false;
        if (gPlayer.tune)
            gPlayer.tune->rewind();
        gPlayer.framesThisPass = 0;
    }
    return HH_RET(0);
}

void MP3_End(void) {
    HH_API("MP3_End");
    endPlayer();
    HH_VOID();
}

void MP3_FreeTune(void) {
    HH_API("MP3_FreeTune");
    {
        std::lock_guard lock(gMutex);
        gPlayer.playing = false;
        gPlayer.tune.reset();
        gPlayer.endOfStream = false;
    }
    HH_VOID();
}

int MP3_EndOfStream(void) {
    HH_API("MP3_EndOfStream");
    int eos;
    {
        std::lock_guard lock(gMutex);
        eos = gPlayer.endOfStream ? 1 : 0;
    }
    return HH_RET(eos);
}

} // extern "C"
