/*
 * Runs the dev server's HTTP/1.0 listener with non-blocking sockets and zero-timeout polls, so no
 * call waits on the network. httpserver_tick accepts newcomers, then moves each connection through
 * reading its head, reading its body, waiting for the caller, writing and lingering, and returns
 * the requests completed that tick as a linked list. The caller answers each request with
 * httpserver_respond, which replaces the connection's buffer with the response. A dropped
 * connection is only marked closed; it is unlinked and freed by the next tick, or at quit. Each
 * phase runs against a deadline that progress never extends, and a peer's idle connections make
 * way for new ones.
 */
#include "net/httpserver.h"

#include <SDL.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>

#include "core/cvar.h"
#include "core/git_revision.h"
#include "core/handles.h"
#include "core/log.h"
#include "net/httpheader.h"

static const char *const SUBSYS = "HTTPServer";
static const char *const BUILD_REVISION = QZV_GIT_REVISION;
static const char *const SHUTDOWN_BODY = "This server is shutting down, sorry.\n";

enum ConnectionState {
    CONN_READING_HEAD,
    CONN_READING_BODY,
    CONN_WAITING,    // the request is with the caller; no time limit
    CONN_WRITING,
    CONN_LINGERING,  // response sent and our side shut: the peer's leftovers are read so closing never resets it
    CONN_CLOSED,
};

enum ContentLength { LENGTH_OK, LENGTH_BOGUS, LENGTH_TOO_LARGE };

struct HttpServerConnection {
    int socket;
    ConnectionState state;
    char *buffer;              // the request as read; later the response
    uint32_t capacity;
    uint32_t used;             // bytes read; while writing, the response's length
    uint32_t sent;             // bytes of the response written
    uint32_t deadline;         // SDL ticks by which the request (or the response) must be through, never moved by progress
    uint32_t scanned;          // start of the first head line not yet looked at
    uint32_t head_lines;       // complete lines before the blank one, counted so far
    uint32_t head_len;         // bytes of the head including its blank line, once found
    uint32_t expected;         // head plus Content-Length
    int head_only;             // a HEAD request: the response goes without its body
    HttpServerRequest *request; // handed to the caller, not yet answered
    char peer[64];
    int loopback;              // from this machine: every loopback address is the same peer
    HttpServerConnection *next;
};

static int make_token(char *token);
static int open_listeners(HttpServer *server, int port, int *taken);
static int open_listener(const char *host, int family, uint16_t port, int dual_stack, int *error);
static int listen_on(const addrinfo *address, int dual_stack, int *error);
static void accept_connections(HttpServer *server);
static int accept_error_is_transient(int error);
static int has_room(const HttpServer *server);
static HttpServerConnection *add_connection(HttpServer *server, int fd, const sockaddr_storage *address, socklen_t len);
static void format_peer(const sockaddr_storage *address, socklen_t len, char *out, size_t size);
static int is_loopback(const sockaddr_storage *address);
static int make_way(HttpServer *server, HttpServerConnection *newcomer);
static int still_sending(const HttpServerConnection *conn);
static int same_peer(const HttpServerConnection *a, const HttpServerConnection *b);
static int connection_waiting(const HttpServer *server);
static int poll_connections(HttpServer *server);
static void step_connection(HttpServerConnection *conn, short ready, uint32_t now, HttpServerRequest ***tail);
static void read_some(HttpServerConnection *conn, HttpServerRequest ***tail);
static int grow_buffer(HttpServerConnection *conn);
static uint32_t transfer_ms(uint64_t bytes);
static void scan_head(HttpServerConnection *conn);
static void start_body(HttpServerConnection *conn);
static ContentLength parse_content_length(const char *value, size_t len, uint64_t *out);
static void complete_request(HttpServerConnection *conn, HttpServerRequest ***tail);
static char *cut_line(char *line, char *end);
static void write_some(HttpServerConnection *conn, uint32_t now);
static void linger(HttpServerConnection *conn, uint32_t now);
static void expire(HttpServerConnection *conn);
static int past(uint32_t now, uint32_t deadline);
static void drop(HttpServerConnection *conn);
static void free_connection(HttpServer *server, HttpServerConnection *conn);
static void free_request(HttpServerRequest *request);
static void answer_shutting_down(HttpServer *server, HttpServerRequest *request);

int httpserver_register_cvars(HttpServer *server)
{
    // Both slots start closed here, so quit, tick and the accept checks see no sockets before init
    // has opened any.
    server->listeners[0] = server->listeners[1] = -1;
    return cvar_register_bool("devserver.all_interfaces",
                              "Let the dev server listen on every network interface instead of this machine only",
                              &server->all_interfaces, 0);
}

int httpserver_init(HttpServer *server, int port, int tries)
{
    if (server->running) {
        log_warn(SUBSYS, "The server is already listening on port %u.", server->port);
        return 0;
    }
    if (port < 1 || port > 65535) {
        log_error(SUBSYS, "Port %d is not a TCP port (1 to 65535); the server was not started.", port);
        return 0;
    }
    if (!make_token(server->token)) {
        log_error(SUBSYS, "No random bytes for the server's token (%s); the server was not started.", strerror(errno));
        return 0;
    }
    if (server->all_interfaces) {
        log_warn(SUBSYS, "Listening on every network interface (devserver.all_interfaces): other machines can reach this server.");
    }
    // The last port tried is clamped to 65535, and a tries of zero or less still tries the given
    // port once. Example: port 8000 with tries 3 gives ports 8000 to 8002.
    const int last = SDL_min(port + SDL_max(tries, 1) - 1, 65535);
    int taken = 0;
    int chosen = port;
    // The loop moves to the next port only when nothing opened and the cause was a port in use;
    // any other failure ends the search at once.
    while (!open_listeners(server, chosen, &taken) && taken && chosen < last) {
        chosen++;
    }
    if (server->listeners[0] < 0 && server->listeners[1] < 0) {
        if (!taken) {
            log_error(SUBSYS, "Failed to create a listen socket on any reasonable interface.");
        } else if (last > port) {
            log_error(SUBSYS, "Ports %d to %d are all taken (another game or program listens there); the server was not "
                      "started. Choose a free port with the setting devserver.port (--set devserver.port PORT).", port, last);
        } else {
            log_error(SUBSYS, "Port %d is taken (another game or program listens there); the server was not started.", port);
        }
        return 0;
    }
    if (chosen != port) {
        log_info(SUBSYS, "Port %d is taken (another game or program listens there); using port %d instead.", port, chosen);
    }
    server->port = (uint16_t)chosen;
    server->running = 1;
    log_info(SUBSYS, "Listening on port %d.", chosen);
    return 1;
}

// Both loopbacks when the machine has them, or every interface when opted in. When
// another program holds the IPv4 loopback port, nothing is opened: its address is the
// one printed for people to open. *taken tells whether the port was in use.
static int open_listeners(HttpServer *server, int port, int *taken)
{
    int v4_error = 0, v6_error = 0;
    int *listeners = server->listeners;
    if (server->all_interfaces) {
        listeners[0] = open_listener(nullptr, AF_INET6, (uint16_t)port, 1, &v6_error);
        if (listeners[0] < 0) {
            listeners[0] = open_listener(nullptr, AF_INET, (uint16_t)port, 0, &v4_error);
        }
    } else {
        listeners[0] = open_listener("127.0.0.1", AF_INET, (uint16_t)port, 0, &v4_error);
        // The IPv6 loopback is skipped only when the IPv4 port was in use. If IPv4 failed for
        // another reason, such as a machine without it, IPv6 is still tried.
        if (listeners[0] >= 0 || v4_error != EADDRINUSE) {
            listeners[1] = open_listener("::1", AF_INET6, (uint16_t)port, 0, &v6_error);
        }
    }
    const int opened = listeners[0] >= 0 || listeners[1] >= 0;
    *taken = !opened && (v4_error == EADDRINUSE || v6_error == EADDRINUSE);
    return opened;
}

HttpServerRequest *httpserver_tick(HttpServer *server)
{
    if (!server->running) {
        return nullptr;
    }
    // Accepting comes before polling so that new connections get their readiness checked and their
    // step in this same tick.
    accept_connections(server);
    const int polled = poll_connections(server);
    const uint32_t now = SDL_GetTicks();
    HttpServerRequest *completed = nullptr;
    HttpServerRequest **tail = &completed;
    uint32_t index = 0;
    // This walk follows the same list order that poll_connections used to fill server->polls,
    // which keeps index matched to each connection. Connections are unlinked during the walk,
    // after their entry has been read.
    for (HttpServerConnection **link = &server->connections; *link;) {
        HttpServerConnection *conn = *link;
        // Without the readiness check (no memory for it) every connection just tries.
        const short ready = polled ? server->polls[index++].revents : (short)(POLLIN | POLLOUT);
        step_connection(conn, ready, now, &tail);
        if (conn->state == CONN_CLOSED) {
            *link = conn->next;
            free_connection(server, conn);
        } else {
            link = &conn->next;
        }
    }
    return completed;
}

int httpserver_respond(HttpServer *server, HttpServerRequest *request, int status, const char *const *headers,
                       int header_count, const char *body, size_t body_len)
{
    HttpServerConnection *conn = request->connection;
    // The request is freed before the connection is checked, so the caller's handle is spent even
    // when the response can no longer be sent.
    free_request(request);
    // A connection that was dropped, or that holds no request waiting for an answer, gets no
    // response, and 0 is returned.
    if (!conn || conn->state != CONN_WAITING) {
        return 0;
    }
    conn->request = nullptr;
    int caller_type = 0;
    size_t extra = 0;
    for (int i = 0; i < header_count; i++) {
        caller_type |= httpheader_named(headers[i], "Content-Type");
        // Room is counted for every caller header, including those skipped below, so the buffer
        // may be longer than the response; capacity is set to the bytes actually written.
        extra += SDL_strlen(headers[i]) + 2;
    }
    char head[512];
    const int head_len = SDL_snprintf(
        head, sizeof(head),
        "HTTP/1.0 %d %s\r\nServer: quartzvale-httpd/%s\r\n%sCross-Origin-Embedder-Policy: require-corp\r\n"
        "Cross-Origin-Opener-Policy: same-origin\r\nContent-Length: %llu\r\nConnection: close\r\n",
        status, status > 399 ? "sad face" : "happy face", BUILD_REVISION,
        caller_type ? "" : "Content-Type: text/html; charset=utf-8\r\n", (unsigned long long)body_len);
    // A HEAD response keeps the Content-Length of the full body but sends no body bytes.
    const size_t body_sent = conn->head_only ? 0 : body_len;
    // The total is the status and fixed headers, then each caller header with its CRLF, then the
    // blank line's CRLF, then the body. A total that reaches UINT32_MAX is refused, because used
    // and sent are 32-bit.
    const uint64_t total = (uint64_t)head_len + extra + 2 + body_sent;
    char *response = total < UINT32_MAX ? (char *)SDL_malloc((size_t)total) : nullptr;
    if (!response) {
        log_error(SUBSYS, "Out of memory allocating response buffer!");
        drop(conn);
        return 0;
    }
    size_t at = (size_t)head_len;
    SDL_memcpy(response, head, at);
    for (int i = 0; i < header_count; i++) {
        const char *header = headers[i];
        // Content-Length and Connection are always written by this function itself, so a caller's
        // copies are left out rather than sent twice.
        if (httpheader_named(header, "Content-Length") || httpheader_named(header, "Connection")) {
            continue;
        }
        if (httpheader_has_line_break(header)) {
            log_warn(SUBSYS, "A response header for %s holds a line break; it was left out.", conn->peer);
            continue;
        }
        const size_t len = SDL_strlen(header);
        SDL_memcpy(response + at, header, len);
        SDL_memcpy(response + at + len, "\r\n", 2);
        at += len + 2;
    }
    SDL_memcpy(response + at, "\r\n", 2);
    at += 2;
    if (body_sent > 0) {
        SDL_memcpy(response + at, body, body_sent);
        at += body_sent;
    }
    SDL_free(conn->buffer);
    conn->buffer = response;
    conn->capacity = conn->used = (uint32_t)at;
    conn->sent = 0;
    // The write deadline grows with the response's size, so a large response to a slow peer is not
    // cut off as early as a small one would be.
    conn->deadline = SDL_GetTicks() + transfer_ms(at);
    conn->state = CONN_WRITING;
    return 1;
}

void httpserver_quit(HttpServer *server)
{
    if (!server->running) {
        return;
    }
    // The listeners are closed first, so no new connections arrive while the existing ones are
    // being finished.
    for (int &listener : server->listeners) {
        if (listener >= 0) {
            close(listener);
            listener = -1;
        }
    }
    const uint32_t started = SDL_GetTicks();
    for (;;) {
        // Requests completed during shutdown, and requests already handed out but not yet
        // answered, all get a 503. Each tick then pushes the responses out until every connection
        // is lingering or HTTPSERVER_QUIT_MS has passed.
        for (HttpServerRequest *request = httpserver_tick(server); request;) {
            HttpServerRequest *next = request->next;
            answer_shutting_down(server, request);
            request = next;
        }
        int busy = 0;
        for (HttpServerConnection *conn = server->connections; conn; conn = conn->next) {
            if (conn->state == CONN_WAITING && conn->request) {
                answer_shutting_down(server, conn->request);
            }
            busy |= conn->state != CONN_LINGERING;
        }
        if (!busy || SDL_GetTicks() - started >= HTTPSERVER_QUIT_MS) {
            break;
        }
        SDL_Delay(10);
    }
    // Whatever is still open when the wait ends is freed whatever its state, which also
    // invalidates any request the caller still holds.
    while (server->connections) {
        HttpServerConnection *conn = server->connections;
        server->connections = conn->next;
        free_connection(server, conn);
    }
    SDL_free(server->polls);
    server->polls = nullptr;
    server->poll_capacity = 0;
    server->running = 0;
}

uint32_t httpserver_connection_count(const HttpServer *server)
{
    return server->connection_count;
}

static int make_token(char *token)
{
    // Each random byte becomes two lowercase hex digits, high nibble first: the byte 0xA7 becomes
    // "a7". The token therefore takes HTTPSERVER_TOKEN_CHARS characters plus its terminator.
    uint8_t bytes[HTTPSERVER_TOKEN_CHARS / 2];
    if (getrandom(bytes, sizeof(bytes), 0) != (ssize_t)sizeof(bytes)) {
        return 0;
    }
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof(bytes); i++) {
        token[2 * i] = digits[bytes[i] >> 4];
        token[2 * i + 1] = digits[bytes[i] & 15];
    }
    token[HTTPSERVER_TOKEN_CHARS] = '\0';
    return 1;
}

static int open_listener(const char *host, int family, uint16_t port, int dual_stack, int *error)
{
    char service[8];
    SDL_snprintf(service, sizeof(service), "%u", port);
    addrinfo hints = {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    // A null host with AI_PASSIVE gives the wildcard address. Named hosts are numeric, so no
    // lookup goes out over the network.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV | (host ? AI_NUMERICHOST : 0);
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(host, service, &hints, &found);
    if (rc != 0) {
        log_debug(SUBSYS, "getaddrinfo() failed to find where we should bind! (%s)", gai_strerror(rc));
        *error = EADDRNOTAVAIL;
        return -1;
    }
    int fd = -1;
    // Each address found is tried in turn until one gives a listening socket.
    for (const addrinfo *address = found; address && fd < 0; address = address->ai_next) {
        fd = listen_on(address, dual_stack, error);
    }
    freeaddrinfo(found);
    return fd;
}

static int listen_on(const addrinfo *address, int dual_stack, int *error)
{
    const int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) {
        *error = errno;
        log_warn(SUBSYS, "socket() didn't create a listen socket! Will try other options! (%s)", strerror(errno));
        return -1;
    }
    const int one = 1;
    const int v6only = dual_stack ? 0 : 1;
    const char *failure = nullptr;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
        failure = "Failed to setsockopt(SO_REUSEADDR) the listen socket! Will try other options! (%s)";
    } else if (address->ai_family == AF_INET6 &&
               setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof(v6only)) != 0) {
        failure = "Failed to setsockopt(IPV6_V6ONLY) the listen socket! Will try other options! (%s)";
    } else if (bind(fd, address->ai_addr, address->ai_addrlen) != 0) {
        failure = "Failed to bind() the listen socket! Will try other options! (%s)";
    } else if (listen(fd, HTTPSERVER_BACKLOG) != 0) {
        failure = "Failed to listen() on the listen socket! Will try other options! (%s)";
    }
    if (failure) {
        *error = errno;
        // A port another program holds is an everyday event, told once by the caller.
        if (errno == EADDRINUSE) {
            log_debug(SUBSYS, failure, strerror(errno));
        } else {
            log_warn(SUBSYS, failure, strerror(errno));
        }
        close(fd);
        return -1;
    }
    return fd;
}

// Takes in the waiting connections, a bounded number per tick; an idle crowd makes way
// for them (make_way). Errors that only mean "not now" (descriptors or memory
// exhausted, a peer that gave up) leave the server listening; anything else closes the
// listening socket for good.
static void accept_connections(HttpServer *server)
{
    if (!connection_waiting(server)) {
        return;
    }
    int accepted = 0;
    int evicted = 0;
    int progressed = 1;
    // Rounds go over both listeners until a round accepts nothing or HTTPSERVER_ACCEPTS_PER_TICK
    // is reached. This bounds one tick's work under a flood.
    while (progressed && accepted < HTTPSERVER_ACCEPTS_PER_TICK) {
        progressed = 0;
        for (int &listener : server->listeners) {
            // When the table is full and no connection is still sending a request, nothing is
            // accepted; the waiting peers stay in the kernel's backlog.
            if (listener < 0 || !has_room(server)) {
                continue;
            }
            sockaddr_storage address;
            socklen_t len = sizeof(address);
            const int fd = accept4(listener, (sockaddr *)&address, &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                HttpServerConnection *conn = add_connection(server, fd, &address, len);
                // A connection that failed to allocate was already closed by add_connection, and
                // nothing is evicted for it.
                evicted += conn ? make_way(server, conn) : 0;
                accepted++;
                progressed = 1;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            } else if (accept_error_is_transient(errno)) {
                log_limited(&server->accept_errors, SUBSYS, LOG_WARN, "accept() failed for now, will try again (%s)",
                            strerror(errno));
            } else {
                log_error(SUBSYS, "Error in accept()!! Closing listen socket. No more HTTP requests! (%s)", strerror(errno));
                close(listener);
                listener = -1;
            }
        }
    }
    if (evicted > 0) {
        log_info(SUBSYS, "Dropped %d connection(s) that had sent no complete request, to make way for newer ones.", evicted);
    }
}

// One readiness check over every listening socket, so an idle server costs a tick a
// single system call rather than an accept() per socket. An interrupted check says yes.
static int connection_waiting(const HttpServer *server)
{
    pollfd polls[2];
    for (int i = 0; i < 2; i++) {
        // A listener slot of -1 has a negative descriptor, which poll ignores, so closed listeners
        // cost nothing here.
        polls[i] = {server->listeners[i], POLLIN, 0};
    }
    if (poll(polls, 2, 0) < 0) {
        return 1;
    }
    // Errors and hang-ups also count as waiting, so that accept() runs and reports them.
    return ((polls[0].revents | polls[1].revents) & (POLLIN | POLLERR | POLLHUP)) != 0;
}

// A free place, or one that a connection still sending its request can give up.
static int has_room(const HttpServer *server)
{
    if (server->connection_count < HTTPSERVER_MAX_CONNECTIONS) {
        return 1;
    }
    for (const HttpServerConnection *conn = server->connections; conn; conn = conn->next) {
        if (still_sending(conn)) {
            return 1;
        }
    }
    return 0;
}

static int accept_error_is_transient(int error)
{
    switch (error) {
    // These errors come from running short of descriptors, buffers or memory, from a peer that
    // gave up, from an interrupted call, or from a refusal that may pass. None of them means the
    // listening socket itself is broken.
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED: case EINTR: case EPROTO: case EPERM:
        return 1;
    default:
        return 0;
    }
}

// The new connection, first in the list; nullptr when there was no memory for it.
static HttpServerConnection *add_connection(HttpServer *server, int fd, const sockaddr_storage *address, socklen_t len)
{
    char peer[64];
    format_peer(address, len, peer, sizeof(peer));
    log_debug(SUBSYS, "New HTTP connection from %s!", peer);
    auto *conn = (HttpServerConnection *)SDL_calloc(1, sizeof(HttpServerConnection));
    if (!conn) {
        log_error(SUBSYS, "out of memory setting up new connection for %s", peer);
        close(fd);
        return nullptr;
    }
    conn->socket = fd;
    conn->state = CONN_READING_HEAD;
    // The head deadline counts from acceptance. start_body later adds the body's time onto this
    // same value.
    conn->deadline = SDL_GetTicks() + HTTPSERVER_HEAD_MS;
    SDL_strlcpy(conn->peer, peer, sizeof(conn->peer));
    conn->loopback = is_loopback(address);
    conn->next = server->connections;
    // New connections go to the front, so the list runs from newest to oldest; make_way relies on
    // this order.
    server->connections = conn;
    server->connection_count++;
    return conn;
}

static void format_peer(const sockaddr_storage *address, socklen_t len, char *out, size_t size)
{
    char host[NI_MAXHOST];
    if (getnameinfo((const sockaddr *)address, len, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0) {
        SDL_strlcpy(out, "???", size);
        return;
    }
    const char *text = SDL_strncmp(host, "::ffff:", 7) == 0 ? host + 7 : host;
    SDL_strlcpy(out, text, size);
}

static int is_loopback(const sockaddr_storage *address)
{
    if (address->ss_family == AF_INET) {
        // Any 127.x.x.x address is loopback, not only 127.0.0.1.
        return (ntohl(((const sockaddr_in *)address)->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->ss_family == AF_INET6) {
        const in6_addr *six = &((const sockaddr_in6 *)address)->sin6_addr;
        // ::1, or an IPv4-mapped 127.x.x.x address seen through a dual-stack socket.
        return IN6_IS_ADDR_LOOPBACK(six) || (IN6_IS_ADDR_V4MAPPED(six) && six->s6_addr[12] == 127);
    }
    return 0;
}

// An idle crowd never starves a real request: once the newcomer's peer has too many
// connections still sending their requests, its oldest such one is dropped, and when
// the table is full the oldest such one of any peer is. A request that arrives whole
// is read within a tick of its connection, so what is dropped is what sat idle. The
// newcomer is first in the list. 1 when one was dropped.
static int make_way(HttpServer *server, HttpServerConnection *newcomer)
{
    HttpServerConnection **oldest = nullptr;
    HttpServerConnection **peers_oldest = nullptr;
    uint32_t peers_sending = 0;
    // The walk starts past the newcomer and ends at the list's tail. Because the list runs newest
    // first, the last match found is the oldest one.
    for (HttpServerConnection **link = &newcomer->next; *link; link = &(*link)->next) {
        if (still_sending(*link)) {
            oldest = link;
            if (same_peer(*link, newcomer)) {
                peers_oldest = link;
                peers_sending++;
            }
        }
    }
    // The per-peer rule comes first. The table-wide rule applies only when accepting went past
    // HTTPSERVER_MAX_CONNECTIONS, which has_room allows only while some connection is still
    // sending its request.
    HttpServerConnection **victim = peers_sending >= HTTPSERVER_PENDING_PER_PEER ? peers_oldest
                                    : server->connection_count > HTTPSERVER_MAX_CONNECTIONS ? oldest
                                                                                            : nullptr;
    if (!victim) {
        return 0;
    }
    HttpServerConnection *conn = *victim;
    *victim = conn->next;
    free_connection(server, conn);
    return 1;
}

static int still_sending(const HttpServerConnection *conn)
{
    return conn->state == CONN_READING_HEAD || conn->state == CONN_READING_BODY;
}

static int same_peer(const HttpServerConnection *a, const HttpServerConnection *b)
{
    return (a->loopback && b->loopback) || SDL_strcmp(a->peer, b->peer) == 0;
}

// One readiness check for every connection, in list order; 0 when there was no memory
// for it.
static int poll_connections(HttpServer *server)
{
    if (server->poll_capacity < server->connection_count) {
        // The array at least doubles when it grows, so it is reallocated rarely as connections
        // come and go. It never shrinks before quit.
        const uint32_t capacity = SDL_max(server->connection_count, server->poll_capacity * 2);
        auto *polls = (pollfd *)SDL_realloc(server->polls, capacity * sizeof(pollfd));
        if (!polls) {
            return 0;
        }
        server->polls = polls;
        server->poll_capacity = capacity;
    }
    uint32_t count = 0;
    for (HttpServerConnection *conn = server->connections; conn; conn = conn->next) {
        pollfd &entry = server->polls[count++];
        // A waiting connection gets descriptor -1, which poll skips. Its socket is not read while
        // the caller holds the request.
        entry.fd = conn->state == CONN_WAITING ? -1 : conn->socket;
        entry.events = conn->state == CONN_WRITING ? POLLOUT : POLLIN;
        entry.revents = 0;
    }
    if (count > 0 && poll(server->polls, count, 0) < 0) {
        for (uint32_t i = 0; i < count; i++) {
            server->polls[i].revents = server->polls[i].events; // interrupted: let every one try
        }
    }
    return 1;
}

// What has arrived is taken first, so a request that came whole in time is served
// even when the tick comes late; a peer that keeps trickling bytes gains no time.
static void step_connection(HttpServerConnection *conn, short ready, uint32_t now, HttpServerRequest ***tail)
{
    // Errors and hang-ups count as ready, so that the next read or write meets them and drops the
    // connection.
    const int active = (ready & (POLLIN | POLLOUT | POLLERR | POLLHUP)) != 0;
    switch (conn->state) {
    case CONN_READING_HEAD:
    case CONN_READING_BODY:
    case CONN_WRITING:
        if (active) {
            conn->state == CONN_WRITING ? write_some(conn, now) : read_some(conn, tail);
        }
        // The deadline is checked after the step, and only while the connection still reads or
        // writes. A request that completed in this step has moved to waiting, which has no time
        // limit.
        if ((still_sending(conn) || conn->state == CONN_WRITING) && past(now, conn->deadline)) {
            expire(conn);
        }
        break;
    case CONN_LINGERING:
        // A lingering connection is also stepped at its deadline with nothing to read, so that
        // linger can close it.
        if (active || past(now, conn->deadline)) {
            linger(conn, now);
        }
        break;
    case CONN_WAITING:
    case CONN_CLOSED:
        break;
    }
}

static void read_some(HttpServerConnection *conn, HttpServerRequest ***tail)
{
    // The buffer grows whenever fewer than 1024 bytes are free.
    if (conn->capacity - conn->used < 1024 && !grow_buffer(conn)) {
        return;
    }
    // One byte is always held back, so complete_request can end the request with a zero after its
    // last byte.
    const ssize_t got = recv(conn->socket, conn->buffer + conn->used, conn->capacity - conn->used - 1, 0);
    if (got == 0) {
        log_debug(SUBSYS, "%s appears to have dropped us.", conn->peer);
        drop(conn);
        return;
    }
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return;
        }
        log_info(SUBSYS, "%s socket read error (%s), dropping.", conn->peer, strerror(errno));
        drop(conn);
        return;
    }
    log_spam(SUBSYS, "Read %d more bytes from %s.", (int)got, conn->peer);
    conn->used += (uint32_t)got;
    if (conn->state == CONN_READING_HEAD) {
        scan_head(conn);
    }
    // This also runs right after the head was found. A bodyless request, or one whose body came in
    // the same read, completes in the same call.
    if (conn->state == CONN_READING_BODY && conn->used >= conn->expected) {
        complete_request(conn, tail);
    }
}

// Doubling growth up to the request limit plus room to notice a peer going past it.
static int grow_buffer(HttpServerConnection *conn)
{
    // The extra 1024 bytes let a read run past HTTPSERVER_MAX_REQUEST, so a peer that exceeds the
    // limit is noticed rather than cut at exactly the limit.
    const uint32_t most = HTTPSERVER_MAX_REQUEST + 1024;
    if (conn->capacity >= most) {
        log_info(SUBSYS, "%s is sending too much data, dropping.", conn->peer);
        drop(conn);
        return 0;
    }
    // Sizes run 4096, 8192, 16384 and so on, and the last step is clamped to the limit. A peer
    // that fills a full-size buffer is dropped on its next read.
    const uint32_t capacity = SDL_min(SDL_max(conn->capacity * 2, 4096u), most);
    char *buffer = (char *)SDL_realloc(conn->buffer, capacity);
    if (!buffer) {
        log_error(SUBSYS, "%s out of memory on read, dropping.", conn->peer);
        drop(conn);
        return 0;
    }
    conn->buffer = buffer;
    conn->capacity = capacity;
    return 1;
}

// The time a body or a response of this size may take: the head's time, and a second
// more for every HTTPSERVER_SLOWEST_PACE bytes.
static uint32_t transfer_ms(uint64_t bytes)
{
    // For example, transfer_ms(0) is HTTPSERVER_HEAD_MS, and HTTPSERVER_SLOWEST_PACE bytes add
    // exactly 1000 ms.
    const uint64_t ms = HTTPSERVER_HEAD_MS + bytes * 1000 / HTTPSERVER_SLOWEST_PACE;
    // The cap keeps a deadline within half the 32-bit range from now, which past() needs to
    // compare ticks across a wrap.
    return (uint32_t)SDL_min(ms, (uint64_t)INT32_MAX / 2);
}

// Looks through the lines that arrived since the last look for the blank line that
// ends the head; each byte is looked at once however the head is split.
static void scan_head(HttpServerConnection *conn)
{
    char *buffer = conn->buffer;
    for (;;) {
        char *line = buffer + conn->scanned;
        // The search runs from conn->scanned, so bytes already looked at are never searched again;
        // the offset survives between reads.
        char *newline = (char *)memchr(line, '\n', conn->used - conn->scanned);
        if (!newline) {
            // The size limit is checked only while no full line has arrived, which is the only
            // case in which the head can still grow without ending.
            if (conn->used > HTTPSERVER_MAX_REQUEST) {
                log_info(SUBSYS, "%s is sending too much data, dropping.", conn->peer);
                drop(conn);
            }
            return;
        }
        const size_t len = (size_t)(newline - line);
        conn->scanned = (uint32_t)(newline + 1 - buffer);
        // A blank line may be a bare LF or CR LF. The head's length then includes that blank line.
        if (len == 0 || (len == 1 && line[0] == '\r')) {
            conn->head_len = conn->scanned;
            start_body(conn);
            return;
        }
        conn->head_lines++;
    }
}

static void start_body(HttpServerConnection *conn)
{
    uint64_t length = 0;
    int seen = 0;
    char *line = conn->buffer;
    for (uint32_t i = 0; i < conn->head_lines; i++) {
        char *newline = (char *)memchr(line, '\n', conn->head_len - (uint32_t)(line - conn->buffer));
        const size_t len = (size_t)(newline - line);
        // "Content-Length:" is 15 characters long, so a shorter line cannot be that header with a
        // value.
        if (len > 15 && httpheader_named(line, "Content-Length")) {
            if (seen++) {
                log_info(SUBSYS, "%s sent more than one Content-Length header! Dropping.", conn->peer);
                drop(conn);
                return;
            }
            HttpHeaderParts parts;
            httpheader_split(line, len, &parts);
            const ContentLength parsed = parse_content_length(parts.value, parts.value_len, &length);
            if (parsed == LENGTH_BOGUS) {
                log_info(SUBSYS, "%s sent a bogus Content-Length! Dropping.", conn->peer);
                drop(conn);
                return;
            }
            if (parsed == LENGTH_TOO_LARGE) {
                // The loop stops at a too-large length, so a second Content-Length after it is
                // never checked. The size check below drops the connection anyway.
                break; // reported below with any other length over the limit
            }
        }
        line = newline + 1;
    }
    // A request without Content-Length has no body, so only the head counts. Any bytes after the
    // head are ignored.
    const uint64_t expected = (uint64_t)conn->head_len + length;
    if (length > HTTPSERVER_MAX_REQUEST || expected > HTTPSERVER_MAX_REQUEST) {
        log_info(SUBSYS, "%s wants to send too much data! Dropping.", conn->peer);
        drop(conn);
        return;
    }
    conn->expected = (uint32_t)expected;
    // The body's time is added onto the head's deadline, so even a bodyless request gets
    // HTTPSERVER_HEAD_MS more to finish.
    conn->deadline += transfer_ms(length); // still counted from the connection's start
    conn->state = CONN_READING_BODY;
}

// Digits only; anything above the request limit is too large however many digits follow.
static ContentLength parse_content_length(const char *value, size_t len, uint64_t *out)
{
    if (len == 0) {
        return LENGTH_BOGUS;
    }
    uint64_t number = 0;
    int too_large = 0;
    // Leading zeros are accepted: "0012" gives 12. "12a" is bogus, and so is any sign or inner
    // blank.
    for (size_t i = 0; i < len; i++) {
        if (value[i] < '0' || value[i] > '9') {
            return LENGTH_BOGUS;
        }
        // Once the number passes the limit, it stops growing, so a long string of digits can never
        // overflow the 64-bit value.
        if (!too_large) {
            number = number * 10 + (uint64_t)(value[i] - '0');
            too_large = number > HTTPSERVER_MAX_REQUEST;
        }
    }
    if (too_large) {
        *out = (uint64_t)HTTPSERVER_MAX_REQUEST + 1;
        return LENGTH_TOO_LARGE;
    }
    *out = number;
    return LENGTH_OK;
}

// The head's lines become zero-terminated strings in place; the request line gives
// the method and the uri, the other non-empty lines the headers.
static void complete_request(HttpServerConnection *conn, HttpServerRequest ***tail)
{
    conn->state = CONN_WAITING;
    char *buffer = conn->buffer;
    // The zero lands on the byte held back by read_some, or after the head when there is no body.
    // Any bytes past the expected length are cut off.
    buffer[conn->expected] = '\0';
    // The header pointers live in the same allocation, right after the struct. There is room for
    // every head line except the request line.
    const uint32_t header_room = conn->head_lines > 0 ? conn->head_lines - 1 : 0;
    auto *request = (HttpServerRequest *)SDL_calloc(1, sizeof(HttpServerRequest) + header_room * sizeof(char *));
    if (!request) {
        log_error(SUBSYS, "Out of memory allocating a HttpServerRequest!");
        drop(conn);
        return;
    }
    request->headers = (const char **)(request + 1);
    char *head_end = buffer + conn->head_len;
    char *line = buffer;
    char *next = cut_line(line, head_end);
    char *method = line;
    char *space = SDL_strchr(method, ' ');
    char *uri = space ? space + 1 : nullptr;
    if (space) {
        *space = '\0';
        char *after_uri = SDL_strchr(uri, ' ');
        if (after_uri) {
            *after_uri = '\0';
        }
    }
    // "GET", with no space, has no uri, and "GET  /x", with two spaces, has an empty one; both are
    // refused. "GET /x HTTP/1.1" gives the method "GET" and the uri "/x".
    if (!uri || !*uri || !*method) {
        log_info(SUBSYS, "%s sent a bogus request line, dropping.", conn->peer);
        SDL_free(request);
        drop(conn);
        return;
    }
    for (uint32_t i = 1; i < conn->head_lines; i++) {
        line = next;
        next = cut_line(line, head_end);
        if (*line) {
            request->headers[request->header_count++] = line;
        }
    }
    request->method = method;
    request->uri = uri;
    // The body points into the connection's buffer, so it lives until the request is answered or
    // the connection is freed.
    request->body = head_end;
    request->body_len = conn->expected - conn->head_len;
    request->address = conn->peer;
    request->connection = conn;
    // The method is compared without regard to case. Only a HEAD request marks the response as
    // head only.
    conn->head_only = SDL_strcasecmp(method, "HEAD") == 0;
    conn->request = request;
    **tail = request;
    *tail = &request->next;
}

// Ends the line at its line feed (and a carriage return before it); the next line's start.
static char *cut_line(char *line, char *end)
{
    char *newline = (char *)memchr(line, '\n', (size_t)(end - line));
    if (!newline) {
        return end;
    }
    *newline = '\0';
    if (newline > line && newline[-1] == '\r') {
        newline[-1] = '\0';
    }
    return newline + 1;
}

static void write_some(HttpServerConnection *conn, uint32_t now)
{
    // MSG_NOSIGNAL turns writing to a peer that has gone into an EPIPE error, instead of a signal
    // that would end the process.
    const ssize_t sent = send(conn->socket, conn->buffer + conn->sent, conn->used - conn->sent, MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return;
        }
        log_info(SUBSYS, "%s socket write error (%s), dropping.", conn->peer, strerror(errno));
        drop(conn);
        return;
    }
    log_spam(SUBSYS, "Wrote %d more bytes to %s.", (int)sent, conn->peer);
    conn->sent += (uint32_t)sent;
    if (conn->sent == conn->used) {
        log_spam(SUBSYS, "We've written the whole response to %s! Moving to close.", conn->peer);
        // Shutting down only the write side sends end-of-file while the socket can still read.
        // Lingering then takes in what the peer still sends, up to HTTPSERVER_LINGER_MS.
        shutdown(conn->socket, SHUT_WR);
        conn->state = CONN_LINGERING;
        conn->deadline = now + HTTPSERVER_LINGER_MS;
    }
}

static void linger(HttpServerConnection *conn, uint32_t now)
{
    char scratch[1024];
    // What is read here is thrown away. Only end-of-file, an error or the deadline ends the
    // linger.
    const ssize_t got = recv(conn->socket, scratch, sizeof(scratch), 0);
    const int waiting = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    if (got == 0 || (got < 0 && !waiting) || past(now, conn->deadline)) {
        drop(conn);
    }
}

static void expire(HttpServerConnection *conn)
{
    if (conn->state == CONN_READING_HEAD) {
        log_info(SUBSYS, "%s sent no complete request head within %d s, dropping.", conn->peer, HTTPSERVER_HEAD_MS / 1000);
    } else if (conn->state == CONN_READING_BODY) {
        log_info(SUBSYS, "%s did not send its %u-byte body in time, dropping.", conn->peer, conn->expected - conn->head_len);
    } else {
        log_info(SUBSYS, "%s did not take its %u-byte response in time, dropping.", conn->peer, conn->used);
    }
    drop(conn);
}

static int past(uint32_t now, uint32_t deadline)
{
    // The difference is read as a signed 32-bit number, so a deadline that wraps past 2^32 still
    // compares correctly. For example, now 5 and deadline 0xFFFFFFF0 differ by 21, which counts as
    // past.
    return (int32_t)(now - deadline) >= 0;
}

static void drop(HttpServerConnection *conn)
{
    // The connection is only marked closed here. It is unlinked and freed by the tick, so the list
    // walk in progress stays valid.
    if (close(conn->socket) != 0) {
        log_info(SUBSYS, "Error closing socket for %s: %s", conn->peer, strerror(errno));
    } else {
        log_spam(SUBSYS, "Socket closed for %s.", conn->peer);
    }
    conn->socket = -1;
    conn->state = CONN_CLOSED;
}

static void free_connection(HttpServer *server, HttpServerConnection *conn)
{
    if (conn->socket >= 0) {
        close(conn->socket);
    }
    // A request still held by the caller is freed with its connection, so the caller's handle
    // stops working.
    if (conn->request) {
        free_request(conn->request);
    }
    log_spam(SUBSYS, "%s cleaned up.", conn->peer);
    SDL_free(conn->buffer);
    SDL_free(conn);
    server->connection_count--;
}

// Whoever still holds the request's handle now holds nothing.
static void free_request(HttpServerRequest *request)
{
    handle_invalidate(request);
    if (request->connection) {
        // The back-pointer is cleared, so freeing the connection later does not free the same
        // request a second time.
        request->connection->request = nullptr;
    }
    SDL_free(request);
}

static void answer_shutting_down(HttpServer *server, HttpServerRequest *request)
{
    const char *headers[] = {"Content-Type: text/plain; charset=utf-8"};
    httpserver_respond(server, request, 503, headers, 1, SHUTDOWN_BODY, SDL_strlen(SHUTDOWN_BODY));
}
