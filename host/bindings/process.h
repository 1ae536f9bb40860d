// FFI::Misc#exit_status=: the status the orderly shutdown exits with.
#pragma once
#include "loop/scripthost.h"

void ffi_init_process(FfiContext *ctx);
