/*
 * Flattens the process arguments into a single fixed buffer for the script runtime, counting how
 * many did not fit.
 */
#include "core/argv.h"

#include <SDL.h>

int argv_join_for_script(int argc, char **argv, char out[SCRIPT_ARGV_BUFFER])
{
    // The zero fill is the terminator: kept text reaches at most 254 bytes (253 plus a blank),
    // leaving byte 254 zero.
    SDL_memset(out, 0, SCRIPT_ARGV_BUFFER);
    size_t running = 0;
    size_t written = 0;
    int left_out = 0;
    for (int i = 0; i < argc; i++) {
        const size_t len = SDL_strlen(argv[i]);
        running += len;
        if (running > SCRIPT_ARGV_LIMIT) {
            SDL_Log("WARNING: ARGV is too long. The following argument will not be sent over: %s.", argv[i]);
            left_out++;
        } else {
            SDL_memcpy(out + written, argv[i], len);
            written += len;
            out[written++] = ' ';
        }
        running += 1; // the blank counts whether or not the argument was kept
    }
    return left_out;
}
