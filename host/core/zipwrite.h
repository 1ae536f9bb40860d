// Zip archives of stored (uncompressed) entries, built in memory. PhysFS mounts such an
// archive as a game directory; the files are small and mostly compressed already (PNG,
// OGG), so storing keeps the writer short and the game quick to read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

struct ZipWriter {
    std::string data;    // local headers and file contents written so far
    std::string central; // the central directory, appended by zipwrite_finish
    uint32_t count;      // entries added
    int too_large;       // set once the archive outgrows the 32-bit format
};

void zipwrite_add(ZipWriter *zip, const char *name, const void *bytes, size_t len, time_t mtime); // one file entry
int zipwrite_finish(ZipWriter *zip); // appends the central directory to data; 0 when the archive is too large
