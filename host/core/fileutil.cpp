// File and text helpers: formatted strings, whole-file I/O through the virtual
// file system or below an explicit real directory, key=value lines, UTF-8.
#include "core/fileutil.h"

#include <physfs.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

static char *fileutil_temp_name(const char *path);
static int fileutil_physfs_write(const char *path, const void *data, size_t len, int append);
static int fileutil_physfs_mkdir_parent(const char *path);
static char *fileutil_write_dir_path(const char *path);
static int fileutil_rw_write(const char *path, const char *mode, const void *data, size_t len);
static void fileutil_mkdirs_for(const char *path);
static int fileutil_is_continuation(const char *p);
static uint32_t fileutil_decode_multibyte(const char **cursor, int continuations, uint32_t lead_bits);
static uint32_t fileutil_skip_overlong_form(const char **cursor, int continuations);

char *sprintf_alloc(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *result = vsprintf_alloc(fmt, ap);
    va_end(ap);
    return result;
}

char *vsprintf_alloc(const char *fmt, va_list ap)
{
    va_list measure;
    va_copy(measure, ap);
    const int len = SDL_vsnprintf(NULL, 0, fmt, measure);
    va_end(measure);
    if (len < 0) {
        return NULL;
    }
    char *buf = (char *)SDL_malloc((size_t)len + 1);
    if (!buf) {
        SDL_OutOfMemory();
        return NULL;
    }
    if (SDL_vsnprintf(buf, (size_t)len + 1, fmt, ap) != len) {
        SDL_free(buf);
        return NULL;
    }
    return buf;
}

void *loadfile(const char *path, size_t *len)
{
    if (len) {
        *len = 0;
    }
    PHYSFS_File *f = PHYSFS_openRead(path);
    if (!f) {
        return NULL;
    }
    const PHYSFS_sint64 size = PHYSFS_fileLength(f);
    char *buf = size < 0 ? NULL : (char *)SDL_malloc((size_t)size + 1);
    if (buf && PHYSFS_readBytes(f, buf, (PHYSFS_uint64)size) != size) {
        SDL_free(buf);
        buf = NULL;
    }
    PHYSFS_close(f);
    if (!buf) {
        return NULL;
    }
    buf[size] = '\0';
    if (len) {
        *len = (size_t)size;
    }
    return buf;
}

int storefile(const char *path, const void *data, size_t len)
{
    if (!fileutil_physfs_mkdir_parent(path)) {
        return 0;
    }
    // Written beside the target and renamed over it, so a crash never leaves half a file.
    char *temp = fileutil_temp_name(path);
    char *temp_real = temp ? fileutil_write_dir_path(temp) : NULL;
    char *target_real = fileutil_write_dir_path(path);
    int ok = temp_real && target_real && fileutil_physfs_write(temp, data, len, 0);
    if (ok && rename(temp_real, target_real) != 0) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OS_ERROR);
        ok = 0;
    }
    if (!ok && temp) {
        PHYSFS_delete(temp);
    }
    SDL_free(temp);
    SDL_free(temp_real);
    SDL_free(target_real);
    return ok;
}

int appendfile(const char *path, const void *data, size_t len)
{
    return fileutil_physfs_mkdir_parent(path) && fileutil_physfs_write(path, data, len, 1);
}

int storefile_write_override(const char *dir, const char *path, const void *data, size_t len)
{
    char *target = sprintf_alloc("%s/%s", dir, path);
    char *temp = target ? fileutil_temp_name(target) : NULL;
    if (!temp) {
        SDL_free(target);
        return 0;
    }
    fileutil_mkdirs_for(target);
    int ok = fileutil_rw_write(temp, "wb", data, len) && rename(temp, target) == 0;
    if (!ok) {
        remove(temp);
    }
    SDL_free(temp);
    SDL_free(target);
    return ok;
}

int appendfile_write_override(const char *dir, const char *path, const void *data, size_t len)
{
    char *target = sprintf_alloc("%s/%s", dir, path);
    if (!target) {
        return 0;
    }
    fileutil_mkdirs_for(target);
    const int ok = fileutil_rw_write(target, "ab", data, len);
    SDL_free(target);
    return ok;
}

int64_t lastmodtime(const char *path)
{
    PHYSFS_Stat st;
    if (!PHYSFS_stat(path, &st)) {
        return -1;
    }
    return st.modtime;
}

int path_exists(const char *path)
{
    return PHYSFS_exists(path) ? 1 : 0;
}

char **split_textfile_into_lines(const char *path, unsigned *count)
{
    if (count) {
        *count = 0;
    }
    size_t len = 0;
    char *text = (char *)loadfile(path, &len);
    if (!text) {
        return NULL;
    }
    unsigned lines = 1;
    for (size_t i = 0; i < len; i++) {
        if (text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n')) {
            lines++;
        }
    }
    char **result = (char **)SDL_malloc(sizeof(char *) * (lines + 1));
    if (!result) {
        SDL_OutOfMemory();
        SDL_free(text);
        return NULL;
    }
    unsigned n = 0;
    result[n++] = text;
    for (size_t i = 0; i < len; i++) {
        if (text[i] == '\r' && text[i + 1] == '\n') {
            text[i++] = '\0';
        }
        if (text[i] == '\r' || text[i] == '\n') {
            text[i] = '\0';
            result[n++] = &text[i + 1];
        }
    }
    result[n] = NULL;
    if (count) {
        *count = n;
    }
    return result;
}

void free_split_textfile(char **lines)
{
    if (lines) {
        SDL_free(lines[0]);
        SDL_free(lines);
    }
}

int split_key_value_string(char *line, char **key, char **value)
{
    *key = NULL;
    *value = NULL;
    while (SDL_isspace((unsigned char)*line)) {
        line++;
    }
    if (*line == '\0' || *line == '#' || *line == ';') {
        return 1;
    }
    char *equals = SDL_strchr(line, '=');
    if (!equals || equals == line) {
        return 0;
    }
    for (char *p = equals; p > line && (p == equals || SDL_isspace((unsigned char)*p)); p--) {
        *p = '\0';
    }
    char *val = equals + 1;
    while (SDL_isspace((unsigned char)*val)) {
        *val++ = '\0';
    }
    for (char *end = val + SDL_strlen(val); end > val && SDL_isspace((unsigned char)end[-1]);) {
        *--end = '\0';
    }
    *key = line;
    *value = val;
    return 1;
}

int64_t current_timestamp(void)
{
    return (int64_t)time(NULL);
}

void current_datetime(int32_t *year, int32_t *month, int32_t *day, int32_t *hour, int32_t *minute, int32_t *second)
{
    const time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    if (year) {
        *year = local.tm_year + 1900;
    }
    if (month) {
        *month = local.tm_mon + 1;
    }
    if (day) {
        *day = local.tm_mday;
    }
    if (hour) {
        *hour = local.tm_hour;
    }
    if (minute) {
        *minute = local.tm_min;
    }
    if (second) {
        *second = local.tm_sec > 59 ? 59 : local.tm_sec;
    }
}

uint32_t utf8codepoint(const char **cursor)
{
    const unsigned char b = (unsigned char)**cursor;
    if (b == 0) {
        return 0;
    }
    if (b < 0x80) {
        (*cursor)++;
        return b;
    }
    if (b < 0xC0) {
        (*cursor)++;
        return UTF8_INVALID;
    }
    if (b < 0xE0) {
        const uint32_t cp = fileutil_decode_multibyte(cursor, 1, b - 0xC0);
        return (cp >= 0x80 && cp <= 0x7FF) ? cp : UTF8_INVALID;
    }
    if (b < 0xF0) {
        const uint32_t cp = fileutil_decode_multibyte(cursor, 2, b - 0xE0);
        const int surrogate_edge = cp == 0xD800 || cp == 0xDB7F || cp == 0xDB80 || cp == 0xDBFF ||
                                   cp == 0xDC00 || cp == 0xDF80 || cp == 0xDFFF;
        return (surrogate_edge || cp < 0x800 || cp > 0xFFFD) ? UTF8_INVALID : cp;
    }
    if (b < 0xF8) {
        const uint32_t cp = fileutil_decode_multibyte(cursor, 3, b - 0xF0);
        return (cp >= 0x10000 && cp <= 0x10FFFF) ? cp : UTF8_INVALID;
    }
    return fileutil_skip_overlong_form(cursor, b < 0xFC ? 4 : 5);
}

char *generate_unique_emscripten_folder_name(const char *first, const char *second)
{
    return sprintf_alloc("%s-%s", first, second);
}

// A name unique within this process and among processes sharing the directory.
static char *fileutil_temp_name(const char *path)
{
    static SDL_atomic_t serial;
    return sprintf_alloc("%s.%d-%d.tmp", path, (int)getpid(), SDL_AtomicAdd(&serial, 1));
}

static int fileutil_physfs_write(const char *path, const void *data, size_t len, int append)
{
    PHYSFS_File *f = append ? PHYSFS_openAppend(path) : PHYSFS_openWrite(path);
    if (!f) {
        return 0;
    }
    const int wrote_all = PHYSFS_writeBytes(f, data, len) == (PHYSFS_sint64)len;
    const int closed = PHYSFS_close(f) != 0;
    return wrote_all && closed;
}

static int fileutil_physfs_mkdir_parent(const char *path)
{
    const char *slash = SDL_strrchr(path, '/');
    if (!slash) {
        return 1;
    }
    char *dir = SDL_strdup(path);
    if (!dir) {
        SDL_OutOfMemory();
        return 0;
    }
    dir[slash - path] = '\0';
    const int ok = PHYSFS_mkdir(dir) != 0;
    SDL_free(dir);
    return ok;
}

// PhysFS cannot rename, so the rename happens on the real path below the write directory.
static char *fileutil_write_dir_path(const char *path)
{
    const char *write_dir = PHYSFS_getWriteDir();
    if (!write_dir) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NO_WRITE_DIR);
        return NULL;
    }
    return sprintf_alloc("%s/%s", write_dir, path);
}

static int fileutil_rw_write(const char *path, const char *mode, const void *data, size_t len)
{
    SDL_RWops *rw = SDL_RWFromFile(path, mode);
    if (!rw) {
        return 0;
    }
    const int wrote_all = len == 0 || SDL_RWwrite(rw, data, len, 1) == 1;
    const int closed = SDL_RWclose(rw) == 0;
    return wrote_all && closed;
}

// Creates each directory named in path before its last component; failures surface when the file is opened.
static void fileutil_mkdirs_for(const char *path)
{
    char *copy = SDL_strdup(path);
    if (!copy) {
        return;
    }
    for (char *p = copy + 1; *p; p++) {
        if (*p != '/') {
            continue;
        }
        *p = '\0';
        if (mkdir(copy, 0700) != 0 && errno != EEXIST) {
            PHYSFS_setErrorCode(PHYSFS_ERR_OS_ERROR);
        }
        *p = '/';
    }
    SDL_free(copy);
}

static int fileutil_is_continuation(const char *p)
{
    return ((unsigned char)*p & 0xC0) == 0x80;
}

// Decodes a lead byte's payload plus its continuation bytes; a missing one gives
// invalid and moves past the lead byte only.
static uint32_t fileutil_decode_multibyte(const char **cursor, int continuations, uint32_t lead_bits)
{
    const char *p = *cursor;
    uint32_t cp = lead_bits;
    for (int i = 1; i <= continuations; i++) {
        if (!fileutil_is_continuation(p + i)) {
            (*cursor)++;
            return UTF8_INVALID;
        }
        cp = (cp << 6) | ((unsigned char)p[i] - 0x80);
    }
    *cursor += 1 + continuations;
    return cp;
}

// Five- and six-byte forms are never valid; step over the bytes that belong to them.
static uint32_t fileutil_skip_overlong_form(const char **cursor, int continuations)
{
    (*cursor)++;
    for (int i = 0; i < continuations && fileutil_is_continuation(*cursor); i++) {
        (*cursor)++;
    }
    return UTF8_INVALID;
}
