// Writing script values into a thread stream pack with the numeric conversion rule
// shared by every record: nil, booleans, Symbols and non-numbers take the default.
// Script numbers never reach a C conversion whose result would be undefined: NaN,
// infinities and out-of-range values are clamped (or take the default) first, so the
// render thread only ever reads finite, bounded numbers.
#pragma once
#include <mruby.h>

#include <cmath>

#include "stream/threadstream.h"

// Float fields stay within ±2^24: far beyond any canvas or texture, and small enough
// that the renderer's pixel arithmetic on them (scale up to 4, sums of two) fits 32 bits.
constexpr float PACK_FLOAT_LIMIT = 16777216.0f;

inline int32_t ruby_to_int_or_default(mrb_value value, int32_t deflt);     // Integer: low 32 bits; Float: truncated and clamped (NaN 0)
inline float ruby_to_float_or_default(mrb_value value, float deflt);       // Integer or Float rounded to single precision, within ±PACK_FLOAT_LIMIT; NaN the default
int32_t double_to_int32_clamped(double value);                             // the int rule for a Float
inline float double_to_float_or_default(double value, float deflt);         // the float rule for C doubles (mrb_get_args "f")
int32_t int_to_int32_clamped(mrb_int value);                               // an Integer argument clamped into 32 bits
int ruby_to_flag(mrb_value value);                                         // 1 unless nil or false
int ruby_alpha_or_cull(mrb_value value, int32_t *alpha);                   // 0 when the value culls the primitive; nil gives 255
int threadstream_pack_ruby_int(ThreadStreamPack *pack, mrb_value value);
int threadstream_pack_text(ThreadStreamPack *pack, const char *bytes, mrb_int len); // bytes as a buffer; an unrepresentable length fails the scene
int threadstream_pack_words(ThreadStreamPack *pack, const void *words, uint32_t count); // count raw 32-bit words in one growth

// Inline: every field of every packed primitive passes through these.

// NaN draws as if the field were absent. Everything else, infinities included, is held
// within PACK_FLOAT_LIMIT: the render thread turns these values into pixel integers
// (scaled, and added to each other), which must never overflow.
inline float double_to_float_or_default(double value, float deflt)
{
    if (std::isnan(value)) {
        return deflt;
    }
    if (value > PACK_FLOAT_LIMIT) {
        return PACK_FLOAT_LIMIT;
    }
    if (value < -PACK_FLOAT_LIMIT) {
        return -PACK_FLOAT_LIMIT;
    }
    return (float)value;
}

inline int32_t ruby_to_int_or_default(mrb_value value, int32_t deflt)
{
    if (mrb_fixnum_p(value)) {
        return (int32_t)(uint32_t)mrb_fixnum(value);
    }
    if (mrb_integer_p(value)) {
        return (int32_t)(uint32_t)mrb_integer(value);
    }
    if (mrb_float_p(value)) {
        return double_to_int32_clamped(mrb_float(value));
    }
    return deflt;
}

inline float ruby_to_float_or_default(mrb_value value, float deflt)
{
    if (mrb_fixnum_p(value)) {
        return double_to_float_or_default((double)mrb_fixnum(value), deflt);
    }
    if (mrb_integer_p(value)) {
        return double_to_float_or_default((double)mrb_integer(value), deflt);
    }
    if (mrb_float_p(value)) {
        return double_to_float_or_default(mrb_float(value), deflt);
    }
    return deflt;
}
