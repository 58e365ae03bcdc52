/* Loads a missing file and plays it, through the installed library. */
#include <sonelle.h>
#include <stdio.h>

int main(int argc, char **argv) {
    WAV *wav;
    int ok;
    if (argc != 2) return 2;
    WAV_InitWith("wav", argv[1]);
    wav = WAV_Load("/nonexistent/sound.wav");
    WAV_SetVolume(wav, 300);
    WAV_Play(wav);
    ok = wav != NULL && wav->sample == NULL && wav->volume == 255;
    WAV_Unload(wav);
    WAV_End();
    puts(ok ? "consumer ok" : "consumer FAILED");
    return ok ? 0 : 1;
}
