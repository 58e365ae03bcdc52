/*
 * Sonelle: sound effects from WAV files, played through libmikmod.
 *
 * Usage: WAV_Init() once, WAV_Load() each sound, WAV_Play() it as often as
 * wanted, call MikMod_Update() regularly so libmikmod mixes, WAV_Unload()
 * every sound, then WAV_End().
 *
 * Errors that happen inside libmikmod are printed by
 * the_mikmod_error_handler(); only WAV_Load() reports a failure (null).
 */
#ifndef SONELLE_H
#define SONELLE_H

#include <stdint.h>

#include <mikmod.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A loaded sound and the settings used the next time it is played. */
typedef struct WAV {
    SAMPLE *sample;  /* null when the file could not be loaded */
    int32_t voice;   /* voice of the latest WAV_Play, -1 before any */
    int32_t panning; /* 0 (left) .. 255 (right), 128 centre */
    int32_t volume;  /* 0 (silent) .. 255 (full) */
} WAV;

/* Sets libmikmod up for sound effects (16-bit mono software mixing, 32
 * effect voices) on the driver in md_device (0: autodetect) and starts
 * output. If the driver cannot be opened the error is printed and later
 * calls do no harm: sounds then load with a null sample and do not play. */
void WAV_Init(void);

/* As WAV_Init, but first selects the driver whose alias is driver_alias
 * (for example "wav", the disk writer) and passes params to it (for
 * example "file=out.wav"). A null alias keeps md_device as it is; an
 * unknown alias selects autodetection. A null params is taken as "". */
void WAV_InitWith(const char *driver_alias, const char *params);

/* Stops output and shuts libmikmod down. Unload all sounds before. */
void WAV_End(void);

/* Loads a mono PCM WAV file. Returns null only when memory runs out; a
 * file that cannot be loaded gives a record whose sample is null.
 * A new record has panning 128 and volume 255. */
WAV *WAV_Load(const char *filename);

/* Frees the sound and its record. Null does nothing. */
void WAV_Unload(WAV *wav);

/* Starts the sound on a free voice with the record's panning and volume.
 * An earlier playing of the same record goes on. Null does nothing. */
void WAV_Play(WAV *wav);

/* Stops the voice of the latest WAV_Play of this record. Null does nothing. */
void WAV_Stop(WAV *wav);

/* Store a volume / panning clamped to 0..255. A voice already playing
 * keeps its settings; they apply from the next WAV_Play. */
void WAV_SetVolume(WAV *wav, int vol);
void WAV_SetPan(WAV *wav, int pan);

/* Prints libmikmod's error state to stdout: "_mm_critical N", "_mm_errno N"
 * and the error message, one per line. Registered by WAV_Init. */
void the_mikmod_error_handler(void);

#ifdef __cplusplus
}
#endif

#endif /* SONELLE_H */
