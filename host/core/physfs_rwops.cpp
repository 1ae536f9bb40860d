/*
 * Wraps a PhysicsFS file in an SDL_RWops, so SDL's loaders can read from the virtual file system.
 * The open function fills the stream's function table with the static callbacks below and keeps
 * the PHYSFS_File in the stream's hidden data; every callback reaches the file through file_of.
 * Writing always fails, and closing releases both the file and the stream.
 */
#include "core/physfs_rwops.h"

#include <physfs.h>

static Sint64 rw_size(SDL_RWops *rw);
static Sint64 rw_seek(SDL_RWops *rw, Sint64 offset, int whence);
static size_t rw_read(SDL_RWops *rw, void *ptr, size_t size, size_t count);
static size_t rw_write(SDL_RWops *rw, const void *ptr, size_t size, size_t count);
static int rw_close(SDL_RWops *rw);

SDL_RWops *physfs_rwops_open_read(const char *path)
{
    PHYSFS_File *file = PHYSFS_openRead(path);
    if (!file) {
        return nullptr;
    }
    SDL_RWops *rw = SDL_AllocRW();
    if (!rw) {
        PHYSFS_close(file);
        return nullptr;
    }
    rw->size = rw_size;
    rw->seek = rw_seek;
    rw->read = rw_read;
    rw->write = rw_write;
    rw->close = rw_close;
    // The unknown type tells SDL to reach the file only through these callbacks.
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = file;
    return rw;
}

static PHYSFS_File *file_of(SDL_RWops *rw)
{
    return (PHYSFS_File *)rw->hidden.unknown.data1;
}

static Sint64 rw_size(SDL_RWops *rw)
{
    return (Sint64)PHYSFS_fileLength(file_of(rw));
}

static Sint64 rw_seek(SDL_RWops *rw, Sint64 offset, int whence)
{
    PHYSFS_File *file = file_of(rw);
    Sint64 base = 0;
    if (whence == RW_SEEK_CUR) {
        base = (Sint64)PHYSFS_tell(file);
    } else if (whence == RW_SEEK_END) {
        base = (Sint64)PHYSFS_fileLength(file);
    }
    // SDL's relative seeks become PhysicsFS's absolute seek: offset -4 from the end of a 100-byte
    // file becomes position 96. A negative base means the length or position query failed.
    const Sint64 position = base + offset;
    if (base < 0 || position < 0 || !PHYSFS_seek(file, (PHYSFS_uint64)position)) {
        return SDL_SetError("Seek failed: %s", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    }
    return position;
}

static size_t rw_read(SDL_RWops *rw, void *ptr, size_t size, size_t count)
{
    if (size == 0) {
        return 0;
    }
    const PHYSFS_sint64 got = PHYSFS_readBytes(file_of(rw), ptr, (PHYSFS_uint64)size * count);
    // Counts whole items only: 10 bytes read with size 4 report 2 items. Errors and end of file
    // both give 0.
    return got <= 0 ? 0 : (size_t)got / size;
}

static size_t rw_write(SDL_RWops *, const void *, size_t, size_t)
{
    SDL_SetError("This stream is read-only");
    return 0;
}

static int rw_close(SDL_RWops *rw)
{
    const int ok = PHYSFS_close(file_of(rw));
    // The stream is freed whatever PHYSFS_close reports, so it must not be used after SDL_RWclose.
    SDL_FreeRW(rw);
    return ok ? 0 : -1;
}
