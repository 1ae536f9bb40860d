/*
 * Builds a directory name by copying only allowed characters into out, trying text, then fallback,
 * then a fixed name. A result counts as empty when it has no non-blank characters, so a text of
 * only spaces falls through to the fallback.
 */
#include "core/writedir.h"

#include <SDL.h>

static size_t filter_name(const char *text, char *out, size_t outlen);
static int allowed_in_name(char c);

void writedir_safe_name(const char *text, const char *fallback, char *out, size_t outlen)
{
    if (outlen == 0) {
        return;
    }
    if (filter_name(text, out, outlen) == 0 && filter_name(fallback, out, outlen) == 0) {
        SDL_strlcpy(out, "game", outlen);
    }
}

// Returns the number of kept characters that are not blanks.
static size_t filter_name(const char *text, char *out, size_t outlen)
{
    size_t used = 0, visible = 0;
    // Stops one byte short of outlen to keep room for the terminator; a null text reads as empty.
    for (const char *p = text ? text : ""; *p && used + 1 < outlen; p++) {
        if (allowed_in_name(*p)) {
            out[used++] = *p;
            visible += *p != ' ';
        }
    }
    out[used] = '\0';
    return visible;
}

static int allowed_in_name(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
}
