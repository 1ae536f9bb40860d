// Stored zip entries with their CRC-32 from zlib: a local header before each file's
// bytes, a central directory and its end record after them.
#include "core/zipwrite.h"

#include <zlib.h>
#include <cstring>

static const uint32_t ZIP_LIMIT = 0xFFFFFFFFu;

static void zipwrite_u16(std::string *out, uint32_t value);
static void zipwrite_u32(std::string *out, uint32_t value);
static uint32_t zipwrite_dos_datetime(time_t mtime);

void zipwrite_add(ZipWriter *zip, const char *name, const void *bytes, size_t len, time_t mtime)
{
    const size_t name_len = strlen(name);
    if (len >= ZIP_LIMIT || name_len > 0xFFFF || zip->count >= 0xFFFF ||
        zip->data.size() + len + name_len + 30 >= ZIP_LIMIT) {
        zip->too_large = 1;
        return;
    }
    const uint32_t crc = (uint32_t)crc32(crc32(0L, Z_NULL, 0), (const Bytef *)bytes, (uInt)len);
    const uint32_t when = zipwrite_dos_datetime(mtime);
    const uint32_t offset = (uint32_t)zip->data.size();
    // Fields shared by the local header and the central directory record.
    std::string common;
    zipwrite_u16(&common, 0); // flags
    zipwrite_u16(&common, 0); // method: stored
    zipwrite_u32(&common, when);
    zipwrite_u32(&common, crc);
    zipwrite_u32(&common, (uint32_t)len);
    zipwrite_u32(&common, (uint32_t)len);
    zipwrite_u16(&common, (uint32_t)name_len);
    zipwrite_u16(&common, 0); // extra field length

    zipwrite_u32(&zip->data, 0x04034b50);
    zipwrite_u16(&zip->data, 20); // version needed
    zip->data += common;
    zip->data.append(name, name_len);
    zip->data.append((const char *)bytes, len);

    zipwrite_u32(&zip->central, 0x02014b50);
    zipwrite_u16(&zip->central, 0x0314); // made by: Unix, 2.0
    zipwrite_u16(&zip->central, 20);
    zip->central += common;
    zipwrite_u16(&zip->central, 0); // comment length
    zipwrite_u16(&zip->central, 0); // disk number
    zipwrite_u16(&zip->central, 0); // internal attributes
    zipwrite_u32(&zip->central, 0100644u << 16); // Unix mode: a regular file, rw-r--r--
    zipwrite_u32(&zip->central, offset);
    zip->central.append(name, name_len);
    zip->count++;
}

int zipwrite_finish(ZipWriter *zip)
{
    if (zip->too_large || zip->data.size() + zip->central.size() + 22 >= ZIP_LIMIT) {
        return 0;
    }
    const uint32_t directory_offset = (uint32_t)zip->data.size();
    zip->data += zip->central;
    zipwrite_u32(&zip->data, 0x06054b50);
    zipwrite_u16(&zip->data, 0);
    zipwrite_u16(&zip->data, 0);
    zipwrite_u16(&zip->data, zip->count);
    zipwrite_u16(&zip->data, zip->count);
    zipwrite_u32(&zip->data, (uint32_t)zip->central.size());
    zipwrite_u32(&zip->data, directory_offset);
    zipwrite_u16(&zip->data, 0);
    return 1;
}

static void zipwrite_u16(std::string *out, uint32_t value)
{
    out->push_back((char)(value & 0xFF));
    out->push_back((char)((value >> 8) & 0xFF));
}

static void zipwrite_u32(std::string *out, uint32_t value)
{
    zipwrite_u16(out, value & 0xFFFF);
    zipwrite_u16(out, value >> 16);
}

// DOS time starts in 1980; anything earlier is clamped there, so an entry never
// carries a zero time (the engine ignores markers without a real modification time).
static uint32_t zipwrite_dos_datetime(time_t mtime)
{
    struct tm parts = {};
    localtime_r(&mtime, &parts);
    if (parts.tm_year < 80) {
        parts = {};
        parts.tm_year = 80;
        parts.tm_mday = 1;
    }
    const uint32_t date = (uint32_t)(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
    const uint32_t time = (uint32_t)((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    return (date << 16) | time;
}
