/*
 * Splits, matches and screens header lines for both the server and the client. None of these
 * functions keeps any state. httpheader_split never writes to the line: its parts point into it
 * and stay valid only as long as the line does.
 */
#include "net/httpheader.h"

#include <SDL.h>

#include <cstring>

static int is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void httpheader_split(const char *line, size_t len, HttpHeaderParts *parts)
{
    // The colon search starts at the second byte, so a leading colon stays in the name: ":x" is
    // all name, with an empty value.
    const char *colon = len > 1 ? (const char *)memchr(line + 1, ':', len - 1) : nullptr;
    size_t name_len = colon ? (size_t)(colon - line) : len;
    while (name_len > 0 && is_blank(line[name_len - 1])) {
        name_len--;
    }
    const char *value = colon ? colon + 1 : line + len;
    const char *end = line + len;
    while (value < end && is_blank(*value)) {
        value++;
    }
    while (end > value && is_blank(end[-1])) {
        end--;
    }
    *parts = {line, name_len, value, (size_t)(end - value)};
}

int httpheader_named(const char *line, const char *name)
{
    const size_t len = SDL_strlen(name);
    // The name must be followed directly by a colon, so "Content-Type : x" and "Content-Typed: x"
    // are no match for "Content-Type".
    return SDL_strncasecmp(line, name, len) == 0 && line[len] == ':';
}

int httpheader_has_line_break(const char *text)
{
    return SDL_strchr(text, '\r') != nullptr || SDL_strchr(text, '\n') != nullptr;
}

int httpheader_is_secret(const char *name, size_t name_len)
{
    static const char *const secret[] = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie",
                                         "X-QuartzVale-Token"};
    for (const char *candidate : secret) {
        if (SDL_strlen(candidate) == name_len && SDL_strncasecmp(name, candidate, name_len) == 0) {
            return 1;
        }
    }
    return 0;
}
