/* Utility calls of the SDK. */
#ifndef PSPSDK_H
#define PSPSDK_H
#include "psptypes.h"

#define PSP_MEMORY_PARTITION_KERNEL 1
#define PSP_MEMORY_PARTITION_USER 2

PSP_API_BEGIN
/* Loads and starts a module; gives its id or a negative error code. */
SceUID pspSdkLoadStartModule(const char *filename, int mpid);
PSP_API_END
#endif
