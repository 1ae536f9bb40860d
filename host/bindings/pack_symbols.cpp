/*
 * Fills pack_sym by expanding the name list once per entry, interning each string in the given
 * interpreter, then prepares the readers.
 */
#include "bindings/pack_symbols.h"

#include "bindings/pack_readers.h"

PackSymbols pack_sym;

void threadstream_ruby_init(mrb_state *mrb)
{
#define PACK_SYMBOL_INTERN(field, name) pack_sym.field = mrb_intern_lit(mrb, name);
    PACK_SYMBOL_LIST(PACK_SYMBOL_INTERN)
#undef PACK_SYMBOL_INTERN
    pack_readers_init();
}
