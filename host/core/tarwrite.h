// Gzipped ustar archives, what a Linux player unpacks with any tool, written as they
// are made: each entry's header, then its bytes in pieces of any size, all compressed
// on the way to a file descriptor, so memory stays bounded by one buffer whatever the
// size of the files.
#pragma once
#include <zlib.h>
#include <cstddef>
#include <cstdint>
#include <ctime>

struct TarWriter {
    z_stream stream;         // the gzip stream the tar blocks go through
    int fd;                  // where the compressed bytes go
    uint64_t entry_left;     // bytes the current entry still expects
    uint64_t entry_size;     // the current entry's size, for its closing padding
    int failed;              // set on a zlib or write failure, or an entry given the wrong size
    unsigned char out[65536]; // compressed bytes on their way to fd
};

int tarwrite_open(TarWriter *tar, int fd);                                                              // starts the gzip stream; 0 on a zlib failure
int tarwrite_begin(TarWriter *tar, const char *name, uint64_t size, int mode, time_t mtime);           // an entry's header; a name ending in '/' is a directory (size 0); 0 when the name doesn't fit
int tarwrite_write(TarWriter *tar, const void *bytes, size_t len);                                     // the current entry's next bytes; 0 past its size or on failure
int tarwrite_add(TarWriter *tar, const char *name, const void *bytes, size_t len, int mode, time_t mtime); // a whole entry from memory
int tarwrite_close(TarWriter *tar, int complete);                                                        // complete: ends the archive and flushes it, 1 when every entry was whole; always frees the stream
