#include "bindings/pack_ruby.h"

#include <mruby.h>
#include <mruby/string.h>

#include <cmath>

static int pack_text_bytes(ThreadStreamPack *pack, const char *bytes, mrb_int len);

// NaN and out-of-range values are clamped rather than left undefined.
int32_t double_to_int32_clamped(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return (int32_t)value;
}

int32_t int_to_int32_clamped(mrb_int value)
{
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return (int32_t)value;
}

int ruby_to_flag(mrb_value value)
{
    return mrb_test(value) ? 1 : 0;
}

int ruby_alpha_or_cull(mrb_value value, int32_t *alpha)
{
    if (mrb_nil_p(value)) {
        *alpha = 255;
        return 1;
    }
    if (!mrb_integer_p(value) && !mrb_float_p(value)) {
        return 0;
    }
    *alpha = ruby_to_int_or_default(value, 255);
    return *alpha != 0;
}

int threadstream_pack_ruby_int(ThreadStreamPack *pack, mrb_value value)
{
    return threadstream_pack_int(pack, ruby_to_int_or_default(value, 0));
}

int threadstream_pack_words(ThreadStreamPack *pack, const void *words, uint32_t count)
{
    const uint64_t bytes = (uint64_t)count * 4;
    if (!threadstream_claim_space(pack, bytes)) {
        return 0;
    }
    SDL_memcpy(pack->data + pack->len, words, bytes);
    pack->len += bytes;
    return 1;
}

int threadstream_pack_text(ThreadStreamPack *pack, const char *bytes, mrb_int len)
{
    return pack_text_bytes(pack, bytes, len);
}

// A text longer than a buffer's 32-bit length cannot be written whole; leaving the
// field out would shift every later field of the record, so the scene is dropped.
static int pack_text_bytes(ThreadStreamPack *pack, const char *bytes, mrb_int len)
{
    if (!pack || pack->error) {
        return 0;
    }
    if (len < 0 || (uint64_t)len > (uint64_t)INT32_MAX - 8) {
        pack->error = 1;
        return 0;
    }
    return threadstream_pack_buffer(pack, bytes, (int32_t)len);
}
