// Typed handles for host objects that scripts hold (through FFI::CPtr). A handle is an
// id, never a pointer: a stale, foreign, repeated or made-up id resolves to null.
// Knows nothing of the script VM; a leaf mutex makes it safe from any thread.
#pragma once
#include <cstdint>

enum HandleKind {
    HANDLE_NONE = 0,
    HANDLE_AUDIO_SOURCE = 1,  // a live sound source
    HANDLE_HTTP_REQUEST = 2,  // a request received by the HTTP server, awaiting its response
    HANDLE_KIND_COUNT
};

typedef uint64_t HandleId; // 0 never names anything

HandleId handle_register(int kind, void *pointer);  // id naming pointer as kind (the same id while it stays live); 0 for null, bad kind or no memory
void *handle_lookup(HandleId id, int kind);         // the pointer while id is live and of that kind, else null
void *handle_take(HandleId id, int kind);           // lookup, then invalidate the id: for handles that may be used once
void handle_invalidate(void *pointer);              // every id naming pointer becomes stale (call when the object dies)
unsigned handle_live_count(void);                   // ids currently live
void handle_reset(void);                            // forget every id (they all become stale)
