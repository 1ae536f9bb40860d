// Thread streams: growable byte packs recycled through one pool and carried between
// threads by reference-counted FIFO queues. Scenes and event batches travel in them.
// Knows nothing of what the bytes mean (see scene_format.h and input/eventbatch.h).
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

struct ThreadStreamPack {
    uint8_t *data;
    uint64_t readpos;
    uint64_t len;
    uint64_t capacity;  // 1024 when first created
    int32_t error;      // set by a failed growth or a read past len; refuses further appends
    ThreadStreamPack *next;
};

struct ThreadStreamQueue {
    SDL_mutex *mutex;
    SDL_cond *arrived;  // signalled on every put, for a reader that waits
    ThreadStreamPack *head;
    ThreadStreamPack *tail;
    SDL_atomic_t count;
    SDL_atomic_t refcount;
};

enum { THREADSTREAM_INITIAL_CAPACITY = 1024 };

int threadstream_init(void);                                             // empty pool + its mutex
void threadstream_quit(void);                                            // free every pooled pack, destroy the mutex
ThreadStreamPack *threadstream_allocate(void);                           // a recycled or new pack, null on out of memory
void threadstream_free(ThreadStreamPack *pack);                          // reset and return to the pool (null accepted)
int threadstream_claim_space(ThreadStreamPack *pack, uint64_t n);        // capacity >= len + n; 0 on failure (sets error)
int threadstream_pack_int(ThreadStreamPack *pack, int32_t value);        // append 4 bytes
int threadstream_pack_float(ThreadStreamPack *pack, float value);        // append 4 bytes
int threadstream_pack_size_t(ThreadStreamPack *pack, uint64_t value);    // append 8 bytes
int threadstream_pack_buffer(ThreadStreamPack *pack, const void *ptr, int32_t n); // length, bytes, zero byte, pad to 4; null ptr = null buffer
int threadstream_pack_string(ThreadStreamPack *pack, const char *text);  // zero-terminated text as a buffer (null = null buffer)
int threadstream_eos(const ThreadStreamPack *pack);                      // true at the end, on error, or for null
int32_t threadstream_unpack_int(ThreadStreamPack *pack);
float threadstream_unpack_float(ThreadStreamPack *pack);
uint64_t threadstream_unpack_size_t(ThreadStreamPack *pack);
const void *threadstream_unpack_buffer(ThreadStreamPack *pack, int32_t *len); // null for a null buffer; "" on error
const char *threadstream_unpack_string(ThreadStreamPack *pack, int32_t *len);

ThreadStreamQueue *threadstreamqueue_create(void);
void threadstreamqueue_ref(ThreadStreamQueue *queue);
void threadstreamqueue_unref(ThreadStreamQueue *queue);                  // last reference returns every pack to the pool
void threadstreamqueue_putitem(ThreadStreamQueue *queue, ThreadStreamPack *pack);
ThreadStreamPack *threadstreamqueue_getitem(ThreadStreamQueue *queue);
int threadstreamqueue_getcount(ThreadStreamQueue *queue);
int threadstreamqueue_wait(ThreadStreamQueue *queue, Uint32 timeout_ms); // sleeps until an item waits or the time is up; returns the count
