// Outgoing HTTP requests that never block a frame. The transfers are libcurl's, loaded
// at run time on the first request: without it every request fails and nothing else
// is affected. libcurl's callbacks only queue events; http_tick drives the transfers
// and hands each event to the request's own callbacks, all on the simulation thread.
// Knows nothing of the script VM.
#pragma once
#include <SDL.h>
#include <cstdint>

struct HttpClient;
struct HttpClientRequest;
struct HttpTransfer;
struct ThreadStreamQueue;
struct PHYSFS_File;

typedef int (*HttpHeaderFn)(HttpClientRequest *request);  // current name and value; 0 aborts the transfer
typedef int (*HttpDataFn)(HttpClientRequest *request);    // current value is the chunk; 0 aborts the transfer
typedef void (*HttpDoneFn)(HttpClientRequest *request);   // called once at the end; owns the record from then on
typedef int (*HttpCancelFn)(HttpClientRequest *request);  // asked every tick while in flight; 1 ends it as failed

enum HttpRequestKind { HTTP_GET = 0, HTTP_POST_FORM = 1, HTTP_POST_BODY = 2, HTTP_PUT = 3, HTTP_HEAD = 4 };

enum {
    HTTP_MAX_REDIRECTS = 10,
    HTTP_MAX_RESPONSE = 64 * 1024 * 1024, // bytes of body a response may bring
    HTTP_DEFAULT_TIMEOUT_SECONDS = 60,    // http.timeout_seconds unless set
};

// One request, zero-filled and given its callbacks by the caller, started with one of
// the http_* functions and reported through the callbacks until done is called.
struct HttpClientRequest {
    void *binding;                 // the caller's own
    HttpHeaderFn header_callback;
    HttpDataFn data_callback;
    HttpDoneFn done_callback;
    HttpCancelFn cancel_callback;  // may be null
    int32_t complete;
    int32_t response_code;         // 0 until known; -1 after a failed or aborted transfer
    uint32_t request_written, request_total, response_read, response_total;
    const char *current_value;
    uint32_t current_value_len;
    const char *current_name;
    uint32_t current_name_len;
    uint32_t id;                   // numbers requests in the log, from 1
    int32_t kind;                  // HttpRequestKind
    PHYSFS_File *upload_file;      // a PUT's source
    HttpClient *client;
    SDL_atomic_t active;           // 1 from start to clean-up; events of an inactive request are ignored
    int32_t finishing;             // the end is queued; a second end is ignored
    int32_t aborted;               // cancelled or refused by a callback: nothing more reaches the callbacks but the end
    HttpTransfer *transfer;        // libcurl's state for it
    HttpClientRequest *next;       // the client's list of requests in flight
};

int http_get(HttpClient *client, const char *url, const char *const *headers, HttpClientRequest *request);
int http_head(HttpClient *client, const char *url, const char *const *headers, HttpClientRequest *request);
int http_post(HttpClient *client, const char *url, const char *const *headers, const char *const *form_fields,
              HttpClientRequest *request);  // form fields: name, value, ..., null
int http_post_body(HttpClient *client, const char *url, const char *const *headers, const char *body, size_t length,
                   HttpClientRequest *request);
int http_put(HttpClient *client, const char *url, const char *const *headers, const char *file_path,
             HttpClientRequest *request);   // file_path names a file in the virtual file system
// Each answers 1 when the request was started; headers is a null-terminated list of
// "Name: value" texts, or null. A URL or header holding a line break is refused: the
// request starts and ends as failed, nothing sent. A request not done within
// http.timeout_seconds ends as failed.
int http_client_register_cvars(void);          // http.timeout_seconds; 0 on failure
void http_tick(HttpClient *client);            // advance every transfer, deliver the events
void http_quit(HttpClient *client);            // requests in flight end as failed (their done callbacks run); unload libcurl
HttpClient *http_client_new(void);             // the client, nothing loaded yet; null on out of memory
void http_client_delete(HttpClient *client);   // after http_quit
