#include "core/engine_files.h"

#include <physfs.h>

// One archive holding every file, in a layout PhysFS reads from memory (the generator
// describes it); engine_files[] points into it.
extern const unsigned char engine_files_archive[];
extern const size_t engine_files_archive_size;

int engine_files_mount(void)
{
    return PHYSFS_mountMemory(engine_files_archive, engine_files_archive_size, nullptr, "engine-files.pak", nullptr, 1);
}
