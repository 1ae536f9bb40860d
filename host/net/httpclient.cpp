/*
 * Runs HTTP requests through libcurl loaded at run time, one easy handle per request on a shared
 * multi handle. A start function checks the request, prepares the client on first use (user agent,
 * event queue, library) and attaches a configured transfer. http_tick drives libcurl, whose
 * callbacks only pack events onto the queue, then unpacks the queue and applies each event to its
 * request and the owner's callbacks. A request ends through finish, which queues a final done
 * event, and end_request, which frees the transfer and calls done_callback. Requests in flight
 * form a linked list on the client, and http_quit ends them all before unloading libcurl.
 */
#include "net/httpclient.h"

#define CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_DEPRECATION // the API of the oldest libcurl the engine supports
#include <curl/curl.h>
#include <physfs.h>
#include <signal.h>
#include <climits>
#include <cstring>

#include "core/cvar.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/metadata.h"
#include "net/httpheader.h"
#include "stream/threadstream.h"

static const char *const SUBSYS = "HTTP";
// Loaded by this file name through SDL_LoadObject, so the program needs no libcurl at link time.
static const char *const LIBRARY_NAME = "libcurl.so.4";

// The longest a request may take from start to end (0: no limit); each request reads
// it as it starts.
static uint32_t cvar_http_timeout_seconds = HTTP_DEFAULT_TIMEOUT_SECONDS;

// The libcurl entry points the client uses, looked up by name when the library loads.
struct CurlApi {
    CURL *(*easy_init)(void);
    void (*easy_cleanup)(CURL *);
    // setopt and getinfo are variadic, so each argument must have the type libcurl expects for
    // that option (long, pointer or curl_off_t), as the casts at the call sites give it.
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...);
    CURLcode (*global_init)(long);
    void (*global_cleanup)(void);
    CURLM *(*multi_init)(void);
    CURLMcode (*multi_cleanup)(CURLM *);
    CURLMcode (*multi_perform)(CURLM *, int *);
    CURLMsg *(*multi_info_read)(CURLM *, int *);
    CURLMcode (*multi_add_handle)(CURLM *, CURL *);
    CURLMcode (*multi_remove_handle)(CURLM *, CURL *);
    CURLSH *(*share_init)(void);
    CURLSHcode (*share_setopt)(CURLSH *, CURLSHoption, ...);
    CURLSHcode (*share_cleanup)(CURLSH *);
    curl_version_info_data *(*version_info)(CURLversion);
    const char *(*easy_strerror)(CURLcode);
    CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...);
    void (*slist_free_all)(curl_slist *);
    curl_slist *(*slist_append)(curl_slist *, const char *);
    CURLFORMcode (*formadd)(curl_httppost **, curl_httppost **, ...);
    void (*formfree)(curl_httppost *);
};

// The client: libcurl once loaded, the multi and share handles every transfer uses,
// the user agent, the request counter, the queue that carries libcurl's callbacks to
// http_tick, and the requests in flight.
struct HttpClient {
    // Null while libcurl is not loaded; http_tick then skips driving transfers.
    void *library;
    CurlApi api;
    // Set only once curl_global_init succeeded, so unload_library calls global_cleanup only after
    // a matching init.
    int global_init_done;
    CURLM *multi;
    // Shares cookies, DNS results and TLS sessions between every transfer.
    CURLSH *share;
    char *user_agent;
    // Incremented before use, so the first id is 1; id 0 shows up only in the log for a null
    // request.
    uint32_t request_counter;
    // Created on the first prepared request; null means no request has started, which http_tick
    // checks first.
    ThreadStreamQueue *events;
    HttpClientRequest *in_flight;
};

// libcurl's side of one request.
struct HttpTransfer {
    CURL *easy;
    // Lets finish and clean_up detach the handle from the multi handle at most once.
    int attached;                 // in the multi handle
    curl_slist *headers;
    curl_httppost *form;
    // Owned by the transfer, so the caller's buffer need not outlive the start call.
    char *body;                   // a POST body's copy
    size_t body_len;
    // Starts at 0; a code event goes out only when the code differs from this one.
    long last_code;               // the response code the header function last reported
    // Bytes already reported as uploaded; each progress call sends only the growth.
    uint64_t uploaded_reported;
    // Starts at -1, so the first progress call always reports a total, even 0.
    int64_t download_total_reported;
    uint64_t received;            // body bytes, for the response-size cap
    uint32_t timeout_seconds;     // http.timeout_seconds as it started
};

// UPLOADED carries a byte delta, CODE and TOTAL one value, HEADER a name and a value, DATA one
// chunk; DONE carries nothing.
enum EventKind { EVENT_UPLOADED = 0, EVENT_CODE = 1, EVENT_TOTAL = 2, EVENT_HEADER = 3, EVENT_DATA = 4, EVENT_DONE = 5 };

// The kind-specific inputs of one start; fields the kind does not use stay null or 0.
struct StartDetails {
    const char *const *form_fields;
    const char *body;
    size_t body_len;
    const char *file_path;
};

static int start_request(HttpClient *client, HttpRequestKind kind, const char *url, const char *const *headers,
                         HttpClientRequest *request, const StartDetails &details);
static int holds_line_break(const HttpClientRequest *request, const char *url, const char *const *headers);
static size_t shown_name_len(const char *header);
static void add_in_flight(HttpClient *client, HttpClientRequest *request);
static int prepare_client(HttpClient *client);
static int load_library(HttpClient *client);
static void unload_library(HttpClient *client);
static const char *choose_content_type(const HttpClientRequest *request, const char *const *headers, int *caller_type);
static int set_up_transfer(HttpClient *client, HttpClientRequest *request, const char *url, const char *const *headers,
                           const StartDetails &details);
static int set_up_kind(HttpClient *client, HttpClientRequest *request, const StartDetails &details);
static size_t on_header(char *data, size_t size, size_t count, void *userdata);
static size_t on_write(char *data, size_t size, size_t count, void *userdata);
static int on_progress(void *userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
static size_t on_read(char *buffer, size_t size, size_t count, void *userdata);
static int on_debug(CURL *easy, curl_infotype type, char *data, size_t size, void *userdata);
static ThreadStreamPack *event_begin(HttpClientRequest *request, EventKind kind);
static void pack_event_head(ThreadStreamPack *pack, HttpClientRequest *request, EventKind kind);
static int event_send(HttpClientRequest *request, ThreadStreamPack *pack);
static void finish(HttpClientRequest *request, int failed);
static void deliver_events(HttpClient *client);
static void deliver_event(HttpClientRequest *request, EventKind kind, ThreadStreamPack *pack);
static void end_request(HttpClientRequest *request);
static void clean_up(HttpClientRequest *request);
static void log_progress(const HttpClientRequest *request);
static char *redacted_url(const char *url);
static char *redacted_header(const char *line, size_t len);

// All fields zero: nothing is loaded until the first request.
HttpClient *http_client_new(void)
{
    return (HttpClient *)SDL_calloc(1, sizeof(HttpClient));
}

// Frees only the struct; the library, queue, user agent and requests are released by http_quit.
void http_client_delete(HttpClient *client)
{
    SDL_free(client);
}

int http_get(HttpClient *client, const char *url, const char *const *headers, HttpClientRequest *request)
{
    // {} gives no form, body or file.
    return start_request(client, HTTP_GET, url, headers, request, {});
}

int http_head(HttpClient *client, const char *url, const char *const *headers, HttpClientRequest *request)
{
    return start_request(client, HTTP_HEAD, url, headers, request, {});
}

int http_post(HttpClient *client, const char *url, const char *const *headers, const char *const *form_fields,
              HttpClientRequest *request)
{
    StartDetails details = {};
    details.form_fields = form_fields;
    return start_request(client, HTTP_POST_FORM, url, headers, request, details);
}

int http_post_body(HttpClient *client, const char *url, const char *const *headers, const char *body, size_t length,
                   HttpClientRequest *request)
{
    StartDetails details = {};
    details.body = body;
    details.body_len = length;
    return start_request(client, HTTP_POST_BODY, url, headers, request, details);
}

int http_put(HttpClient *client, const char *url, const char *const *headers, const char *file_path,
             HttpClientRequest *request)
{
    StartDetails details = {};
    details.file_path = file_path;
    return start_request(client, HTTP_PUT, url, headers, request, details);
}

// Each request reads the value as it starts, so a change affects only later requests.
int http_client_register_cvars(void)
{
    return cvar_register_uint("http.timeout_seconds",
                              "Most seconds an HTTP request may take from start to end; past it, it ends as failed (0: no limit)",
                              &cvar_http_timeout_seconds, HTTP_DEFAULT_TIMEOUT_SECONDS);
}

// One tick: cancellations first, then one multi_perform pass and the transfers it completed, then
// every queued event delivered on this thread.
void http_tick(HttpClient *client)
{
    if (!client->events) {
        return; // no request yet
    }
    for (HttpClientRequest *request = client->in_flight; request; request = request->next) {
        // finishing skips requests already ended whose done event is still waiting in the queue.
        if (!request->finishing && request->cancel_callback && request->cancel_callback(request)) {
            log_info(SUBSYS, "[%u] Cancelled.", request->id);
            request->aborted = 1;
            finish(request, 1);
        }
    }
    if (client->library) {
        int running = 0;
        // Runs whatever transfer work is ready; the callbacks fire from inside this call.
        client->api.multi_perform(client->multi, &running);
        int left = 0;
        // Each message is read once; left counts those still waiting.
        while (CURLMsg *message = client->api.multi_info_read(client->multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            HttpClientRequest *request = nullptr;
            // CURLINFO_PRIVATE gives back the request pointer set with CURLOPT_PRIVATE.
            client->api.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, (char **)&request);
            const CURLcode result = message->data.result;
            log_spam(SUBSYS, "[%u] Curl handle is done! (%s)", request->id, client->api.easy_strerror(result));
            // A timeout names the limit the request started with, which may differ from the cvar
            // now.
            if (result == CURLE_OPERATION_TIMEDOUT) {
                log_warn(SUBSYS, "[%u] The request failed: %s (http.timeout_seconds is %u).", request->id,
                         client->api.easy_strerror(result), request->transfer->timeout_seconds);
            }
            long code = 0;
            client->api.easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &code);
            // on_header skips 3xx codes, so when the last response is itself a redirect its code
            // has not been sent yet; a code already sent is not repeated.
            if (result == CURLE_OK && code != request->transfer->last_code) {
                // A final response that is itself a redirect (nowhere further to go) still reports its code.
                ThreadStreamPack *pack = event_begin(request, EVENT_CODE);
                if (pack) {
                    threadstream_pack_int(pack, (int32_t)code);
                    event_send(request, pack);
                }
            }
            // Any libcurl error ends as failed, which queues a -1 code behind the events already
            // waiting.
            finish(request, result != CURLE_OK);
        }
    }
    // Delivered after perform, so this tick's events, done events included, reach their owners in
    // the same tick.
    deliver_events(client);
}

// What is still in flight is cancelled: each request ends as failed and its owner,
// told so as after any other end, frees its record.
void http_quit(HttpClient *client)
{
    // end_request unlinks the request in clean_up before done_callback runs, so each round sees a
    // new list head and the loop ends when the list is empty.
    while (HttpClientRequest *request = client->in_flight) {
        log_info(SUBSYS, "[%u] Cancelled at quit.", request->id);
        request->aborted = 1;
        // Set directly, since no failure event will be delivered for it.
        request->response_code = -1;
        end_request(request);
    }
    // Comes after the requests, whose clean-up still calls libcurl to release their handles.
    unload_library(client);
    if (client->events) {
        threadstreamqueue_unref(client->events);
        client->events = nullptr;
    }
    SDL_free(client->user_agent);
    client->user_agent = nullptr;
}

static int start_request(HttpClient *client, HttpRequestKind kind, const char *url, const char *const *headers,
                         HttpClientRequest *request, const StartDetails &details)
{
    // Indexed by kind, in the order of HttpRequestKind's values.
    static const char *const labels[] = {"GET", "POST", "POST (with body)", "PUT", "HEAD"};
    if (!request) {
        log_error(SUBSYS, "[0] callback struct is NULL.");
        return 0;
    }
    // An id is taken even by a request refused below, so the log lines of every attempt can be
    // told apart.
    request->id = ++client->request_counter;
    char *shown = redacted_url(url);
    log_info(SUBSYS, "[%u] Starting HTTP %s for '%s'", request->id, labels[kind], shown ? shown : "(null)");
    SDL_free(shown);
    if (!url) {
        log_error(SUBSYS, "[%u] Bogus URL requested.", request->id);
        return 0;
    }
    // On this failure the record is neither reset nor listed, and no callback will run for it.
    if (!prepare_client(client)) {
        return 0;
    }
    // Every per-request field is reset, so a record reused after an earlier end starts afresh.
    request->complete = 0;
    request->response_code = 0;
    request->request_written = request->request_total = request->response_read = request->response_total = 0;
    request->current_name = request->current_value = nullptr;
    request->current_name_len = request->current_value_len = 0;
    request->kind = kind;
    request->upload_file = nullptr;
    request->client = client;
    request->finishing = request->aborted = 0;
    request->transfer = nullptr;
    request->next = nullptr;
    // deliver_event applies events only while active is set; clean_up clears it.
    SDL_AtomicSet(&request->active, 1);
    // A refused request still counts as started: it joins the list and finish queues its failure,
    // so the owner hears of it through the callbacks on the next tick, and 1 is returned.
    if (holds_line_break(request, url, headers)) {
        add_in_flight(client, request);
        finish(request, 1);
        return 1;
    }
    // Setup failure frees what was built; the owner gets 0 and a complete record with code -1, and
    // no callback runs.
    if (!set_up_transfer(client, request, url, headers, details)) {
        clean_up(request);
        request->complete = 1;
        request->response_code = -1;
        return 0;
    }
    // Added to the multi handle only after every option is set; the next multi_perform in
    // http_tick starts it.
    client->api.multi_add_handle(client->multi, request->transfer->easy);
    request->transfer->attached = 1;
    add_in_flight(client, request);
    return 1;
}

// A line break would end the request line or a header early and start a header, or a
// whole request, the game never wrote. Such a request sends nothing and ends as failed.
static int holds_line_break(const HttpClientRequest *request, const char *url, const char *const *headers)
{
    if (httpheader_has_line_break(url)) {
        log_error(SUBSYS, "[%u] The URL holds a line break (CR or LF); the request was refused.", request->id);
        return 1;
    }
    for (int i = 0; headers && headers[i]; i++) {
        if (httpheader_has_line_break(headers[i])) {
            // Only the header's name reaches the log, so its value is not written out.
            log_error(SUBSYS, "[%u] The request header '%.*s' holds a line break (CR or LF); the request was refused.",
                      request->id, (int)shown_name_len(headers[i]), headers[i]);
            return 1;
        }
    }
    return 0;
}

// How much of a header the log may show: its name, up to the colon or the first
// control character.
static size_t shown_name_len(const char *header)
{
    size_t len = 0;
    // Stops at the colon, a control character or DEL; e.g. "X-Key: v" gives 5.
    while (header[len] != ':' && (unsigned char)header[len] >= 0x20 && header[len] != 0x7f) {
        len++;
    }
    return len;
}

static void add_in_flight(HttpClient *client, HttpClientRequest *request)
{
    // Newest first; the order matters only to http_tick's cancel pass and to http_quit.
    request->next = client->in_flight;
    client->in_flight = request;
}

// What every request needs first: SIGPIPE ignored (a peer that hangs up must not end
// the game), the user agent, the event queue, libcurl itself. A failed load is tried
// again on the next request.
static int prepare_client(HttpClient *client)
{
    if (!client->user_agent) {
        // Done once, together with the user agent, since both happen only on the first prepare.
        signal(SIGPIPE, SIG_IGN);
        client->user_agent = sprintf_alloc("QuartzVale-%s-%s/%s (%s)", cvar_game_metadata_devid, cvar_game_metadata_gameid,
                                           cvar_game_metadata_version, SDL_GetPlatform());
        if (!client->user_agent) {
            log_error(SUBSYS, "Out of memory!");
            return 0;
        }
        log_debug(SUBSYS, "User agent: '%s'", client->user_agent);
    }
    if (!client->events) {
        client->events = threadstreamqueue_create();
        if (!client->events) {
            log_error(SUBSYS, "Threadstream queue creation failed.");
            return 0;
        }
    }
    // A failed load leaves library null, so the next request tries again.
    return client->library || load_library(client);
}

static int load_library(HttpClient *client)
{
    client->library = SDL_LoadObject(LIBRARY_NAME);
    if (!client->library) {
        log_error(SUBSYS, "Loading library '%s' failed: %s", LIBRARY_NAME, SDL_GetError());
        return 0;
    }
    CurlApi &api = client->api;
    struct Entry {
        const char *name;
        void *slot;
    };
    // Each symbol name with the CurlApi slot it fills.
    const Entry entries[] = {
        {"curl_easy_init", &api.easy_init}, {"curl_easy_cleanup", &api.easy_cleanup},
        {"curl_easy_setopt", &api.easy_setopt}, {"curl_global_init", &api.global_init},
        {"curl_global_cleanup", &api.global_cleanup}, {"curl_multi_init", &api.multi_init},
        {"curl_multi_cleanup", &api.multi_cleanup}, {"curl_multi_perform", &api.multi_perform},
        {"curl_multi_info_read", &api.multi_info_read}, {"curl_multi_add_handle", &api.multi_add_handle},
        {"curl_multi_remove_handle", &api.multi_remove_handle}, {"curl_share_init", &api.share_init},
        {"curl_share_setopt", &api.share_setopt}, {"curl_share_cleanup", &api.share_cleanup},
        {"curl_version_info", &api.version_info}, {"curl_easy_strerror", &api.easy_strerror},
        {"curl_easy_getinfo", &api.easy_getinfo}, {"curl_slist_free_all", &api.slist_free_all},
        {"curl_slist_append", &api.slist_append}, {"curl_formadd", &api.formadd}, {"curl_formfree", &api.formfree},
    };
    for (const Entry &entry : entries) {
        void *function = SDL_LoadFunction(client->library, entry.name);
        if (!function) {
            log_error(SUBSYS, "Failed to load libcurl symbol '%s', giving up.", entry.name);
            // unload_library also clears the slots already filled.
            unload_library(client);
            return 0;
        }
        // The object pointer SDL returns is copied bytewise into the function-pointer slot, which
        // plain assignment would not allow.
        SDL_memcpy(entry.slot, &function, sizeof(function));
    }
    const CURLcode rc = api.global_init(CURL_GLOBAL_ALL);
    if (rc != CURLE_OK) {
        log_error(SUBSYS, "Failed to initialize libcurl at all! (%d)", (int)rc);
        unload_library(client);
        return 0;
    }
    // Recorded before multi_init, so a later failure still pairs global_init with global_cleanup.
    client->global_init_done = 1;
    client->multi = api.multi_init();
    if (!client->multi) {
        log_error(SUBSYS, "Failed to initialize libcurl multi handle!");
        unload_library(client);
        return 0;
    }
    client->share = api.share_init();
    if (!client->share) {
        log_error(SUBSYS, "Failed to initialize libcurl share handle!");
        unload_library(client);
        return 0;
    }
    // Cookies, DNS results and TLS sessions carry over between transfers that use this share.
    api.share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    api.share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    api.share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    log_debug(SUBSYS, "Compiled against libcurl %s", LIBCURL_VERSION);
    // CURLVERSION_NOW reports the library actually loaded, which may differ from the headers
    // compiled against.
    log_debug(SUBSYS, "Linked against libcurl %s", api.version_info(CURLVERSION_NOW)->version);
    return 1;
}

static void unload_library(HttpClient *client)
{
    // Each step is guarded, so a client loaded only part way is unwound as far as it got, share
    // before multi before global cleanup.
    if (client->share) {
        client->api.share_cleanup(client->share);
    }
    if (client->multi) {
        client->api.multi_cleanup(client->multi);
    }
    if (client->global_init_done) {
        client->api.global_cleanup();
    }
    if (client->library) {
        SDL_UnloadObject(client->library);
    }
    client->share = nullptr;
    client->multi = nullptr;
    client->global_init_done = 0;
    client->library = nullptr;
    // Zeroing the slots leaves every libcurl pointer null until the next load.
    SDL_zero(client->api);
}

// A form's type is multipart, which libcurl states itself with the part boundary; any
// other body is bytes unless the caller names its type.
static const char *choose_content_type(const HttpClientRequest *request, const char *const *headers, int *caller_type)
{
    // The default when no Content-Type header is given.
    const char *type = request->kind == HTTP_POST_FORM ? "multipart/form-data" : "application/octet-stream";
    *caller_type = 0;
    for (int i = 0; headers && headers[i]; i++) {
        // Each request header is logged with credential values hidden.
        char *shown = redacted_header(headers[i], SDL_strlen(headers[i]));
        log_debug(SUBSYS, "[%u] Request header: '%s'", request->id, shown ? shown : "");
        SDL_free(shown);
        // A caller's Content-Type keeps the default one from being added; the header itself goes
        // out with the others.
        if (httpheader_named(headers[i], "Content-Type")) {
            HttpHeaderParts parts;
            httpheader_split(headers[i], SDL_strlen(headers[i]), &parts);
            type = parts.value;
            *caller_type = 1;
        }
    }
    log_debug(SUBSYS, "[%u] Request mimetype: '%s'", request->id, type);
    return type;
}

static int set_up_transfer(HttpClient *client, HttpClientRequest *request, const char *url, const char *const *headers,
                           const StartDetails &details)
{
    const CurlApi &api = client->api;
    int caller_type = 0;
    const char *type = choose_content_type(request, headers, &caller_type);
    // Attached to the request at once, so clean_up frees whatever part of the setup was built when
    // a later step fails.
    auto *transfer = (HttpTransfer *)SDL_calloc(1, sizeof(HttpTransfer));
    if (!transfer) {
        log_error(SUBSYS, "Out of memory!");
        return 0;
    }
    request->transfer = transfer;
    // -1 makes the first progress callback report the download total.
    transfer->download_total_reported = -1;
    transfer->easy = api.easy_init();
    if (!transfer->easy) {
        log_error(SUBSYS, "[%u] curl_easy_init() failed! Out of memory?", request->id);
        return 0;
    }
    CURL *easy = transfer->easy;
    // libcurl takes at most INT_MAX milliseconds and ignores a longer limit altogether.
    transfer->timeout_seconds = SDL_min(cvar_http_timeout_seconds, (uint32_t)(INT_MAX / 1000));
    // e.g. a cvar of 3000000 was clamped above to 2147483 (INT_MAX / 1000); 0 leaves libcurl with
    // no total limit, as the cvar's 0 means.
    api.easy_setopt(easy, CURLOPT_TIMEOUT, (long)transfer->timeout_seconds);
    // Verbose output goes to on_debug, which logs it line by line with secrets hidden.
    api.easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    api.easy_setopt(easy, CURLOPT_DEBUGFUNCTION, on_debug);
    api.easy_setopt(easy, CURLOPT_DEBUGDATA, request);
    api.easy_setopt(easy, CURLOPT_SHARE, client->share);
    api.easy_setopt(easy, CURLOPT_URL, url);
    for (int i = 0; headers && headers[i]; i++) {
        // Every caller header goes into the list as given.
        transfer->headers = api.slist_append(transfer->headers, headers[i]);
    }
    // The default type goes out as a header only when the caller named none and the request is not
    // a form.
    if (!caller_type && request->kind != HTTP_POST_FORM) {
        char *line = sprintf_alloc("Content-Type: %s", type);
        transfer->headers = line ? api.slist_append(transfer->headers, line) : nullptr;
        SDL_free(line);
    }
    // Every body goes at once: libcurl would otherwise ask "Expect: 100-continue" for an
    // upload and wait up to a second for the server's go-ahead.
    transfer->headers = api.slist_append(transfer->headers, "Expect:");
    // Kind-specific options come after the header list is complete and before it is handed to
    // libcurl.
    if (!set_up_kind(client, request, details)) {
        return 0;
    }
    api.easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_write);
    api.easy_setopt(easy, CURLOPT_WRITEDATA, request);
    api.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    api.easy_setopt(easy, CURLOPT_XFERINFODATA, request);
    api.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    api.easy_setopt(easy, CURLOPT_HEADERDATA, request);
    api.easy_setopt(easy, CURLOPT_USERAGENT, client->user_agent);
    api.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // Redirects are followed up to HTTP_MAX_REDIRECTS times, and, like the first request, only to
    // http or https.
    api.easy_setopt(easy, CURLOPT_MAXREDIRS, (long)HTTP_MAX_REDIRECTS);
    api.easy_setopt(easy, CURLOPT_PROTOCOLS, (long)(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    api.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, (long)(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    // libcurl refuses a response it knows in advance to be over the cap; on_write counts the bytes
    // of responses of unknown length.
    api.easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)HTTP_MAX_RESPONSE);
    // Both the peer certificate and the host name are verified.
    api.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Lets http_tick map a finished easy handle back to its request.
    api.easy_setopt(easy, CURLOPT_PRIVATE, request);
    return 1;
}

static int set_up_kind(HttpClient *client, HttpClientRequest *request, const StartDetails &details)
{
    const CurlApi &api = client->api;
    HttpTransfer *transfer = request->transfer;
    CURL *easy = transfer->easy;
    switch (request->kind) {
    case HTTP_GET:
        api.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return 1;
    case HTTP_HEAD:
        api.easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return 1;
    case HTTP_POST_FORM: {
        curl_httppost *last = nullptr;
        // Fields come as name, value pairs ending at a null name; a null value is sent as empty
        // and ends the list, since nothing after it can be read as a pair.
        for (int i = 0; details.form_fields && details.form_fields[i]; i += 2) {
            const char *value = details.form_fields[i + 1] ? details.form_fields[i + 1] : "";
            // COPYNAME and COPYCONTENTS make libcurl keep copies of its own.
            api.formadd(&transfer->form, &last, CURLFORM_COPYNAME, details.form_fields[i], CURLFORM_COPYCONTENTS, value,
                        CURLFORM_END);
            if (!details.form_fields[i + 1]) {
                break;
            }
        }
        api.easy_setopt(easy, CURLOPT_HTTPPOST, transfer->form);
        return 1;
    }
    case HTTP_POST_BODY:
        // At least one byte, so an empty body is not taken for out of memory when malloc(0)
        // returns null, and POSTFIELDS gets a real buffer.
        transfer->body = (char *)SDL_malloc(details.body_len ? details.body_len : 1);
        if (!transfer->body) {
            log_error(SUBSYS, "Out of memory!");
            return 0;
        }
        if (details.body_len) {
            SDL_memcpy(transfer->body, details.body, details.body_len);
        }
        transfer->body_len = details.body_len;
        // With an explicit size the body may hold NUL bytes; without it libcurl would measure the
        // body as a C string.
        api.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "POST");
        api.easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body);
        api.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)transfer->body_len);
        return 1;
    case HTTP_PUT: {
        // Opened through the virtual file system and read chunk by chunk in on_read; clean_up
        // closes it.
        request->upload_file = details.file_path ? PHYSFS_openRead(details.file_path) : nullptr;
        if (!request->upload_file) {
            log_error(SUBSYS, "[%u] Failed to open '%s' for read: %s", request->id,
                      details.file_path ? details.file_path : "(null)", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
            return 0;
        }
        api.easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        api.easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
        api.easy_setopt(easy, CURLOPT_READDATA, request);
        // The upload's length is given up front from the file's size.
        api.easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, (curl_off_t)PHYSFS_fileLength(request->upload_file));
        return 1;
    }
    }
    // An unknown kind fails the setup.
    return 0;
}

// The callbacks below run inside curl_multi_perform: they only queue events. One that
// cannot queue its event makes libcurl abort the transfer, which then ends as failed.

static size_t on_header(char *data, size_t size, size_t count, void *userdata)
{
    auto *request = (HttpClientRequest *)userdata;
    HttpTransfer *transfer = request->transfer;
    const size_t len = size * count;
    long code = 0;
    // The code is read on every header line, so the start of each new response, after a redirect
    // too, is noticed.
    request->client->api.easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    // e.g. a 301 followed by a 200 reports only 200 and the 200's headers.
    if (code >= 300 && code <= 399) {
        return len; // a redirect on the way; only the final response's headers are reported
    }
    if (code != transfer->last_code) {
        transfer->last_code = code;
        ThreadStreamPack *pack = event_begin(request, EVENT_CODE);
        // Returning anything but len makes libcurl abort the transfer.
        if (!pack || !threadstream_pack_int(pack, (int32_t)code) || !event_send(request, pack)) {
            return 0;
        }
    }
    HttpHeaderParts parts;
    httpheader_split(data, len, &parts);
    // A line that splits into neither name nor value sends no event.
    if (parts.name_len == 0 && parts.value_len == 0) {
        return len;
    }
    ThreadStreamPack *pack = event_begin(request, EVENT_HEADER);
    // Lengths are packed as int32; name and value travel in the pack to deliver_event.
    if (!pack || !threadstream_pack_buffer(pack, parts.name, (int32_t)parts.name_len) ||
        !threadstream_pack_buffer(pack, parts.value, (int32_t)parts.value_len) || !event_send(request, pack)) {
        return 0;
    }
    return len;
}

static size_t on_write(char *data, size_t size, size_t count, void *userdata)
{
    auto *request = (HttpClientRequest *)userdata;
    const size_t len = size * count;
    // An empty chunk answers 0, which equals its length, so the transfer goes on.
    if (len == 0) {
        return 0;
    }
    request->transfer->received += len;
    // Counted before queuing, so the chunk that crosses the cap is never delivered; returning 0
    // then aborts the transfer.
    if (request->transfer->received > HTTP_MAX_RESPONSE) {
        log_warn(SUBSYS, "[%u] The response is larger than %d bytes; aborting.", request->id, (int)HTTP_MAX_RESPONSE);
        return 0;
    }
    ThreadStreamPack *pack = event_begin(request, EVENT_DATA);
    if (!pack || !threadstream_pack_buffer(pack, data, (int32_t)len) || !event_send(request, pack)) {
        return 0;
    }
    return len;
}

// request_total is written directly; upload growth and changes of the download total go out as
// events.
static int on_progress(void *userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto *request = (HttpClientRequest *)userdata;
    HttpTransfer *transfer = request->transfer;
    request->request_total = (uint32_t)ultotal;
    if ((uint64_t)ulnow > transfer->uploaded_reported) {
        ThreadStreamPack *pack = event_begin(request, EVENT_UPLOADED);
        // Only the growth since the last report is sent: ulnow 3000 after 1000 reported sends
        // 2000, which deliver_event adds to request_written.
        const int32_t delta = (int32_t)((uint64_t)ulnow - transfer->uploaded_reported);
        if (!pack || !threadstream_pack_int(pack, delta) || !event_send(request, pack)) {
            // A non-zero answer aborts the transfer.
            return 1;
        }
        transfer->uploaded_reported = (uint64_t)ulnow;
    }
    // Sent again only when the total changes; libcurl reports 0 while it is unknown.
    if (dltotal != transfer->download_total_reported) {
        ThreadStreamPack *pack = event_begin(request, EVENT_TOTAL);
        if (!pack || !threadstream_pack_int(pack, (int32_t)dltotal) || !event_send(request, pack)) {
            return 1;
        }
        transfer->download_total_reported = dltotal;
    }
    return 0;
}

static size_t on_read(char *buffer, size_t size, size_t count, void *userdata)
{
    auto *request = (HttpClientRequest *)userdata;
    // 0 at the end of the file tells libcurl the upload is complete.
    const PHYSFS_sint64 got = PHYSFS_readBytes(request->upload_file, buffer, (PHYSFS_uint64)(size * count));
    if (got < 0) {
        log_error(SUBSYS, "[%u] file read error on upload: %s", request->id, PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        return CURL_READFUNC_ABORT;
    }
    return (size_t)got;
}

static int on_debug(CURL *easy, curl_infotype type, char *data, size_t size, void *userdata)
{
    // Indexed by curl_infotype, whose values run in this order.
    static const char *const names[] = {"TEXT", "HEADER_IN", "HEADER_OUT", "DATA_IN", "DATA_OUT", "SSL_DATA_IN", "SSL_DATA_OUT"};
    auto *request = (HttpClientRequest *)userdata;
    const char *name = (size_t)type < SDL_arraysize(names) ? names[type] : "???";
    // Only text and header lines are logged in full, with credentials hidden; body data and TLS
    // records are logged as a size.
    if (type == CURLINFO_TEXT || type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT) {
        // One entry per line, with the secrets a request or response carries left out.
        const char *end = data + size;
        for (const char *line = data; line < end;) {
            const char *newline = (const char *)memchr(line, '\n', (size_t)(end - line));
            const char *line_end = newline ? newline : end;
            size_t len = (size_t)(line_end - line);
            // Trailing CR, spaces and tabs are trimmed so each log line ends at its text.
            while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == ' ' || line[len - 1] == '\t')) {
                len--;
            }
            char *shown = redacted_header(line, len);
            if (shown && *shown) {
                log_spam(SUBSYS, "[%u] CURLINFO_%s: '%s'", request->id, name, shown);
            } else if (line == data) {
                log_spam(SUBSYS, "[%u] CURLINFO_%s", request->id, name);
            }
            SDL_free(shown);
            // After the last line, line moves to end or end + 1 and the loop stops.
            line = line_end + 1;
        }
    } else {
        log_spam(SUBSYS, "[%u] CURLINFO_%s: (%lld bytes)", request->id, name, (long long)size);
    }
    // A debug callback must answer 0 to libcurl.
    return 0;
}

static ThreadStreamPack *event_begin(HttpClientRequest *request, EventKind kind)
{
    // A null pack is passed on; callers treat it as a failed send.
    ThreadStreamPack *pack = threadstream_allocate();
    if (pack) {
        pack_event_head(pack, request, kind);
    }
    return pack;
}

// Each event: the request it belongs to, its kind, then its payload.
static void pack_event_head(ThreadStreamPack *pack, HttpClientRequest *request, EventKind kind)
{
    // The request pointer travels as a 64-bit integer and is cast back in deliver_events.
    threadstream_pack_size_t(pack, (uint64_t)(uintptr_t)request);
    threadstream_pack_int(pack, kind);
}

static int event_send(HttpClientRequest *request, ThreadStreamPack *pack)
{
    // error is set when any pack call failed; the pack is dropped and the caller aborts.
    if (pack->error) {
        threadstream_free(pack);
        return 0;
    }
    threadstreamqueue_putitem(request->client->events, pack);
    return 1;
}

// Ends a request once: its transfer leaves libcurl at once (no further callbacks, no
// second "done"), and the end is queued behind the events already waiting, so the
// caller sees them in order and then the end.
static void finish(HttpClientRequest *request, int failed)
{
    // finishing makes any later call, from a cancel, a callback's abort or libcurl's own done, do
    // nothing.
    if (request->finishing) {
        return;
    }
    request->finishing = 1;
    HttpTransfer *transfer = request->transfer;
    if (transfer && transfer->attached) {
        // Detaching the handle stops its callbacks, so no event follows the done event.
        request->client->api.multi_remove_handle(request->client->multi, transfer->easy);
        transfer->attached = 0;
    }
    ThreadStreamPack *pack = threadstream_allocate();
    if (pack) {
        // A failure puts a -1 code ahead of the done, so the owner sees response_code -1.
        if (failed) {
            pack_event_head(pack, request, EVENT_CODE);
            threadstream_pack_int(pack, -1);
        }
        pack_event_head(pack, request, EVENT_DONE);
    }
    // If nothing can be queued the request ends inside this call, with -1 set directly for a
    // failure.
    if (!pack || !event_send(request, pack)) {
        if (failed) {
            request->response_code = -1;
        }
        end_request(request); // nothing could be queued: end it now
    }
}

static void deliver_events(HttpClient *client)
{
    while (ThreadStreamPack *pack = threadstreamqueue_getitem(client->events)) {
        // One pack may hold several events, e.g. finish's code and done, read in the order packed.
        while (!threadstream_eos(pack)) {
            auto *request = (HttpClientRequest *)(uintptr_t)threadstream_unpack_size_t(pack);
            const EventKind kind = (EventKind)threadstream_unpack_int(pack);
            // deliver_event reads exactly its kind's payload, so the next event starts where it
            // stops.
            deliver_event(request, kind, pack);
        }
        threadstream_free(pack);
    }
}

static void deliver_event(HttpClientRequest *request, EventKind kind, ThreadStreamPack *pack)
{
    // clean_up clears active, so events queued before a request ended are still unpacked, keeping
    // the pack in step, but not applied.
    const int live = SDL_AtomicGet(&request->active) != 0;
    switch (kind) {
    case EVENT_UPLOADED: {
        const int32_t delta = threadstream_unpack_int(pack);
        if (live) {
            request->request_written += (uint32_t)delta;
            log_progress(request);
        }
        break;
    }
    case EVENT_CODE: {
        const int32_t code = threadstream_unpack_int(pack);
        if (live) {
            request->response_code = code;
            log_spam(SUBSYS, "[%u] RESPONSE CODE: %d", request->id, code);
        }
        break;
    }
    case EVENT_TOTAL: {
        const int32_t total = threadstream_unpack_int(pack);
        if (live) {
            request->response_total = (uint32_t)total;
            log_progress(request);
        }
        break;
    }
    case EVENT_HEADER: {
        int32_t name_len = 0, value_len = 0;
        const char *name = threadstream_unpack_string(pack, &name_len);
        const char *value = threadstream_unpack_string(pack, &value_len);
        // aborted also drops headers and data queued before a cancel or a callback's abort.
        if (!live || request->aborted) {
            break; // an ended request hears nothing more but its end
        }
        request->current_name = name;
        request->current_name_len = (uint32_t)SDL_max(name_len, 0);
        request->current_value = value;
        request->current_value_len = (uint32_t)SDL_max(value_len, 0);
        // A secret header's value is hidden in the log but still passed to header_callback.
        const int secret = httpheader_is_secret(name ? name : "", request->current_name_len);
        log_spam(SUBSYS, "[%u] RESPONSE HEADER: %s: %s", request->id, name ? name : "",
                 secret ? "(not shown)" : value ? value : "");
        const int go_on = request->header_callback(request);
        request->current_name = request->current_value = nullptr; // they point into the event's pack
        if (!go_on) {
            log_info(SUBSYS, "[%u] Callback requested abort!", request->id);
            request->aborted = 1;
            // finish queues the failure behind events already waiting; those are read and dropped
            // through aborted.
            finish(request, 1);
        }
        break;
    }
    case EVENT_DATA: {
        int32_t len = 0;
        const char *chunk = (const char *)threadstream_unpack_buffer(pack, &len);
        if (!live || request->aborted) {
            break;
        }
        request->current_name = nullptr;
        request->current_name_len = 0;
        request->current_value = chunk;
        request->current_value_len = (uint32_t)SDL_max(len, 0);
        request->response_read += request->current_value_len;
        log_progress(request);
        const int go_on = request->data_callback(request);
        request->current_value = nullptr;
        if (!go_on) {
            log_info(SUBSYS, "[%u] Callback requested abort!", request->id);
            request->aborted = 1;
            finish(request, 1);
        }
        break;
    }
    case EVENT_DONE:
        if (live) {
            // Applied only while live, so an end already taken in finish or http_quit is not
            // repeated.
            end_request(request);
        }
        break;
    }
}

// Every end reaches the owner here: a delivered done event, a finish that could not queue, and
// http_quit.
static void end_request(HttpClientRequest *request)
{
    log_info(SUBSYS, "[%u] Transaction is complete (result=%d)", request->id, request->response_code);
    // complete and clean_up come before done_callback, which may free or reuse the record.
    request->complete = 1;
    clean_up(request);
    request->done_callback(request);
}

// Releases all the request holds and unlinks it; it also runs after a failed setup, so every field
// may still be null.
static void clean_up(HttpClientRequest *request)
{
    // Cleared first, so any event still queued for this request is dropped.
    SDL_AtomicSet(&request->active, 0);
    HttpClient *client = request->client;
    // A request not in the list, as after a failed setup, leaves the list unchanged.
    for (HttpClientRequest **link = &client->in_flight; *link; link = &(*link)->next) {
        if (*link == request) {
            *link = request->next;
            break;
        }
    }
    request->next = nullptr;
    if (HttpTransfer *transfer = request->transfer) {
        const CurlApi &api = client->api;
        if (transfer->easy) {
            if (transfer->attached) {
                // A handle still attached is detached before it is cleaned up.
                api.multi_remove_handle(client->multi, transfer->easy);
            }
            api.easy_cleanup(transfer->easy);
        }
        if (transfer->headers) {
            api.slist_free_all(transfer->headers);
        }
        if (transfer->form) {
            api.formfree(transfer->form);
        }
        SDL_free(transfer->body);
        SDL_free(transfer);
        request->transfer = nullptr;
    }
    if (request->upload_file) {
        PHYSFS_close(request->upload_file);
        request->upload_file = nullptr;
    }
    // These pointed into delivered packs and must not be read after the end.
    request->current_name = request->current_value = nullptr;
}

static void log_progress(const HttpClientRequest *request)
{
    log_spam(SUBSYS, "[%u] PROGRESS: ul=%lld/%lld dl=%lld/%lld", request->id, (long long)request->request_written,
             (long long)request->request_total, (long long)request->response_read, (long long)request->response_total);
}

// The url as the log shows it: user name and password, if any, left out.
static char *redacted_url(const char *url)
{
    // Null stays null; the caller logs "(null)".
    if (!url) {
        return nullptr;
    }
    const char *scheme_end = SDL_strstr(url, "://");
    const char *authority = scheme_end ? scheme_end + 3 : url;
    // The authority ends at the first /, ? or #; only an @ inside it marks credentials.
    const size_t authority_len = strcspn(authority, "/?#");
    const char *at = nullptr;
    // The last @ is taken, so a password holding @ is hidden as well.
    for (const char *c = authority; c < authority + authority_len; c++) {
        if (*c == '@') {
            at = c;
        }
    }
    if (!at) {
        return SDL_strdup(url);
    }
    return sprintf_alloc("%.*s***%s", (int)(authority - url), url, at);
}

// A header line as the log shows it: the value of a credential left out.
static char *redacted_header(const char *line, size_t len)
{
    HttpHeaderParts parts;
    httpheader_split(line, len, &parts);
    // A line without a colon names no header and is shown whole.
    if (memchr(line, ':', len) && httpheader_is_secret(parts.name, parts.name_len)) {
        return sprintf_alloc("%.*s: (not shown)", (int)parts.name_len, parts.name);
    }
    return sprintf_alloc("%.*s", (int)len, line);
}
