// A program for the library tests: plays a looping sound on the right
// channel only with the WAV player, and quits after one second.
#include <pgeWav.h>
#include <pspkernel.h>

PSP_MODULE_INFO("WavProgram", 0, 1, 0);

extern "C" int main() {
    pgeWavInit();
    pgeWav *wav = pgeWavLoad("right.wav");
    pgeWavVolume(wav, 0, 255);
    pgeWavLoop(wav, 1);
    pgeWavPlay(wav);
    sceKernelDelayThread(1000000);
    sceKernelExitGame();
    return 0;
}
