// Stored zip entries with their CRC-32 from zlib: a local header before each file's
// bytes and a data descriptor after them, then a central directory and its end record.
#include "core/zipwrite.h"

#include <zlib.h>
#include <cstring>

// The end records hold offsets and sizes as 32-bit fields, so the whole archive must stay below
// this.
static const uint64_t ZIP_LIMIT = 0xFFFFFFFFu;
static const uint32_t ZIP_MAX_ENTRIES = 0xFFFF;
static const uint64_t ZIP_LOCAL_HEADER = 30, ZIP_DESCRIPTOR = 16, ZIP_CENTRAL_RECORD = 46, ZIP_END_RECORD = 22;
static const uint32_t ZIP_FLAG_DESCRIPTOR = 0x0008; // checksum and sizes follow the bytes

static int zipwrite_emit(ZipWriter *zip, const void *bytes, size_t len);
static void zipwrite_u16(std::string *out, uint32_t value);
static void zipwrite_u32(std::string *out, uint32_t value);
static uint32_t zipwrite_dos_datetime(time_t mtime);

void zipwrite_plan(ZipWriter *zip, const char *name, uint64_t size)
{
    const uint64_t name_len = strlen(name);
    // Each entry costs its local header, name, bytes and descriptor, plus a central record that
    // repeats the name: a 10-byte name with 1000 bytes plans 30+10+1000+16+46+10 = 1112.
    zip->planned_bytes += ZIP_LOCAL_HEADER + name_len + size + ZIP_DESCRIPTOR + ZIP_CENTRAL_RECORD + name_len;
    zip->planned_count++;
}

uint64_t zipwrite_planned_size(const ZipWriter *zip)
{
    const uint64_t total = zip->planned_bytes + ZIP_END_RECORD;
    // The end record is added here, once; a total too large for the 32-bit fields or too many
    // entries for the 16-bit counts yields 0 instead of a size.
    return total >= ZIP_LIMIT || zip->planned_count > ZIP_MAX_ENTRIES ? 0 : total;
}

int zipwrite_begin(ZipWriter *zip, const char *name, uint64_t size, time_t mtime)
{
    const size_t name_len = strlen(name);
    // Offset plus size is checked before any byte of the entry is sent, so the 32-bit offset and
    // size stored later always fit; any refusal also fails the whole writer.
    if (zip->failed || name_len > 0xFFFF || zip->count >= ZIP_MAX_ENTRIES || zip->offset + size >= ZIP_LIMIT) {
        zip->failed = 1;
        return 0;
    }
    zip->entry_name = name;
    zip->entry_offset = zip->offset;
    zip->entry_size = size;
    zip->entry_written = 0;
    // crc32 with a null buffer yields the starting value, which crc32_z then extends piece by
    // piece.
    zip->entry_crc = (uint32_t)crc32(0L, Z_NULL, 0);
    zip->entry_time = zipwrite_dos_datetime(mtime);
    std::string header;
    zipwrite_u32(&header, 0x04034b50);
    zipwrite_u16(&header, 20); // version needed
    zipwrite_u16(&header, ZIP_FLAG_DESCRIPTOR);
    zipwrite_u16(&header, 0); // method: stored
    zipwrite_u32(&header, zip->entry_time);
    // These stay zero because the descriptor flag is set, which lets the bytes stream before their
    // checksum is known.
    zipwrite_u32(&header, 0); // checksum and sizes: in the descriptor
    zipwrite_u32(&header, 0);
    zipwrite_u32(&header, 0);
    zipwrite_u16(&header, (uint32_t)name_len);
    zipwrite_u16(&header, 0); // extra field length
    header += zip->entry_name;
    return zipwrite_emit(zip, header.data(), header.size());
}

int zipwrite_write(ZipWriter *zip, const void *bytes, size_t len)
{
    // Writes are capped here, so entry_size minus entry_written never underflows; a piece that
    // would pass the size begun fails the writer.
    if (len > zip->entry_size - zip->entry_written) {
        zip->failed = 1;
        return 0;
    }
    zip->entry_crc = (uint32_t)crc32_z(zip->entry_crc, (const Bytef *)bytes, len);
    zip->entry_written += len;
    return zipwrite_emit(zip, bytes, len);
}

int zipwrite_end(ZipWriter *zip)
{
    if (zip->entry_written != zip->entry_size) {
        zip->failed = 1;
        return 0;
    }
    // The narrowing is exact, since begin refused any entry whose end would reach the limit.
    const uint32_t size = (uint32_t)zip->entry_size;
    std::string descriptor;
    zipwrite_u32(&descriptor, 0x08074b50);
    zipwrite_u32(&descriptor, zip->entry_crc);
    zipwrite_u32(&descriptor, size);
    zipwrite_u32(&descriptor, size);

    // Central records pile up in memory in entry order, each pointing back at its local header's
    // offset, until finish sends them.
    std::string &central = zip->central;
    zipwrite_u32(&central, 0x02014b50);
    zipwrite_u16(&central, 0x0314); // made by: Unix, 2.0
    zipwrite_u16(&central, 20);     // version needed
    zipwrite_u16(&central, ZIP_FLAG_DESCRIPTOR);
    zipwrite_u16(&central, 0); // method: stored
    zipwrite_u32(&central, zip->entry_time);
    zipwrite_u32(&central, zip->entry_crc);
    zipwrite_u32(&central, size);
    zipwrite_u32(&central, size);
    zipwrite_u16(&central, (uint32_t)zip->entry_name.size());
    zipwrite_u16(&central, 0); // extra field length
    zipwrite_u16(&central, 0); // comment length
    zipwrite_u16(&central, 0); // disk number
    zipwrite_u16(&central, 0); // internal attributes
    zipwrite_u32(&central, 0100644u << 16); // Unix mode: a regular file, rw-r--r--
    zipwrite_u32(&central, (uint32_t)zip->entry_offset);
    central += zip->entry_name;
    zip->count++;
    return zipwrite_emit(zip, descriptor.data(), descriptor.size());
}

int zipwrite_add(ZipWriter *zip, const char *name, const void *bytes, size_t len, time_t mtime)
{
    return zipwrite_begin(zip, name, len, mtime) && zipwrite_write(zip, bytes, len) && zipwrite_end(zip);
}

int zipwrite_finish(ZipWriter *zip)
{
    // Matching the plan proves that exactly the planned entries and bytes were written; a plan
    // that outgrew the format yields 0, which no real total can equal.
    if (zip->failed || zip->offset + zip->central.size() + ZIP_END_RECORD != zipwrite_planned_size(zip)) {
        return 0;
    }
    // The directory starts where the last descriptor ended.
    const uint32_t directory_offset = (uint32_t)zip->offset;
    std::string end;
    zipwrite_u32(&end, 0x06054b50);
    zipwrite_u16(&end, 0); // this disk
    zipwrite_u16(&end, 0); // the directory's disk
    zipwrite_u16(&end, zip->count);
    zipwrite_u16(&end, zip->count);
    zipwrite_u32(&end, (uint32_t)zip->central.size());
    zipwrite_u32(&end, directory_offset);
    zipwrite_u16(&end, 0); // comment length
    return zipwrite_emit(zip, zip->central.data(), zip->central.size()) && zipwrite_emit(zip, end.data(), end.size());
}

static int zipwrite_emit(ZipWriter *zip, const void *bytes, size_t len)
{
    // Once failed, nothing more reaches the sink, so a broken archive is never extended.
    if (zip->failed || !zip->sink(zip->sink_user, bytes, len)) {
        zip->failed = 1;
        return 0;
    }
    zip->offset += len;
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
    // tm_year counts from 1900, so 80 is the first DOS year; an earlier date becomes midnight on
    // the first day of that year.
    if (parts.tm_year < 80) {
        parts = {};
        parts.tm_year = 80;
        parts.tm_mday = 1;
    }
    // Years since 1980 go in bits 9 and up, month 1 to 12 in bits 5 to 8, and the day in the low
    // five: 15 March 2001 gives (21<<9)|(3<<5)|15 = 10863.
    const uint32_t date = (uint32_t)(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
    // Seconds are stored halved, so DOS time has two-second steps: 13:45:31 packs 13, 45 and 15.
    const uint32_t time = (uint32_t)((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    return (date << 16) | time;
}
