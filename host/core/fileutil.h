// File and text helpers shared by the engine. Buffers are allocated with
// SDL_malloc and released by the caller with SDL_free.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

// A file written in pieces and put in place whole, as storefile_write_override puts a
// buffer: the pieces go to a temp file beside the target (write them to fd with
// fileutil_write_fd), which fileutil_finish_write renames over it or removes.
struct FileutilStagedWrite {
    int dir_fd; // the directory holding the target
    int fd;     // the temp file, open for writing
    char *temp; // its name in that directory
    char *leaf; // the target's name in that directory
};

char *sprintf_alloc(SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(1); // formatted copy, or null
char *vsprintf_alloc(const char *fmt, va_list ap);                       // same with an argument list
void *loadfile(const char *path, size_t *len);                           // whole virtual-file-system file plus a zero byte, or null (len 0)
int storefile(const char *path, const void *data, size_t len);           // whole-file write into the write directory (as storefile_write_override)
int appendfile(const char *path, const void *data, size_t len);          // append into the write directory (as appendfile_write_override)
int storefile_write_override(const char *dir, const char *path, const void *data, size_t len); // whole-file write to dir/path, never through a symlink; temp file fsynced, renamed, directory fsynced
int fileutil_begin_write(const char *dir, const char *path, FileutilStagedWrite *staged); // a temp file beside dir/path to write in pieces, never through a symlink: 1, or 0 with nothing left behind
int fileutil_finish_write(FileutilStagedWrite *staged, int keep); // keep: fsynced and renamed over dir/path, directory fsynced, 1 when all held; otherwise (or on failure) the temp file is removed, errno telling why
int appendfile_write_override(const char *dir, const char *path, const void *data, size_t len); // append to the regular file dir/path, never through a symlink
int fileutil_open_for_writing(const char *path);                   // a regular file in the write directory, emptied, parents made, never through a symlink: descriptor or -1
int fileutil_write_fd(int fd, const void *data, size_t len);          // 1 when every byte was written
int fileutil_remove_stale_temp_files(const char *dir);                  // removes temp files of interrupted writes below dir (not through symlinks); answers how many
int64_t lastmodtime(const char *path);                                   // modification time in seconds, -1 when missing
int path_exists(const char *path);                                       // 1 when some mounted directory holds the path
char **split_textfile_into_lines(const char *path, unsigned *count);     // lines split at CR, LF, CR LF; element 0 owns the text; null-terminated
void free_split_textfile(char **lines);                                  // frees the text and the array
int split_key_value_string(char *line, char **key, char **value);        // in place; 1 for pair/blank/comment (key null for the latter), 0 invalid
int64_t current_timestamp(void);                                         // seconds since the epoch
void current_datetime(int32_t *year, int32_t *month, int32_t *day, int32_t *hour, int32_t *minute, int32_t *second); // local time, any output may be null
uint32_t utf8codepoint(const char **cursor);                             // next code point (0xFFFFFFFF invalid), advances *cursor
char *generate_unique_emscripten_folder_name(const char *first, const char *second); // "first-second"

#define UTF8_INVALID 0xFFFFFFFFu
