// ustar headers (name split into prefix and name fields), contents padded to whole
// blocks, two zero blocks at the end, all through one gzip stream from zlib.
#include "core/tarwrite.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/fileutil.h"

static const size_t TAR_BLOCK = 512;
static const uint64_t TAR_MAX_SIZE = 1ull << 33; // eleven octal digits
static const unsigned char TAR_ZEROS[2 * TAR_BLOCK] = {};

static int tarwrite_deflate(TarWriter *tar, const void *bytes, size_t len, int flush);
static int tarwrite_split_name(const char *name, char *header);
static void tarwrite_octal(char *field, size_t width, unsigned long long value);

int tarwrite_open(TarWriter *tar, int fd)
{
    tar->stream = {};
    tar->fd = fd;
    tar->entry_left = tar->entry_size = 0;
    tar->failed = 0;
    // 15 + 16: the largest window, with a gzip wrapper.
    return deflateInit2(&tar->stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

int tarwrite_begin(TarWriter *tar, const char *name, uint64_t size, int mode, time_t mtime)
{
    char header[TAR_BLOCK] = {};
    if (tar->entry_left != 0) {
        tar->failed = 1; // the entry before was cut short
    }
    if (tar->failed || size >= TAR_MAX_SIZE || !tarwrite_split_name(name, header)) {
        return 0;
    }
    const int directory = name[strlen(name) - 1] == '/';
    tar->entry_size = tar->entry_left = directory ? 0 : size;
    tarwrite_octal(header + 100, 8, (unsigned)mode);
    tarwrite_octal(header + 108, 8, 0);
    tarwrite_octal(header + 116, 8, 0);
    tarwrite_octal(header + 124, 12, tar->entry_size);
    tarwrite_octal(header + 136, 12, mtime > 0 ? (unsigned long long)mtime : 0);
    header[156] = directory ? '5' : '0';
    memcpy(header + 257, "ustar", 6);
    memcpy(header + 263, "00", 2);
    memset(header + 148, ' ', 8); // the checksum counts its own field as spaces
    unsigned sum = 0;
    for (unsigned char c : header) {
        sum += c;
    }
    tarwrite_octal(header + 148, 7, sum);
    return tarwrite_deflate(tar, header, TAR_BLOCK, Z_NO_FLUSH);
}

int tarwrite_write(TarWriter *tar, const void *bytes, size_t len)
{
    if (len > tar->entry_left) {
        tar->failed = 1;
    }
    if (tar->failed || !tarwrite_deflate(tar, bytes, len, Z_NO_FLUSH)) {
        return 0;
    }
    tar->entry_left -= len;
    const size_t rest = (size_t)(tar->entry_size % TAR_BLOCK);
    if (tar->entry_left == 0 && len > 0 && rest != 0) {
        return tarwrite_deflate(tar, TAR_ZEROS, TAR_BLOCK - rest, Z_NO_FLUSH);
    }
    return 1;
}

int tarwrite_add(TarWriter *tar, const char *name, const void *bytes, size_t len, int mode, time_t mtime)
{
    return tarwrite_begin(tar, name, len, mode, mtime) && tarwrite_write(tar, bytes, len);
}

int tarwrite_close(TarWriter *tar, int complete)
{
    int ok = complete && !tar->failed && tar->entry_left == 0 &&
             tarwrite_deflate(tar, TAR_ZEROS, sizeof(TAR_ZEROS), Z_FINISH);
    deflateEnd(&tar->stream);
    return ok;
}

// Compresses len bytes (and, with Z_FINISH, ends the stream), writing out every
// buffer zlib fills.
static int tarwrite_deflate(TarWriter *tar, const void *bytes, size_t len, int flush)
{
    if (len == 0 && flush == Z_NO_FLUSH) {
        return 1;
    }
    const unsigned char *next = (const unsigned char *)bytes;
    do {
        const size_t piece = len < (size_t)INT_MAX ? len : (size_t)INT_MAX;
        len -= piece;
        const int piece_flush = len == 0 ? flush : Z_NO_FLUSH;
        tar->stream.next_in = (Bytef *)next;
        tar->stream.avail_in = (uInt)piece;
        next += piece;
        int status;
        do {
            tar->stream.next_out = tar->out;
            tar->stream.avail_out = (uInt)sizeof(tar->out);
            status = deflate(&tar->stream, piece_flush);
            const size_t have = sizeof(tar->out) - tar->stream.avail_out;
            if (status == Z_STREAM_ERROR || (have > 0 && !fileutil_write_fd(tar->fd, tar->out, have))) {
                tar->failed = 1;
                return 0;
            }
        } while (tar->stream.avail_out == 0);
        if (piece_flush == Z_FINISH && status != Z_STREAM_END) {
            tar->failed = 1;
            return 0;
        }
    } while (len > 0);
    return 1;
}

// Names up to 100 bytes go in the name field; longer ones are split at a '/' into a
// prefix of up to 155 bytes and the rest.
static int tarwrite_split_name(const char *name, char *header)
{
    const size_t len = strlen(name);
    if (len == 0) {
        return 0;
    }
    if (len <= 100) {
        memcpy(header, name, len);
        return 1;
    }
    for (size_t cut = len - 1; cut > 0; cut--) {
        if (name[cut] == '/' && cut <= 155 && len - cut - 1 <= 100 && len - cut - 1 > 0) {
            memcpy(header + 345, name, cut);
            memcpy(header, name + cut + 1, len - cut - 1);
            return 1;
        }
    }
    return 0;
}

static void tarwrite_octal(char *field, size_t width, unsigned long long value)
{
    snprintf(field, width, "%0*llo", (int)(width - 1), value);
}
