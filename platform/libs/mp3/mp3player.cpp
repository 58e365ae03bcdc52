// The MP3 player: one tune held in memory, decoded block by block on a player
// thread of the program onto the audio channel given to MP3_Init. While play
// is requested the tune starts over when it ends; otherwise the thread sleeps.
#include <mp3player.h>
#include <pspaudio.h>
#include <pspthreadman.h>

#include "host/lifecycle.hpp"
#include "libs/common/player_thread.hpp"
#include "host/trace.hpp"
#include "libs/common/guest_file.hpp"
#include "mp3_stream.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kBlockFrames = 1152;
constexpr std::size_t kMaxMp3Bytes = 64u << 20;

struct Player {
    int channel = -1; // reserved by MP3_Init
    std::unique_ptr<hh::mp3::Stream> tune;
    bool playing = false;     // play requested
    bool endOfStream = false; // the tune gave no sound at all: it cannot play
    std::size_t framesThisPass = 0;
};

// The calling program's player.
struct State : hh::LibraryState {
    Player player;
    hh::libs::PlayerThread thread;
};

State &state() { return hh::programState<State>(); }

// Fills the block from the tune, starting it over at its end. False when
// nothing is to be played.
bool fillBlock(Player &player, std::int16_t *block) {
    if (!player.playing || !player.tune || player.channel < 0) return false;
    std::size_t done = 0;
    while (done < kBlockFrames) {
        const std::size_t got = player.tune->read(block + 2 * done, kBlockFrames - done);
        done += got;
        player.framesThisPass += got;
        if (done == kBlockFrames) break;
        // The tune ended. One that gave no sound in a whole pass cannot play.
        if (player.framesThisPass == 0 || !player.tune->rewind()) {
            player.endOfStream = true;
            player.playing = false;
            break;
        }
        player.framesThisPass = 0;
    }
    std::fill(block + 2 * done, block + 2 * kBlockFrames, std::int16_t{0});
    return done > 0;
}

// One block of the player thread, played on the channel of MP3_Init.
hh::libs::PlayerThread::Pass playBlock(State &s, std::int16_t *block) {
    if (!fillBlock(s.player, block)) return hh::libs::PlayerThread::Pass::Idle;
    sceAudioOutputBlocking(s.player.channel, PSP_AUDIO_VOLUME_MAX, block);
    return hh::libs::PlayerThread::Pass::Played;
}

void endPlayer(State &s) {
    s.thread.stop();
    if (s.player.channel >= 0) sceAudioChRelease(s.player.channel);
    s.player = Player{};
}

} // namespace

extern "C" {

void MP3_Init(int channel) {
    HH_API("MP3_Init");
    State &s = state();
    endPlayer(s); // a second init starts afresh
    const int reserved = sceAudioChReserve(channel, kBlockFrames, PSP_AUDIO_FORMAT_STEREO);
    if (reserved < 0)
        std::fprintf(stderr,
                     "MP3_Init: cannot reserve audio channel %d (error 0x%08X); the tune will not play; "
                     "free that channel or pick another\n",
                     channel, static_cast<unsigned>(reserved));
    s.player.channel = reserved;
    auto block = std::make_shared<std::vector<std::int16_t>>(2 * kBlockFrames);
    if (const int error = s.thread.start("MP3 player", {[&s, block] { return playBlock(s, block->data()); }, {}});
        error < 0) {
        std::fprintf(stderr, "MP3_Init: cannot start the player thread (error 0x%08X); the tune will not play\n",
                     static_cast<unsigned>(error));
        if (reserved >= 0) sceAudioChRelease(reserved);
        s.player.channel = -1;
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
    State &s = state();
    s.player.tune = std::move(tune); // a failed load leaves no tune
    s.player.playing = false;
    s.player.endOfStream = false;
    s.player.framesThisPass = 0;
    return HH_RET(loaded, filename);
}

int MP3_Play(void) {
    HH_API("MP3_Play");
    State &s = state();
    const int can = s.player.tune && !s.player.endOfStream && s.player.channel >= 0 ? 1 : 0;
    if (can && !s.player.playing) {
        s.player.playing = true;
        s.thread.wake();
    }
    return HH_RET(can);
}

void MP3_Pause(void) {
    HH_API("MP3_Pause");
    state().player.playing = false; // the tune keeps its place
    HH_VOID();
}

int MP3_Stop(void) {
    HH_API("MP3_Stop");
    State &s = state();
    s.player.playing = false;
    if (s.player.tune) s.player.tune->rewind();
    s.player.framesThisPass = 0;
    return HH_RET(0);
}

void MP3_End(void) {
    HH_API("MP3_End");
    endPlayer(state());
    HH_VOID();
}

void MP3_FreeTune(void) {
    HH_API("MP3_FreeTune");
    State &s = state();
    s.player.playing = false;
    s.player.tune.reset();
    s.player.endOfStream = false;
    HH_VOID();
}

int MP3_EndOfStream(void) {
    HH_API("MP3_EndOfStream");
    return HH_RET(state().player.endOfStream ? 1 : 0);
}

} // extern "C"
