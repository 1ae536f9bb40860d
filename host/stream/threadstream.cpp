// Thread streams: packs, their pool, and the queues that carry them.
#include "stream/threadstream.h"

#include <cstdint>

// Free packs, shared by every thread.
struct PackPool {
    SDL_mutex *mutex = nullptr;  // a leaf lock, held to link or unlink one pack
    ThreadStreamPack *head = nullptr;  // free packs, most recently freed first
};

static PackPool pool;


// Returned on read errors, so a null return from the buffer reader always means a null buffer was
// packed, and an error still gives callers a zero-terminated text.
static const char threadstream_empty_text[] = "";

static ThreadStreamPack *threadstream_pool_pop(void);
static void threadstream_pool_push(ThreadStreamPack *pack);
static ThreadStreamPack *threadstream_create_pack(void);
static void threadstream_destroy_pack(ThreadStreamPack *pack);
static int threadstream_grow(ThreadStreamPack *pack, uint64_t needed);
static int threadstream_pack_bytes(ThreadStreamPack *pack, const void *ptr, uint64_t n);
static int threadstream_unpack_bytes(ThreadStreamPack *pack, void *out, uint64_t n);
static uint64_t threadstream_align4(uint64_t offset);

// ---------------------------------------------------------------------------
// Pool

int threadstream_init(void)
{
    // Every pool operation locks this mutex, so this must run before any pack is allocated or
    // freed; it answers 0 when the mutex cannot be made.
    pool.head = nullptr;
    pool.mutex = SDL_CreateMutex();
    return pool.mutex != nullptr;
}

void threadstream_quit(void)
{
    // Only packs currently in the pool are destroyed here; packs held by callers or queued are not
    // reachable from the pool list.
    while (pool.head) {
        ThreadStreamPack *pack = pool.head;
        pool.head = pack->next;
        threadstream_destroy_pack(pack);
    }
    SDL_DestroyMutex(pool.mutex);
    pool.mutex = nullptr;
}

ThreadStreamPack *threadstream_allocate(void)
{
    // A recycled pack keeps the data block and capacity it grew to, so only an empty pool costs a
    // new 1024-byte allocation.
    ThreadStreamPack *pack = threadstream_pool_pop();
    return pack ? pack : threadstream_create_pack();
}

void threadstream_free(ThreadStreamPack *pack)
{
    if (!pack) return;
    // The data block and capacity are kept, so the next user appends from zero without
    // reallocating, and a failed earlier use does not poison it.
    pack->error = 0;
    pack->readpos = 0;
    pack->len = 0;
    threadstream_pool_push(pack);
}

// ---------------------------------------------------------------------------
// Writing

int threadstream_claim_space(ThreadStreamPack *pack, uint64_t n)
{
    if (!pack || pack->error) return 0;
    // Written this way so len + n cannot wrap: with len 8 and n = UINT64_MAX - 4, the sum would
    // wrap to 3 and wrongly pass the capacity test.
    if (n > UINT64_MAX - pack->len) {
        pack->error = 1;
        return 0;
    }
    if (pack->len + n <= pack->capacity) return 1;
    return threadstream_grow(pack, pack->len + n);
}

int threadstream_pack_int(ThreadStreamPack *pack, int32_t value)
{
    return threadstream_pack_bytes(pack, &value, sizeof value);
}

int threadstream_pack_float(ThreadStreamPack *pack, float value)
{
    return threadstream_pack_bytes(pack, &value, sizeof value);
}

int threadstream_pack_size_t(ThreadStreamPack *pack, uint64_t value)
{
    return threadstream_pack_bytes(pack, &value, sizeof value);
}

int threadstream_pack_buffer(ThreadStreamPack *pack, const void *ptr, int32_t n)
{
    // A null buffer is the length word -1 alone, four bytes, which the reader turns back into
    // null.
    if (!ptr) return threadstream_pack_int(pack, -1);
    // A negative length with real bytes is refused without setting the error flag.
    if (n < 0) return 0;
    // Length word, bytes and zero byte; the padding fits because capacities are multiples of 4.
    if (!threadstream_claim_space(pack, (uint64_t)n + 5)) return 0;
    uint8_t *dst = pack->data + pack->len;
    SDL_memcpy(dst, &n, sizeof n);
    SDL_memcpy(dst + 4, ptr, (size_t)n);
    // The zero byte lets the reader hand back the bytes in place as a C string, without copying.
    dst[4 + n] = 0;
    // For n = 4 from len 0: 9 bytes are written and len becomes 12, keeping every later value on a
    // 4-byte boundary.
    pack->len = threadstream_align4(pack->len + (uint64_t)n + 5);
    return 1;
}

int threadstream_pack_string(ThreadStreamPack *pack, const char *text)
{
    if (!text) return threadstream_pack_int(pack, -1);
    size_t n = SDL_strlen(text);
    // The length word is an int32, so longer texts cannot be described and are refused without
    // setting the error flag.
    if (n > INT32_MAX) return 0;
    return threadstream_pack_buffer(pack, text, (int32_t)n);
}

// ---------------------------------------------------------------------------
// Reading

int threadstream_eos(const ThreadStreamPack *pack)
{
    // True on error as well, so read loops stop after the first failed read instead of reading
    // zeros forever.
    return !pack || pack->error || pack->readpos >= pack->len;
}

int32_t threadstream_unpack_int(ThreadStreamPack *pack)
{
    // Starts at 0 because a failed read leaves it untouched, so past the end this answers 0.
    int32_t value = 0;
    threadstream_unpack_bytes(pack, &value, sizeof value);
    return value;
}

float threadstream_unpack_float(ThreadStreamPack *pack)
{
    float value = 0.0f;
    threadstream_unpack_bytes(pack, &value, sizeof value);
    return value;
}

uint64_t threadstream_unpack_size_t(ThreadStreamPack *pack)
{
    uint64_t value = 0;
    threadstream_unpack_bytes(pack, &value, sizeof value);
    return value;
}

const void *threadstream_unpack_buffer(ThreadStreamPack *pack, int32_t *len)
{
    // Cleared first so every early return reports a length of 0.
    if (len) *len = 0;
    if (!pack) return nullptr;
    int32_t n = 0;
    // The error flag was already set by the failed read of the length word.
    if (!threadstream_unpack_bytes(pack, &n, sizeof n)) return threadstream_empty_text;
    if (n == -1) return nullptr;
    // Bytes plus their zero byte must lie inside what was written, and the zero byte be
    // there: texts are read up to it.
    if (n < 0 || (uint64_t)n + 1 > pack->len - pack->readpos || pack->data[pack->readpos + (uint64_t)n] != 0) {
        pack->error = 1;
        return threadstream_empty_text;
    }
    const uint8_t *bytes = pack->data + pack->readpos;
    // Matches the writer's rounding: both round (start of length word) + 4 + n + 1 up to a
    // multiple of 4.
    pack->readpos = threadstream_align4(pack->readpos + (uint64_t)n + 1);
    if (len) *len = n;
    // Points into the pack's data block, so it lives only as long as that block is not
    // reallocated, freed or reused.
    return bytes;
}

const char *threadstream_unpack_string(ThreadStreamPack *pack, int32_t *len)
{
    return (const char *)threadstream_unpack_buffer(pack, len);
}

// ---------------------------------------------------------------------------
// Queues

ThreadStreamQueue *threadstreamqueue_create(void)
{
    ThreadStreamQueue *queue = (ThreadStreamQueue *)SDL_malloc(sizeof *queue);
    if (!queue) return nullptr;
    // The creator holds the single starting reference and must unref it.
    queue->mutex = SDL_CreateMutex();
    queue->arrived = SDL_CreateCond();
    if (!queue->mutex || !queue->arrived) {
        SDL_DestroyMutex(queue->mutex);
        SDL_DestroyCond(queue->arrived);
        SDL_free(queue);
        return nullptr;
    }
    queue->head = nullptr;
    queue->tail = nullptr;
    SDL_AtomicSet(&queue->count, 0);
    SDL_AtomicSet(&queue->refcount, 1);
    return queue;
}

void threadstreamqueue_ref(ThreadStreamQueue *queue)
{
    if (queue) SDL_AtomicIncRef(&queue->refcount);
}

void threadstreamqueue_unref(ThreadStreamQueue *queue)
{
    // SDL_AtomicDecRef answers true only for the decrement that reaches zero.
    if (!queue || !SDL_AtomicDecRef(&queue->refcount)) return;
    // Last reference: no other thread can reach the queue any more, so no lock.
    while (queue->head) {
        ThreadStreamPack *pack = queue->head;
        queue->head = pack->next;
        // Queued packs go back to the pool rather than being destroyed, so the pool must still
        // exist when the last reference goes.
        threadstream_free(pack);
    }
    SDL_DestroyCond(queue->arrived);
    SDL_DestroyMutex(queue->mutex);
    SDL_free(queue);
}

void threadstreamqueue_putitem(ThreadStreamQueue *queue, ThreadStreamPack *pack)
{
    if (!queue || !pack) return;
    // Cleared before linking, as the pack may still carry a link from the pool or an earlier
    // queue.
    pack->next = nullptr;
    SDL_LockMutex(queue->mutex);
    if (queue->tail) queue->tail->next = pack;
    else queue->head = pack;
    queue->tail = pack;
    // Counted under the lock, so a reader that saw n can always take n.
    SDL_AtomicAdd(&queue->count, 1);
    // Signalled while holding the lock, so a waiter between its count check and its sleep cannot
    // miss it.
    SDL_CondSignal(queue->arrived);
    SDL_UnlockMutex(queue->mutex);
}

ThreadStreamPack *threadstreamqueue_getitem(ThreadStreamQueue *queue)
{
    if (!queue) return nullptr;
    SDL_LockMutex(queue->mutex);
    ThreadStreamPack *pack = queue->head;
    if (pack) {
        queue->head = pack->next;
        // An emptied queue clears tail too, so the next put sets head.
        if (!queue->head) queue->tail = nullptr;
        SDL_AtomicAdd(&queue->count, -1);
    }
    SDL_UnlockMutex(queue->mutex);
    // Done after unlocking; the pack is no longer reachable from the queue.
    if (pack) pack->next = nullptr;
    return pack;
}

int threadstreamqueue_getcount(ThreadStreamQueue *queue)
{
    // Read without the lock, so the answer may be stale by the time the caller acts on it.
    return queue ? SDL_AtomicGet(&queue->count) : 0;
}

int threadstreamqueue_wait(ThreadStreamQueue *queue, Uint32 timeout_ms)
{
    if (!queue) return 0;
    // An absolute deadline keeps spurious wake-ups from extending the wait; with timeout 0 the
    // loop never sleeps and the current count is returned.
    const Uint64 until = SDL_GetTicks64() + timeout_ms;
    SDL_LockMutex(queue->mutex);
    // Spurious wake-ups go back to sleep for what is left of the time.
    for (Uint64 now = SDL_GetTicks64(); SDL_AtomicGet(&queue->count) == 0 && now < until; now = SDL_GetTicks64()) {
        // until - now is at most timeout_ms, so the cast to Uint32 cannot truncate.
        SDL_CondWaitTimeout(queue->arrived, queue->mutex, (Uint32)(until - now));
    }
    const int count = SDL_AtomicGet(&queue->count);
    SDL_UnlockMutex(queue->mutex);
    return count;
}

// ---------------------------------------------------------------------------
// Helpers

static ThreadStreamPack *threadstream_pool_pop(void)
{
    SDL_LockMutex(pool.mutex);
    ThreadStreamPack *pack = pool.head;
    if (pack) pool.head = pack->next;
    SDL_UnlockMutex(pool.mutex);
    // Cleared outside the lock, once the pack is off the free list.
    if (pack) pack->next = nullptr;
    return pack;
}

static void threadstream_pool_push(ThreadStreamPack *pack)
{
    SDL_LockMutex(pool.mutex);
    pack->next = pool.head;
    pool.head = pack;
    SDL_UnlockMutex(pool.mutex);
}

static ThreadStreamPack *threadstream_create_pack(void)
{
    ThreadStreamPack *pack = (ThreadStreamPack *)SDL_malloc(sizeof *pack);
    if (!pack) return nullptr;
    // The data block is separate from the pack so growth can reallocate it without moving the
    // pack, which queues and the pool link to.
    pack->data = (uint8_t *)SDL_malloc(THREADSTREAM_INITIAL_CAPACITY);
    if (!pack->data) {
        SDL_free(pack);
        return nullptr;
    }
    pack->readpos = 0;
    pack->len = 0;
    pack->capacity = THREADSTREAM_INITIAL_CAPACITY;
    pack->error = 0;
    pack->next = nullptr;
    return pack;
}

static void threadstream_destroy_pack(ThreadStreamPack *pack)
{
    SDL_free(pack->data);
    SDL_free(pack);
}

// Doubles up to the needed size and reallocates once; on failure the old block stays intact.
static int threadstream_grow(ThreadStreamPack *pack, uint64_t needed)
{
    uint64_t capacity = pack->capacity;
    // From 1024 with 3000 needed: 2048, then 4096, a single realloc; capacities stay multiples of
    // 4, as padded buffers rely on.
    while (capacity < needed) {
        // Stops before doubling would overflow 64 bits or exceed what size_t can request from the
        // allocator.
        if (capacity > UINT64_MAX / 2 || capacity * 2 > SIZE_MAX) {
            pack->error = 1;
            return 0;
        }
        capacity *= 2;
    }
    uint8_t *data = (uint8_t *)SDL_realloc(pack->data, (size_t)capacity);
    if (!data) {
        pack->error = 1;
        return 0;
    }
    pack->data = data;
    pack->capacity = capacity;
    return 1;
}

static int threadstream_pack_bytes(ThreadStreamPack *pack, const void *ptr, uint64_t n)
{
    // The space check also rejects a null pack and one already in error.
    if (!threadstream_claim_space(pack, n)) return 0;
    SDL_memcpy(pack->data + pack->len, ptr, (size_t)n);
    pack->len += n;
    return 1;
}

// Leaves *out untouched and sets the error flag when fewer than n bytes remain.
static int threadstream_unpack_bytes(ThreadStreamPack *pack, void *out, uint64_t n)
{
    if (!pack) return 0;
    // readpos can exceed len when an aligned skip runs past a len that is not a multiple of 4, and
    // then the subtraction alone would wrap.
    if (pack->readpos > pack->len || pack->len - pack->readpos < n) {
        pack->error = 1;
        return 0;
    }
    SDL_memcpy(out, pack->data + pack->readpos, (size_t)n);
    pack->readpos += n;
    return 1;
}

static uint64_t threadstream_align4(uint64_t offset)
{
    // Rounds up to a multiple of 4: 9 becomes 12, 12 stays 12.
    return (offset + 3) & ~(uint64_t)3;
}
