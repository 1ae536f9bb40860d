/*
 * Converts mruby values into the int32, float and byte-buffer fields of a thread stream pack, so a
 * packer writes one definite value per field whatever type a script passes. The two converters
 * decide the number. The pack wrappers only choose a default, 0 or the caller's, and hand the
 * result to threadstream_pack_int or threadstream_pack_float.
 */
#include "stream/pack_ruby.h"

#include <mruby.h>
#include <mruby/string.h>
#include <cmath>

int32_t ruby_to_int_or_default(mrb_value value, int32_t deflt)
{
    if (mrb_integer_p(value)) {
        // Going through uint32_t keeps the low 32 bits: 4294967301 becomes 5 and 2147483648
        // becomes -2147483648.
        return (int32_t)(uint32_t)mrb_integer(value);
    }
    if (mrb_float_p(value)) {
        // NaN and out-of-range values are clamped rather than left undefined.
        const double f = mrb_float(value);
        if (std::isnan(f)) {
            return 0;
        }
        if (f >= 2147483647.0) {
            return INT32_MAX;
        }
        if (f <= -2147483648.0) {
            return INT32_MIN;
        }
        // In range the cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
        return (int32_t)f;
    }
    return deflt;
}

float ruby_to_float_or_default(mrb_value value, float deflt)
{
    if (mrb_integer_p(value)) {
        // Integers beyond 2^24 lose precision in single precision: 16777217 becomes 16777216.
        return (float)mrb_integer(value);
    }
    if (mrb_float_p(value)) {
        return (float)mrb_float(value);
    }
    return deflt;
}

int threadstream_pack_ruby_int(ThreadStreamPack *pack, mrb_value value)
{
    return threadstream_pack_int(pack, ruby_to_int_or_default(value, 0));
}

int threadstream_pack_ruby_int_or_default(ThreadStreamPack *pack, mrb_value value, int32_t deflt)
{
    return threadstream_pack_int(pack, ruby_to_int_or_default(value, deflt));
}

int threadstream_pack_ruby_float(ThreadStreamPack *pack, mrb_value value)
{
    return threadstream_pack_float(pack, ruby_to_float_or_default(value, 0.0f));
}

int threadstream_pack_ruby_float_or_default(ThreadStreamPack *pack, mrb_value value, float deflt)
{
    return threadstream_pack_float(pack, ruby_to_float_or_default(value, deflt));
}

int threadstream_pack_ruby_string(mrb_state *mrb, ThreadStreamPack *pack, mrb_value value)
{
    if (!mrb_string_p(value)) {
        // A non-String is still written as a field, so the record keeps its layout.
        return threadstream_pack_buffer(pack, nullptr, 0);
    }
    return threadstream_pack_buffer(pack, RSTRING_PTR(value), (int32_t)RSTRING_LEN(value));
}

int threadstream_pack_c_string(ThreadStreamPack *pack, const char *text)
{
    return threadstream_pack_string(pack, text);
}
