/* File access on the memory stick (ms0:) and the system flash (flash0:). */
#ifndef PSPIOFILEMGR_H
#define PSPIOFILEMGR_H
#include "psptypes.h"

#define PSP_O_RDONLY 0x0001
#define PSP_O_WRONLY 0x0002
#define PSP_O_RDWR (PSP_O_RDONLY | PSP_O_WRONLY)
#define PSP_O_NBLOCK 0x0004
#define PSP_O_DIROPEN 0x0008
#define PSP_O_APPEND 0x0100
#define PSP_O_CREAT 0x0200
#define PSP_O_TRUNC 0x0400
#define PSP_O_EXCL 0x0800
#define PSP_O_NOWAIT 0x8000

#define PSP_SEEK_SET 0
#define PSP_SEEK_CUR 1
#define PSP_SEEK_END 2

PSP_API_BEGIN
SceUID sceIoOpen(const char *file, int flags, SceMode mode);
int sceIoClose(SceUID fd);
int sceIoRead(SceUID fd, void *data, SceSize size);
int sceIoWrite(SceUID fd, const void *data, SceSize size);
SceOff sceIoLseek(SceUID fd, SceOff offset, int whence);
int sceIoLseek32(SceUID fd, int offset, int whence);
int sceIoRemove(const char *file);
/* Renames a file within its folder: only the last part of newname counts.
 * Fails with SCE_ERROR_ERRNO_EEXIST when that name is taken. */
int sceIoRename(const char *oldname, const char *newname);
int sceIoMkdir(const char *dir, SceMode mode);
PSP_API_END
#endif
