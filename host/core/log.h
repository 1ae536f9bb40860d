// The engine log: levels, subsystems, per-tick hand-over and background publishing.
#pragma once
#include <SDL.h>
#include <cstdint>

enum LogLevel {
    LOG_SPAM = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_UNFILTERED = 2147483646,
    LOG_NOTHING = 2147483647,
};

struct LogEntry {
    int32_t level;
    uint32_t ticks;       // SDL_GetTicks() when appended
    const char *subsystem; // stored in the same block
    const char *message;   // stored in the same block
    LogEntry *next;
};

int log_init(void);                                                      // mutex, start banner; 0 when the mutex fails
int log_ready(void);                                                     // register log.* cvars, open the file, filter collected entries
void log_spam(const char *subsys, SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(2);
void log_debug(const char *subsys, SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(2);
void log_info(const char *subsys, SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(2);
void log_warn(const char *subsys, SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(2);
void log_error(const char *subsys, SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(2);
void log_unfiltered(const char *subsys, SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(2);
void log_sdl_error(const char *subsys, int level, SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(3);    // appends " (SDL error)"
void log_physfs_error(const char *subsys, int level, SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(3); // appends " (PhysFS error)"
void log_multiline(const char *subsys, int level, const char *text);    // one entry per line
void log_limited(uint32_t *counter, const char *subsys, int level, SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(4); // at most 30 per counter
void log_write(const char *subsys, int level, const char *message);       // append one entry as it is (no formatting)
// Text from outside the engine (requests, peers, files, replays) fit to print inside a line:
// control characters, line and direction breaks and bytes that are not UTF-8 become visible
// escapes (\n, \r, \t, \xHH, \u{HHHH}). Caller frees; nullptr when out of memory.
char *log_escape(const char *text, size_t len);
// One entry per line of outside text, each marked "[from ORIGIN] " and escaped, so none
// can pass for the engine's own lines or steer a terminal.
void log_outside(const char *subsys, int level, const char *origin, const char *text, size_t len);
int log_should_be_filtered(const char *subsys, int level);              // filter test (see rules)
LogEntry *log_get_entries(void);                                         // detach the pending entries, oldest first
void log_publish(LogEntry *entries);                                     // write entries to the log file and stdout
char *log_format_line(const LogEntry *entry);                            // the published text of one entry (no line feed); caller frees
void log_free_entries(LogEntry *entries);                                // free a detached list
void log_emergency_quit(void);                                           // make ready if needed, then log_quit
void log_quit(void);                                                     // final line, publish, close, uninitialise
