// File and text helpers: formatted strings, whole-file I/O through the virtual
// file system or below an explicit real directory, key=value lines, UTF-8.
// Every write below a directory walks the path one component at a time from a
// directory descriptor and never follows a symlink, so nothing lands outside it.
#include "core/fileutil.h"

#include <physfs.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FILEUTIL_TEMP_SEARCH_DEPTH = 16 }; // directory levels searched for stale temporary files

static char *fileutil_temp_name(const char *name);
static int fileutil_open_parent(const char *dir, const char *path, const char **leaf);
static int fileutil_is_plain_name(const char *part, size_t len, int directory);
static int fileutil_is_symlink_at(int dir_fd, const char *name);
static int fileutil_remove_stale_temps_in(int fd, int depth);
static int fileutil_is_stale_temp_name(const char *name);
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

// The PhysFS write directory is a real directory, so its writes take the same confined path.
int storefile(const char *path, const void *data, size_t len)
{
    const char *write_dir = PHYSFS_getWriteDir();
    if (!write_dir) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NO_WRITE_DIR);
        return 0;
    }
    return storefile_write_override(write_dir, path, data, len);
}

int appendfile(const char *path, const void *data, size_t len)
{
    const char *write_dir = PHYSFS_getWriteDir();
    if (!write_dir) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NO_WRITE_DIR);
        return 0;
    }
    return appendfile_write_override(write_dir, path, data, len);
}

// Written to a temporary file beside the target, flushed to the disk and renamed over
// it, then the directory is flushed, so neither a crash nor a power loss leaves half a
// file or an empty one. A symlink at the target is refused.
int storefile_write_override(const char *dir, const char *path, const void *data, size_t len)
{
    FileutilStagedWrite staged;
    if (!fileutil_begin_write(dir, path, &staged)) {
        return 0;
    }
    return fileutil_finish_write(&staged, fileutil_write_fd(staged.fd, data, len));
}

int fileutil_begin_write(const char *dir, const char *path, FileutilStagedWrite *staged)
{
    *staged = {-1, -1, NULL, NULL};
    const char *leaf = NULL;
    staged->dir_fd = fileutil_open_parent(dir, path, &leaf);
    if (staged->dir_fd < 0) {
        return 0;
    }
    staged->leaf = SDL_strdup(leaf);
    staged->temp = staged->leaf ? fileutil_temp_name(leaf) : NULL;
    if (staged->temp) {
        staged->fd = openat(staged->dir_fd, staged->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (staged->fd < 0) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OS_ERROR);
        fileutil_finish_write(staged, 0);
        return 0;
    }
    return 1;
}

int fileutil_finish_write(FileutilStagedWrite *staged, int keep)
{
    int ok = keep && staged->fd >= 0;
    if (staged->fd >= 0) {
        ok = ok && fsync(staged->fd) == 0;
        ok = close(staged->fd) == 0 && ok;
        const int dir_fd = staged->dir_fd;
        ok = ok && !fileutil_is_symlink_at(dir_fd, staged->leaf) && renameat(dir_fd, staged->temp, dir_fd, staged->leaf) == 0;
        ok = ok && (fsync(dir_fd) == 0 || errno == EINVAL); // EINVAL: this file system cannot flush a directory
        if (!ok) {
            const int cause = errno;
            PHYSFS_setErrorCode(PHYSFS_ERR_OS_ERROR);
            unlinkat(dir_fd, staged->temp, 0);
            errno = cause;
        }
    }
    if (staged->dir_fd >= 0) {
        close(staged->dir_fd);
    }
    SDL_free(staged->temp);
    SDL_free(staged->leaf);
    *staged = {-1, -1, NULL, NULL};
    return ok;
}

// Appends only to a regular file (created when missing); a symlink, a FIFO or a device
// at the target is refused.
int appendfile_write_override(const char *dir, const char *path, const void *data, size_t len)
{
    const char *leaf = NULL;
    const int dir_fd = fileutil_open_parent(dir, path, &leaf);
    if (dir_fd < 0) {
        return 0;
    }
    const int fd = openat(dir_fd, leaf, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    close(dir_fd);
    if (fd < 0) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OS_ERROR);
        return 0;
    }
    struct stat st;
    int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fileutil_write_fd(fd, data, len);
    ok = close(fd) == 0 && ok;
    if (!ok) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OS_ERROR);
    }
    return ok;
}

// For files kept open and written as they grow, such as the log: a symlink, FIFO or
// device at the target is refused like anywhere else in the write directory.
int fileutil_open_for_writing(const char *path)
{
    const char *leaf = NULL;
    const int dir_fd = fileutil_open_parent(PHYSFS_getWriteDir(), path, &leaf);
    if (dir_fd < 0) {
        return -1;
    }
    int fd = openat(dir_fd, leaf, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    close(dir_fd);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0)) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        PHYSFS_setErrorCode(errno == ELOOP ? PHYSFS_ERR_SYMLINK_FORBIDDEN : PHYSFS_ERR_OS_ERROR);
    }
    return fd;
}

int fileutil_remove_stale_temp_files(const char *dir)
{
    const int fd = dir ? open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    return fd < 0 ? 0 : fileutil_remove_stale_temps_in(fd, 0);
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

// A name unique within this process and among processes sharing the directory:
// "<name>.<pid>-<serial>.tmp". fileutil_is_stale_temp_name recognises exactly this form.
static char *fileutil_temp_name(const char *name)
{
    static SDL_atomic_t serial;
    return sprintf_alloc("%s.%d-%d.tmp", name, (int)getpid(), SDL_AtomicAdd(&serial, 1));
}

// Opens the directory that holds path's last component, starting at dir (which is
// trusted and created when it alone is missing) and taking one component at a time
// relative to the one before: each is created when missing and opened with
// O_NOFOLLOW, so a symlinked directory anywhere in path, or one swapped in while we
// walk, stops the write instead of leading outside dir. Absolute paths, backslashes,
// "..", empty components and a last component of "." are refused. Answers the
// directory descriptor (the caller closes it) with *leaf pointing into path, or -1.
static int fileutil_open_parent(const char *dir, const char *path, const char **leaf)
{
    if (!dir || !path || path[0] == '/' || SDL_strchr(path, '\\')) {
        PHYSFS_setErrorCode(PHYSFS_ERR_BAD_FILENAME);
        return -1;
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && mkdir(dir, 0700) == 0) {
        fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OS_ERROR);
        return -1;
    }
    const char *part = path;
    for (const char *slash; (slash = SDL_strchr(part, '/')) != NULL; part = slash + 1) {
        char name[NAME_MAX + 1];
        const size_t part_len = (size_t)(slash - part);
        if (!fileutil_is_plain_name(part, part_len, 1)) {
            PHYSFS_setErrorCode(PHYSFS_ERR_BAD_FILENAME);
            close(fd);
            return -1;
        }
        SDL_memcpy(name, part, part_len);
        name[part_len] = '\0';
        if (mkdirat(fd, name, 0700) != 0 && errno != EEXIST) {
            PHYSFS_setErrorCode(PHYSFS_ERR_OS_ERROR);
            close(fd);
            return -1;
        }
        const int next = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        if (next < 0) {
            PHYSFS_setErrorCode(errno == ELOOP || errno == ENOTDIR ? PHYSFS_ERR_SYMLINK_FORBIDDEN : PHYSFS_ERR_OS_ERROR);
            return -1;
        }
        fd = next;
    }
    if (!fileutil_is_plain_name(part, SDL_strlen(part), 0)) {
        PHYSFS_setErrorCode(PHYSFS_ERR_BAD_FILENAME);
        close(fd);
        return -1;
    }
    *leaf = part;
    return fd;
}

// A component that names an entry of the directory it is looked up in: not empty, not
// "..", no longer than a name may be; "." only where a directory is meant.
static int fileutil_is_plain_name(const char *part, size_t len, int directory)
{
    if (len == 0 || len > NAME_MAX) {
        return 0;
    }
    if (part[0] == '.' && (len == 1 ? !directory : len == 2 && part[1] == '.')) {
        return 0;
    }
    return 1;
}

int fileutil_write_fd(int fd, const void *data, size_t len)
{
    const char *p = (const char *)data;
    while (len > 0) {
        const ssize_t wrote = write(fd, p, len);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return 0;
        }
        p += wrote;
        len -= (size_t)wrote;
    }
    return 1;
}

static int fileutil_is_symlink_at(int dir_fd, const char *name)
{
    struct stat st;
    return fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Removes, below the directory open as fd (which it closes), the regular files named as
// our temporary files whose writing process is gone. Descends into real directories
// only (opened with O_NOFOLLOW), to a bounded depth.
static int fileutil_remove_stale_temps_in(int fd, int depth)
{
    DIR *listing = fdopendir(fd);
    if (!listing) {
        close(fd);
        return 0;
    }
    int removed = 0;
    const struct dirent *entry;
    while ((entry = readdir(listing)) != NULL) {
        const char *name = entry->d_name;
        struct stat st;
        if (SDL_strcmp(name, ".") == 0 || SDL_strcmp(name, "..") == 0 ||
            fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode) && depth < FILEUTIL_TEMP_SEARCH_DEPTH) {
            const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                removed += fileutil_remove_stale_temps_in(child, depth + 1);
            }
        } else if (S_ISREG(st.st_mode) && fileutil_is_stale_temp_name(name) && unlinkat(fd, name, 0) == 0) {
            removed++;
        }
    }
    closedir(listing);
    return removed;
}

// "<name>.<pid>-<serial>.tmp" with a non-empty name, where no process <pid> runs any more
// (a live one may still be writing it; a pid in use by someone else keeps the file too).
static int fileutil_is_stale_temp_name(const char *name)
{
    const size_t len = SDL_strlen(name);
    if (len < 9 || SDL_strcmp(name + len - 4, ".tmp") != 0) {
        return 0;
    }
    const char *end = name + len - 4;
    const char *p = end;
    while (p > name && SDL_isdigit((unsigned char)p[-1])) {
        p--;
    }
    if (p == end || end - p > 10 || p == name || p[-1] != '-') {
        return 0;
    }
    const char *pid_end = p - 1;
    p = pid_end;
    while (p > name && SDL_isdigit((unsigned char)p[-1])) {
        p--;
    }
    if (p == pid_end || pid_end - p > 10 || p - name < 2 || p[-1] != '.') {
        return 0;
    }
    const long long pid = SDL_strtoll(p, NULL, 10);
    if (pid <= 0 || pid > INT_MAX) {
        return 0;
    }
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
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
