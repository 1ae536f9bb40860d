// FFI::Misc natives of the HTTP server, and the per-tick hand-over of the requests it
// received to the runtime ($zif.new_http_request).
#pragma once
#include "script/scripthost.h"

void server_natives_init(ScriptHost *ctx);     // httpserver_init, httpserver_token, httpserver_port, http_respond
void server_natives_deliver(ScriptHost *ctx);  // one server step; each complete request goes to the runtime
