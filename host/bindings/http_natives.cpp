/*
 * Bridges the script's HTTP requests to the host client. Each native reads its arguments, turns
 * the header (and form field) Strings into null-terminated C lists, allocates an HttpBinding, and
 * asks the client to start it. On success the progress Hash and callbacks object become GC roots
 * and the Hash is returned; on failure the binding is freed and the answer is nil. While http_tick
 * runs, the client calls on_header, on_data, on_cancel and on_done, which refresh the Hash and
 * call the callbacks object's methods. on_done releases the roots and frees the binding; the
 * script cancels by setting :cancel in the Hash.
 */
#include "bindings/http_natives.h"

#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cstring>
#include <vector>

#include "bindings/ffi.h"
#include "core/log.h"
#include "net/httpclient.h"

// One request as the script sees it: the host record, the VM, the progress Hash the
// game polls and the callbacks object (both GC roots while the request lives).
struct HttpBinding {
    HttpClientRequest request; // first: the client hands this back to the callbacks
    mrb_state *mrb;
    // Symbol-keyed Hash the script polls; every key is rewritten before each callback, and only
    // :cancel is read back from it.
    mrb_value progress;
    // Receives http_response_header, http_response_data and http_done; it is kept alive only by
    // the registration made in started.
    mrb_value callbacks;
};

static mrb_value native_http_get(mrb_state *mrb, mrb_value self);
static mrb_value native_http_head(mrb_state *mrb, mrb_value self);
static mrb_value native_http_post(mrb_state *mrb, mrb_value self);
static mrb_value native_http_post_body(mrb_state *mrb, mrb_value self);
static mrb_value native_http_put(mrb_state *mrb, mrb_value self);
// Shared by http_get and http_head so one reader serves both; headers is a null-terminated list,
// and a nonzero answer means the request started.
typedef int (*StartFn)(HttpClient *client, const char *url, const char *const *headers, HttpClientRequest *request);
static mrb_value start_without_body(mrb_state *mrb, StartFn start);
static int texts_of(mrb_state *mrb, const mrb_value *values, mrb_int count, std::vector<const char *> *texts);
static HttpBinding *new_binding(mrb_state *mrb, mrb_value callbacks);
static mrb_value started(mrb_state *mrb, HttpBinding *binding, int ok);
static void refresh_progress(HttpBinding *binding);
static void set_progress(HttpBinding *binding, const char *key, mrb_value value);
static int call_callbacks(HttpBinding *binding, const char *method, int argc, const mrb_value *argv);
static int on_header(HttpClientRequest *request);
static int on_data(HttpClientRequest *request);
static void on_done(HttpClientRequest *request);
static int on_cancel(HttpClientRequest *request);
static int cancel_requested(HttpBinding *binding);

void http_natives_init(ScriptHost *ctx)
{
    static const FfiMethodDef methods[] = {
        {"http_get", native_http_get, MRB_ARGS_REQ(3)},
        {"http_head", native_http_head, MRB_ARGS_REQ(3)},
        {"http_post", native_http_post, MRB_ARGS_REQ(4)},
        {"http_post_body", native_http_post_body, MRB_ARGS_REQ(4)},
        {"http_put", native_http_put, MRB_ARGS_REQ(4)},
    };
    ffi_define_methods(ctx->mrb, ctx->ffi_misc_class, methods, (int)SDL_arraysize(methods));
}

// Every on_* function below runs from inside this call, so script callbacks and their exceptions
// happen during the tick, not when the request was made.
void http_natives_tick(ScriptHost *ctx)
{
    http_tick(ctx->http_client);
}

// The natives: the callbacks object, the url, the extra headers (Strings, or nil), and
// what the kind of request needs; the progress Hash, or nil when it could not start.

static mrb_value native_http_get(mrb_state *mrb, mrb_value self)
{
    return start_without_body(mrb, http_get);
}

static mrb_value native_http_head(mrb_state *mrb, mrb_value self)
{
    return start_without_body(mrb, http_head);
}

static mrb_value start_without_body(mrb_state *mrb, StartFn start)
{
    mrb_value callbacks;
    const char *url;
    const mrb_value *headers;
    mrb_int header_count;
    // The headers are checked before any allocation, so a bad header costs nothing. A nil header
    // array reaches texts_of as a null pointer, which still yields the lone terminator.
    mrb_get_args(mrb, "oza!", &callbacks, &url, &headers, &header_count);
    std::vector<const char *> header_texts;
    if (!texts_of(mrb, headers, header_count, &header_texts)) {
        return mrb_nil_value();
    }
    HttpBinding *binding = new_binding(mrb, callbacks);
    // If the allocation failed, && skips the start and started frees the null pointer and answers
    // nil; otherwise the client fills binding->request in place.
    return started(mrb, binding, binding && start(scripthost_of(mrb)->http_client, url, header_texts.data(), &binding->request));
}

static mrb_value native_http_post(mrb_state *mrb, mrb_value self)
{
    mrb_value callbacks;
    const char *url;
    const mrb_value *headers, *fields;
    mrb_int header_count, field_count;
    // Form fields go through the same check as headers and reach http_post as a second
    // null-terminated list.
    mrb_get_args(mrb, "oza!a!", &callbacks, &url, &headers, &header_count, &fields, &field_count);
    std::vector<const char *> header_texts, field_texts;
    if (!texts_of(mrb, headers, header_count, &header_texts) || !texts_of(mrb, fields, field_count, &field_texts)) {
        return mrb_nil_value();
    }
    HttpBinding *binding = new_binding(mrb, callbacks);
    return started(mrb, binding,
                   binding && http_post(scripthost_of(mrb)->http_client, url, header_texts.data(), field_texts.data(),
                                        &binding->request));
}

// The body goes whole, zero bytes included.
static mrb_value native_http_post_body(mrb_state *mrb, mrb_value self)
{
    mrb_value callbacks;
    const char *url, *body;
    const mrb_value *headers;
    mrb_int header_count, body_len;
    // The "s" format gives the length alongside the pointer, which is passed on instead of
    // measuring the text.
    mrb_get_args(mrb, "oza!s", &callbacks, &url, &headers, &header_count, &body, &body_len);
    std::vector<const char *> header_texts;
    if (!texts_of(mrb, headers, header_count, &header_texts)) {
        return mrb_nil_value();
    }
    HttpBinding *binding = new_binding(mrb, callbacks);
    return started(mrb, binding,
                   binding && http_post_body(scripthost_of(mrb)->http_client, url, header_texts.data(), body,
                                             (size_t)body_len, &binding->request));
}

// The file is one the game could read itself: a relative path inside its directories.
static mrb_value native_http_put(mrb_state *mrb, mrb_value self)
{
    mrb_value callbacks;
    const char *url, *path;
    const mrb_value *headers;
    mrb_int header_count;
    mrb_get_args(mrb, "oza!z", &callbacks, &url, &headers, &header_count, &path);
    std::vector<const char *> header_texts;
    if (!texts_of(mrb, headers, header_count, &header_texts)) {
        return mrb_nil_value();
    }
    HttpBinding *binding = new_binding(mrb, callbacks);
    // A path that fails the confinement check is passed on as nullptr, not as the script's text.
    // The binding already exists, so if http_put reports failure, started frees it.
    const char *confined = ffi_path_is_confined(path, SDL_strlen(path), 0) ? path : nullptr;
    return started(mrb, binding,
                   binding && http_put(scripthost_of(mrb)->http_client, url, header_texts.data(), confined, &binding->request));
}

// Strings without zero bytes, as a null-terminated list; 0 when one is anything else.
static int texts_of(mrb_state *mrb, const mrb_value *values, mrb_int count, std::vector<const char *> *texts)
{
    for (mrb_int i = 0; values && i < count; i++) {
        const mrb_value value = values[i];
        // A zero byte would silently cut the C string short, so such a String rejects the whole
        // request instead.
        if (!mrb_string_p(value) || memchr(RSTRING_PTR(value), 0, (size_t)RSTRING_LEN(value))) {
            log_error("HTTP", "Request headers and form fields are Strings without zero bytes; the request was not started.");
            return 0;
        }
        // The Strings are the caller's arguments: alive until the request has copied them.
        texts->push_back(mrb_string_cstr(mrb, value));
    }
    // The terminator is pushed even when there are no entries, so data() always points at a list
    // the client can walk to its end.
    texts->push_back(nullptr);
    return 1;
}

static HttpBinding *new_binding(mrb_state *mrb, mrb_value callbacks)
{
    // calloc zeroes the request, so before any traffic the first refresh shows complete false and
    // every count at 0.
    auto *binding = (HttpBinding *)SDL_calloc(1, sizeof(HttpBinding));
    if (!binding) {
        return nullptr;
    }
    binding->request.binding = binding;
    binding->request.header_callback = on_header;
    binding->request.data_callback = on_data;
    binding->request.done_callback = on_done;
    binding->request.cancel_callback = on_cancel;
    binding->mrb = mrb;
    // Until started registers it, this Hash is held only by the current native call's GC arena.
    binding->progress = mrb_hash_new(mrb);
    binding->callbacks = callbacks;
    refresh_progress(binding);
    return binding;
}

static mrb_value started(mrb_state *mrb, HttpBinding *binding, int ok)
{
    if (!ok) {
        SDL_free(binding);
        return mrb_nil_value();
    }
    // Both roots last until on_done unregisters them, so the script may drop its own references
    // while the request runs.
    mrb_gc_register(mrb, binding->progress);
    mrb_gc_register(mrb, binding->callbacks);
    return binding->progress;
}

static void refresh_progress(HttpBinding *binding)
{
    mrb_state *mrb = binding->mrb;
    const HttpClientRequest &request = binding->request;
    set_progress(binding, "complete", mrb_bool_value(request.complete != 0));
    set_progress(binding, "http_response_code", mrb_fixnum_value(request.response_code));
    set_progress(binding, "request_written", mrb_int_value(mrb, request.request_written));
    set_progress(binding, "request_total", mrb_int_value(mrb, request.request_total));
    set_progress(binding, "response_read", mrb_int_value(mrb, request.response_read));
    set_progress(binding, "response_total", mrb_int_value(mrb, request.response_total));
}

static void set_progress(HttpBinding *binding, const char *key, mrb_value value)
{
    mrb_state *mrb = binding->mrb;
    // Keys are interned on each call, so the script reads them as Symbols such as :response_read.
    mrb_hash_set(mrb, binding->progress, mrb_symbol_value(mrb_intern_cstr(mrb, key)), value);
}

// The callback's answer; an exception is reported and, being an object, counts as true.
static int call_callbacks(HttpBinding *binding, const char *method, int argc, const mrb_value *argv)
{
    mrb_state *mrb = binding->mrb;
    // When the callback returns nil or false, this yields 0 and the client receives 0 as the go-on
    // answer.
    mrb_value result = scripthost_call_unchecked(mrb, binding->callbacks, method, argc, argv);
    if (scripthost_report_exception(mrb)) {
        return 1;
    }
    return mrb_test(result);
}

static int on_header(HttpClientRequest *request)
{
    auto *binding = (HttpBinding *)request->binding;
    // A header lacking a name or value answers 0 without calling the script.
    if (!request->current_name || !request->current_value) {
        return 0;
    }
    mrb_state *mrb = binding->mrb;
    // Arena save and restore keep the Strings made for each header from piling up when many arrive
    // in one tick.
    const int ai = mrb_gc_arena_save(mrb);
    refresh_progress(binding);
    // Names and values are copied by length, so the script gets its own Strings and their bytes
    // are not cut at a zero.
    mrb_value args[2] = {mrb_str_new(mrb, request->current_name, request->current_name_len),
                         mrb_str_new(mrb, request->current_value, request->current_value_len)};
    const int go_on = call_callbacks(binding, "http_response_header", 2, args);
    mrb_gc_arena_restore(mrb, ai);
    return go_on;
}

static int on_data(HttpClientRequest *request)
{
    auto *binding = (HttpBinding *)request->binding;
    mrb_state *mrb = binding->mrb;
    const int ai = mrb_gc_arena_save(mrb);
    refresh_progress(binding);
    mrb_value chunk = mrb_str_new(mrb, request->current_value, request->current_value_len);
    const int go_on = call_callbacks(binding, "http_response_data", 1, &chunk);
    mrb_gc_arena_restore(mrb, ai);
    return go_on;
}

// A request the game cancelled ends as failed even when its last bytes had arrived.
static void on_done(HttpClientRequest *request)
{
    auto *binding = (HttpBinding *)request->binding;
    mrb_state *mrb = binding->mrb;
    const int ai = mrb_gc_arena_save(mrb);
    // This runs before the refresh, so both the Hash and http_done see the -1 response code.
    if (cancel_requested(binding)) {
        request->response_code = -1;
    }
    refresh_progress(binding);
    // The answer of http_done is ignored; an exception there is still reported by call_callbacks.
    call_callbacks(binding, "http_done", 0, nullptr);
    // Unregistering only after http_done keeps the Hash and callbacks object alive while that
    // callback runs.
    mrb_gc_unregister(mrb, binding->progress);
    mrb_gc_unregister(mrb, binding->callbacks);
    mrb_gc_arena_restore(mrb, ai);
    // The binding, which holds the request, is freed last because request was read above.
    SDL_free(binding);
}

static int on_cancel(HttpClientRequest *request)
{
    return cancel_requested((HttpBinding *)request->binding);
}

static int cancel_requested(HttpBinding *binding)
{
    mrb_state *mrb = binding->mrb;
    // Any value other than nil or false under the Symbol :cancel counts; a String key "cancel"
    // does not.
    return mrb_test(mrb_hash_get(mrb, binding->progress, mrb_symbol_value(mrb_intern_lit(mrb, "cancel"))));
}
