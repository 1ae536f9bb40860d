// JSON text as script values: objects become Hashes with String keys in document order,
// arrays Arrays, numbers Integers where they are exactly whole, otherwise Floats.
#pragma once
#include <mruby.h>

mrb_value json_to_value(mrb_state *mrb, const char *text); // the value of the first JSON value in text; nil when there is none
