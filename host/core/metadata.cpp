// Game metadata: the nineteen game_metadata.* variables and the file that sets them.
#include "core/metadata.h"

#include "core/cvar.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/startup.h"

#include <SDL.h>

#include <cstdlib>

// Each of these is the storage named by one entry of metadata_vars, and the header exports them
// for the rest of the engine.
char *cvar_game_metadata_devid;
char *cvar_game_metadata_devtitle;
char *cvar_game_metadata_gameid;
char *cvar_game_metadata_gametitle;
char *cvar_game_metadata_version;
char *cvar_game_metadata_icon;
char *cvar_game_metadata_readme;
int32_t cvar_game_metadata_deployment;
int32_t cvar_game_metadata_compile_ruby;
char *cvar_game_metadata_packageid;
int32_t cvar_game_metadata_vrmode;
int32_t cvar_game_metadata_hd;
int32_t cvar_game_metadata_allscreen;
int32_t cvar_game_metadata_allscreen_max_scale;
int32_t cvar_game_metadata_scale_quality;
int32_t cvar_game_metadata_highdpi;
char *cvar_game_metadata_orientation;
char *cvar_game_metadata_sprites_directory;
int32_t cvar_game_metadata_remote_hotload;

// Only METADATA_REQUIRED keys count toward the check at the end of load_metadata, and
// metadata_find_file_key never matches a METADATA_NOT_IN_FILE key.
enum MetadataKeyKind {
    METADATA_NOT_IN_FILE, // set by start-up markers only
    METADATA_OPTIONAL,
    METADATA_REQUIRED,
};

// One row per variable. Its position in metadata_vars is also its bit in the required masks, so
// the table must stay at 31 entries or fewer for 1 << index to fit in an int.
struct MetadataVar {
    const char *name;
    int type;
    const char *desc;
    void *storage;
    // Text given to cvar_register, and written again by metadata_reset_to_defaults before each
    // file is applied.
    const char *deflt;
    MetadataKeyKind kind;
};

// Every name must begin with METADATA_PREFIX, because file keys are compared past it. The five
// required entries sit at indices 0 to 4, so their mask is 0x1F.
static const MetadataVar metadata_vars[] = {
    {"game_metadata.devid", CVAR_TYPE_STRING, "Developer ID (simple identifier)", &cvar_game_metadata_devid,
     "quartzvale", METADATA_REQUIRED},
    {"game_metadata.devtitle", CVAR_TYPE_STRING, "Actual developer name", &cvar_game_metadata_devtitle,
     "QuartzVale LLC", METADATA_REQUIRED},
    {"game_metadata.gameid", CVAR_TYPE_STRING, "Game ID (simple identifier)", &cvar_game_metadata_gameid, "hello-SDL",
     METADATA_REQUIRED},
    {"game_metadata.gametitle", CVAR_TYPE_STRING, "Actual game name", &cvar_game_metadata_gametitle,
     "Update metadata/game_metadata.txt in your mygame directory to change this title.", METADATA_REQUIRED},
    {"game_metadata.version", CVAR_TYPE_STRING, "Game's version number", &cvar_game_metadata_version, "1.0",
     METADATA_REQUIRED},
    {"game_metadata.icon", CVAR_TYPE_STRING, "Game's icon filename", &cvar_game_metadata_icon, "metadata/icon.png",
     METADATA_OPTIONAL},
    {"game_metadata.readme", CVAR_TYPE_STRING, "Game's README filename", &cvar_game_metadata_readme, "",
     METADATA_OPTIONAL},
    {"game_metadata.deployment", CVAR_TYPE_BOOL, "True if this is a production build", &cvar_game_metadata_deployment,
     "false", METADATA_NOT_IN_FILE},
    {"game_metadata.compile_ruby", CVAR_TYPE_BOOL, "True if production builds cook Ruby source code",
     &cvar_game_metadata_compile_ruby, "false", METADATA_OPTIONAL},
    {"game_metadata.packageid", CVAR_TYPE_STRING, "Package ID in reverse-domain format", &cvar_game_metadata_packageid,
     "", METADATA_OPTIONAL},
    {"game_metadata.vrmode", CVAR_TYPE_INT, "VR mode", &cvar_game_metadata_vrmode, "0", METADATA_OPTIONAL},
    {"game_metadata.hd", CVAR_TYPE_BOOL, "True if hd rendering should be used.", &cvar_game_metadata_hd, "false",
     METADATA_OPTIONAL},
    {"game_metadata.allscreen", CVAR_TYPE_BOOL,
     "True if letter boxing should be removed (allowing rendering outside of the 16:9 safe area). hd=true must be set "
     "for allscreen to be respected.",
     &cvar_game_metadata_allscreen, "false", METADATA_OPTIONAL},
    {"game_metadata.allscreen_max_scale", CVAR_TYPE_INT, "Provides the maximum scale allowed 16:9 safe area for game.",
     &cvar_game_metadata_allscreen_max_scale, "100", METADATA_OPTIONAL},
    {"game_metadata.scale_quality", CVAR_TYPE_INT,
     "Defines the render scale quality for sprites. scale_quality=0 (default) is nearest neighbor, scalequality=1 is "
     "linear, scalequality=2 is antialiased.",
     &cvar_game_metadata_scale_quality, "0", METADATA_OPTIONAL},
    {"game_metadata.highdpi", CVAR_TYPE_BOOL, "If set to true, game will be rendered with High DPI.",
     &cvar_game_metadata_highdpi, "false", METADATA_OPTIONAL},
    {"game_metadata.orientation", CVAR_TYPE_STRING, "Valid values are landscape and portrait",
     &cvar_game_metadata_orientation, "landscape", METADATA_OPTIONAL},
    {"game_metadata.sprites_directory", CVAR_TYPE_STRING,
     "The directory that will recursively searched for texture atlases.", &cvar_game_metadata_sprites_directory,
     "sprites", METADATA_OPTIONAL},
    {"game_metadata.remote_hotload", CVAR_TYPE_BOOL, "True if remote hotloading should be enabled in build.",
     &cvar_game_metadata_remote_hotload, "false", METADATA_NOT_IN_FILE},
};

// Store credentials that must never ship inside a game.
struct MetadataStoreKey {
    // Compared case-insensitively against the start of a file key, so "Steam.appid" matches
    // "steam.".
    const char *prefix;
    // Printf format with one %d for the 1-based line number. It is also passed to startup_fail.
    const char *found_fmt;
    const char *where_it_belongs;
};

static const MetadataStoreKey metadata_store_keys[] = {
    {"steam.", "Steam publishing details in game_metadata.txt line %d!",
     "This info must be in steam_metadata.txt or they will be published with your game!"},
    {"itchio.", "Itch.io publishing details in game_metadata.txt line %d!",
     "This info must be in itchio_metadata.txt or they will be published with your game!"},
};

// sizeof counts the terminating NUL, so sizeof(METADATA_PREFIX) - 1 is 14, the length of
// "game_metadata.".
static const char METADATA_PREFIX[] = "game_metadata.";

static void metadata_reset_to_defaults(void);
static void metadata_lock_all(void);
static void metadata_refuse_store_key(const char *key, int line);
static const MetadataVar *metadata_find_file_key(const char *key);
static int metadata_required_mask(void);
static int metadata_derive_packageid(void);

// Registers the variables in table order and stops at the first failure, leaving those before it
// registered and locked.
int register_metadata_cvars(void)
{
    for (const MetadataVar &var : metadata_vars) {
        if (!cvar_register(var.name, var.type, var.desc, var.storage, var.deflt)) {
            return 0;
        }
        // Locked from the start; only load_metadata unlocks the variables, and it locks them again
        // when it is done.
        cvar_lock(var.name);
    }
    return 1;
}

// Returns 0 without touching any variable when the file can't be split into lines. Otherwise it
// starts from the defaults, so a key missing from this file does not keep a value from an earlier
// load.
int load_metadata(const char *path)
{
    unsigned count = 0;
    char **lines = split_textfile_into_lines(path, &count);
    if (!lines) {
        return 0;
    }
    metadata_reset_to_defaults();
    int required_seen = 0;
    for (unsigned i = 0; i < count; i++) {
        char *key = NULL;
        char *value = NULL;
        // A line that doesn't split is warned about with its 1-based number and skipped.
        if (!split_key_value_string(lines[i], &key, &value)) {
            log_warn("Engine", "Invalid metadata on line %u, ignored", i + 1);
            continue;
        }
        if (!key) {
            continue;
        }
        // Runs before the lookup, so an unknown key such as "steam.appid" still stops start-up.
        metadata_refuse_store_key(key, (int)(i + 1));
        const MetadataVar *var = metadata_find_file_key(key);
        if (!var) {
            log_warn("Engine", "Unknown game metadata key '%s', ignoring", key);
            continue;
        }
        // The variable is still unlocked from the reset. If a key appears twice, the later line
        // sets the value last.
        cvar_set(var->name, value);
        if (var->kind == METADATA_REQUIRED) {
            // The bit is the row's table index: gameid at index 2 sets 1 << 2 = 4. A repeated key
            // only sets the same bit again.
            required_seen |= 1 << (var - metadata_vars);
        }
    }
    free_split_textfile(lines);
    int ok = 1;
    // With version missing, required_seen is 0x0F against a mask of 0x1F, so the load fails.
    if (required_seen != metadata_required_mask()) {
        log_error("Engine", "Metadata file does not have all required fields!");
        ok = 0;
    }
    // Runs even when required keys are missing, so both problems are logged in one pass.
    if (!metadata_derive_packageid()) {
        ok = 0;
    }
    // Locks the variables whether or not the load succeeded.
    metadata_lock_all();
    return ok;
}

// Unlocking first lets the default be written over a variable locked by registration or by an
// earlier load.
static void metadata_reset_to_defaults(void)
{
    for (const MetadataVar &var : metadata_vars) {
        cvar_unlock(var.name);
        cvar_set(var.name, var.deflt);
    }
}

static void metadata_lock_all(void)
{
    for (const MetadataVar &var : metadata_vars) {
        cvar_lock(var.name);
    }
}

// Stops the engine at once when the key is a store credential, so it cannot ship with the game.
static void metadata_refuse_store_key(const char *key, int line)
{
    for (const MetadataStoreKey &store : metadata_store_keys) {
        // Compares only the prefix's length of the key, ignoring case. A key that doesn't match
        // moves on to the next store.
        if (SDL_strncasecmp(key, store.prefix, SDL_strlen(store.prefix)) != 0) {
            continue;
        }
        log_error("Engine", store.found_fmt, line);
        log_error("Engine", "%s", store.where_it_belongs);
        log_error("Engine", "Quitting now so you know to FIX THIS RIGHT NOW.");
        startup_fail(store.found_fmt, line);
    }
}

static const MetadataVar *metadata_find_file_key(const char *key)
{
    for (const MetadataVar &var : metadata_vars) {
        // Case-insensitive, so the file key "GameID" finds "game_metadata.gameid". Deployment and
        // remote_hotload are METADATA_NOT_IN_FILE, so they are reported as unknown keys.
        if (var.kind != METADATA_NOT_IN_FILE && SDL_strcasecmp(var.name + sizeof(METADATA_PREFIX) - 1, key) == 0) {
            return &var;
        }
    }
    return NULL;
}

// Built from the table the same way load_metadata sets its bits, so the two stay in step when rows
// are added.
static int metadata_required_mask(void)
{
    int mask = 0;
    for (const MetadataVar &var : metadata_vars) {
        if (var.kind == METADATA_REQUIRED) {
            mask |= 1 << (&var - metadata_vars);
        }
    }
    return mask;
}

// A non-empty package id from the file is kept. Otherwise it becomes "org.DEVID.GAMEID"; with the
// defaults that is "org.quartzvale.hello-SDL". Returns 0 when the allocation or the set fails.
static int metadata_derive_packageid(void)
{
    if (cvar_game_metadata_packageid && *cvar_game_metadata_packageid) {
        return 1;
    }
    char *packageid = sprintf_alloc("org.%s.%s", cvar_game_metadata_devid, cvar_game_metadata_gameid);
    const int ok = packageid && cvar_set("game_metadata.packageid", packageid);
    SDL_free(packageid);
    return ok;
}
