// Gzipped ustar archives built in memory: what a Linux player unpacks with any tool.
#pragma once
#include <cstddef>
#include <ctime>
#include <string>

struct TarWriter {
    std::string data; // the tar stream so far, in 512-byte blocks
};

int tarwrite_add(TarWriter *tar, const char *name, const void *bytes, size_t len, int mode, time_t mtime); // a file; a name ending in '/' with no bytes is a directory; 0 when the name doesn't fit
int tarwrite_gzip(TarWriter *tar, std::string *out); // ends the archive and compresses it; 0 on a zlib failure
