// File calls answer as the device does: codes for missing files and bad
// descriptors, the buffer and size checks of a transfer, and seek rules.
#include "device_answers.hpp"

#include "pspiofilemgr.h"

#include <cstring>

using namespace hh::test;

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"; // 36 bytes, as the hardware test writes
SceUID g_wo = -1, g_ro = -1;
char g_buf[128];

// A seek's full 64-bit answer folded to 32 bits: error codes come back
// sign-extended (ffffffff80020324), positions as themselves.
int seek(SceOff offset, int whence) { return static_cast<int>(sceIoLseek(g_ro, offset, whence)); }

// 1 when the file opens with these flags (and is closed again), else the error.
int openedWith(const char *name, int flags) {
    SceUID fd = sceIoOpen(name, flags, 0777);
    return fd < 0 ? fd : (sceIoClose(fd), 1);
}
int opened(const char *name) { return openedWith(name, PSP_O_RDONLY); }
int made(const char *name) { return openedWith(name, PSP_O_WRONLY | PSP_O_CREAT); }

} // namespace

TEST(DeviceAnswers, Io) {
    expectDeviceAnswers({
        // io/file/file.expected and io/open/badparent.expected of the PSP hardware tests.
        {"open a missing file", [] { return sceIoOpen("ms0:/__filetest/nofile", PSP_O_RDONLY, 0777); }, 0x80010002},
        {"open in a missing directory", [] { return sceIoOpen("ms0:/noexist/item.txt", PSP_O_RDONLY, 0777); },
         0x80010002},
        {"close 9999", [] { return sceIoClose(9999); }, 0x80020323},
        // An existing name: an emulator's (hrydgard/ppsspp); an unknown device:
        // a firmware re-implementation's (uofw/uofw).
        {"mkdir ms0:/__filetest", [] { return sceIoMkdir("ms0:/__filetest", 0777); }, 0},
        {"mkdir it again", [] { return sceIoMkdir("ms0:/__filetest", 0777); }, 0x80010011},
        {"mkdir with a missing parent", [] { return sceIoMkdir("ms0:/__filetest/a/b", 0777); }, 0x80010002},
        {"mkdir on a bad device", [] { return sceIoMkdir("nodev0:/x", 0777); }, 0x80020321},
        // Write only.
        {"open for writing",
         [] {
             g_wo = sceIoOpen("ms0:/__filetest/testfile", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
             return g_wo >= 0 ? 1 : g_wo;
         },
         1},
        {"write 36 bytes", [] { return sceIoWrite(g_wo, kAlphabet, 36); }, 36},
        {"read 128 from a write-only file", [] { return sceIoRead(g_wo, g_buf, 128); }, 0x80020323},
        {"write 0 bytes", [] { return sceIoWrite(g_wo, kAlphabet, 0); }, 0},
        // A size with the top bit set reaches kernel memory: refused before the
        // descriptor is looked at (uofw/uofw).
        {"write a negative size", [] { return sceIoWrite(g_wo, kAlphabet, static_cast<SceSize>(-1)); }, 0x800200D3},
        {"write a negative size to 9999", [] { return sceIoWrite(9999, kAlphabet, static_cast<SceSize>(-1)); },
         0x800200D3},
        {"read a negative size from 9999", [] { return sceIoRead(9999, g_buf, static_cast<SceSize>(-1)); }, 0x800200D3},
        // The handheld's own: a null buffer.
        {"write NULL, 0 bytes", [] { return sceIoWrite(g_wo, nullptr, 0); }, 0x80010016},
        {"write NULL", [] { return sceIoWrite(g_wo, nullptr, 36); }, 0x80010016},
        {"close", [] { return sceIoClose(g_wo); }, 0},
        // Seeking, on the same file opened for reading: a position before the
        // start is -1 for both calls (io/file/file.expected); the position stays
        // (hrydgard/ppsspp).
        {"open for reading",
         [] {
             g_ro = sceIoOpen("ms0:/__filetest/testfile", PSP_O_RDONLY, 0777);
             return g_ro >= 0 ? 1 : g_ro;
         },
         1},
        {"read 128", [] { return sceIoRead(g_ro, g_buf, 128); }, 36},
        {"lseek -10 from the end", [] { return seek(-10, PSP_SEEK_END); }, 0x1A},
        {"read 128", [] { return sceIoRead(g_ro, g_buf, 128); }, 10},
        {"lseek -10 from here", [] { return seek(-10, PSP_SEEK_CUR); }, 0x1A},
        {"read 5", [] { return sceIoRead(g_ro, g_buf, 5); }, 5},
        {"lseek -10 from the start", [] { return seek(-10, PSP_SEEK_SET); }, 0xFFFFFFFF},
        {"lseek 200 from the start", [] { return seek(200, PSP_SEEK_SET); }, 0xC8},
        {"read 128 past the end", [] { return sceIoRead(g_ro, g_buf, 128); }, 0},
        {"lseek -100 from the end", [] { return seek(-100, PSP_SEEK_END); }, 0xFFFFFFFF},
        {"lseek 0 from here: it stayed", [] { return seek(0, PSP_SEEK_CUR); }, 0xC8},
        // The origin's check, in a firmware re-implementation (uofw/uofw).
        {"lseek 0, origin 3", [] { return seek(0, 3); }, 0x80020324},
        {"lseek 0, origin -1", [] { return seek(0, -1); }, 0x80020324},
        // The handheld's own: FAT keeps no file of 4 GiB.
        {"lseek 4294967296 from the start", [] { return seek(4294967296LL, PSP_SEEK_SET); }, 0x80010016},
        {"lseek 2147483648 from the start", [] { return seek(2147483648LL, PSP_SEEK_SET); }, 0x80000000},
        {"sceIoLseek's -1 is 64 bits wide", [] { return sceIoLseek(g_ro, -10, PSP_SEEK_SET) == SceOff{-1} ? 1 : 0; },
         1},
        {"lseek32 -10 from the start", [] { return sceIoLseek32(g_ro, -10, PSP_SEEK_SET); }, 0xFFFFFFFF},
        {"lseek32 -10 from the end, then where it is",
         [] {
             sceIoLseek32(g_ro, 5, PSP_SEEK_SET);
             return sceIoLseek32(g_ro, -100, PSP_SEEK_END) == -1 ? sceIoLseek32(g_ro, 0, PSP_SEEK_CUR) : -2;
         },
         5},
        {"lseek32 0, origin 3", [] { return sceIoLseek32(g_ro, 0, 3); }, 0x80020324},
        {"write to a read-only file", [] { return sceIoWrite(g_ro, kAlphabet, 2); }, 0x80020323},
        // Remove: an open file and a directory are the handheld's own.
        {"remove the open file", [] { return sceIoRemove("ms0:/__filetest/testfile"); }, 0x8001000D},
        {"close", [] { return sceIoClose(g_ro); }, 0},
        {"lseek a closed file", [] { return seek(0, PSP_SEEK_SET); }, 0x80020323},
        {"remove a directory", [] { return sceIoRemove("ms0:/__filetest"); }, 0x8001000D},
        {"remove the file", [] { return sceIoRemove("ms0:/__filetest/testfile"); }, 0},
        {"remove it again", [] { return sceIoRemove("ms0:/__filetest/testfile"); }, 0x80010002},
        {"remove with a missing parent", [] { return sceIoRemove("ms0:/noexist/item.txt"); }, 0x80010002},
        // io/file/rename.expected: another device, and wildcards in either name.
        {"create a file to rename", [] { return made("ms0:/__iorename_test1.txt"); }, 1},
        {"rename ms0: -> flash0:",
         [] { return sceIoRename("ms0:/__iorename_test1.txt", "flash0:/__iorename_test1.txt"); }, 0x80020322},
        {"rename wild -> rel", [] { return sceIoRename("ms0:/__iorename_test*.txt", "ms0:/__iorename_test1a.txt"); },
         0x80010016},
        {"rename rel -> wild", [] { return sceIoRename("ms0:/__iorename_test1.txt", "ms0:/__iorename_test*.txt"); },
         0x80010016},
        {"rename wild -> wild", [] { return sceIoRename("ms0:/__iorename_test?.txt", "ms0:/__iorename_test?.txt"); },
         0x80010016},
        {"rename rel -> wild, no device", [] { return sceIoRename("ms0:/__iorename_test1.txt", "test?.txt"); },
         0x80010016},
        {"the file kept its name", [] { return opened("ms0:/__iorename_test1.txt"); }, 1},
        {"nothing named with *", [] { return opened("ms0:/__iorename_test*.txt"); }, 0x80010002},
        {"nothing named with ?", [] { return opened("ms0:/test?.txt"); }, 0x80010002},
        // The handheld's own: a name made by an open holds no wildcard either.
        {"create a name with *", [] { return made("ms0:/__iorename_test*.txt"); }, 0x80010016},
        {"create a name with ?", [] { return made("ms0:/__iorename_test?.txt"); }, 0x80010016},
        {"nothing made with *", [] { return opened("ms0:/__iorename_test*.txt"); }, 0x80010002},
        {"nothing made with ?", [] { return opened("ms0:/__iorename_test?.txt"); }, 0x80010002},
    });
}
