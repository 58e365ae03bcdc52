// Audio calls answer as the device does: reservation, release, data length and
// the output calls' checks.
#include "device_answers.hpp"

#include "pspaudio.h"

using namespace hh::test;

namespace {

// Reserves and, when that succeeds, releases again: the reservation's answer.
int reserve(int channel, int samples = 1024, int format = PSP_AUDIO_FORMAT_STEREO) {
    // The defaults are values the call accepts, so a case that changes one argument gets an answer
    // that depends on that argument alone. Cases with two bad arguments show which check comes
    // first: reserve(8, 17) gives the channel's error, reserve(0, 17, 1) the sample count's.
    int r = sceAudioChReserve(channel, samples, format);
    // An error code such as 0x80260003 has its top bit set and is negative as an int, so only a
    // granted channel is released. It has to be r and not channel: reserve(-9) is granted 7, and
    // if 7 stayed taken the next case, which also expects 7, would get a lower channel.
    if (r >= 0) sceAudioChRelease(r);
    return r;
}

// Reserves channel -1 with samples while all eight are taken, then frees them.
int reserveWithNoneFree(int samples) {
    // The answers are ignored, since a channel that was already taken serves as well: all that
    // matters is that none of the eight is free afterwards.
    for (int i = 0; i < 8; ++i) sceAudioChReserve(i, 1024, 0);
    // With 17 samples this still gives 0x80260005 and not the sample count's 0x80260006, so the
    // search for a free channel comes before the size check.
    int r = sceAudioChReserve(-1, samples, 0);
    // Frees all eight whatever r is, because later cases expect channel 2 not to be reserved and
    // channel 3 to be free.
    for (int i = 0; i < 8; ++i) sceAudioChRelease(i);
    return r;
}

// Runs call on a channel reserved for it (64 stereo samples), then releases it.
int onReserved(int (*call)(int channel)) {
    // The 64 samples are the 0x40 that the output cases expect back. Channel 3 must be free here,
    // so no earlier case may leave it reserved.
    int ch = sceAudioChReserve(3, 64, PSP_AUDIO_FORMAT_STEREO);
    // call is a plain function pointer, so the lambdas given to it can't capture anything and get
    // the channel as their argument.
    int r = call(ch);
    sceAudioChRelease(ch);
    return r;
}

// Zero-initialised, so the output cases play silence. It holds 1024 stereo samples, while a block
// of 64 stereo samples needs only 128 values. Being a global, it can be used by lambdas without a
// capture.
std::int16_t g_block[2 * 1024];

} // namespace

// The cases share the device's channels and depend on their order, so one that reserves a channel
// must also release it. Moving or inserting a case can change the answers of those after it.
TEST(DeviceAnswers, Audio) {
    expectDeviceAnswers({
        // audio/sceaudio/reserve.expected of the PSP hardware tests: any
        // negative channel takes the highest free one.
        {"reserve -9", [] { return reserve(-9); }, 7},
        {"reserve -2", [] { return reserve(-2); }, 7},
        {"reserve -1", [] { return reserve(-1); }, 7},
        {"reserve -2147483648", [] { return reserve(INT32_MIN); }, 7},
        {"reserve 0", [] { return reserve(0); }, 0},
        {"reserve 7", [] { return reserve(7); }, 7},
        {"reserve 8", [] { return reserve(8); }, 0x80260003},
        {"reserve 256", [] { return reserve(256); }, 0x80260003},
        {"reserve 2147483647", [] { return reserve(INT32_MAX); }, 0x80260003},
        {"reserve 64 samples", [] { return reserve(0, 64); }, 0},
        {"reserve 65472 samples", [] { return reserve(0, 65472); }, 0},
        {"reserve -64 samples", [] { return reserve(0, -64); }, 0x80260006},
        {"reserve 0 samples", [] { return reserve(0, 0); }, 0x80260006},
        {"reserve 17 samples", [] { return reserve(0, 17); }, 0x80260006},
        {"reserve 96 samples", [] { return reserve(0, 96); }, 0x80260006},
        {"reserve 4112 samples", [] { return reserve(0, 4112); }, 0x80260006},
        {"reserve 65504 samples", [] { return reserve(0, 65504); }, 0x80260006},
        {"reserve format -1", [] { return reserve(0, 1024, -1); }, 0x80260007},
        {"reserve format 1", [] { return reserve(0, 1024, 1); }, 0x80260007},
        {"reserve format 0x10", [] { return reserve(0, 1024, 0x10); }, 0},
        {"reserve format 0x11", [] { return reserve(0, 1024, 0x11); }, 0x80260007},
        {"reserve the same channel twice",
         [] {
             // Done by hand because reserve() would release the channel before the second attempt.
             // A taken channel asked for by number gives 0x80260003, the same as a channel out of
             // range; 0x80260005 is for a negative channel with none free.
             sceAudioChReserve(7, 1024, 0);
             int r = sceAudioChReserve(7, 1024, 0);
             // One release is enough, since the second reservation was refused.
             sceAudioChRelease(7);
             return r;
         },
         0x80260003},
        {"reserve -1 with no channel left", [] { return reserveWithNoneFree(1024); }, 0x80260005},
        // The order of the reservation's checks (a firmware re-implementation,
        // uofw/uofw): the channel, then the sample count, then the format.
        {"reserve -1 with no channel left, 17 samples", [] { return reserveWithNoneFree(17); }, 0x80260005},
        {"reserve 8, 17 samples", [] { return reserve(8, 17); }, 0x80260003},
        {"reserve 0, 17 samples, format 1", [] { return reserve(0, 17, 1); }, 0x80260006},
        // Release (uofw/uofw).

        {"release a channel never reserved", [] { return sceAudioChRelease(2); }, 0x80260008},
        {"release channel 8", [] { return sceAudioChRelease(8); }, 0x80260003},
        {"release a reserved channel",
         [] {
             // Leaves channel 2 released, which the next case needs to see a second release
             // refused, as do the later cases that use channel 2 as one not reserved.
             sceAudioChReserve(2, 1024, 0);
             return sceAudioChRelease(2);
         },
         0},
        {"release it twice", [] { return sceAudioChRelease(2); }, 0x80260008},
        // audio/sceaudio/datalen.expected; the order, the length before the
        // reservation: uofw/uofw.
        {"data length, not reserved", [] { return sceAudioSetChannelDataLen(2, 1024); }, 0x80260001},
        {"data length, not reserved, bad length", [] { return sceAudioSetChannelDataLen(2, 63); }, 0x80260006},
        {"data length, channel 8", [] { return sceAudioSetChannelDataLen(8, 1024); }, 0x80260003},
        {"data length -64", [] { return onReserved([](int ch) { return sceAudioSetChannelDataLen(ch, -64); }); },
         0x80260006},
        {"data length 0", [] { return onReserved([](int ch) { return sceAudioSetChannelDataLen(ch, 0); }); },
         0x80260006},
        {"data length 64", [] { return onReserved([](int ch) { return sceAudioSetChannelDataLen(ch, 64); }); }, 0},
        {"data length 65472", [] { return onReserved([](int ch) { return sceAudioSetChannelDataLen(ch, 65472); }); },
         0},
        {"data length 65536", [] { return onReserved([](int ch) { return sceAudioSetChannelDataLen(ch, 65536); }); },
         0x80260006},
        // audio/sceaudio/output.expected: the output calls' volume, channel and
        // buffer checks; a call gives the block's sample count.
        {"output blocking, volume -1",
         [] { return onReserved([](int ch) { return sceAudioOutputBlocking(ch, -1, g_block); }); }, 0x40},
        {"output blocking, volume -256",
         [] { return onReserved([](int ch) { return sceAudioOutputBlocking(ch, -256, g_block); }); }, 0x40},
        {"output blocking, volume 0xFFFF",
         [] { return onReserved([](int ch) { return sceAudioOutputBlocking(ch, 0xFFFF, g_block); }); }, 0x40},
        {"output blocking, volume 0x10000",
         [] { return onReserved([](int ch) { return sceAudioOutputBlocking(ch, 0x10000, g_block); }); }, 0x8026000B},
        {"output blocking, NULL data",
         [] { return onReserved([](int ch) { return sceAudioOutputBlocking(ch, 0x8000, nullptr); }); }, 0x40},
        {"output blocking, channel -1", [] { return sceAudioOutputBlocking(-1, 0x8000, g_block); }, 0x80260003},
        {"output blocking, channel not reserved", [] { return sceAudioOutputBlocking(2, 0x8000, g_block); },
         0x80260001},
        // The volume is checked before the channel (uofw/uofw).
        {"output blocking, channel 8, volume 0x10000", [] { return sceAudioOutputBlocking(8, 0x10000, g_block); },
         0x8026000B},
        {"output blocking, not reserved, volume 0x10000", [] { return sceAudioOutputBlocking(2, 0x10000, g_block); },
         0x8026000B},
        {"panned blocking, channel 8, volume -1/0", [] { return sceAudioOutputPannedBlocking(8, -1, 0, g_block); },
         0x8026000B},
        {"panned blocking, volume -1/0",
         [] { return onReserved([](int ch) { return sceAudioOutputPannedBlocking(ch, -1, 0, g_block); }); },
         0x8026000B},
        {"panned blocking, volume 0x10000/0",
         [] { return onReserved([](int ch) { return sceAudioOutputPannedBlocking(ch, 0x10000, 0, g_block); }); },
         0x8026000B},
    });
}
