// Writing script values into a thread stream pack with the numeric conversion rule
// shared by every record: nil, booleans, Symbols and non-numbers take the default.
#pragma once
#include <mruby.h>

#include "stream/threadstream.h"

int32_t ruby_to_int_or_default(mrb_value value, int32_t deflt);            // Integer: low 32 bits; Float: truncated and clamped
float ruby_to_float_or_default(mrb_value value, float deflt);              // Integer or Float rounded to single precision
int threadstream_pack_ruby_int(ThreadStreamPack *pack, mrb_value value);
int threadstream_pack_ruby_int_or_default(ThreadStreamPack *pack, mrb_value value, int32_t deflt);
int threadstream_pack_ruby_float(ThreadStreamPack *pack, mrb_value value);
int threadstream_pack_ruby_float_or_default(ThreadStreamPack *pack, mrb_value value, float deflt);
int threadstream_pack_ruby_string(mrb_state *mrb, ThreadStreamPack *pack, mrb_value value);   // String bytes; anything else a null buffer
int threadstream_pack_c_string(ThreadStreamPack *pack, const char *text);
