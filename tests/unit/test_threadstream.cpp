// Thread stream packs, the pack pool and queues: byte layout, growth, bounds, hand-off.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stream/threadstream.h"

namespace {

// Routes SDL's allocator through wrappers that can be told to fail, so that running
// out of memory can be produced on demand. Restores the real allocator on destruction.
struct FailingAllocator {
    // Static so the plain-function wrappers handed to SDL can reach them; the constructor captures
    // the real functions before installing the wrappers.
    static inline SDL_malloc_func real_malloc;
    static inline SDL_calloc_func real_calloc;
    static inline SDL_realloc_func real_realloc;
    static inline SDL_free_func real_free;
    // While true, every malloc, calloc and realloc through SDL fails. Free always goes to the real
    // function, so blocks made earlier can still be released.
    static inline bool failing = false;

    static void *fail_malloc(size_t n) { return failing ? nullptr : real_malloc(n); }
    static void *fail_calloc(size_t c, size_t n) { return failing ? nullptr : real_calloc(c, n); }
    static void *fail_realloc(void *p, size_t n) { return failing ? nullptr : real_realloc(p, n); }

    FailingAllocator()
    {
        SDL_GetMemoryFunctions(&real_malloc, &real_calloc, &real_realloc, &real_free);
        SDL_SetMemoryFunctions(fail_malloc, fail_calloc, fail_realloc, real_free);
    }
    ~FailingAllocator()
    {
        // Cleared before restoring because the flag is static; otherwise a later FailingAllocator
        // would start out failing.
        failing = false;
        SDL_SetMemoryFunctions(real_malloc, real_calloc, real_realloc, real_free);
    }
};

class ThreadStream : public ::testing::Test {
protected:
    // The pool checks in later tests assume each test starts after init and that the pool holds
    // only packs that test freed.
    void SetUp() override { ASSERT_TRUE(threadstream_init()); }
    void TearDown() override { threadstream_quit(); }
};

// Appends raw bytes the way the event batch writer does (claim, copy, advance).
void append_raw(ThreadStreamPack *pack, const std::vector<uint8_t> &bytes)
{
    // claim_space does not move len (the capacity test checks this), so the bytes land at the
    // current end and len is advanced afterwards.
    ASSERT_TRUE(threadstream_claim_space(pack, bytes.size()));
    // An empty vector's data() may be null, and memcpy does not allow a null pointer even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(pack->data + pack->len, bytes.data(), bytes.size());
    pack->len += bytes.size();
}

std::vector<uint8_t> head_bytes(const ThreadStreamPack *pack, size_t n)
{
    // Copies the first n bytes for byte-exact comparison; n must not exceed what was written.
    return std::vector<uint8_t>(pack->data, pack->data + n);
}

}  // namespace

TEST_F(ThreadStream, ValuesAreWrittenByteExactWithBuffersPaddedFromPackStart)
{
    struct Case {
        const char *name;
        void (*write)(ThreadStreamPack *);
        std::vector<uint8_t> defined;  // leading bytes with defined content (padding excluded)
        uint64_t len;
    };
    // The cases show the layout. Values are little-endian. A buffer is a 4-byte length, its bytes
    // and a zero byte, padded so len stays a multiple of 4: 3 bytes give 4 + 3 + 1 = 8, and 4
    // bytes give 9, padded to 12. A null buffer or string is just the length -1.
    const Case cases[] = {
        {"int", [](ThreadStreamPack *p) { threadstream_pack_int(p, -2); }, {0xFE, 0xFF, 0xFF, 0xFF}, 4},
        {"float", [](ThreadStreamPack *p) { threadstream_pack_float(p, 1.0f); }, {0x00, 0x00, 0x80, 0x3F}, 4},
        {"size", [](ThreadStreamPack *p) { threadstream_pack_size_t(p, 0x0102030405060708ull); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, 8},
        {"3-byte buffer", [](ThreadStreamPack *p) { threadstream_pack_buffer(p, "abc", 3); },
         {3, 0, 0, 0, 'a', 'b', 'c', 0}, 8},
        {"4-byte buffer", [](ThreadStreamPack *p) { threadstream_pack_buffer(p, "abcd", 4); },
         {4, 0, 0, 0, 'a', 'b', 'c', 'd', 0}, 12},
        {"empty buffer", [](ThreadStreamPack *p) { threadstream_pack_buffer(p, "", 0); }, {0, 0, 0, 0, 0}, 8},
        {"null buffer", [](ThreadStreamPack *p) { threadstream_pack_buffer(p, nullptr, 5); },
         {0xFF, 0xFF, 0xFF, 0xFF}, 4},
        {"string", [](ThreadStreamPack *p) { threadstream_pack_string(p, "hi"); }, {2, 0, 0, 0, 'h', 'i', 0}, 8},
        {"null string", [](ThreadStreamPack *p) { threadstream_pack_string(p, nullptr); },
         {0xFF, 0xFF, 0xFF, 0xFF}, 4},
        {"int after 3-byte buffer",
         [](ThreadStreamPack *p) {
             threadstream_pack_buffer(p, "abc", 3);
             threadstream_pack_int(p, 7);
         },
         {3, 0, 0, 0, 'a', 'b', 'c', 0, 7, 0, 0, 0}, 12},
        {"buffer after int pads to the pack's 4-byte grid",
         [](ThreadStreamPack *p) {
             threadstream_pack_int(p, 9);
             threadstream_pack_buffer(p, "x", 1);
         },
         {9, 0, 0, 0, 1, 0, 0, 0, 'x', 0}, 12},
        {"size at an offset that is not a multiple of 8",
         [](ThreadStreamPack *p) {
             threadstream_pack_int(p, 1);
             threadstream_pack_size_t(p, 2);
         },
         {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pack for each case, so offsets start at 0 and one case's error flag cannot carry
        // into the next.
        ThreadStreamPack *pack = threadstream_allocate();
        ASSERT_NE(pack, nullptr);
        c.write(pack);
        EXPECT_EQ(pack->len, c.len);
        EXPECT_EQ(pack->error, 0);
        EXPECT_EQ(head_bytes(pack, c.defined.size()), c.defined);
        threadstream_free(pack);
    }
}

TEST_F(ThreadStream, ValuesReadBackInOrderAndNullBufferStaysNull)
{
    ThreadStreamPack *pack = threadstream_allocate();
    ASSERT_NE(pack, nullptr);
    threadstream_pack_int(pack, INT32_MIN);
    threadstream_pack_string(pack, "hello");
    threadstream_pack_float(pack, -2.5f);
    threadstream_pack_buffer(pack, nullptr, 0);
    threadstream_pack_size_t(pack, UINT64_MAX);
    threadstream_pack_buffer(pack, "", 0);
    threadstream_pack_string(pack, nullptr);
    threadstream_pack_int(pack, 42);

    // Seeded with -7 so a reader that failed to write len would be caught.
    int32_t len = -7;
    EXPECT_EQ(threadstream_unpack_int(pack), INT32_MIN);
    EXPECT_STREQ(threadstream_unpack_string(pack, &len), "hello");
    EXPECT_EQ(len, 5);
    EXPECT_EQ(threadstream_unpack_float(pack), -2.5f);
    len = -7;
    // A null buffer reads back as null with length 0, while the empty buffer below reads back as a
    // non-null empty string.
    EXPECT_EQ(threadstream_unpack_buffer(pack, &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(threadstream_unpack_size_t(pack), UINT64_MAX);
    len = -7;
    const char *empty = (const char *)threadstream_unpack_buffer(pack, &len);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(len, 0);
    // A null len pointer is accepted.
    EXPECT_EQ(threadstream_unpack_string(pack, nullptr), nullptr);
    // eos turns true only after the final int has been consumed.
    EXPECT_FALSE(threadstream_eos(pack));
    EXPECT_EQ(threadstream_unpack_int(pack), 42);
    EXPECT_TRUE(threadstream_eos(pack));
    EXPECT_EQ(pack->error, 0);
    threadstream_free(pack);
}

TEST_F(ThreadStream, ReadsPastTheWrittenLengthYieldZeroAndSetTheErrorFlag)
{
    enum Reader { INT, FLOAT, SIZE, BUFFER };
    struct Case {
        const char *name;
        std::vector<uint8_t> written;
        Reader reader;
    };
    // Each case writes raw bytes too short or malformed for its reader. A buffer needs its length,
    // its bytes and a zero byte, and -1 is the only negative length accepted.
    const Case cases[] = {
        {"int with 2 bytes left", {0x11, 0x22}, INT},
        {"float with 3 bytes left", {0x11, 0x22, 0x33}, FLOAT},
        {"size with 4 bytes left", {1, 2, 3, 4}, SIZE},
        {"size with nothing left", {}, SIZE},
        {"buffer length word cut short", {5, 0}, BUFFER},
        {"buffer bytes cut short", {10, 0, 0, 0, 'a', 'b', 'c', 0}, BUFFER},
        {"buffer without room for its zero byte", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}, BUFFER},
        {"buffer whose zero byte is not zero", {4, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}, BUFFER},
        {"buffer with a negative length other than -1", {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, BUFFER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ThreadStreamPack *pack = threadstream_allocate();
        ASSERT_NE(pack, nullptr);
        append_raw(pack, c.written);
        int32_t len = -7;
        switch (c.reader) {
        case INT: EXPECT_EQ(threadstream_unpack_int(pack), 0); break;
        case FLOAT: EXPECT_EQ(threadstream_unpack_float(pack), 0.0f); break;
        case SIZE: EXPECT_EQ(threadstream_unpack_size_t(pack), 0u); break;
        case BUFFER: {
            // On failure the string reader gives a non-null empty string with length 0.
            const char *text = threadstream_unpack_string(pack, &len);
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, "");
            EXPECT_EQ(len, 0);
            break;
        }
        }
        // Every failure sets the error flag and makes eos report true, which ends a reading loop.
        EXPECT_EQ(pack->error, 1);
        EXPECT_TRUE(threadstream_eos(pack));
        threadstream_free(pack);
    }
}

TEST_F(ThreadStream, CapacityDoublesToFitAndKeepsWrittenBytes)
{
    struct Case {
        uint64_t claim;
        uint64_t capacity;
    };
    // Capacity starts at 1024 and doubles until the claim fits. 1025 needs 2048, and 4097 takes
    // 1024 → 2048 → 4096 → 8192. A claim of exactly 1024 or 2048 stops at that size.
    const Case cases[] = {{1024, 1024}, {1025, 2048}, {2048, 2048}, {4097, 8192}};
    // All held until the end, so each allocation is a new pack rather than a grown pooled one.
    std::vector<ThreadStreamPack *> held;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.claim);
        ThreadStreamPack *pack = threadstream_allocate();
        ASSERT_NE(pack, nullptr);
        held.push_back(pack);
        ASSERT_EQ(pack->capacity, 1024u);
        // Claiming reserves room without writing anything.
        EXPECT_TRUE(threadstream_claim_space(pack, c.claim));
        EXPECT_EQ(pack->capacity, c.capacity);
        EXPECT_EQ(pack->len, 0u);
    }
    ThreadStreamPack *pack = threadstream_allocate();
    ASSERT_NE(pack, nullptr);
    // 256 ints of 4 bytes fill the initial 1024 bytes exactly, with no growth.
    for (int32_t i = 0; i < 256; i++) threadstream_pack_int(pack, i);
    EXPECT_EQ(pack->capacity, 1024u);
    // The one-byte buffer needs 4 + 1 + 1 bytes, padded to 8, which forces one doubling; the
    // earlier ints must survive the move.
    threadstream_pack_buffer(pack, "z", 1);
    EXPECT_EQ(pack->capacity, 2048u);
    for (int32_t i = 0; i < 256; i++) ASSERT_EQ(threadstream_unpack_int(pack), i);
    EXPECT_STREQ(threadstream_unpack_string(pack, nullptr), "z");
    threadstream_free(pack);
    for (ThreadStreamPack *grown : held) threadstream_free(grown);
}

TEST_F(ThreadStream, FailedGrowthRefusesEveryLaterAppend)
{
    ThreadStreamPack *pack = threadstream_allocate();
    ASSERT_NE(pack, nullptr);
    // Fills all 1024 bytes so the next append must grow the pack.
    for (int32_t i = 0; i < 256; i++) threadstream_pack_int(pack, i);
    {
        // Scoped so the real allocator is back before the checks below.
        FailingAllocator allocator;
        FailingAllocator::failing = true;
        EXPECT_FALSE(threadstream_pack_int(pack, 256));
    }
    // The failed append changes neither len nor capacity.
    EXPECT_EQ(pack->error, 1);
    EXPECT_EQ(pack->len, 1024u);
    EXPECT_EQ(pack->capacity, 1024u);

    // Memory is back, but the pack stays refused: its scene is already incomplete.
    EXPECT_FALSE(threadstream_pack_int(pack, 256));
    EXPECT_FALSE(threadstream_pack_buffer(pack, "a", 1));
    EXPECT_FALSE(threadstream_claim_space(pack, 1));
    EXPECT_EQ(pack->len, 1024u);
    // The last value written before the failure, 255 in little-endian, is still intact at the end.
    EXPECT_EQ(std::memcmp(pack->data + 1020, "\xff\x00\x00\x00", 4), 0);

    // Recycling clears the flag.
    threadstream_free(pack);
    ThreadStreamPack *again = threadstream_allocate();
    ASSERT_EQ(again, pack);
    EXPECT_EQ(again->error, 0);
    EXPECT_TRUE(threadstream_pack_int(again, 1));
    threadstream_free(again);
}

TEST_F(ThreadStream, AllocateFailsOnlyWhenThePoolIsEmptyAndMemoryIsOut)
{
    ThreadStreamPack *pooled = threadstream_allocate();
    ASSERT_NE(pooled, nullptr);
    threadstream_free(pooled);

    FailingAllocator allocator;
    FailingAllocator::failing = true;
    // The pooled pack is handed out without allocating, so the failing memory does not matter. The
    // second call finds the pool empty, must allocate, and returns null.
    EXPECT_EQ(threadstream_allocate(), pooled);
    EXPECT_EQ(threadstream_allocate(), nullptr);
    // Memory is allowed again before the pack is freed; the destructor later restores the real
    // functions.
    FailingAllocator::failing = false;
    threadstream_free(pooled);
}

TEST_F(ThreadStream, RecycledPackKeepsItsCapacityAndStartsEmpty)
{
    ThreadStreamPack *pack = threadstream_allocate();
    ASSERT_NE(pack, nullptr);
    // Claiming 4000 bytes grows the pack 1024 → 2048 → 4096.
    ASSERT_TRUE(threadstream_claim_space(pack, 4000));
    // Only four bytes are written, so reading eight fails.
    threadstream_pack_int(pack, 1);
    threadstream_unpack_size_t(pack);  // sets the error flag
    ASSERT_EQ(pack->error, 1);
    threadstream_free(pack);

    // Recycling keeps the grown buffer but resets len, readpos, error and the queue link.
    ThreadStreamPack *again = threadstream_allocate();
    ASSERT_EQ(again, pack);
    EXPECT_EQ(again->capacity, 4096u);
    EXPECT_EQ(again->len, 0u);
    EXPECT_EQ(again->readpos, 0u);
    EXPECT_EQ(again->error, 0);
    EXPECT_EQ(again->next, nullptr);
    threadstream_free(again);
}

TEST_F(ThreadStream, NullPackAndNullQueueAreAccepted)
{
    // Every call accepts a null pack or queue. Writers return false, readers return zero or null
    // and still set len to 0, and eos reports true.
    int32_t len = -7;
    EXPECT_FALSE(threadstream_claim_space(nullptr, 4));
    EXPECT_FALSE(threadstream_pack_int(nullptr, 1));
    EXPECT_FALSE(threadstream_pack_float(nullptr, 1.0f));
    EXPECT_FALSE(threadstream_pack_size_t(nullptr, 1));
    EXPECT_FALSE(threadstream_pack_buffer(nullptr, "a", 1));
    EXPECT_FALSE(threadstream_pack_string(nullptr, nullptr));
    EXPECT_TRUE(threadstream_eos(nullptr));
    EXPECT_EQ(threadstream_unpack_int(nullptr), 0);
    EXPECT_EQ(threadstream_unpack_float(nullptr), 0.0f);
    EXPECT_EQ(threadstream_unpack_size_t(nullptr), 0u);
    EXPECT_EQ(threadstream_unpack_buffer(nullptr, &len), nullptr);
    EXPECT_EQ(len, 0);
    threadstream_free(nullptr);

    threadstreamqueue_ref(nullptr);
    threadstreamqueue_unref(nullptr);
    threadstreamqueue_putitem(nullptr, nullptr);
    EXPECT_EQ(threadstreamqueue_getitem(nullptr), nullptr);
    EXPECT_EQ(threadstreamqueue_getcount(nullptr), 0);
    EXPECT_EQ(threadstreamqueue_wait(nullptr, 0), 0);

    ThreadStreamQueue *queue = threadstreamqueue_create();
    ASSERT_NE(queue, nullptr);
    // Putting a null pack into a real queue is ignored and is not counted.
    threadstreamqueue_putitem(queue, nullptr);
    EXPECT_EQ(threadstreamqueue_getcount(queue), 0);
    threadstreamqueue_unref(queue);
}

TEST_F(ThreadStream, QueueHandsPacksOutFirstInFirstOut)
{
    ThreadStreamQueue *queue = threadstreamqueue_create();
    ASSERT_NE(queue, nullptr);
    ThreadStreamPack *packs[3];
    for (int32_t i = 0; i < 3; i++) {
        packs[i] = threadstream_allocate();
        ASSERT_NE(packs[i], nullptr);
        threadstreamqueue_putitem(queue, packs[i]);
        EXPECT_EQ(threadstreamqueue_getcount(queue), i + 1);
    }
    for (int32_t i = 0; i < 3; i++) {
        ThreadStreamPack *pack = threadstreamqueue_getitem(queue);
        EXPECT_EQ(pack, packs[i]);
        // getitem clears next, so a pack that has been handed out keeps no link into the queue.
        EXPECT_EQ(pack->next, nullptr);
        EXPECT_EQ(threadstreamqueue_getcount(queue), 2 - i);
    }
    EXPECT_EQ(threadstreamqueue_getitem(queue), nullptr);

    // Emptied queue still links correctly at the tail.
    threadstreamqueue_putitem(queue, packs[2]);
    threadstreamqueue_putitem(queue, packs[0]);
    EXPECT_EQ(threadstreamqueue_getitem(queue), packs[2]);
    EXPECT_EQ(threadstreamqueue_getitem(queue), packs[0]);
    for (ThreadStreamPack *pack : packs) threadstream_free(pack);
    threadstreamqueue_unref(queue);
}

TEST_F(ThreadStream, WaitReturnsTheCountAtOnceOrNothingWhenTheTimeRunsOut)
{
    ThreadStreamQueue *queue = threadstreamqueue_create();
    ASSERT_NE(queue, nullptr);
    // An empty queue gives 0 both with no waiting and after a short timeout.
    EXPECT_EQ(threadstreamqueue_wait(queue, 0), 0);
    EXPECT_EQ(threadstreamqueue_wait(queue, 2), 0);
    ThreadStreamPack *pack = threadstream_allocate();
    ASSERT_NE(pack, nullptr);
    threadstreamqueue_putitem(queue, pack);
    // With a pack already queued, the wait returns the count at once; the long timeout would make
    // the test visibly slow if it blocked.
    EXPECT_EQ(threadstreamqueue_wait(queue, 60000), 1);
    threadstreamqueue_unref(queue);
}

TEST_F(ThreadStream, LastUnrefReturnsQueuedPacksToThePool)
{
    ThreadStreamQueue *queue = threadstreamqueue_create();
    ASSERT_NE(queue, nullptr);
    ThreadStreamPack *first = threadstream_allocate();
    ThreadStreamPack *second = threadstream_allocate();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    threadstream_pack_int(first, 5);
    threadstreamqueue_putitem(queue, first);
    threadstreamqueue_putitem(queue, second);

    // A second reference is taken and dropped, and the queue must survive with both packs.
    threadstreamqueue_ref(queue);
    threadstreamqueue_unref(queue);
    EXPECT_EQ(threadstreamqueue_getcount(queue), 2);  // one reference left: queue intact

    // The last unref returns the queued packs to the pool. The next two allocations get them back
    // in either order, and first comes back with len reset to 0.
    threadstreamqueue_unref(queue);
    ThreadStreamPack *a = threadstream_allocate();
    ThreadStreamPack *b = threadstream_allocate();
    EXPECT_TRUE((a == first && b == second) || (a == second && b == first));
    EXPECT_EQ(first->len, 0u);
    threadstream_free(a);
    threadstream_free(b);
}

namespace {

// Enough packs that producer and consumer meet many times on both the queue and the shared pool.
const int32_t HANDOFF_PACKS = 2000;

int handoff_producer(void *data)
{
    ThreadStreamQueue *queue = (ThreadStreamQueue *)data;
    for (int32_t i = 0; i < HANDOFF_PACKS; i++) {
        ThreadStreamPack *pack = threadstream_allocate();
        // Returns 0 if no pack could be had; a status of 1 means every pack was queued.
        if (!pack) return 0;
        threadstream_pack_int(pack, i);
        threadstream_pack_string(pack, "scene");
        threadstreamqueue_putitem(queue, pack);
    }
    // Drops the reference the test took for this thread once all packs are queued.
    threadstreamqueue_unref(queue);
    return 1;
}

}  // namespace

TEST_F(ThreadStream, PacksCrossThreadsInOrderWhileThePoolIsShared)
{
    ThreadStreamQueue *queue = threadstreamqueue_create();
    ASSERT_NE(queue, nullptr);
    // Taken before the thread starts, so the queue outlives whichever side finishes first.
    threadstreamqueue_ref(queue);  // the producer's reference
    SDL_Thread *thread = SDL_CreateThread(handoff_producer, "producer", queue);
    ASSERT_NE(thread, nullptr);

    // expected also advances past a bad pack, so the failure message names the pack that broke the
    // order.
    int32_t expected = 0;
    bool in_order = true;
    while (in_order && expected < HANDOFF_PACKS) {
        int n = threadstreamqueue_wait(queue, 1000);  // woken by the producer's puts
        for (int k = 0; in_order && k < n; k++) {
            ThreadStreamPack *pack = threadstreamqueue_getitem(queue);
            // Each pack must carry its index and "scene" in order; a null pack also counts as out
            // of order and ends the loop.
            in_order = pack && threadstream_unpack_int(pack) == expected &&
                       SDL_strcmp(threadstream_unpack_string(pack, nullptr), "scene") == 0;
            // Freeing puts packs back into the pool that the producer is allocating from at the
            // same time.
            threadstream_free(pack);
            expected++;
        }
        // Yields when the wait timed out with nothing queued.
        if (n == 0) SDL_Delay(0);
    }
    EXPECT_TRUE(in_order) << "pack " << expected - 1 << " arrived missing or out of order";
    int status = 0;
    SDL_WaitThread(thread, &status);
    // Checks that the thread queued every pack.
    EXPECT_EQ(status, 1);
    // Every pack was consumed; the final unref drops the test's own reference.
    EXPECT_EQ(threadstreamqueue_getcount(queue), 0);
    threadstreamqueue_unref(queue);
}
