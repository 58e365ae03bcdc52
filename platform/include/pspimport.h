/* Imports and exports between modules.
 *
 * A module declares each function it takes from another module's library with
 * PSP_IMPORT_FUNC (by name) or PSP_IMPORT_NID (by identifier). The loader binds
 * the stub when the library is loaded and unbinds it when the library goes; an
 * unbound stub returns SCE_KERNEL_ERROR_LIBRARY_NOT_YET_LINKED instead of
 * crashing. A module offers functions with PSP_EXPORT_FUNC. */
#ifndef PSPIMPORT_H
#define PSPIMPORT_H
#include "psptypes.h"
#include "psperror.h"

PSP_EXTERN_C_BEGIN

typedef struct PspImportStub {
    const char *library;  /* the exporting library */
    const char *name;     /* function name, or NULL when imported by identifier */
    unsigned int nid;     /* identifier, used when name is NULL */
    void *volatile func;  /* bound by the loader; NULL while unlinked */
} PspImportStub;

enum PspExportFlags {
    PSP_EXPORT_USER = 0,       /* callable from user and kernel mode */
    PSP_EXPORT_KERNEL = 1      /* the library is kernel-only */
};

/* Called from a module's constructors while the loader loads it. */
void pspRegisterImport(PspImportStub *stub);
void pspRegisterExport(const char *library, const char *name, unsigned int nid,
                       void *func, int flags);

PSP_EXTERN_C_END

#define PSP_IMPORT_STUB_(lib, fname, nm, nid)                                   \
    static PspImportStub psp_stub_##fname = {lib, nm, nid, 0};                   \
    __attribute__((constructor)) static void psp_stub_register_##fname(void) {  \
        pspRegisterImport(&psp_stub_##fname);                                    \
    }

#define PSP_IMPORT_BODY_(ret, fname, params, args)                              \
    PSP_EXTERN_C_BEGIN ret fname params {                                        \
        void *f = psp_stub_##fname.func;                                         \
        if (!f) return (ret)(int)SCE_KERNEL_ERROR_LIBRARY_NOT_YET_LINKED;        \
        return ((ret(*) params)f) args;                                          \
    } PSP_EXTERN_C_END

/* ret fname params, taken from library lib by its name. params and args are
 * parenthesised lists, e.g. (int value) and (value). */
#define PSP_IMPORT_FUNC(lib, ret, fname, params, args)                          \
    PSP_IMPORT_STUB_(lib, fname, #fname, 0)                                      \
    PSP_IMPORT_BODY_(ret, fname, params, args)

/* The same, bound by identifier; fname is only the local name. */
#define PSP_IMPORT_NID(lib, nid, ret, fname, params, args)                      \
    PSP_IMPORT_STUB_(lib, fname, 0, nid)                                         \
    PSP_IMPORT_BODY_(ret, fname, params, args)

/* Offers fname in library lib under its name. */
#define PSP_EXPORT_FUNC(lib, fname, flags)                                      \
    __attribute__((constructor)) static void psp_export_register_##fname(void) { \
        pspRegisterExport(lib, #fname, 0, (void *)&fname, flags);                \
    }

#endif
