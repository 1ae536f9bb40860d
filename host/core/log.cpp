// The engine log. Writers only append to a pending list under one recursive
// mutex; the list is detached once per tick and published elsewhere.
#include "core/log.h"

#include "core/cvar.h"
#include "core/fileutil.h"
#include "core/git_revision.h"
#include "core/metadata.h"

#include <physfs.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// name is matched against log.level. level_char starts each line. colour is an ANSI SGR colour
// code, where 0 means the line is left uncoloured.
struct LogLevelInfo {
    const char *name;
    int32_t level;
    char level_char;
    int colour;
};

// log_level_info returns the first entry with a matching level and falls back to the last entry,
// so "nothing" must stay last.
static const LogLevelInfo log_levels[] = {
    {"spam", LOG_SPAM, '.', 90},
    {"debug", LOG_DEBUG, '?', 92},
    {"info", LOG_INFO, '-', 97},
    {"warn", LOG_WARN, '#', 93},
    {"error", LOG_ERROR, '!', 91},
    {"unfiltered", LOG_UNFILTERED, '*', 96},
    {"nothing", LOG_NOTHING, '?', 0}, // also what any unknown level is shown as
};

// log_limited writes at most this many messages per counter. The last one is followed by a notice.
static const uint32_t LOG_LIMITED_MAX = 30;
static const size_t LOG_ESCAPE_WIDEST = 4; // output bytes per input byte at most: one byte as \xHH

// The log, process-wide: entries wait in the list until the simulation tick hands them over.
struct LogState {
    SDL_atomic_t initialized;  // log_init has run
    SDL_atomic_t is_ready;  // log_ready has run: cvars read, file open
    int32_t threshold = LOG_DEBUG;  // lowest level kept
    char **filters;  // subsystems filtered out (log.filter_subsystems)
    int filter_count;
    SDL_mutex *mutex;  // recursive; guards the list and the file
    LogEntry *head;  // pending entries, oldest first
    LogEntry *tail;
    int file = -1;  // logs/<gameid>.log in the write directory
    char *cvar_log_filename;  // log.* console variables
    char *cvar_log_level;
    char *cvar_log_filter_subsystems;
    int32_t cvar_log_stdout;
    int32_t cvar_log_timing = 1;
    int32_t cvar_log_level_char = 1;
    int32_t cvar_log_subsystem = 1;
    int32_t cvar_log_stdout_color;
};

static LogState logger;

static const LogLevelInfo *log_level_info(int32_t level);
static int log_level_passes(int level);
static int log_subsystem_filtered(const char *subsys);
static void log_vwrite(const char *subsys, int level, const char *suffix, const char *fmt, va_list ap);
static void log_write_banner(void);
static int log_register_cvars(void);
static void log_apply_level(void);
static int log_apply_filters(void);
static int log_add_filter(const char *name, size_t len);
static void log_free_filters(void);
static void log_open_file(void);
static void log_drop_filtered_entries(void);
static void log_write_file_line(const char *line);
static void log_write_stdout_line(const LogEntry *entry, const char *line);
static void log_outside_line(const char *subsys, int level, const char *origin, const char *line, size_t len);
static size_t log_utf8_sequence(const unsigned char *text, size_t len, uint32_t *code);
static int log_code_is_unsafe(uint32_t code);

// Can be called more than once. The banner goes to the pending list before log_ready, so the
// threshold and subsystem filters never remove it.
int log_init(void)
{
    if (SDL_AtomicGet(&logger.initialized)) {
        return 1;
    }
    logger.mutex = SDL_CreateMutex();
    if (!logger.mutex) {
        return 0;
    }
    logger.threshold = LOG_DEBUG;
    SDL_AtomicSet(&logger.initialized, 1);
    log_write_banner();
    return 1;
}

// The order matters. The threshold and filters must be set before log_drop_filtered_entries turns
// filtering on and prunes what was written so far. Until then every entry at debug level or above
// is kept.
int log_ready(void)
{
    if (!SDL_AtomicGet(&logger.initialized)) {
        SDL_SetError("The log is not initialized");
        return 0;
    }
    if (!log_register_cvars()) {
        return 0;
    }
    cvar_lock("log.filename");
    cvar_lock("log.level");
    cvar_lock("log.filter_subsystems");
    log_apply_level();
    if (!log_apply_filters()) {
        return 0;
    }
    log_open_file();
    log_drop_filtered_entries();
    return 1;
}

// Each level function formats through log_vwrite with no suffix.
#define LOG_LEVEL_FUNCTION(fn_name, level)                      \
    void fn_name(const char *subsys, const char *fmt, ...)      \
    {                                                           \
        va_list ap;                                             \
        va_start(ap, fmt);                                      \
        log_vwrite(subsys, level, NULL, fmt, ap);               \
        va_end(ap);                                             \
    }

LOG_LEVEL_FUNCTION(log_spam, LOG_SPAM)
LOG_LEVEL_FUNCTION(log_debug, LOG_DEBUG)
LOG_LEVEL_FUNCTION(log_info, LOG_INFO)
LOG_LEVEL_FUNCTION(log_warn, LOG_WARN)
LOG_LEVEL_FUNCTION(log_error, LOG_ERROR)
LOG_LEVEL_FUNCTION(log_unfiltered, LOG_UNFILTERED)

void log_sdl_error(const char *subsys, int level, const char *fmt, ...)
{
    const char *error = SDL_GetError();
    va_list ap;
    va_start(ap, fmt);
    // The SDL error is appended in parentheses, e.g. "Load failed (Couldn't open)". An empty error
    // becomes "no error".
    log_vwrite(subsys, level, (error && *error) ? error : "no error", fmt, ap);
    va_end(ap);
}

void log_physfs_error(const char *subsys, int level, const char *fmt, ...)
{
    const char *error = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    va_list ap;
    va_start(ap, fmt);
    // A null PhysFS error string adds no suffix, since log_vwrite appends one only when it is
    // non-null.
    log_vwrite(subsys, level, error, fmt, ap);
    va_end(ap);
}

// Writes one entry per line. "a\n\nb" gives "a", "" and "b"; "a\n" gives only "a"; "" gives one
// empty entry.
void log_multiline(const char *subsys, int level, const char *text)
{
    if (!text) {
        return;
    }
    char *copy = SDL_strdup(text);
    if (!copy) {
        return;
    }
    char *line = copy;
    for (;;) {
        char *newline = SDL_strchr(line, '\n');
        if (newline) {
            *newline = '\0';
        }
        // The text after a final line feed is empty and not a line of its own.
        if (newline || *line || line == copy) {
            log_write(subsys, level, line);
        }
        if (!newline) {
            break;
        }
        line = newline + 1;
    }
    SDL_free(copy);
}

// counter belongs to the caller. Calls 1 to 29 log normally, call 30 logs its message plus the
// notice, and later calls return at once.
void log_limited(uint32_t *counter, const char *subsys, int level, const char *fmt, ...)
{
    if (*counter >= LOG_LIMITED_MAX || !SDL_AtomicGet(&logger.initialized)) {
        return;
    }
    const int last = ++*counter == LOG_LIMITED_MAX;
    // Held across both writes so the final notice directly follows the last message.
    if (last) {
        // log_write locks the same mutex again inside; this works only because the mutex is
        // recursive.
        SDL_LockMutex(logger.mutex);
    }
    va_list ap;
    va_start(ap, fmt);
    log_vwrite(subsys, level, NULL, fmt, ap);
    va_end(ap);
    if (last) {
        log_write(subsys, level, "(Too many logs entries like this, not logging it again.)");
        SDL_UnlockMutex(logger.mutex);
    }
}

void log_write(const char *subsys, int level, const char *message)
{
    if (!SDL_AtomicGet(&logger.initialized)) {
        return;
    }
    subsys = subsys ? subsys : "???";
    message = message ? message : "(null)";
    // Before log_ready nothing is filtered here; only the debug threshold in log_vwrite applies.
    if (SDL_AtomicGet(&logger.is_ready) && log_should_be_filtered(subsys, level)) {
        return;
    }
    const size_t subsys_len = SDL_strlen(subsys) + 1;
    const size_t message_len = SDL_strlen(message) + 1;
    // One allocation holds the entry followed by both texts, each with its terminator. A single
    // SDL_free therefore releases everything.
    LogEntry *entry = (LogEntry *)SDL_malloc(sizeof(LogEntry) + subsys_len + message_len);
    if (!entry) {
        return;
    }
    char *texts = (char *)(entry + 1);
    SDL_memcpy(texts, subsys, subsys_len);
    SDL_memcpy(texts + subsys_len, message, message_len);
    entry->level = level;
    entry->subsystem = texts;
    entry->message = texts + subsys_len;
    entry->next = NULL;
    SDL_LockMutex(logger.mutex);
    // The time is read under the lock, so tick values never go backwards along the list.
    entry->ticks = SDL_GetTicks();
    if (logger.tail) {
        logger.tail->next = entry;
    } else {
        logger.head = entry;
    }
    logger.tail = entry;
    SDL_UnlockMutex(logger.mutex);
}

char *log_escape(const char *text, size_t len)
{
    if (len > (SIZE_MAX - 1) / LOG_ESCAPE_WIDEST) {
        return nullptr;
    }
    char *out = (char *)SDL_malloc(len * LOG_ESCAPE_WIDEST + 1);
    if (!out) {
        return nullptr;
    }
    const auto *bytes = (const unsigned char *)text;
    size_t at = 0;
    for (size_t i = 0; i < len;) {
        uint32_t code = 0;
        const size_t size = log_utf8_sequence(bytes + i, len - i, &code);
        if (size > 0 && !log_code_is_unsafe(code)) {
            SDL_memcpy(out + at, bytes + i, size);
            at += size;
        } else if (code == '\n' || code == '\r' || code == '\t') {
            out[at++] = '\\';
            out[at++] = code == '\n' ? 'n' : code == '\r' ? 'r' : 't';
        } else if (size <= 1) {
            at += (size_t)SDL_snprintf(out + at, LOG_ESCAPE_WIDEST + 1, "\\x%02X", bytes[i]);
        } else {
            // Unsafe multi-byte characters are written as a code point; the limit of 4 bytes per
            // input byte is never reached.
            at += (size_t)SDL_snprintf(out + at, LOG_ESCAPE_WIDEST * size + 1, "\\u{%X}", (unsigned)code);
        }
        // An invalid sequence skips only its first byte, so the next byte is tested again as a
        // possible start.
        i += size > 0 ? size : 1;
    }
    out[at] = '\0';
    return out;
}

// The level is tested before any work. Lines are split at line feeds and one carriage return is
// removed from each line's end: "a\r\nb\n" gives "a" and "b". Null text logs one empty line.
void log_outside(const char *subsys, int level, const char *origin, const char *text, size_t len)
{
    if (!log_level_passes(level)) {
        return;
    }
    if (!text) {
        text = "";
        len = 0;
    }
    const char *end = text + len;
    const char *line = text;
    for (;;) {
        const char *newline = (const char *)memchr(line, '\n', (size_t)(end - line));
        size_t line_len = (size_t)((newline ? newline : end) - line);
        if (line_len > 0 && line[line_len - 1] == '\r') {
            line_len--;
        }
        // The text after a final line feed is empty and not a line of its own.
        if (newline || line_len > 0 || line == text) {
            log_outside_line(subsys, level, origin, line, line_len);
        }
        if (!newline) {
            break;
        }
        line = newline + 1;
    }
}

// Before log_init everything counts as filtered, and before log_ready nothing does. After that,
// both the threshold and the subsystem list apply.
int log_should_be_filtered(const char *subsys, int level)
{
    if (!SDL_AtomicGet(&logger.initialized)) {
        return 1;
    }
    if (!SDL_AtomicGet(&logger.is_ready)) {
        return 0;
    }
    return (level < logger.threshold || log_subsystem_filtered(subsys)) ? 1 : 0;
}

// The caller owns the detached list and frees it with log_free_entries. Writers can keep appending
// to a fresh list meanwhile.
LogEntry *log_get_entries(void)
{
    if (!SDL_AtomicGet(&logger.initialized)) {
        return NULL;
    }
    SDL_LockMutex(logger.mutex);
    LogEntry *entries = logger.head;
    logger.head = NULL;
    logger.tail = NULL;
    SDL_UnlockMutex(logger.mutex);
    return entries;
}

void log_publish(LogEntry *entries)
{
    // The list is detached, so it is walked without the lock. A line that cannot be formatted is
    // skipped.
    for (LogEntry *entry = entries; entry; entry = entry->next) {
        char *line = log_format_line(entry);
        if (!line) {
            continue;
        }
        log_write_file_line(line);
        if (logger.cvar_log_stdout) {
            log_write_stdout_line(entry, line);
        }
        SDL_free(line);
    }
}

// For example, a warn entry at 65432 ms in subsystem Audio formats as "# 000065 [Audio] text". The
// time is whole seconds, padded to six digits.
char *log_format_line(const LogEntry *entry)
{
    // Room for the level character, a space and the terminator.
    char level_part[3] = "";
    char time_part[16] = "";
    if (logger.cvar_log_level_char) {
        SDL_snprintf(level_part, sizeof(level_part), "%c ", log_level_info(entry->level)->level_char);
    }
    if (logger.cvar_log_timing) {
        SDL_snprintf(time_part, sizeof(time_part), "%.6u ", (unsigned)(entry->ticks / 1000));
    }
    if (logger.cvar_log_subsystem) {
        return sprintf_alloc("%s%s[%s] %s", level_part, time_part, entry->subsystem, entry->message);
    }
    return sprintf_alloc("%s%s%s", level_part, time_part, entry->message);
}

void log_free_entries(LogEntry *entries)
{
    while (entries) {
        LogEntry *next = entries->next;
        SDL_free(entries);
        entries = next;
    }
}

// If log_ready never ran, it runs now so the file opens and pending entries reach it. log_quit
// runs even if log_ready fails.
void log_emergency_quit(void)
{
    if (SDL_AtomicGet(&logger.initialized) && !SDL_AtomicGet(&logger.is_ready)) {
        log_ready();
    }
    log_quit();
}

void log_quit(void)
{
    if (!SDL_AtomicGet(&logger.initialized)) {
        return;
    }
    // The final message is published together with everything pending before the file is closed.
    log_unfiltered("Engine", "Logging shutting down");
    LogEntry *entries = log_get_entries();
    log_publish(entries);
    log_free_entries(entries);
    if (logger.file >= 0) {
        close(logger.file);
        logger.file = -1;
    }
    // After this flag is cleared, log_write returns early, so nothing new is queued while the
    // filters and mutex are freed.
    SDL_AtomicSet(&logger.initialized, 0);
    SDL_AtomicSet(&logger.is_ready, 0);
    log_free_filters();
    logger.threshold = LOG_DEBUG;
    SDL_DestroyMutex(logger.mutex);
    logger.mutex = NULL;
}

static const LogLevelInfo *log_level_info(int32_t level)
{
    for (const LogLevelInfo &info : log_levels) {
        if (info.level == level) {
            return &info;
        }
    }
    // Unknown levels are shown with '?' and no colour.
    return &log_levels[SDL_arraysize(log_levels) - 1];
}

// The level test the writers make before formatting; before the log is ready the threshold is debug.
static int log_level_passes(int level)
{
    return SDL_AtomicGet(&logger.initialized) && level >= logger.threshold;
}

static int log_subsystem_filtered(const char *subsys)
{
    if (!subsys) {
        return 0;
    }
    for (int i = 0; i < logger.filter_count; i++) {
        // Subsystem names are compared without regard to case.
        if (SDL_strcasecmp(logger.filters[i], subsys) == 0) {
            return 1;
        }
    }
    return 0;
}

// "[from ORIGIN] LINE", escaped as a whole: the line may hold any bytes, zeros too.
static void log_outside_line(const char *subsys, int level, const char *origin, const char *line, size_t len)
{
    // With no origin the prefix is "[from outside] ". If any allocation fails, the line is dropped
    // without a message.
    char *prefix = sprintf_alloc("[from %s] ", origin ? origin : "outside");
    const size_t prefix_len = prefix ? SDL_strlen(prefix) : 0;
    char *marked = prefix && len < SIZE_MAX - prefix_len ? (char *)SDL_malloc(prefix_len + len) : nullptr;
    if (marked) {
        SDL_memcpy(marked, prefix, prefix_len);
        SDL_memcpy(marked + prefix_len, line, len);
        // The raw text has no terminator and may hold zero bytes. Escaping turns those into \x00,
        // so log_write receives a proper string.
        char *escaped = log_escape(marked, prefix_len + len);
        if (escaped) {
            log_write(subsys, level, escaped);
        }
        SDL_free(escaped);
    }
    SDL_free(marked);
    SDL_free(prefix);
}

// The length of the UTF-8 sequence that starts text (at most len bytes) and its code
// point; 0 when it is not one (a stray, overlong, surrogate or cut sequence).
static size_t log_utf8_sequence(const unsigned char *text, size_t len, uint32_t *code)
{
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    size_t size = 0;
    uint32_t value = 0;
    // The second byte's range is narrowed to reject overlong forms (after E0 and F0), surrogates
    // (after ED) and code points above U+10FFFF (after F4). Leads C0, C1 and F5 to FF are rejected
    // outright.
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        value = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        value = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (len < size) {
        return 0;
    }
    for (size_t i = 1; i < size; i++) {
        const unsigned char next = text[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
        // For example, E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
    }
    *code = value;
    return size;
}

// Control characters (C0, DEL, C1) act on a terminal; line separators and direction
// overrides break or reorder the line they sit in.
static int log_code_is_unsafe(uint32_t code)
{
    // Tab, line feed and carriage return fall under code < 0x20, so log_escape writes them as \t,
    // \n and \r.
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

static void log_vwrite(const char *subsys, int level, const char *suffix, const char *fmt, va_list ap)
{
    // The level is tested before formatting, so dropped messages cost no allocation.
    if (!log_level_passes(level)) {
        return;
    }
    char *message = vsprintf_alloc(fmt, ap);
    if (message && suffix) {
        // If this allocation fails, message becomes null and the entry is dropped.
        char *with_suffix = sprintf_alloc("%s (%s)", message, suffix);
        SDL_free(message);
        message = with_suffix;
    }
    if (message) {
        log_write(subsys, level, message);
        SDL_free(message);
    }
}

static void log_write_banner(void)
{
    int32_t year, month, day, hour, minute, second;
    current_datetime(&year, &month, &day, &hour, &minute, &second);
    log_unfiltered("Engine", "Log started at %d/%d/%d %d:%d:%d", (int)year, (int)month, (int)day, (int)hour,
                   (int)minute, (int)second);
    log_unfiltered("Engine", "This copy of the engine is git hash %s, built on %s, at %s", QZV_GIT_HASH, __DATE__,
                   __TIME__);
    log_unfiltered("Engine", "Platform: %s", SDL_GetPlatform());
    // An empty entry separates the banner from later output.
    log_write("Engine", LOG_UNFILTERED, "");
}

static int log_register_cvars(void)
{
    // Production builds default to level info with stdout off; other builds default to debug with
    // stdout on. Colour is on by default only when stdout is a terminal.
    const int production = cvar_game_metadata_deployment != 0;
    char *filename = sprintf_alloc("%s.log", cvar_game_metadata_gameid);
    if (!filename) {
        return 0;
    }
    const int ok =
        cvar_register_string("log.filename", "filename to write log data to", &logger.cvar_log_filename, filename) &&
        cvar_register_string("log.level",
                             "One of [spam, debug, info, warn, error, unfiltered, nothing]. Filter out everything less than.",
                             &logger.cvar_log_level, production ? "info" : "debug") &&
        cvar_register_string("log.filter_subsystems", "Comma-separated list of subsystems to ignore logging for",
                             &logger.cvar_log_filter_subsystems, "") &&
        cvar_register_bool("log.stdout", "True if we should write logs to stdout", &logger.cvar_log_stdout, !production) &&
        cvar_register_bool("log.timing", "True if we should include the timing in the log output", &logger.cvar_log_timing,
                           1) &&
        cvar_register_bool("log.level_char", "True if we should include the logging level character in the log output",
                           &logger.cvar_log_level_char, 1) &&
        cvar_register_bool("log.subsystem", "True if we should include the subsystem name in the log output",
                           &logger.cvar_log_subsystem, 1) &&
        cvar_register_bool("log.stdout_color", "True if we should colorize logs sent to stdout",
                           &logger.cvar_log_stdout_color, isatty(fileno(stdout)));
    SDL_free(filename);
    return ok;
}

static void log_apply_level(void)
{
    const int32_t fallback = cvar_game_metadata_deployment ? LOG_INFO : LOG_DEBUG;
    for (const LogLevelInfo &info : log_levels) {
        // Names must match exactly, including case. "nothing" sets the threshold to LOG_NOTHING.
        if (logger.cvar_log_level && SDL_strcmp(logger.cvar_log_level, info.name) == 0) {
            logger.threshold = info.level;
            return;
        }
    }
    log_error("Engine", "Cvar log.level value '%s' is unknown. Defaulting to '%s'.", logger.cvar_log_level,
              log_level_info(fallback)->name);
    // An unknown or missing name logs an error and uses info in production, debug otherwise.
    logger.threshold = fallback;
}

// The filter list is rebuilt from scratch. " Audio , ,Net" yields "Audio" and "Net"; spaces are
// trimmed and empty pieces skipped.
static int log_apply_filters(void)
{
    log_free_filters();
    const char *p = logger.cvar_log_filter_subsystems ? logger.cvar_log_filter_subsystems : "";
    while (*p) {
        const char *comma = SDL_strchr(p, ',');
        const char *end = comma ? comma : p + SDL_strlen(p);
        const char *start = p;
        while (start < end && SDL_isspace((unsigned char)*start)) {
            start++;
        }
        const char *stop = end;
        while (stop > start && SDL_isspace((unsigned char)stop[-1])) {
            stop--;
        }
        if (stop > start && !log_add_filter(start, (size_t)(stop - start))) {
            return 0;
        }
        p = comma ? comma + 1 : end;
    }
    return 1;
}

static int log_add_filter(const char *name, size_t len)
{
    char *copy = (char *)SDL_malloc(len + 1);
    if (!copy) {
        SDL_OutOfMemory();
        return 0;
    }
    SDL_memcpy(copy, name, len);
    copy[len] = '\0';
    // A name already present, in any case, is dropped and still counts as success.
    if (log_subsystem_filtered(copy)) {
        SDL_free(copy);
        return 1;
    }
    // The array grows by one slot per name added.
    char **grown = (char **)SDL_realloc(logger.filters, sizeof(char *) * (size_t)(logger.filter_count + 1));
    if (!grown) {
        SDL_free(copy);
        SDL_OutOfMemory();
        return 0;
    }
    logger.filters = grown;
    logger.filters[logger.filter_count++] = copy;
    return 1;
}

static void log_free_filters(void)
{
    for (int i = 0; i < logger.filter_count; i++) {
        SDL_free(logger.filters[i]);
    }
    SDL_free(logger.filters);
    logger.filters = NULL;
    logger.filter_count = 0;
}

static void log_open_file(void)
{
    // The file is opened at most once. It is skipped when the name is empty or PhysFS is not
    // initialized.
    if (logger.file >= 0 || !logger.cvar_log_filename || !*logger.cvar_log_filename || !PHYSFS_isInit()) {
        return;
    }
    // A name without '/' goes under logs/, e.g. "game.log" becomes "logs/game.log"; a name with
    // '/' is used as given.
    char *path = SDL_strchr(logger.cvar_log_filename, '/') ? SDL_strdup(logger.cvar_log_filename)
                                                    : sprintf_alloc("logs/%s", logger.cvar_log_filename);
    if (!path) {
        return;
    }
    logger.file = fileutil_open_for_writing(path);
    if (logger.file < 0) {
        // is_ready is still 0 here, so this error is queued and kept like any other entry.
        log_physfs_error("Engine", LOG_ERROR, "Failed to open logfile '%s'", path);
        log_error("Engine", "Continuing on without log file, hoping this log info is going elsewhere, too.");
    }
    SDL_free(path);
}

static void log_drop_filtered_entries(void)
{
    SDL_LockMutex(logger.mutex);
    // Set first because log_should_be_filtered returns 0 until is_ready is set; without this, no
    // entry would be dropped.
    SDL_AtomicSet(&logger.is_ready, 1);
    LogEntry **link = &logger.head;
    // tail is rebuilt as the last entry that is kept, or null if none remain.
    logger.tail = NULL;
    while (*link) {
        LogEntry *entry = *link;
        if (log_should_be_filtered(entry->subsystem, entry->level)) {
            *link = entry->next;
            SDL_free(entry);
        } else {
            logger.tail = entry;
            link = &entry->next;
        }
    }
    SDL_UnlockMutex(logger.mutex);
}

static void log_write_file_line(const char *line)
{
    if (logger.file < 0) {
        return;
    }
    if (fileutil_write_fd(logger.file, line, SDL_strlen(line)) && fileutil_write_fd(logger.file, "\n", 1)) {
        return;
    }
    const int failed = logger.file;
    // Cleared before logging, so the rest of this publish skips the file. The failure message
    // itself reaches stdout only.
    logger.file = -1;
    PHYSFS_setErrorCode(PHYSFS_ERR_IO);
    log_physfs_error("Engine", LOG_ERROR, "Failed to write log file! Giving up on further logging to this file.");
    close(failed);
}

static void log_write_stdout_line(const LogEntry *entry, const char *line)
{
    const int colour = log_level_info(entry->level)->colour;
    if (logger.cvar_log_stdout_color && colour) {
        // "\033[m" resets the colour after the line. Each line is flushed at once.
        fprintf(stdout, "\033[%dm%s\033[m\n", colour, line);
    } else {
        fprintf(stdout, "%s\n", line);
    }
    fflush(stdout);
}
