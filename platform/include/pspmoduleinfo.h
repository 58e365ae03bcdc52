/* The module record every program and module carries, and its heap setting. */
#ifndef PSPMODULEINFO_H
#define PSPMODULEINFO_H
#include "psptypes.h"

enum PspModuleInfoAttr {
    PSP_MODULE_USER = 0,
    PSP_MODULE_NO_STOP = 0x0001,
    PSP_MODULE_SINGLE_LOAD = 0x0002,
    PSP_MODULE_SINGLE_START = 0x0004,
    PSP_MODULE_KERNEL = 0x1000
};

typedef struct SceModuleInfo {
    unsigned short modattribute;
    unsigned char modversion[2]; /* minor, major */
    char modname[28];
} SceModuleInfo;

/* The loader reads the record under this symbol name. The extern declaration
 * gives the const record external linkage in C++ too. */
#define PSP_MODULE_INFO(name, attributes, major_version, minor_version)                                                \
    PSP_EXTERN_C_BEGIN                                                                                                 \
    extern __attribute__((visibility("default"))) const SceModuleInfo module_info;                                     \
    __attribute__((used)) const SceModuleInfo module_info = {                                                          \
        (unsigned short)(attributes), {(unsigned char)(minor_version), (unsigned char)(major_version)}, name};         \
    PSP_EXTERN_C_END

/* Heap size of a program in KiB; -1 asks for the largest heap free memory allows. */
#define PSP_HEAP_SIZE_KB(size_kb)                                                                                      \
    PSP_EXTERN_C_BEGIN __attribute__((visibility("default"), used)) int sce_newlib_heap_kb_size = (size_kb);           \
    PSP_EXTERN_C_END

#define PSP_MAIN_THREAD_ATTR(attr)                                                                                     \
    PSP_EXTERN_C_BEGIN __attribute__((visibility("default"), used)) unsigned int sce_newlib_attribute = (attr);        \
    PSP_EXTERN_C_END

#endif
