/* How the handheld links modules: what the console's PSP_IMPORT_FUNC,
 * PSP_IMPORT_NID and PSP_EXPORT_TABLE (pspimport.h) expand to here. A module's
 * constructors register its import stubs and export tables with the loader
 * while it loads, and an imported function records its call in the trace.
 * A program never calls these itself: they are the host's, exported to the
 * modules it loads beside the console's calls. */
#ifndef HH_MODULE_LINK_H
#define HH_MODULE_LINK_H
#include "psperror.h"
#include "psptypes.h"

PSP_API_BEGIN

typedef struct PspImportStub {
    const char *library; /* the exporting library */
    const char *name;    /* function name, or NULL when imported by identifier */
    unsigned int nid;    /* identifier, used when name is NULL */
    void *volatile func; /* bound by the loader; NULL while unlinked */
} PspImportStub;

/* One function a library offers: bound by its name or by its identifier. */
typedef struct PspExportEntry {
    const char *name;
    unsigned int nid;
    void *func;
} PspExportEntry;

/* Called from a module's constructors while the loader loads it. */
void pspRegisterImport(PspImportStub *stub);
void pspRegisterExport(const char *library, const char *name, unsigned int nid, void *func, int flags);

/* The handheld's trace of calls between modules: an imported function records
 * its call (name, arguments, result) when tracing is on. */
typedef struct PspTraceValue {
    int pointer; /* 1: address holds the value */
    long long value;
    const void *address;
} PspTraceValue;
int pspTraceImportBegin(unsigned long long *timeUs);
void pspTraceImportEnd(const PspImportStub *stub, unsigned long long timeUs, const PspTraceValue *args, int count,
                       PspTraceValue ret);

PSP_API_END

#ifdef __cplusplus
#include <type_traits>
template <class T>
inline PspTraceValue pspTraceValue_(T v) {
    PspTraceValue t = {0, 0, 0};
    if constexpr (std::is_pointer_v<T>)
        t.pointer = 1, t.address = (const void *)v;
    else
        t.value = (long long)v;
    return t;
}
template <class R, class... A>
inline void pspTraceImport_(const PspImportStub *stub, unsigned long long timeUs, R ret, A... args) {
    PspTraceValue values[sizeof...(A) + 1] = {pspTraceValue_(args)..., {0, 0, 0}};
    pspTraceImportEnd(stub, timeUs, values, (int)sizeof...(A), pspTraceValue_(ret));
}
/* Calls the bound function (or answers "not yet linked") and records the call. */
#define PSP_IMPORT_CALL_(ret, fname, params, args)                                                                     \
    unsigned long long psp_time_ = 0;                                                                                  \
    int psp_traced_ = pspTraceImportBegin(&psp_time_);                                                                 \
    ret psp_ret_ = f ? ((ret(*) params)f)args : (ret)(int)SCE_KERNEL_ERROR_LIBRARY_NOT_YET_LINKED;                     \
    if (psp_traced_) {                                                                                                 \
        auto psp_record_ = [&](auto... a) { pspTraceImport_(&psp_stub_##fname, psp_time_, psp_ret_, a...); };          \
        psp_record_ args;                                                                                              \
    }                                                                                                                  \
    return psp_ret_;
#else
/* C callers are not traced. */
#define PSP_IMPORT_CALL_(ret, fname, params, args)                                                                     \
    if (!f) return (ret)(int)SCE_KERNEL_ERROR_LIBRARY_NOT_YET_LINKED;                                                  \
    return ((ret(*) params)f)args;
#endif

#define PSP_IMPORT_STUB_(lib, fname, nm, nid)                                                                          \
    static PspImportStub psp_stub_##fname = {lib, nm, nid, 0};                                                         \
    __attribute__((constructor)) static void psp_stub_register_##fname(void) { pspRegisterImport(&psp_stub_##fname); }

#define PSP_IMPORT_BODY_(ret, fname, params, args)                                                                     \
    PSP_EXTERN_C_BEGIN ret fname params {                                                                              \
        void *f = psp_stub_##fname.func;                                                                               \
        PSP_IMPORT_CALL_(ret, fname, params, args)                                                                     \
    }                                                                                                                  \
    PSP_EXTERN_C_END

#define PSP_EXPORT_TABLE_(lib, flags, line, ...) PSP_EXPORT_TABLE__(lib, flags, line, __VA_ARGS__)
#define PSP_EXPORT_TABLE__(lib, flags, line, ...)                                                                      \
    __attribute__((constructor)) static void psp_export_table_##line(void) {                                           \
        const PspExportEntry entries[] = {__VA_ARGS__};                                                                \
        for (unsigned int i = 0; i < sizeof entries / sizeof entries[0]; i++)                                          \
            pspRegisterExport(lib, entries[i].name, entries[i].nid, entries[i].func, flags);                           \
    }

#endif
