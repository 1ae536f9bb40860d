/*
 * Validates SDL game controller mapping lines, hands accepted ones to SDL, loads whole mapping
 * files, and appends user mappings to a file. padmappings_check tests the shape: a GUID, a name,
 * then comma-separated name:value fields with bindings checked for controller elements.
 * padmappings_add runs that check before SDL sees a line; padmappings_add_file trims each file
 * line and skips blanks, # comments and lines for other platforms; padmappings_save_user re-checks
 * a line and writes the old file content plus the line. Every failing check writes its reason into
 * the caller's why buffer.
 */
#include "input/padmappings.h"

#include <SDL.h>

#include <cstring>

#include "core/fileutil.h"
#include "core/log.h"

// sizeof minus one gives the prefix length without the terminator, used to step past it.
static const char PLATFORM_FIELD[] = "platform:";

static int check_guid(const char *start, size_t len);
static int check_field(const char *start, size_t len, char *why, size_t why_size);
static int is_controller_element(const char *name, size_t len);
static int check_binding(const char *value, size_t len);
static int digits(const char **cursor, const char *end);
static int for_this_platform(const char *line);
static char *trimmed(char *line);
static int reject(char *why, size_t why_size, const char *reason);

int padmappings_check(const char *line, char *why, size_t why_size)
{
    // Any byte below 0x20 or DEL is refused, embedded tabs and line feeds included.
    for (const char *c = line; *c; c++) {
        if ((unsigned char)*c < 0x20 || *c == 0x7f) {
            return reject(why, why_size, "it contains a control character");
        }
    }
    const char *first_comma = SDL_strchr(line, ',');
    if (!first_comma || !check_guid(line, (size_t)(first_comma - line))) {
        return reject(why, why_size, "it does not start with a 32-digit hexadecimal GUID and a comma");
    }
    // The name between the first two commas is not inspected beyond the control-character scan.
    const char *second_comma = SDL_strchr(first_comma + 1, ',');
    if (!second_comma) {
        return reject(why, why_size, "it has no comma after the controller's name");
    }
    const char *field = second_comma + 1;
    // Fields are walked comma by comma: "a:b0,b:b1," checks two fields and stops at the terminator
    // after the trailing comma, while "a:b0,,b:b1" is refused at the empty middle field.
    while (*field) {
        const char *end = SDL_strchr(field, ',');
        const size_t len = end ? (size_t)(end - field) : SDL_strlen(field);
        if (len == 0 && end) {
            return reject(why, why_size, "it has an empty field");
        }
        if (len > 0 && !check_field(field, len, why, why_size)) {
            return 0;
        }
        field += len + (end ? 1 : 0);
    }
    return 1;
}

// SDL appends fields of its own (the name's checksum) straight after the last one, so a
// line it is given always ends with a comma: otherwise the last binding would be lost.
int padmappings_add(const char *line, char *why, size_t why_size)
{
    if (!padmappings_check(line, why, why_size)) {
        return 0;
    }
    const size_t len = SDL_strlen(line);
    // Example: a line ending "a:b0" is passed as "a:b0,", while one already ending in a comma is
    // passed as is.
    char *terminated = sprintf_alloc("%s%s", line, len > 0 && line[len - 1] == ',' ? "" : ",");
    if (!terminated) {
        return reject(why, why_size, "out of memory");
    }
    // SDL answers -1 on error and 0 or 1 when it updated or added a mapping, so both of those
    // count as taken.
    const int added = SDL_GameControllerAddMapping(terminated) >= 0;
    SDL_free(terminated);
    return added ? 1 : reject(why, why_size, SDL_GetError());
}

int padmappings_add_file(const char *path)
{
    unsigned count = 0;
    // Answers the number of lines SDL took, and 0 when the file cannot be read.
    char **lines = split_textfile_into_lines(path, &count);
    if (!lines) {
        return 0;
    }
    int added = 0;
    for (unsigned i = 0; i < count; i++) {
        char *line = trimmed(lines[i]);
        // Surrounding spaces and tabs are trimmed first, so an indented # comment is still
        // skipped.
        if (!*line || *line == '#' || !for_this_platform(line)) {
            continue;
        }
        char why[256];
        if (padmappings_add(line, why, sizeof(why))) {
            added++;
        } else {
            // The file line number is reported from 1.
            log_warn("Engine", "%s line %u: not a controller mapping, skipped (%s).", path, i + 1, why);
        }
    }
    free_split_textfile(lines);
    return added;
}

int padmappings_save_user(const char *dir, const char *line)
{
    char why[256];
    // Checked again so the file never receives a line that fails the check, whatever the caller
    // did before.
    if (!padmappings_check(line, why, sizeof(why))) {
        return 0;
    }
    char *path = sprintf_alloc("%s/%s", dir, PADMAPPINGS_USER_FILE);
    if (!path) {
        return 0;
    }
    size_t old_len = 0;
    // A missing file gives old_len 0, so the text is just the new line and its line feed.
    char *old = (char *)SDL_LoadFile(path, &old_len);
    SDL_free(path);
    // A file that a hand edit left without its last line feed still gets the new line on a line of its own.
    const char *separator = old_len > 0 && old[old_len - 1] != '\n' ? "\n" : "";
    // The old content is copied by its length, and every saved line ends with a line feed.
    char *text = sprintf_alloc("%.*s%s%s\n", (int)old_len, old ? old : "", separator, line);
    SDL_free(old);
    const int saved = text && storefile_write_override(dir, PADMAPPINGS_USER_FILE, text, SDL_strlen(text));
    SDL_free(text);
    return saved;
}

// SDL's special name for XInput devices, or 32 hexadecimal digits.
static int check_guid(const char *start, size_t len)
{
    // The six-character special name is matched exactly and case-sensitively; anything else needs
    // exactly 32 hex digits.
    if (len == 6 && SDL_strncmp(start, "xinput", 6) == 0) {
        return 1;
    }
    if (len != 32) {
        return 0;
    }
    for (size_t i = 0; i < len; i++) {
        if (!SDL_isxdigit((unsigned char)start[i])) {
            return 0;
        }
    }
    return 1;
}

// "element:binding" for the controller's buttons and axes; any other key (platform,
// crc, hint, sdk>=, ...) is SDL's business and only needs a name and a value.
static int check_field(const char *start, size_t len, char *why, size_t why_size)
{
    const char *colon = (const char *)memchr(start, ':', len);
    // Refused: no colon, a colon first (empty name), or a colon last (empty value).
    if (!colon || colon == start || colon == start + len - 1) {
        return reject(why, why_size, "a field is not of the form name:value");
    }
    const char *name = start;
    size_t name_len = (size_t)(colon - start);
    // A leading sign names half of an axis, as in "+leftx"; it is skipped before the element
    // lookup.
    if (*name == '+' || *name == '-') {
        name++;
        name_len--;
    }
    if (name_len > 0 && is_controller_element(name, name_len)) {
        if (!check_binding(colon + 1, (size_t)(start + len - colon - 1))) {
            return reject(why, why_size, "a binding is not a0, +a0, -a0, a0~, b0 or h0.1");
        }
        return 1;
    }
    // The name check starts at start, so a sign there is tested against the allowed punctuation
    // too.
    for (const char *c = start; c < colon; c++) {
        if (!SDL_isalnum((unsigned char)*c) && !SDL_strchr("_<>=!+-", *c)) {
            return reject(why, why_size, "a field name has characters no mapping uses");
        }
    }
    return 1;
}

static int is_controller_element(const char *name, size_t len)
{
    static const char *const elements[] = {
        "a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder", "rightshoulder",
        "dpup", "dpdown", "dpleft", "dpright", "misc1", "paddle1", "paddle2", "paddle3", "paddle4", "touchpad",
        "leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};
    for (const char *element : elements) {
        if (SDL_strlen(element) == len && SDL_strncmp(element, name, len) == 0) {
            return 1;
        }
    }
    return 0;
}

// Axis "a3" (optionally signed, optionally "~" for inverted), button "b3", hat "h0.4".
static int check_binding(const char *value, size_t len)
{
    // Examples: "+a2" and "a3~" pass, "-b1" fails because a sign needs an axis, "h0.4" passes, and
    // "b12345" fails because digits stops after four and c is not at end.
    const char *c = value;
    const char *end = value + len;
    if (c < end && (*c == '+' || *c == '-')) {
        c++;
        if (c == end || *c != 'a') {
            return 0;
        }
    }
    if (c == end) {
        return 0;
    }
    const char kind = *c++;
    if (!digits(&c, end)) {
        return 0;
    }
    switch (kind) {
    case 'a':
        if (c < end && *c == '~') {
            c++;
        }
        return c == end;
    case 'b':
        return c == end;
    case 'h':
        if (c == end || *c++ != '.') {
            return 0;
        }
        return digits(&c, end) && c == end;
    default:
        return 0;
    }
}

static int digits(const char **cursor, const char *end)
{
    const char *start = *cursor;
    // At most four digits are taken; the callers' c == end checks then refuse a longer number.
    while (*cursor < end && SDL_isdigit((unsigned char)**cursor) && *cursor - start < 4) {
        (*cursor)++;
    }
    return *cursor > start;
}

// Database files hold lines for every platform; a line that names none applies everywhere.
static int for_this_platform(const char *line)
{
    // Only the first "platform:" in the line is considered.
    const char *field = SDL_strstr(line, PLATFORM_FIELD);
    if (!field) {
        return 1;
    }
    field += sizeof(PLATFORM_FIELD) - 1;
    const char *platform = SDL_GetPlatform();
    const size_t len = SDL_strlen(platform);
    // Case-insensitive, and the name must end there: with SDL_GetPlatform() answering "Linux",
    // "platform:Linux," matches while "platform:LinuxX" does not.
    return SDL_strncasecmp(field, platform, len) == 0 && (field[len] == ',' || field[len] == '\0');
}

static char *trimmed(char *line)
{
    // Spaces and tabs are cut in place, at the end by writing terminators into the caller's line.
    while (*line == ' ' || *line == '\t') {
        line++;
    }
    size_t len = SDL_strlen(line);
    while (len > 0 && (line[len - 1] == ' ' || line[len - 1] == '\t')) {
        line[--len] = '\0';
    }
    return line;
}

static int reject(char *why, size_t why_size, const char *reason)
{
    // The reason is truncated to fit why; answering 0 lets callers return reject(...) directly as
    // their failure result.
    SDL_strlcpy(why, reason, why_size);
    return 0;
}
