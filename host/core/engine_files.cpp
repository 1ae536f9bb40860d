#include "core/engine_files.h"

#include <physfs.h>
#include <cstring>

// One archive holding every file, in a layout PhysFS reads from memory (the generator
// describes it); engine_files[] points into it.
extern const unsigned char engine_files_archive[];
extern const size_t engine_files_archive_size;

// The archive is read through a reader of our own rather than PhysFS's memory mount,
// whose record of the mount is never freed at PHYSFS_deinit. The mount's own reader
// is static; each file opened in the archive gets a copy with its own position, freed
// when the file closes.
struct ArchiveReader {
    PHYSFS_uint64 position;
};

static ArchiveReader archive_root_position = {0};

static ArchiveReader *reader_of(PHYSFS_Io *io)
{
    return static_cast<ArchiveReader *>(io->opaque);
}

static PHYSFS_sint64 archive_read(PHYSFS_Io *io, void *buffer, PHYSFS_uint64 len)
{
    ArchiveReader *reader = reader_of(io);
    const PHYSFS_uint64 left = engine_files_archive_size - reader->position;
    const PHYSFS_uint64 count = len < left ? len : left;
    memcpy(buffer, engine_files_archive + reader->position, (size_t)count);
    reader->position += count;
    return (PHYSFS_sint64)count;
}

static PHYSFS_sint64 archive_write(PHYSFS_Io *, const void *, PHYSFS_uint64)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return -1;
}

static int archive_seek(PHYSFS_Io *io, PHYSFS_uint64 offset)
{
    if (offset > engine_files_archive_size) {
        PHYSFS_setErrorCode(PHYSFS_ERR_PAST_EOF);
        return 0;
    }
    reader_of(io)->position = offset;
    return 1;
}

static PHYSFS_sint64 archive_tell(PHYSFS_Io *io)
{
    return (PHYSFS_sint64)reader_of(io)->position;
}

static PHYSFS_sint64 archive_length(PHYSFS_Io *)
{
    return (PHYSFS_sint64)engine_files_archive_size;
}

static PHYSFS_Io *archive_duplicate(PHYSFS_Io *io);
static void archive_destroy(PHYSFS_Io *io);

static int archive_flush(PHYSFS_Io *)
{
    return 1;
}

static const PHYSFS_Io archive_root_io = {
    0, &archive_root_position, archive_read, archive_write, archive_seek, archive_tell,
    archive_length, archive_duplicate, archive_flush, archive_destroy,
};

static PHYSFS_Io *archive_duplicate(PHYSFS_Io *)
{
    auto *copy = new PHYSFS_Io(archive_root_io);
    copy->opaque = new ArchiveReader{0};
    return copy;
}

static void archive_destroy(PHYSFS_Io *io)
{
    if (io->opaque == &archive_root_position) {
        return;
    }
    delete reader_of(io);
    delete io;
}

int engine_files_mount(void)
{
    static PHYSFS_Io root = archive_root_io;
    return PHYSFS_mountIo(&root, "engine-files.pak", nullptr, 1);
}
