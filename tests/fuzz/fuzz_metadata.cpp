// A game's metadata/game_metadata.txt: the input is the file, applied by load_metadata
// to the locked game_metadata.* variables. Whatever the file holds, afterwards every
// one of them is locked again, and a file accepted as complete leaves a package id.
//
// A key naming a store's publishing details (steam.*, itchio.*) ends the program on
// purpose, so inputs holding either prefix anywhere are skipped.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/cvar.h"
#include "core/log.h"
#include "core/metadata.h"
#include "fuzz_support.h"

static const char *const locked_names[] = {
    "game_metadata.devid",   "game_metadata.devtitle", "game_metadata.gameid",      "game_metadata.gametitle",
    "game_metadata.version", "game_metadata.icon",     "game_metadata.packageid",   "game_metadata.orientation",
    "game_metadata.hd",      "game_metadata.vrmode",   "game_metadata.deployment",  "game_metadata.sprites_directory",
};

static int names_a_store(const uint8_t *data, size_t size)
{
    static const char *const prefixes[] = {"steam.", "itchio."};
    for (const char *prefix : prefixes) {
        const size_t len = SDL_strlen(prefix);
        for (size_t i = 0; i + len <= size; i++) {
            if (SDL_strncasecmp((const char *)data + i, prefix, len) == 0) {
                return 1;
            }
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::mount_scratch();
    if (!log_init() || !register_metadata_cvars()) {
        fuzz::die("log or metadata registration failed");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (names_a_store(data, size)) {
        return -1;
    }
    fuzz::write_file("game_metadata.txt", data, size);
    const int complete = load_metadata("game_metadata.txt");
    for (const char *name : locked_names) {
        if (!cvar_islocked(name)) {
            fuzz::die(name); // left unlocked: a cvars file could then override the game's identity
        }
    }
    if (complete && !(cvar_game_metadata_packageid && *cvar_game_metadata_packageid)) {
        fuzz::die("complete metadata without a package id");
    }
    fuzz::drain_log();
    return 0;
}
