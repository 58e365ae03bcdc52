/* Imports and exports between modules.
 *
 * A module declares each function it takes from another module's library with
 * PSP_IMPORT_FUNC (by name) or PSP_IMPORT_NID (by identifier). The loader binds
 * the stub when the library is loaded and unbinds it when the library goes; an
 * unbound stub returns SCE_KERNEL_ERROR_LIBRARY_NOT_YET_LINKED instead of
 * crashing. A module offers its functions in one table, PSP_EXPORT_TABLE: each
 * entry a name and an identifier, by either of which an importer binds it.
 * Calls through imported functions appear in the handheld's trace. What the
 * macros expand to is the handheld's own (host/module_link.h). */
#ifndef PSPIMPORT_H
#define PSPIMPORT_H
#include "../host/module_link.h"

enum PspExportFlags {
    PSP_EXPORT_USER = 0,  /* callable from user and kernel mode */
    PSP_EXPORT_KERNEL = 1 /* the library is kernel-only */
};

/* ret fname params, taken from library lib by its name. params and args are
 * parenthesised lists, e.g. (int value) and (value). */
#define PSP_IMPORT_FUNC(lib, ret, fname, params, args)                                                                 \
    PSP_IMPORT_STUB_(lib, fname, #fname, 0)                                                                            \
    PSP_IMPORT_BODY_(ret, fname, params, args)

/* The same, bound by identifier; fname is only the local name. */
#define PSP_IMPORT_NID(lib, nid, ret, fname, params, args)                                                             \
    PSP_IMPORT_STUB_(lib, fname, 0, nid)                                                                               \
    PSP_IMPORT_BODY_(ret, fname, params, args)

/* An export table's entry: function fname under its own name and identifier nid. */
#define PSP_EXPORT(fname, nid)                                                                                         \
    { #fname, nid, (void *)&fname }

/* Offers the entries that follow (PSP_EXPORT) in library lib, e.g.
 *   PSP_EXPORT_TABLE("MyLib", PSP_EXPORT_USER, PSP_EXPORT(myCall, MYLIB_NID_MY_CALL))
 * The table is built when the loader loads the module, so an entry may take
 * any function's address. */
#define PSP_EXPORT_TABLE(lib, flags, ...) PSP_EXPORT_TABLE_(lib, flags, __LINE__, __VA_ARGS__)
#endif
