/*
 * Checks the job runner's worker rule and its queues. A fixture starts the runner before each test
 * and stops it after. Every queued job appends its id and the thread that ran it to a shared
 * JobLog, holding that log's mutex. A test can then read back both the order the jobs ran in and
 * how many threads ran them. The tests cover worker naming, main-thread jobs that wait for
 * janitor_tick, order on one worker, the shared queue fallback, and shutdown running queued work
 * before it refuses more.
 */
#include "core/janitor.h"

#include <gtest/gtest.h>
#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

TEST(JanitorWorkerRule, OneWorkerUpToFourCpusThenOneMorePerCpuUpToFour)
{
    // Pairs of CPU count and expected workers: 1 to 4 CPUs give 1, 5 give 2, 6 give 3, and from 7
    // upward the count stays at 4.
    const std::pair<int, int> rows[] = {
        {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 4}, {16, 4}, {64, 4},
    };
    for (const auto &[cpus, workers] : rows) {
        EXPECT_EQ(janitor_worker_count_for_cpus(cpus), workers) << cpus << " CPUs";
    }
}

// Records which jobs ran, in order, and on which threads.
struct JobLog {
    // Workers may finish jobs at the same time, so order and threads are only touched while this
    // is held.
    std::mutex lock;
    std::vector<int> order;
    std::set<SDL_threadID> threads;
};

struct Job {
    JobLog *log;
    int id;
};

static void record_job(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    std::lock_guard<std::mutex> guard(job->log->lock);
    job->log->order.push_back(job->id);
    job->log->threads.insert(SDL_ThreadID());
}

class JanitorTest : public ::testing::Test {
protected:
    JobLog log;
    std::vector<Job> jobs;

    void SetUp() override
    {
        ASSERT_EQ(janitor_init(), 1);
        // Each job's address is handed to the runner, so the vector must not reallocate while jobs
        // wait; no test queues more than 1000.
        jobs.reserve(1000);
    }

    void TearDown() override { janitor_quit(); }

    int queue(int id, int index, int at_front = 0)
    {
        jobs.push_back({&log, id});
        // Returns the runner's answer: 1 when the job is queued, 0 once the runner has quit.
        return janitor_queue_job(record_job, &jobs.back(), index, at_front);
    }
};

static std::set<std::string> thread_names()
{
    std::set<std::string> names;
    // Reads every thread's name from /proc, so this check runs on Linux only.
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.insert(name);
    }
    return names;
}

TEST_F(JanitorTest, StartsTheWorkersTheRuleGivesWithNumberedNames)
{
    const int workers = janitor_worker_count_for_cpus(SDL_GetCPUCount());
    ASSERT_EQ(janitor_thread_count(), workers);
    // Each worker names itself once it runs, so give the threads a moment to start.
    std::set<std::string> names = thread_names();
    // Polls up to 200 times at 10 ms until the highest-numbered worker has named itself.
    for (int tries = 0; tries < 200 && !names.count("janitor" + std::to_string(workers)); tries++) {
        SDL_Delay(10);
        names = thread_names();
    }
    for (int i = 1; i <= 4; i++) {
        const std::string name = "janitor" + std::to_string(i);
        // With 2 workers, janitor1 and janitor2 must exist and janitor3 and janitor4 must not.
        EXPECT_EQ(names.count(name), i <= workers ? 1u : 0u) << name;
    }
}

TEST_F(JanitorTest, MainThreadQueueRunsOnTickWithAtFrontJobsFirst)
{
    ASSERT_EQ(queue(1, JANITOR_MAIN_THREAD), 1);
    ASSERT_EQ(queue(2, JANITOR_MAIN_THREAD), 1);
    ASSERT_EQ(queue(3, JANITOR_MAIN_THREAD, 1), 1);
    SDL_Delay(50);
    EXPECT_TRUE(log.order.empty()) << "main-thread jobs must wait for the render loop";
    janitor_tick();
    // Job 3 was queued with at_front set, so it runs ahead of 1 and 2, all on the calling thread.
    EXPECT_EQ(log.order, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(log.threads, (std::set<SDL_threadID>{SDL_ThreadID()}));
}

TEST_F(JanitorTest, WaitUntilIdleOnTheMainQueueRunsItsJobs)
{
    ASSERT_EQ(queue(1, JANITOR_MAIN_THREAD), 1);
    janitor_wait_until_idle(JANITOR_MAIN_THREAD);
    EXPECT_EQ(log.order, (std::vector<int>{1}));
}

TEST_F(JanitorTest, JobsOnOneWorkerRunInQueueOrderOffTheMainThread)
{
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(queue(i, JANITOR_LAST_WORKER), 1);
    }
    janitor_wait_until_idle(JANITOR_LAST_WORKER);
    ASSERT_EQ(log.order.size(), 200u);
    for (int i = 0; i < 200; i++) {
        EXPECT_EQ(log.order[i], i);
    }
    EXPECT_EQ(log.threads.size(), 1u);
    // All 200 jobs ran on one thread, and that thread is not the test's own.
    EXPECT_EQ(log.threads.count(SDL_ThreadID()), 0u);
}

TEST_F(JanitorTest, OutOfRangeIndexUsesTheSharedQueue)
{
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(queue(i, 9), 1);
    }
    janitor_wait_until_idle(JANITOR_SHARED);
    EXPECT_EQ(log.order.size(), 20u);
    EXPECT_EQ(log.threads.count(SDL_ThreadID()), 0u);
}

TEST_F(JanitorTest, QuitRunsWorkerJobsAlreadyQueuedThenRefusesNewOnes)
{
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(queue(i, JANITOR_LAST_WORKER), 1);
    }
    // TearDown calls janitor_quit again afterwards, so a second quit has to be harmless.
    janitor_quit();
    EXPECT_EQ(log.order.size(), 100u);
    EXPECT_EQ(queue(0, JANITOR_SHARED), 0);
    EXPECT_EQ(queue(0, JANITOR_LAST_WORKER), 0);
    EXPECT_EQ(queue(0, JANITOR_MAIN_THREAD), 0);
    EXPECT_EQ(janitor_thread_count(), 0);
}
