// XML text as a tree of script Hashes: elements {type: :element, name:, children:,
// attributes:}, text {type: :content, data:}, instructions {type: :pi, name:, data:},
// under a root element whose name is nil.
#pragma once
#include <mruby.h>

#include <cstddef>

mrb_value xml_to_value(mrb_state *mrb, const char *text, size_t length, int strip); // the root Hash, or nil on any failure; strip drops blank text and trims the rest
