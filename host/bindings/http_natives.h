// FFI::Misc natives for outgoing HTTP requests, and the per-tick step that reports
// their progress to the script's callbacks objects and progress Hashes.
#pragma once
#include "script/scripthost.h"

void http_natives_init(ScriptHost *ctx);   // http_get, http_head, http_post, http_post_body, http_put
void http_natives_tick(ScriptHost *ctx);   // advance the requests; their callbacks run now
