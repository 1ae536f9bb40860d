#include "bindings/server_natives.h"

#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cstring>
#include <vector>

#include "bindings/ffi.h"
#include "core/handles.h"
#include "net/httpheader.h"
#include "net/httpserver.h"

static mrb_value native_httpserver_init(mrb_state *mrb, mrb_value self);
static mrb_value native_httpserver_token(mrb_state *mrb, mrb_value self);
static mrb_value native_httpserver_port(mrb_state *mrb, mrb_value self);
static mrb_value native_http_respond(mrb_state *mrb, mrb_value self);
static void deliver(ScriptHost *ctx, HttpServerRequest *request);
static mrb_value header_hash(mrb_state *mrb, const HttpServerRequest *request);

void server_natives_init(ScriptHost *ctx)
{
    static const FfiMethodDef methods[] = {
        {"httpserver_init", native_httpserver_init, MRB_ARGS_REQ(2)},
        {"httpserver_token", native_httpserver_token, MRB_ARGS_NONE()},
        {"httpserver_port", native_httpserver_port, MRB_ARGS_NONE()},
        {"http_respond", native_http_respond, MRB_ARGS_REQ(4)},
    };
    ffi_define_methods(ctx->mrb, ctx->ffi_misc_class, methods, (int)SDL_arraysize(methods));
}

void server_natives_deliver(ScriptHost *ctx)
{
    for (HttpServerRequest *request = httpserver_tick(ctx->http_server); request;) {
        HttpServerRequest *next = request->next; // the runtime may answer at once, which frees the record
        request->next = nullptr;
        deliver(ctx, request);
        request = next;
    }
}

// The port as given: anything outside 1..65535 is refused (with a log line), never
// wrapped. When move_on is true, a port that is taken moves on to the next free one.
static mrb_value native_httpserver_init(mrb_state *mrb, mrb_value self)
{
    mrb_int port;
    mrb_bool move_on;
    mrb_get_args(mrb, "ib", &port, &move_on);
    const int checked = (int)SDL_clamp(port, (mrb_int)INT32_MIN, (mrb_int)INT32_MAX);
    return mrb_bool_value(httpserver_init(scripthost_of(mrb)->http_server, checked, move_on ? HTTPSERVER_PORT_TRIES : 1) != 0);
}

// The per-run token the development routes require; nil while the server is not running.
static mrb_value native_httpserver_token(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    const HttpServer *server = scripthost_of(mrb)->http_server;
    return server->running ? mrb_str_new_cstr(mrb, server->token) : mrb_nil_value();
}

// The port the server listens on, which may differ from the one asked for; nil while
// the server is not running.
static mrb_value native_httpserver_port(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    const HttpServer *server = scripthost_of(mrb)->http_server;
    return server->running ? mrb_fixnum_value(server->port) : mrb_nil_value();
}

// A handle answers once; a stale, repeated or forged one does nothing. Headers are
// taken up to the first element that is not a String without zero bytes.
static mrb_value native_http_respond(mrb_state *mrb, mrb_value self)
{
    mrb_value handle;
    mrb_int status;
    const char *body;
    mrb_int body_len;
    const mrb_value *headers;
    mrb_int header_count;
    mrb_get_args(mrb, "ois!a!", &handle, &status, &body, &body_len, &headers, &header_count);
    auto *request = (HttpServerRequest *)ffi_cptr_take(mrb, handle, HANDLE_HTTP_REQUEST);
    if (!request) {
        return mrb_nil_value();
    }
    std::vector<const char *> texts;
    for (mrb_int i = 0; headers && i < header_count; i++) {
        const mrb_value header = headers[i];
        if (!mrb_string_p(header) || memchr(RSTRING_PTR(header), 0, (size_t)RSTRING_LEN(header))) {
            break;
        }
        texts.push_back(mrb_string_cstr(mrb, header));
    }
    const int code = (int)SDL_clamp(status, (mrb_int)INT32_MIN, (mrb_int)INT32_MAX);
    httpserver_respond(scripthost_of(mrb)->http_server, request, code, texts.data(), (int)texts.size(),
                       body ? body : "", body ? (size_t)body_len : 0);
    return mrb_nil_value();
}

static void deliver(ScriptHost *ctx, HttpServerRequest *request)
{
    mrb_state *mrb = ctx->mrb;
    const int ai = mrb_gc_arena_save(mrb);
    mrb_value args[6] = {
        mrb_str_new_cstr(mrb, request->address),
        mrb_str_new_cstr(mrb, request->method),
        mrb_str_new_cstr(mrb, request->uri),
        header_hash(mrb, request),
        mrb_str_new(mrb, request->body, request->body_len),
        ffi_cptr_new(mrb, HANDLE_HTTP_REQUEST, request),
    };
    scripthost_call_unchecked(mrb, ctx->runtime, "new_http_request", 6, args);
    if (scripthost_report_exception(mrb)) {
        // The runtime never got hold of it: answer now rather than leave the peer waiting.
        if (auto *lost = (HttpServerRequest *)ffi_cptr_take(mrb, args[5], HANDLE_HTTP_REQUEST)) {
            httpserver_respond(ctx->http_server, lost, 500, nullptr, 0, "", 0);
        }
    }
    mrb_gc_arena_restore(mrb, ai);
}

// Name => value; the value starts after the colon and its blanks; a later header of
// the same name replaces an earlier one.
static mrb_value header_hash(mrb_state *mrb, const HttpServerRequest *request)
{
    mrb_value hash = mrb_hash_new_capa(mrb, (mrb_int)request->header_count);
    for (uint32_t i = 0; i < request->header_count; i++) {
        const char *line = request->headers[i];
        HttpHeaderParts parts;
        httpheader_split(line, SDL_strlen(line), &parts);
        mrb_hash_set(mrb, hash, mrb_str_new(mrb, parts.name, parts.name_len), mrb_str_new(mrb, parts.value, parts.value_len));
    }
    return hash;
}
