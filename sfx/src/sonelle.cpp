// Sound effects over libmikmod 3.3.
#include "sonelle.h"

#include <cstdio>
#include <cstdlib>

// Exported by libmikmod 3.3.11 but missing from its header. It frees memory
// that libmikmod allocated, such as a SAMPLE record.
extern "C" void MikMod_free(void *);

namespace {

// Voice numbers are SBYTE in libmikmod 3.3, and effect voices are numbered
// after the music voices. We play no music, so no music voices: the effect
// voices are then 0..31 and every one of them is addressable.
constexpr int kMusicVoices = 0;
constexpr int kEffectVoices = 32;

// md_mode: 16-bit, software effects and music, high-quality mixer, mono.
constexpr UWORD kMixMode = DMODE_16BITS | DMODE_SOFT_SNDFX | DMODE_SOFT_MUSIC | DMODE_HQMIXER;

// libmikmod 3.3.11 links a loader into its list again when registered twice,
// which makes the list circular and the next registration loop forever. The
// lists outlive MikMod_Exit, so registering once per process is enough.
bool registered = false;

// True while libmikmod is initialised with our voices. After a failed
// MikMod_Init, loading a sample crashes inside libmikmod, so loads and plays
// are skipped until a later WAV_Init succeeds.
bool mixer_ready = false;

int32_t clamp_byte(int value) {
    if (value < 0) return 0;
    if (value > 255) return 255;
    return value;
}

} // namespace

extern "C" {

void the_mikmod_error_handler(void) {
    const char *message = MikMod_strerror(MikMod_errno);
    std::printf("_mm_critical %d\n", static_cast<int>(MikMod_critical));
    std::printf("_mm_errno %d\n", MikMod_errno);
    std::printf("%s\n", message ? message : "");
}

void WAV_InitWith(const char *driver_alias, const char *params) {
    MikMod_RegisterErrorHandler(the_mikmod_error_handler);
    if (!registered) {
        MikMod_RegisterAllLoaders();
        MikMod_RegisterAllDrivers();
        registered = true;
    }

    md_mode = kMixMode;
    md_reverb = 0;
    md_pansep = 128;
    md_volume = 128;
    md_sndfxvolume = 128;
    if (driver_alias) md_device = static_cast<UWORD>(MikMod_DriverFromAlias(driver_alias));

    // Failures are reported by the error handler; we go on either way.
    mixer_ready = MikMod_Init(params ? params : "") == 0;
    // A failure here shuts libmikmod down again.
    if (MikMod_SetNumVoices(kMusicVoices, kEffectVoices) != 0) mixer_ready = false;
    Player_Start(nullptr);
    // Player_Start without a module leaves output off in libmikmod 3.3.11,
    // and nothing would be mixed.
    if (mixer_ready) MikMod_EnableOutput();
}

void WAV_Init(void) { WAV_InitWith(nullptr, ""); }

void WAV_End(void) {
    Player_Stop();
    MikMod_Exit();
    mixer_ready = false;
}

WAV *WAV_Load(const char *filename) {
    auto *wav = static_cast<WAV *>(std::calloc(1, sizeof(WAV)));
    if (!wav) return nullptr;

    SAMPLE *sample = nullptr;
    if (mixer_ready && filename) sample = Sample_Load(filename);
    // A WAV whose data is shorter than its header says comes back with a
    // negative handle: the mixer has no data for it, and both Sample_Free
    // and playing it would index the mixer's sample table at -1. Only the
    // record itself is ours to free.
    if (sample && sample->handle < 0) {
        MikMod_free(sample);
        sample = nullptr;
    }

    wav->sample = sample;
    wav->voice = -1;
    wav->panning = 128;
    wav->volume = 255;
    return wav;
}

void WAV_Unload(WAV *wav) {
    if (!wav) return;
    Sample_Free(wav->sample);
    std::free(wav);
}

void WAV_Play(WAV *wav) {
    if (!wav) return;
    if (!mixer_ready || !wav->sample) {
        wav->voice = -1;
        return;
    }
    wav->voice = Sample_Play(wav->sample, 0, 0);
    Voice_SetPanning(static_cast<SBYTE>(wav->voice), static_cast<ULONG>(wav->panning));
    Voice_SetVolume(static_cast<SBYTE>(wav->voice), static_cast<UWORD>(wav->volume));
}

void WAV_Stop(WAV *wav) {
    // A record that never played, or whose play failed, has no voice: it
    // stops nothing, whatever another record plays.
    if (!wav || wav->voice < 0) return;
    const auto voice = static_cast<SBYTE>(wav->voice);
    Voice_Stop(voice);
    // A voice started since the last MikMod_Update is only marked to start,
    // and libmikmod 3.3.11 starts it at the next mix despite Voice_Stop. The
    // mixer drops a voice whose frequency is 0; the next Sample_Play on this
    // voice sets the frequency again.
    Voice_SetFrequency(voice, 0);
}

void WAV_SetVolume(WAV *wav, int vol) {
    if (wav) wav->volume = clamp_byte(vol);
}

void WAV_SetPan(WAV *wav, int pan) {
    if (wav) wav->panning = clamp_byte(pan);
}

} // extern "C"
