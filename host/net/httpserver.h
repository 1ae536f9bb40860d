// A small HTTP/1.0 server through which tools, browsers and the game's own code talk
// to a running game. Single-threaded and non-blocking: httpserver_tick is called once
// per simulation tick and never waits on the network. One request per connection;
// every response closes it. A connection's deadlines count from its start and are
// never moved by a trickle of bytes, and an idle crowd makes way for newcomers, so a
// real request is answered whoever else holds connections. Knows nothing of the script VM.
#pragma once
#include <poll.h>
#include <cstddef>
#include <cstdint>

enum {
    HTTPSERVER_MAX_REQUEST = 524288,     // request head plus body, in bytes
    HTTPSERVER_HEAD_MS = 10000,          // from its start, a connection has this long to send its whole request head
    HTTPSERVER_SLOWEST_PACE = 4096,      // bytes a second: a body or a response gets the head's time plus a second per this many
    HTTPSERVER_LINGER_MS = 2000,         // after the response, how long the peer's leftovers are read before closing
    HTTPSERVER_MAX_CONNECTIONS = 1000,   // when full, a newcomer takes the place of the oldest one still sending its request
    HTTPSERVER_PENDING_PER_PEER = 256,   // connections one peer may have still sending requests; its oldest makes way
    HTTPSERVER_ACCEPTS_PER_TICK = 64,    // a burst is taken in over a few ticks, never all at once
    HTTPSERVER_BACKLOG = 128,
    HTTPSERVER_QUIT_MS = 300,            // how long shutdown keeps answering before it closes everything
    HTTPSERVER_TOKEN_CHARS = 32,         // hexadecimal digits of the per-run token
    HTTPSERVER_PORT_TRIES = 10,          // ports tried from the development server's own, when it is taken
};

struct HttpServerConnection;

// One complete request, handed to the caller until it is answered with
// httpserver_respond. The strings point into the connection's buffer.
struct HttpServerRequest {
    HttpServerRequest *next;       // the other requests completed in the same tick
    const char *method;
    const char *uri;
    const char **headers;          // the head's lines after the request line, as sent ("Name: value")
    uint32_t header_count;
    const char *body;
    uint32_t body_len;
    const char *address;           // the peer's numeric address
    HttpServerConnection *connection;
};

// The server: its listening sockets (loopback IPv4 and IPv6, or every interface when
// opted in), the open connections and the per-run token the development routes check.
// Simulation thread only, or the main thread once the simulation has ended.
struct HttpServer {
    int listeners[2];                    // -1 when closed
    int running;
    int32_t all_interfaces;              // cvar devserver.all_interfaces
    uint16_t port;
    HttpServerConnection *connections;   // newest first
    uint32_t connection_count;
    struct pollfd *polls;                // scratch for one tick's readiness check
    uint32_t poll_capacity;
    uint32_t accept_errors;              // log_limited counter for transient accept failures
    char token[HTTPSERVER_TOKEN_CHARS + 1];
};

int httpserver_register_cvars(HttpServer *server);                 // devserver.all_interfaces; 0 on failure
// Listens on port (1..65535), or when another program holds it on the next free one of
// tries ports (1: that port only); server->port tells which. 1 on success.
int httpserver_init(HttpServer *server, int port, int tries);
HttpServerRequest *httpserver_tick(HttpServer *server);           // accept, advance every connection; the requests completed now
int httpserver_respond(HttpServer *server, HttpServerRequest *request, int status, const char *const *headers,
                       int header_count, const char *body, size_t body_len); // queue the response and free the request; 0 when it was dropped
void httpserver_quit(HttpServer *server);                          // answer what is still waiting with 503, then close everything
uint32_t httpserver_connection_count(const HttpServer *server);    // open connections
