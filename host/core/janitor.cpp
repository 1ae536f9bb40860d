// Background job pool: per-worker queues, one shared queue that any worker
// serves, and a main-thread queue that the render loop drains between frames.
#include "core/janitor.h"

#include <SDL.h>

// One queued call: janitor_run calls fn with arg and then frees the node, so a job is freed after
// it runs. Jobs still waiting when a queue is destroyed are freed without being run.
struct JanitorJob {
    JanitorJobFn fn;
    void *arg;
    JanitorJob *next;
};

// A FIFO list guarded by mutex. pending counts jobs that have been queued but have not finished
// running. Only worker slots (index above 0) get sem and thread; the main queue and the shared
// slot 0 have a mutex only. A null mutex makes the queue refuse new jobs.
struct JanitorQueue {
    SDL_atomic_t closed;
    SDL_Thread *thread;
    SDL_ThreadPriority priority;
    JanitorJob *first;
    JanitorJob *last;
    SDL_atomic_t pending;
    SDL_mutex *mutex;
    SDL_sem *sem;
};

enum {
    JANITOR_MAX_WORKERS = 4,
    JANITOR_STACK_SIZE = 512 * 1024,
};

// The job pool, process-wide.
struct JanitorPool {
    JanitorQueue main_queue;  // drained by the render thread
    // Worker threads own slots 1..workers in order, with no gaps, because slot creation stops at
    // the first failure.
    JanitorQueue slots[JANITOR_MAX_WORKERS + 1]; // slot 0 is the shared queue
    int workers;  // worker threads running
    SDL_threadID main_thread;  // the thread that drains the main queue
};

static JanitorPool pool;

static JanitorQueue *janitor_select(int queue);
static int janitor_create_slot(int index, int slot_count);
static void janitor_destroy_slot(JanitorQueue *slot);
static int SDLCALL janitor_worker(void *data);
static JanitorJob *janitor_take(JanitorQueue *queue);
static void janitor_run(JanitorQueue *queue, JanitorJob *job);
static void janitor_drain_owned(void);
static void janitor_drain(JanitorQueue *queue);
static void janitor_free_jobs(JanitorJob *job);
static void janitor_close_slot(void *slot);

// Always returns 1 once the main queue exists, even if no slot could be created. With no workers,
// shared jobs run on whichever thread calls janitor_tick or janitor_wait_until_idle.
int janitor_init(void)
{
    SDL_zero(pool.main_queue);
    SDL_zeroa(pool.slots);
    pool.workers = 0;
    pool.main_thread = SDL_ThreadID();
    pool.main_queue.mutex = SDL_CreateMutex();
    if (!pool.main_queue.mutex) {
        return 0;
    }
    // One extra slot for the shared queue, e.g. 8 CPUs gives 4 workers and 5 slots.
    const int slot_count = janitor_worker_count_for_cpus(SDL_GetCPUCount()) + 1;
    // If slot i fails, the loop ends with workers = i - 1 and no later slot is tried; if slot 0
    // fails, shared jobs are refused.
    for (int i = 0; i < slot_count && janitor_create_slot(i, slot_count); i++) {
        if (i > 0) {
            pool.workers++;
        }
    }
    return 1;
}

int janitor_queue_job(JanitorJobFn fn, void *arg, int queue, int at_front)
{
    JanitorQueue *q = janitor_select(queue);
    if (SDL_AtomicGet(&q->closed) || !q->mutex) {
        return 0;
    }
    JanitorJob *job = (JanitorJob *)SDL_malloc(sizeof(JanitorJob));
    if (!job) {
        SDL_OutOfMemory();
        return 0;
    }
    job->fn = fn;
    job->arg = arg;
    job->next = NULL;
    SDL_LockMutex(q->mutex);
    // On an empty list at_front makes no difference.
    if (!q->first) {
        q->first = q->last = job;
    } else if (at_front) {
        job->next = q->first;
        q->first = job;
    } else {
        q->last->next = job;
        q->last = job;
    }
    // Counted before the lock is released so a worker finishing it cannot drive the count below zero.
    SDL_AtomicIncRef(&q->pending);
    SDL_UnlockMutex(q->mutex);
    // Any worker may take a shared job, so every worker is woken. Workers that find nothing just
    // wait again on their own semaphore.
    if (q == &pool.slots[0]) {
        for (int i = 1; i <= pool.workers; i++) {
            SDL_SemPost(pool.slots[i].sem);
        }
    } else if (q->sem) {
        SDL_SemPost(q->sem);
    }
    return 1;
}

void janitor_tick(void)
{
    janitor_drain_owned();
}

// Polls every 30 ms and drains the caller's own queues meanwhile, so waiting on the main queue
// from the main thread cannot hang. pending also covers jobs that are still running.
void janitor_wait_until_idle(int queue)
{
    JanitorQueue *q = janitor_select(queue);
    janitor_drain_owned();
    while (SDL_AtomicGet(&q->pending) > 0) {
        SDL_Delay(30);
        janitor_drain_owned();
    }
}

int janitor_thread_count(void)
{
    return pool.workers;
}

// The shared queue is closed first so no new shared work arrives; with no workers, its waiting
// jobs run here on the caller.
void janitor_quit(void)
{
    SDL_AtomicSet(&pool.slots[0].closed, 1);
    janitor_drain_owned();
    for (int i = 1; i <= pool.workers; i++) {
        JanitorQueue *slot = &pool.slots[i];
        // Queued last, so the jobs already waiting for this worker still run.
        if (!janitor_queue_job(janitor_close_slot, slot, i, 0)) {
            // If the close job cannot be queued, the flag is set directly and the worker is woken.
            // Any jobs left in its queue are then freed without running.
            janitor_close_slot(slot);
            SDL_SemPost(slot->sem);
        }
        SDL_WaitThread(slot->thread, NULL);
        janitor_destroy_slot(slot);
    }
    // Shared and main-thread jobs still queued at this point are freed without being run.
    janitor_destroy_slot(&pool.slots[0]);
    janitor_destroy_slot(&pool.main_queue);
    SDL_zeroa(pool.slots);
    SDL_zero(pool.main_queue);
    pool.workers = 0;
    pool.main_thread = 0;
}

// 8 or more CPUs count as 7, and fewer than 4 count as 4. For example, 6 CPUs give 6 - 2 - 1 = 3
// workers. Any input yields between 1 and 4 workers.
int janitor_worker_count_for_cpus(int cpus)
{
    const int usable = cpus >= 8 ? 7 : cpus;
    const int slots = (usable < 4 ? 4 : usable) - 2;
    return slots - 1;
}

// -3 is the main-thread queue, -1 the last worker; anything out of range falls back to the shared queue.
static JanitorQueue *janitor_select(int queue)
{
    // With no workers, JANITOR_LAST_WORKER selects slots[0], the shared queue.
    if (queue == JANITOR_MAIN_THREAD) {
        return &pool.main_queue;
    }
    if (queue == JANITOR_LAST_WORKER) {
        return &pool.slots[pool.workers];
    }
    if (queue >= 0 && queue <= pool.workers) {
        return &pool.slots[queue];
    }
    return &pool.slots[0];
}

static int janitor_create_slot(int index, int slot_count)
{
    JanitorQueue *slot = &pool.slots[index];
    // The last worker runs at low priority: it publishes the log, which must not compete with the game.
    slot->priority = index == slot_count - 1 ? SDL_THREAD_PRIORITY_LOW : SDL_THREAD_PRIORITY_NORMAL;
    slot->mutex = SDL_CreateMutex();
    // Slot 0 gets only a mutex; it has no thread of its own.
    if (slot->mutex && index > 0) {
        slot->sem = SDL_CreateSemaphore(0);
        char name[16];
        SDL_snprintf(name, sizeof(name), "janitor%d", index);
        slot->thread = slot->sem ? SDL_CreateThreadWithStackSize(janitor_worker, name, JANITOR_STACK_SIZE, slot) : NULL;
    }
    // Frees whatever part of the slot was created, leaving mutex, sem and thread null.
    if (!slot->mutex || (index > 0 && !slot->thread)) {
        janitor_destroy_slot(slot);
        return 0;
    }
    return 1;
}

static void janitor_destroy_slot(JanitorQueue *slot)
{
    janitor_free_jobs(slot->first);
    slot->first = slot->last = NULL;
    if (slot->sem) {
        SDL_DestroySemaphore(slot->sem);
        slot->sem = NULL;
    }
    if (slot->mutex) {
        SDL_DestroyMutex(slot->mutex);
        slot->mutex = NULL;
    }
    slot->thread = NULL;
}

static int SDLCALL janitor_worker(void *data)
{
    JanitorQueue *own = (JanitorQueue *)data;
    if (own->priority != SDL_THREAD_PRIORITY_NORMAL) {
        SDL_SetThreadPriority(own->priority);
    }
    // closed is checked only between jobs, so the close job ends the loop right after it runs.
    while (!SDL_AtomicGet(&own->closed)) {
        JanitorQueue *source = own;
        // The worker's own queue is served before the shared one.
        JanitorJob *job = janitor_take(own);
        if (!job) {
            source = &pool.slots[0];
            job = janitor_take(source);
        }
        if (job) {
            // The job's source queue is passed so that queue's pending count goes down, not the
            // worker's own.
            janitor_run(source, job);
        } else {
            SDL_SemWait(own->sem);
        }
    }
    return 0;
}

static JanitorJob *janitor_take(JanitorQueue *queue)
{
    SDL_LockMutex(queue->mutex);
    JanitorJob *job = queue->first;
    if (job) {
        queue->first = job->next;
        if (!queue->first) {
            queue->last = NULL;
        }
    }
    SDL_UnlockMutex(queue->mutex);
    return job;
}

static void janitor_run(JanitorQueue *queue, JanitorJob *job)
{
    job->fn(job->arg);
    SDL_free(job);
    // Decremented only after fn returns, so janitor_wait_until_idle also waits for jobs that are
    // running.
    SDL_AtomicDecRef(&queue->pending);
}

// Runs the jobs that belong to the calling thread: the main-thread queue, and the
// shared queue when no worker exists to serve it.
static void janitor_drain_owned(void)
{
    // The main queue runs only on the thread that called janitor_init.
    if (SDL_ThreadID() == pool.main_thread) {
        janitor_drain(&pool.main_queue);
    }
    if (pool.workers == 0) {
        janitor_drain(&pool.slots[0]);
    }
}

static void janitor_drain(JanitorQueue *queue)
{
    if (!queue->mutex) {
        return;
    }
    // The whole list is detached under the lock and run unlocked. A job may therefore queue more
    // jobs on the same queue; those run on the next drain.
    SDL_LockMutex(queue->mutex);
    JanitorJob *job = queue->first;
    queue->first = queue->last = NULL;
    SDL_UnlockMutex(queue->mutex);
    while (job) {
        JanitorJob *next = job->next;
        janitor_run(queue, job);
        job = next;
    }
}

static void janitor_free_jobs(JanitorJob *job)
{
    while (job) {
        JanitorJob *next = job->next;
        SDL_free(job);
        job = next;
    }
}

static void janitor_close_slot(void *slot)
{
    // Runs as the worker's own last job, setting the flag its loop checks.
    SDL_AtomicSet(&((JanitorQueue *)slot)->closed, 1);
}
