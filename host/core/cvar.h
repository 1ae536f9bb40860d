// Console variables: named, typed, lockable engine settings.
// Owners register a variable with storage they read directly; values set before
// registration are kept as pending and applied when the name is registered.
#pragma once
#include <cstdint>

enum CvarType {
    CVAR_TYPE_STRING = 1,
    CVAR_TYPE_INT = 2,
    CVAR_TYPE_UINT = 3,
    CVAR_TYPE_FLOAT = 4,
    CVAR_TYPE_BOOL = 5,
};

// Called after every successful registration (the script mirror installs one).
typedef void (*CvarRegisterCallback)(void *ctx, const char *name, const char *desc, int type);

int cvar_init(void);                                                    // nothing to prepare; returns 1
int cvar_register(const char *name, int type, const char *desc, void *storage, const char *deflt); // generic registration; storage may be null (record keeps an 8-byte slot)
int cvar_register_string(const char *name, const char *desc, char **storage, const char *deflt); // type string; *storage points at a registry-owned copy
int cvar_register_int(const char *name, const char *desc, int32_t *storage, int32_t deflt);      // type int
int cvar_register_uint(const char *name, const char *desc, uint32_t *storage, uint32_t deflt);   // type uint
int cvar_register_float(const char *name, const char *desc, float *storage, float deflt);        // type float
int cvar_register_bool(const char *name, const char *desc, int32_t *storage, int deflt);         // type bool (0/1)
void *cvar_get(const char *name, int *type, const char **desc);         // storage of the visible record, or null (type 0, desc null)
char **cvar_get_string(const char *name);                               // storage when the record is a string variable, else null
int32_t *cvar_get_int(const char *name);                                // storage when int, else null
uint32_t *cvar_get_uint(const char *name);                              // storage when uint, else null
float *cvar_get_float(const char *name);                                // storage when float, else null
int32_t *cvar_get_bool(const char *name);                               // storage when bool, else null
int cvar_set(const char *name, const char *value);                      // set from text; pending when unregistered; 0 when locked
int cvar_lock(const char *name);                                        // set the locked flag; 0 for an unknown name
int cvar_unlock(const char *name);                                      // clear the locked flag; 0 for an unknown name
int cvar_islocked(const char *name);                                    // locked flag, 0 for an unknown name
void cvar_set_register_callback(CvarRegisterCallback cb, void *ctx);    // install (null uninstalls) and replay for every existing record, list order
int load_cvars_from_file(const char *path);                             // apply a key=value file read through the virtual file system; 0 when unreadable
void cvar_quit(void);                                                   // free every record and pending entry, uninstall the callback
