// JSON text converted into script values (the converter behind $zif.parse_json): the
// input is the text. The converter must answer nil exactly when cJSON refuses the text,
// and otherwise a value made only of nil, true, false, Integers below 2^53 in magnitude, Floats,
// Strings, Arrays and Hashes with String keys. A bare script VM is enough: the
// converter needs nothing of the script library.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/hash.h>

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bindings/json.h"
#include "core/cvar.h"
#include "core/log.h"
#include "script/scripthost.h"
#include "fuzz_support.h"

static ScriptHost host;

static void check_value(mrb_state *mrb, mrb_value value, int depth)
{
    if (depth > CJSON_NESTING_LIMIT + 1) {
        fuzz::die("a value nested deeper than cJSON allows");
    }
    switch (mrb_type(value)) {
    case MRB_TT_FALSE:
    case MRB_TT_TRUE:
    case MRB_TT_FLOAT:
    case MRB_TT_STRING:
        return;
    case MRB_TT_INTEGER:
        if (mrb_integer(value) >= 9007199254740992LL || mrb_integer(value) <= -9007199254740992LL) {
            fuzz::die("an Integer beyond what a double holds exactly");
        }
        return;
    case MRB_TT_ARRAY:
        for (mrb_int i = 0; i < RARRAY_LEN(value); i++) {
            check_value(mrb, RARRAY_PTR(value)[i], depth + 1);
        }
        return;
    case MRB_TT_HASH: {
        const mrb_value keys = mrb_hash_keys(mrb, value);
        for (mrb_int i = 0; i < RARRAY_LEN(keys); i++) {
            if (!mrb_string_p(RARRAY_PTR(keys)[i])) {
                fuzz::die("a Hash key that is not a String");
            }
            check_value(mrb, mrb_hash_get(mrb, value, RARRAY_PTR(keys)[i]), depth + 1);
        }
        return;
    }
    default:
        fuzz::die("a value of a kind JSON does not have");
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!log_init() || !scripthost_register_cvars()) {
        fuzz::die("log or cvars failed");
    }
    host.mrb = scripthost_open(&host);
    if (!host.mrb) {
        fuzz::die("no script VM");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text((const char *)data, size); // the converter reads up to a zero byte
    mrb_state *mrb = host.mrb;
    const int arena = mrb_gc_arena_save(mrb);
    const mrb_value value = json_to_value(mrb, text.c_str());
    cJSON *reference = cJSON_ParseWithOpts(text.c_str(), nullptr, 0);
    const bool nil_expected = !reference || cJSON_IsNull(reference);
    if (mrb_nil_p(value) != nil_expected) {
        fuzz::die("nil for a text cJSON reads, or a value for one it refuses");
    }
    cJSON_Delete(reference);
    if (mrb->exc) {
        fuzz::die("the conversion left an exception pending");
    }
    check_value(mrb, value, 0);
    mrb_gc_arena_restore(mrb, arena);
    fuzz::drain_log();
    return 0;
}
