// Background job pool: worker threads "janitor1".."janitor4", a shared queue and a main-thread queue.
#pragma once

typedef void (*JanitorJobFn)(void *arg);

enum {
    JANITOR_MAIN_THREAD = -3,  // drained by the render thread every frame
    JANITOR_LAST_WORKER = -1,  // the low-priority last worker (shared queue when there are none)
    JANITOR_SHARED = 0,        // any worker
};

int janitor_init(void);                                                  // create the pool; 0 only when the main queue's mutex fails
int janitor_queue_job(JanitorJobFn fn, void *arg, int queue, int at_front); // 1 when queued
void janitor_tick(void);                                                 // run jobs owned by the calling thread
void janitor_wait_until_idle(int queue);                                 // return once the selected queue has no pending jobs
int janitor_thread_count(void);                                          // number of worker threads
void janitor_quit(void);                                                 // stop the pool
int janitor_worker_count_for_cpus(int cpus);                             // workers the pool creates for a CPU count
