// Zip archives of stored (uncompressed) entries, written as they are made to a sink of
// the caller's. PhysFS mounts such an archive as a game directory; the files are mostly
// compressed already (PNG, OGG), so storing keeps the writer short and the game quick to
// read. Each entry's checksum follows its bytes in a data descriptor, so a file streams
// through once; the archive's size is known before the first byte, from the plan.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

typedef int (*ZipSink)(void *user, const void *bytes, size_t len); // 1 when the bytes were taken

struct ZipWriter {
    ZipSink sink;
    void *sink_user;
    uint64_t planned_bytes;  // the archive's size once every planned entry is added
    uint32_t planned_count;  // entries planned
    uint64_t offset;         // bytes written so far
    std::string central;     // the central directory, written by zipwrite_finish
    uint32_t count;          // entries added
    std::string entry_name;  // the entry being written, with its header's offset,
    uint64_t entry_offset;   // its size as begun, the bytes written so far, their
    uint64_t entry_size;     // checksum and its DOS time
    uint64_t entry_written;
    uint32_t entry_crc;
    uint32_t entry_time;
    int failed;              // set on a sink failure or an entry of another size than begun
};

void zipwrite_plan(ZipWriter *zip, const char *name, uint64_t size);                 // counts an entry to come, before any is written
uint64_t zipwrite_planned_size(const ZipWriter *zip);                                 // the finished archive's bytes; 0 when it outgrows the format (4 GB, 65535 entries)
int zipwrite_begin(ZipWriter *zip, const char *name, uint64_t size, time_t mtime);   // an entry's local header
int zipwrite_write(ZipWriter *zip, const void *bytes, size_t len);                    // its next bytes; 0 past the size begun or on a sink failure
int zipwrite_end(ZipWriter *zip);                                                      // its data descriptor; 0 when fewer bytes came than begun
int zipwrite_add(ZipWriter *zip, const char *name, const void *bytes, size_t len, time_t mtime); // a whole entry from memory
int zipwrite_finish(ZipWriter *zip);                                                   // the central directory and its end record; 0 unless exactly the plan was written
