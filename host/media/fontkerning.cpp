/*
 * Reads pair kerning straight out of GPOS table bytes. Every read goes through a bounds-checked
 * Table view, so an offset past the end reads as absent and that path gives no adjustment.
 * each_pair_subtable walks the lookup list, unwraps extension lookups and hands each
 * pair-adjustment subtable to a visitor. pair_subtable resolves one subtable to an x-advance
 * value, through its coverage and then either its pair sets (format 1) or its class matrix (format
 * 2). The two exported functions are visitors: one stops at the first pair subtable, the other
 * sums at most one adjustment per lookup.
 */
#include "media/fontkerning.h"

namespace {

// Lookup types as stored in a lookup's header; a type-9 extension subtable carries the real type
// and a 32-bit offset to the real subtable.
constexpr uint16_t LOOKUP_PAIR_ADJUSTMENT = 2;
constexpr uint16_t LOOKUP_EXTENSION = 9;
// The value-format bit for the XAdvance field; fields are stored in bit order, so the fields of
// the lower bits come before it.
constexpr uint16_t VALUE_X_ADVANCE = 0x4;
// Real fonts have tens of subtables; a hostile one could point thousands of lookups at
// one long list, so the walk stops here.
constexpr size_t SUBTABLE_BUDGET = 4096;

// A bounds-checked view of the table: every read past the end answers "absent".
struct Table {
    const unsigned char *bytes;
    size_t len;
};

// Big-endian read at an offset from the table start. The test is at > len || len - at < 2 rather
// than at + 2 > len, so a huge offset cannot wrap around; a null table has len 0 and every read
// fails.
bool read_u16(const Table &t, size_t at, uint32_t *out)
{
    if (at > t.len || t.len - at < 2) {
        return false;
    }
    *out = ((uint32_t)t.bytes[at] << 8) | t.bytes[at + 1];
    return true;
}

// Two big-endian halves; fails when either half runs past the end, e.g. at == len - 3.
bool read_u32(const Table &t, size_t at, uint32_t *out)
{
    uint32_t high = 0, low = 0;
    if (!read_u16(t, at, &high) || !read_u16(t, at + 2, &low)) {
        return false;
    }
    *out = (high << 16) | low;
    return true;
}

// A value record is one 16-bit field per bit set in its format.
size_t value_record_size(uint32_t format)
{
    // Only the low eight format bits name fields; e.g. format 0x5 has two bits set, so 4 bytes.
    return 2 * (size_t)__builtin_popcount(format & 0xFF);
}

// Reads the XAdvance field of the value record at offset record. A format without the XAdvance bit
// is success with 0. Otherwise the field's offset is the size of the fields for the lower bits:
// format 0x7 masks to 0x3, two fields, so XAdvance sits 4 bytes in.
bool value_x_advance(const Table &t, size_t record, uint32_t format, int *advance)
{
    if (!(format & VALUE_X_ADVANCE)) {
        *advance = 0;
        return true;
    }
    // The stored field is signed 16-bit; e.g. raw 0xFFF6 becomes -10.
    uint32_t raw = 0;
    if (!read_u16(t, record + value_record_size(format & (VALUE_X_ADVANCE - 1)), &raw)) {
        return false;
    }
    *advance = (int16_t)(uint16_t)raw;
    return true;
}

// The glyph's index in a coverage table, or -1.
int coverage_index(const Table &t, size_t coverage, int glyph)
{
    // Binary search of a coverage table. Format 1 is a sorted list of 2-byte glyph ids and the
    // answer is the list position. Format 2 is sorted 6-byte ranges (start, end, first coverage
    // index) and the answer is that index plus the glyph's distance from start. Any other format,
    // or a read past the end, gives -1.
    uint32_t format = 0, count = 0;
    if (!read_u16(t, coverage, &format) || !read_u16(t, coverage + 2, &count)) {
        return -1;
    }
    const size_t entry = format == 1 ? 2 : 6;
    size_t low = 0, high = count;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const size_t at = coverage + 4 + mid * entry;
        uint32_t start = 0, end = 0, first_index = 0;
        if (!read_u16(t, at, &start)) {
            return -1;
        }
        // A format-1 entry is one glyph, read as a range of width one, so the same search serves
        // both formats.
        if (format == 1) {
            end = start;
        } else if (format != 2 || !read_u16(t, at + 2, &end) || !read_u16(t, at + 4, &first_index)) {
            return -1;
        }
        if ((uint32_t)glyph < start) {
            high = mid;
        } else if ((uint32_t)glyph > end) {
            low = mid + 1;
        } else {
            // e.g. a range 40-50 whose first coverage index is 7 gives glyph 43 the index 10.
            return format == 1 ? (int)mid : (int)(first_index + ((uint32_t)glyph - start));
        }
    }
    return -1;
}

// The glyph's class in a class definition table; glyphs it does not list are class 0.
uint32_t glyph_class(const Table &t, size_t class_def, int glyph)
{
    // Format 1 is an array of classes for consecutive glyphs from start, so glyph start+k reads
    // entry k. Format 2 is a binary search of sorted (start, end, class) ranges. Outside the
    // table, an unknown format or a short table all give class 0.
    uint32_t format = 0, value = 0;
    if (!read_u16(t, class_def, &format)) {
        return 0;
    }
    if (format == 1) {
        uint32_t start = 0, count = 0;
        if (!read_u16(t, class_def + 2, &start) || !read_u16(t, class_def + 4, &count)) {
            return 0;
        }
        // glyph - start < count is tested only after glyph >= start, so the unsigned subtraction
        // cannot wrap.
        if ((uint32_t)glyph >= start && (uint32_t)glyph - start < count &&
            read_u16(t, class_def + 6 + 2 * ((size_t)glyph - start), &value)) {
            return value;
        }
        return 0;
    }
    uint32_t ranges = 0;
    if (format != 2 || !read_u16(t, class_def + 2, &ranges)) {
        return 0;
    }
    size_t low = 0, high = ranges;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const size_t at = class_def + 4 + mid * 6;
        uint32_t start = 0, end = 0;
        if (!read_u16(t, at, &start) || !read_u16(t, at + 2, &end) || !read_u16(t, at + 4, &value)) {
            return 0;
        }
        if ((uint32_t)glyph < start) {
            high = mid;
        } else if ((uint32_t)glyph > end) {
            low = mid + 1;
        } else {
            return value;
        }
    }
    return 0;
}

// One pair-adjustment subtable: true when it covers the first glyph (then *advance is
// its adjustment, possibly 0), false when it does not apply.
bool pair_subtable(const Table &t, size_t sub, int first, int second, int *advance)
{
    // Both formats share these four fields: format, coverage offset and the value formats of the
    // first and second glyph's records.
    uint32_t format = 0, coverage = 0, format1 = 0, format2 = 0;
    if (!read_u16(t, sub, &format) || !read_u16(t, sub + 2, &coverage) || !read_u16(t, sub + 4, &format1) ||
        !read_u16(t, sub + 6, &format2)) {
        return false;
    }
    // Coverage is keyed on the first glyph only; in format 1 its index picks the pair set, in
    // format 2 it only gates the lookup.
    const int covered = coverage_index(t, sub + coverage, first);
    if (covered < 0) {
        return false;
    }
    // Each pair record holds one value record per glyph; only the first glyph's XAdvance is read.
    const size_t pair_size = value_record_size(format1) + value_record_size(format2);
    if (format == 1) {
        // Format 1: the covered index picks a pair set offset; the set is a count followed by
        // records of a 2-byte second glyph and both value records, sorted by second glyph.
        uint32_t set_count = 0, set_offset = 0, pairs = 0;
        if (!read_u16(t, sub + 8, &set_count) || (uint32_t)covered >= set_count ||
            !read_u16(t, sub + 10 + 2 * (size_t)covered, &set_offset) || !read_u16(t, sub + set_offset, &pairs)) {
            return false;
        }
        // Record i starts at records + i * (2 + pair_size); e.g. with format1 0x4 and format2 0
        // each record is 4 bytes.
        const size_t records = sub + set_offset + 2;
        size_t low = 0, high = pairs;
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            uint32_t glyph = 0;
            if (!read_u16(t, records + mid * (2 + pair_size), &glyph)) {
                return false;
            }
            if ((uint32_t)second < glyph) {
                high = mid;
            } else if ((uint32_t)second > glyph) {
                low = mid + 1;
            } else {
                // The 2-byte second glyph id is skipped to reach the first value record.
                return value_x_advance(t, records + mid * (2 + pair_size) + 2, format1, advance);
            }
        }
        // A covered first glyph whose set lacks the second glyph does not apply, so a later
        // subtable of the same lookup may still decide.
        return false;
    }
    uint32_t class_def1 = 0, class_def2 = 0, class1_count = 0, class2_count = 0;
    if (format != 2 || !read_u16(t, sub + 8, &class_def1) || !read_u16(t, sub + 10, &class_def2) ||
        !read_u16(t, sub + 12, &class1_count) || !read_u16(t, sub + 14, &class2_count)) {
        return false;
    }
    const uint32_t class1 = glyph_class(t, sub + class_def1, first);
    const uint32_t class2 = glyph_class(t, sub + class_def2, second);
    // A class beyond the declared counts would index outside the matrix, so the subtable does not
    // apply.
    if (class1 >= class1_count || class2 >= class2_count) {
        return false;
    }
    // The matrix is class1_count rows of class2_count records, row by row; e.g. class1 2, class2
    // 3, 5 columns and 4-byte records sit at sub + 16 + 13 * 4.
    const size_t record = sub + 16 + ((size_t)class1 * class2_count + class2) * pair_size;
    return value_x_advance(t, record, format1, advance);
}

// Calls visit(subtable offset) for every pair-adjustment subtable, extension lookups
// unwrapped, until visit answers true.
template <typename Visit>
bool each_pair_subtable(const Table &t, Visit visit)
{
    // Only major version 1 is read; the lookup list offset is the 16-bit field at byte 8.
    uint32_t major = 0, lookup_list = 0, lookups = 0;
    if (!read_u16(t, 0, &major) || major != 1 || !read_u16(t, 8, &lookup_list) || !read_u16(t, lookup_list, &lookups)) {
        return false;
    }
    // The budget counts subtables across all lookups, so one walk visits at most SUBTABLE_BUDGET
    // of them; when it runs out the walk ends as false.
    size_t budget = SUBTABLE_BUDGET;
    for (size_t i = 0; i < lookups; i++) {
        uint32_t lookup_offset = 0, type = 0, subtables = 0;
        // A lookup list entry past the end ends the walk, since every later entry lies further on.
        if (!read_u16(t, lookup_list + 2 + 2 * i, &lookup_offset)) {
            return false;
        }
        const size_t lookup = (size_t)lookup_list + lookup_offset;
        // A lookup whose header is cut off is skipped; the remaining lookups are still tried.
        if (!read_u16(t, lookup, &type) || !read_u16(t, lookup + 4, &subtables)) {
            continue;
        }
        for (size_t s = 0; s < subtables; s++) {
            if (budget-- == 0) {
                return false;
            }
            uint32_t sub_offset = 0;
            if (!read_u16(t, lookup + 6 + 2 * s, &sub_offset)) {
                // A subtable offset past the end means the rest of this lookup's offsets are too,
                // so the walk moves to the next lookup.
                break;
            }
            size_t sub = lookup + sub_offset;
            uint32_t sub_type = type;
            // An extension subtable holds the real lookup type at +2 and a 32-bit offset at +4,
            // counted from the extension subtable itself.
            if (type == LOOKUP_EXTENSION) {
                uint32_t extension = 0;
                if (!read_u16(t, sub + 2, &sub_type) || !read_u32(t, sub + 4, &extension)) {
                    continue;
                }
                sub += extension;
            }
            // The lookup index goes to the visitor so it can tell the subtables of one lookup
            // apart.
            if (sub_type == LOOKUP_PAIR_ADJUSTMENT && visit(i, sub)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// A null table reads with length 0, so every read fails and the answer is 0.
int fontkerning_gpos_has_pairs(const unsigned char *gpos, size_t len)
{
    const Table t{gpos, gpos ? len : 0};
    // The visitor ends the walk at the first pair-adjustment subtable.
    return each_pair_subtable(t, [](size_t, size_t) { return true; });
}

// Lookups add up; within one lookup the first subtable that covers the pair decides.
int fontkerning_gpos_pair(const unsigned char *gpos, size_t len, int first, int second)
{
    const Table t{gpos, gpos ? len : 0};
    int total = 0;
    // SIZE_MAX matches no lookup index, so the first covering subtable of any lookup is taken.
    size_t decided_lookup = SIZE_MAX;
    each_pair_subtable(t, [&](size_t lookup, size_t sub) {
        int advance = 0;
        // Once a subtable of a lookup has applied, the rest of that lookup is skipped; the next
        // lookup has another index and is tried afresh. E.g. lookups adjusting -20 and +5 give
        // -15.
        if (lookup != decided_lookup && pair_subtable(t, sub, first, second, &advance)) {
            total += advance;
            decided_lookup = lookup;
        }
        // Always false, so every lookup is walked.
        return false;
    });
    return total;
}
