// Console variable registry: a list of typed records, newest first, plus the
// values set for names nobody has registered yet.
#include "core/cvar.h"

#include "core/fileutil.h"
#include "core/log.h"

#include <SDL.h>

// One registered variable. Registration never checks for an existing name, so records of the same
// name can coexist; lookups see the newest, and every one is freed at cvar_quit.
struct Cvar {
    char *name;
    char *desc;
    void *storage;   // the registrant's storage, or &slot
    // Eight bytes, enough for any of the five types including a char pointer; calloc leaves it
    // zero.
    uint64_t slot;   // storage for registrants that keep none of their own
    int32_t type;
    // Nonzero makes cvar_set refuse; a new record starts unlocked, even when it shadows a locked
    // one of the same name.
    int32_t locked;
    Cvar *next;
};

// A value waiting for its name to be registered; doubly linked so an entry found by name can be
// unlinked without a second walk.
struct CvarPending {
    char *name;
    char *value;
    CvarPending *prev;
    CvarPending *next;
};

// Every console variable, process-wide.
struct CvarRegistry {
    Cvar *list;  // registered variables, newest first
    CvarPending *pending;  // values set before their variable was registered
    CvarRegisterCallback callback;  // told of every registration (the script mirror)
    void *callback_ctx;
};

// Static, so both lists start empty and no callback is installed before cvar_init, which has
// nothing to do.
static CvarRegistry registry;

static Cvar *cvar_find(const char *name);
static CvarPending *cvar_find_pending(const char *name);
static void cvar_remove_pending(CvarPending *pending);
static int cvar_add_pending(const char *name, const char *value);
static int cvar_storage_in_use(const void *storage);
static int cvar_parse_into(Cvar *var, const char *value);
static void *cvar_get_typed(const char *name, int type);
static int cvar_set_locked_flag(const char *name, int32_t locked);
static char *cvar_strdup(const char *text);
static void cvar_free_record(Cvar *var);

int cvar_init(void)
{
    return 1;
}

// Builds the record and takes its first value from a pending entry when one exists, from deflt
// otherwise. It parses that value into storage, then links the record in front, tells the callback
// and drops the pending entry. A failure leaves the list, the callback and any pending value
// untouched.
int cvar_register(const char *name, int type, const char *desc, void *storage, const char *deflt)
{
    if (!name || !deflt) {
        SDL_InvalidParamError(name ? "deflt" : "name");
        return 0;
    }
    Cvar *var = (Cvar *)SDL_calloc(1, sizeof(Cvar));
    if (!var) {
        SDL_OutOfMemory();
        return 0;
    }
    var->name = cvar_strdup(name);
    var->desc = cvar_strdup(desc ? desc : "");
    var->type = type;
    var->storage = storage ? storage : &var->slot;
    // A string registrant starts empty unless another record already owns that storage's text.
    if (type == CVAR_TYPE_STRING && !cvar_storage_in_use(var->storage)) {
        *(char **)var->storage = NULL;
    }
    CvarPending *pending = cvar_find_pending(name);
    const char *initial = pending ? pending->value : deflt;
    // cvar_parse_into frees the old text in string storage, which is why that storage was nulled
    // above unless another record already owns the text.
    if (!var->name || !var->desc || !cvar_parse_into(var, initial)) {
        SDL_free(var->name);
        SDL_free(var->desc);
        SDL_free(var);
        return 0;
    }
    // In front, so cvar_find meets this record before any older one of the same name.
    var->next = registry.list;
    registry.list = var;
    log_spam("Engine", "Registered cvar \"%s\" (\"%s\") [%s value: \"%s\"]", var->name, var->desc,
             pending ? "pending" : "default", initial);
    if (registry.callback) {
        registry.callback(registry.callback_ctx, var->name, var->desc, var->type);
    }
    // Removed last because initial points into the pending value, which the parse and the log
    // above still read.
    if (pending) {
        cvar_remove_pending(pending);
    }
    return 1;
}

int cvar_register_string(const char *name, const char *desc, char **storage, const char *deflt)
{
    return cvar_register(name, CVAR_TYPE_STRING, desc, storage, deflt);
}

int cvar_register_int(const char *name, const char *desc, int32_t *storage, int32_t deflt)
{
    char text[64];
    // Defaults travel as text so every type goes through cvar_parse_into; a float default of 0.25
    // becomes "0.250000", since %f keeps six decimals.
    SDL_snprintf(text, sizeof(text), "%d", (int)deflt);
    return cvar_register(name, CVAR_TYPE_INT, desc, storage, text);
}

int cvar_register_uint(const char *name, const char *desc, uint32_t *storage, uint32_t deflt)
{
    char text[64];
    SDL_snprintf(text, sizeof(text), "%u", (unsigned)deflt);
    return cvar_register(name, CVAR_TYPE_UINT, desc, storage, text);
}

int cvar_register_float(const char *name, const char *desc, float *storage, float deflt)
{
    char text[64];
    SDL_snprintf(text, sizeof(text), "%f", (double)deflt);
    return cvar_register(name, CVAR_TYPE_FLOAT, desc, storage, text);
}

int cvar_register_bool(const char *name, const char *desc, int32_t *storage, int deflt)
{
    // cvar_parse_into reads "true" case-insensitively as 1 and "false" as 0.
    return cvar_register(name, CVAR_TYPE_BOOL, desc, storage, deflt ? "true" : "false");
}

// An unknown or null name yields null storage, type 0 and a null description; cvar_get_typed
// relies on this, since type 0 matches no CvarType.
void *cvar_get(const char *name, int *type, const char **desc)
{
    Cvar *var = name ? cvar_find(name) : NULL;
    if (type) {
        *type = var ? var->type : 0;
    }
    if (desc) {
        *desc = var ? var->desc : NULL;
    }
    return var ? var->storage : NULL;
}

char **cvar_get_string(const char *name)
{
    return (char **)cvar_get_typed(name, CVAR_TYPE_STRING);
}

int32_t *cvar_get_int(const char *name)
{
    return (int32_t *)cvar_get_typed(name, CVAR_TYPE_INT);
}

uint32_t *cvar_get_uint(const char *name)
{
    return (uint32_t *)cvar_get_typed(name, CVAR_TYPE_UINT);
}

float *cvar_get_float(const char *name)
{
    return (float *)cvar_get_typed(name, CVAR_TYPE_FLOAT);
}

int32_t *cvar_get_bool(const char *name)
{
    return (int32_t *)cvar_get_typed(name, CVAR_TYPE_BOOL);
}

// A registered name is parsed into its storage unless locked. An unknown one has its text kept or
// replaced as pending, where no lock can apply, since locking needs a record.
int cvar_set(const char *name, const char *value)
{
    if (!name || !value) {
        SDL_InvalidParamError(name ? "value" : "name");
        return 0;
    }
    Cvar *var = cvar_find(name);
    if (var) {
        log_spam("Engine", "Setting cvar '%s' to '%s'.", var->name, value);
        if (var->locked) {
            log_error("Engine", "Refusing to set locked cvar '%s' to '%s'", var->name, value);
            return 0;
        }
        // Numeric text never fails to parse: "abc" stores 0 for an int and still returns 1.
        return cvar_parse_into(var, value);
    }
    CvarPending *pending = cvar_find_pending(name);
    if (pending) {
        char *copy = cvar_strdup(value);
        if (!copy) {
            return 0;
        }
        SDL_free(pending->value);
        pending->value = copy;
    } else if (!cvar_add_pending(name, value)) {
        return 0;
    }
    log_spam("Engine", "Marked unregistered cvar '%s' (value '%s') as pending.", name, value);
    return 1;
}

int cvar_lock(const char *name)
{
    return cvar_set_locked_flag(name, 1);
}

int cvar_unlock(const char *name)
{
    return cvar_set_locked_flag(name, 0);
}

int cvar_islocked(const char *name)
{
    Cvar *var = name ? cvar_find(name) : NULL;
    return var ? var->locked : 0;
}

// The replay lets a mirror installed after registrations learn every existing variable, newest
// first.
void cvar_set_register_callback(CvarRegisterCallback cb, void *ctx)
{
    registry.callback = cb;
    registry.callback_ctx = ctx;
    if (!cb) {
        return;
    }
    for (Cvar *var = registry.list; var; var = var->next) {
        cb(ctx, var->name, var->desc, var->type);
    }
}

// Each line goes through cvar_set in file order, so a later line for the same key wins and locked
// variables keep their value; lines with no key are skipped silently. Returns 1 once the file is
// read, whatever the lines did.
int load_cvars_from_file(const char *path)
{
    unsigned count = 0;
    char **lines = split_textfile_into_lines(path, &count);
    if (!lines) {
        return 0;
    }
    log_debug("Engine", "Loading cvars from file '%s' ...", path);
    for (unsigned i = 0; i < count; i++) {
        char *key = NULL;
        char *value = NULL;
        if (!split_key_value_string(lines[i], &key, &value)) {
            log_warn("Engine", "%s: invalid data on line %u, ignored", path, i + 1);
        } else if (key) {
            log_debug("Engine", "File '%s' line %d setting cvar '%s' to '%s'", path, (int)(i + 1), key, value);
            cvar_set(key, value);
        }
    }
    free_split_textfile(lines);
    log_debug("Engine", "File '%s' complete", path);
    return 1;
}

// String records free their text and null the storage, so an owner's pointer is not left pointing
// at freed memory.
void cvar_quit(void)
{
    while (registry.list) {
        Cvar *next = registry.list->next;
        cvar_free_record(registry.list);
        registry.list = next;
    }
    while (registry.pending) {
        cvar_remove_pending(registry.pending);
    }
    registry.callback = NULL;
    registry.callback_ctx = NULL;
}

// Linear walk; the first match is the newest record of that name.
static Cvar *cvar_find(const char *name)
{
    for (Cvar *var = registry.list; var; var = var->next) {
        if (SDL_strcmp(var->name, name) == 0) {
            return var;
        }
    }
    return NULL;
}

static CvarPending *cvar_find_pending(const char *name)
{
    for (CvarPending *p = registry.pending; p; p = p->next) {
        if (SDL_strcmp(p->name, name) == 0) {
            return p;
        }
    }
    return NULL;
}

// With no predecessor the entry is the head, so the head pointer moves instead.
static void cvar_remove_pending(CvarPending *pending)
{
    if (pending->prev) {
        pending->prev->next = pending->next;
    } else {
        registry.pending = pending->next;
    }
    if (pending->next) {
        pending->next->prev = pending->prev;
    }
    SDL_free(pending->name);
    SDL_free(pending->value);
    SDL_free(pending);
}

static int cvar_add_pending(const char *name, const char *value)
{
    CvarPending *pending = (CvarPending *)SDL_calloc(1, sizeof(CvarPending));
    if (!pending) {
        SDL_OutOfMemory();
        return 0;
    }
    pending->name = cvar_strdup(name);
    pending->value = cvar_strdup(value);
    if (!pending->name || !pending->value) {
        SDL_free(pending->name);
        SDL_free(pending->value);
        SDL_free(pending);
        return 0;
    }
    pending->next = registry.pending;
    if (registry.pending) {
        registry.pending->prev = pending;
    }
    registry.pending = pending;
    return 1;
}

// Pointer identity: two records share storage only when registered with the same address.
static int cvar_storage_in_use(const void *storage)
{
    for (Cvar *var = registry.list; var; var = var->next) {
        if (var->storage == storage) {
            return 1;
        }
    }
    return 0;
}

// Integer types use base 10 and ignore trailing text: "12abc" gives 12, and for uint "-1" wraps to
// 4294967295. Bool is 1 for any text starting with a nonzero integer or equal to true in any case,
// so "2" and "TRUE" give 1 while "yes" gives 0.
static int cvar_parse_into(Cvar *var, const char *value)
{
    switch (var->type) {
    case CVAR_TYPE_STRING: {
        // Copied before the old text is freed, so an allocation failure keeps the previous value.
        char *copy = cvar_strdup(value);
        if (!copy) {
            return 0;
        }
        char **text = (char **)var->storage;
        SDL_free(*text);
        *text = copy;
        return 1;
    }
    case CVAR_TYPE_INT:
        *(int32_t *)var->storage = (int32_t)SDL_strtol(value, NULL, 10);
        return 1;
    case CVAR_TYPE_UINT:
        *(uint32_t *)var->storage = (uint32_t)SDL_strtoul(value, NULL, 10);
        return 1;
    case CVAR_TYPE_FLOAT:
        *(float *)var->storage = (float)SDL_strtod(value, NULL);
        return 1;
    case CVAR_TYPE_BOOL:
        *(int32_t *)var->storage = (SDL_strtol(value, NULL, 10) != 0 || SDL_strcasecmp(value, "true") == 0) ? 1 : 0;
        return 1;
    default:
        SDL_SetError("Unknown cvar type %d", (int)var->type);
        return 0;
    }
}

// A name registered with another type reads as null, as does an unknown one.
static void *cvar_get_typed(const char *name, int type)
{
    int actual = 0;
    void *storage = cvar_get(name, &actual, NULL);
    return actual == type ? storage : NULL;
}

static int cvar_set_locked_flag(const char *name, int32_t locked)
{
    Cvar *var = name ? cvar_find(name) : NULL;
    if (!var) {
        return 0;
    }
    var->locked = locked;
    return 1;
}

static char *cvar_strdup(const char *text)
{
    char *copy = SDL_strdup(text);
    if (!copy) {
        SDL_OutOfMemory();
    }
    return copy;
}

static void cvar_free_record(Cvar *var)
{
    if (var->type == CVAR_TYPE_STRING) {
        char **text = (char **)var->storage;
        SDL_free(*text);
        *text = NULL;
    }
    SDL_free(var->name);
    SDL_free(var->desc);
    SDL_free(var);
}
