// A cvars file (metadata/cvars.txt, user_cvars.txt): the input is the file, applied by
// load_cvars_from_file through the virtual file system. Variables of every type are
// registered before the file is read, so its values are parsed into them; the locked
// game_metadata.* ones refuse it; more are registered after it, so values the file set
// before their registration are parsed then. The registry starts empty for every run.
#include <cstddef>
#include <cstdint>

#include "core/cvar.h"
#include "core/log.h"
#include "core/metadata.h"
#include "fuzz_support.h"

static char *early_text, *late_text;
static int32_t early_int, late_int, early_flag, late_flag;
static uint32_t early_uint, late_uint;
static float early_float, late_float;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::mount_scratch();
    if (!log_init()) {
        fuzz::die("log_init failed");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::write_file("cvars.txt", data, size);
    const int registered = register_metadata_cvars() && cvar_register_string("fuzz.text", "text", &early_text, "x") &&
                           cvar_register_int("fuzz.int", "int", &early_int, -1) &&
                           cvar_register_uint("fuzz.uint", "uint", &early_uint, 1) &&
                           cvar_register_float("fuzz.float", "float", &early_float, 0.5f) &&
                           cvar_register_bool("fuzz.bool", "bool", &early_flag, 1);
    if (!registered) {
        fuzz::die("registration failed");
    }
    if (!load_cvars_from_file("cvars.txt")) {
        fuzz::die("the input file could not be read back");
    }
    cvar_register_string("fuzz.late_text", "text", &late_text, "x");
    cvar_register_int("fuzz.late_int", "int", &late_int, -1);
    cvar_register_uint("fuzz.late_uint", "uint", &late_uint, 1);
    cvar_register_float("fuzz.late_float", "float", &late_float, 0.5f);
    cvar_register_bool("fuzz.late_bool", "bool", &late_flag, 1);
    cvar_register("fuzz.late_slot", CVAR_TYPE_STRING, "no storage of its own", nullptr, "");
    cvar_quit();
    fuzz::drain_log();
    return 0;
}
