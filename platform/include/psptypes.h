/* Basic types of the handheld's API. */
#ifndef PSPTYPES_H
#define PSPTYPES_H
#include <stdint.h>
#include <stddef.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

typedef int SceUID;
typedef unsigned int SceSize;
typedef int SceSSize;
typedef int SceInt32;
typedef unsigned int SceUInt;
typedef unsigned int SceUInt32;
typedef int SceMode;
typedef int64_t SceOff;
typedef int64_t SceInt64;
typedef uint64_t SceUInt64;

#ifdef __cplusplus
#define PSP_EXTERN_C_BEGIN extern "C" {
#define PSP_EXTERN_C_END }
#else
#define PSP_EXTERN_C_BEGIN
#define PSP_EXTERN_C_END
#endif

/* The handheld's own calls. Its library is built with hidden visibility, so
 * these are the only names it shows to the modules it loads. */
#define PSP_API_BEGIN PSP_EXTERN_C_BEGIN _Pragma("GCC visibility push(default)")
#define PSP_API_END _Pragma("GCC visibility pop") PSP_EXTERN_C_END

#endif
