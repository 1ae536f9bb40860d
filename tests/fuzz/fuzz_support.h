// What every fuzz target needs around the engine function it drives: a private
// temporary directory mounted as the virtual file system (and set as its write
// directory), the fuzzer's input written there as a file the engine then reads, and
// the engine log emptied after each run so it does not grow for the whole session.
// The directory is made under $TMPDIR (scripts/fuzz.sh points that into build-fuzz/)
// and removed when the fuzzer exits normally.
#pragma once
#include <physfs.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/log.h"

namespace fuzz {

inline std::filesystem::path &scratch_root()
{
    static std::filesystem::path root;
    return root;
}

inline void remove_scratch(void)
{
    std::error_code ignored;
    std::filesystem::remove_all(scratch_root(), ignored);
}

// Ends the run as a crash, with the input kept: a harness that cannot start, or an
// engine that broke a promise the target checks, must not look like a clean run.
[[noreturn]] inline void die(const char *what)
{
    fprintf(stderr, "fuzz harness: %s\n", what);
    abort();
}

// Once per process: the directory, mounted for reading and as the write directory.
inline const std::filesystem::path &mount_scratch(void)
{
    if (!scratch_root().empty()) {
        return scratch_root();
    }
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qzv-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        die("cannot make a temporary directory");
    }
    scratch_root() = pattern;
    atexit(remove_scratch);
    if (!PHYSFS_init(nullptr) || !PHYSFS_mount(pattern.c_str(), nullptr, 1) || !PHYSFS_setWriteDir(pattern.c_str())) {
        die(PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    }
    return scratch_root();
}

// Writes bytes to a file below the scratch directory (its directory must exist). The
// old file is removed first: a file truncated and written again is flushed to the disk
// when closed (ext4), which would slow every run down a hundredfold.
inline void write_file(const char *relative, const void *data, size_t size)
{
    const std::string path = (scratch_root() / relative).string();
    remove(path.c_str());
    FILE *file = fopen(path.c_str(), "wb");
    if (!file || (size > 0 && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
        die("cannot write the input file");
    }
}

// Copies a file of the source tree (a fixture the target needs besides its input).
inline void copy_fixture(const char *source, const char *relative)
{
    std::error_code error;
    std::filesystem::copy_file(source, scratch_root() / relative, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        die(("cannot copy fixture " + std::string(source)).c_str());
    }
}

// Everything logged so far, dropped: the log keeps entries until someone takes them.
inline void drain_log(void)
{
    log_free_entries(log_get_entries());
}

} // namespace fuzz
