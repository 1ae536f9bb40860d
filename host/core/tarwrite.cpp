// ustar headers (name split into prefix and name fields), contents padded to whole
// blocks, two zero blocks at the end, then one gzip stream from zlib.
#include "core/tarwrite.h"

#include <zlib.h>
#include <cstdio>
#include <cstring>

static const size_t TAR_BLOCK = 512;

static int tarwrite_split_name(const char *name, char *header);
static void tarwrite_octal(char *field, size_t width, unsigned long long value);
static void tarwrite_pad(std::string *data);

int tarwrite_add(TarWriter *tar, const char *name, const void *bytes, size_t len, int mode, time_t mtime)
{
    char header[TAR_BLOCK] = {};
    if (!tarwrite_split_name(name, header)) {
        return 0;
    }
    const int directory = name[strlen(name) - 1] == '/';
    tarwrite_octal(header + 100, 8, (unsigned)mode);
    tarwrite_octal(header + 108, 8, 0);
    tarwrite_octal(header + 116, 8, 0);
    tarwrite_octal(header + 124, 12, directory ? 0 : len);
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
    tar->data.append(header, TAR_BLOCK);
    if (!directory) {
        tar->data.append((const char *)bytes, len);
        tarwrite_pad(&tar->data);
    }
    return 1;
}

int tarwrite_gzip(TarWriter *tar, std::string *out)
{
    tar->data.append(2 * TAR_BLOCK, '\0');
    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return 0; // 15 + 16: the largest window, with a gzip wrapper
    }
    out->resize(deflateBound(&stream, (uLong)tar->data.size()));
    stream.next_in = (Bytef *)tar->data.data();
    stream.avail_in = (uInt)tar->data.size();
    stream.next_out = (Bytef *)out->data();
    stream.avail_out = (uInt)out->size();
    const int status = deflate(&stream, Z_FINISH);
    out->resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END;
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

static void tarwrite_pad(std::string *data)
{
    const size_t rest = data->size() % TAR_BLOCK;
    if (rest) {
        data->append(TAR_BLOCK - rest, '\0');
    }
}
