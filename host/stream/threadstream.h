// Thread streams: growable byte packs recycled through one pool and carried between
// threads by reference-counted FIFO queues. Scenes and event batches travel in them.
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
    ThreadStreamPack *head;
    ThreadStreamPack *tail;
    SDL_atomic_t count;
    SDL_atomic_t refcount;
};

// Command and record tags of the scene format.
enum SceneTag {
    SCENE_TAG_NOTHING = 0,
    SCENE_TAG_SOLID = 1,
    SCENE_TAG_SPRITE = 2,
    SCENE_TAG_LABEL = 3,
    SCENE_TAG_LINE = 4,
    SCENE_TAG_BORDER = 5,
    SCENE_TAG_SCREENSHOT = 6,
    SCENE_TAG_SET_GRID = 7,
    SCENE_TAG_RENDER_PASSES = 8,
    SCENE_TAG_END_OF_PASS = 9,
    SCENE_TAG_UNLOAD_SPRITE = 10,
    SCENE_TAG_SHOW_CURSOR = 11,
    SCENE_TAG_FULLSCREEN = 12,
    SCENE_TAG_WINDOW_SCALE = 13,
    SCENE_TAG_PIXEL_ARRAY = 14,
    SCENE_TAG_OPEN_URL = 15,
    SCENE_TAG_SET_CURSOR = 16,
    SCENE_TAG_SYSTEM_CURSOR = 17,
    SCENE_TAG_TRIANGLE = 18,
    SCENE_TAG_MOUSE_GRAB = 19,
};

enum { SCENE_VERSION = 1, THREADSTREAM_INITIAL_CAPACITY = 1024 };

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

int renderstream_init(void);
void renderstream_quit(void);
int renderstream_queue_scene(ThreadStreamPack *pack);                    // returns the pack to the pool
uint32_t renderstream_tick_offset(void);                                 // base time, taken at first call

// The scene being written by the current tick (or start-up); packers append here.
extern ThreadStreamPack *threadstream_current_pack;
