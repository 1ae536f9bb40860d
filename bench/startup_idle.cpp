// What an empty game costs before and while it does nothing: the time from process start
// to the game's first tick, the CPU used per second of idle running, and the tick rate,
// each beside the same figure for a bare SDL window (bench_bare_sdl_window) that clears
// and presents 60 frames a second. Both children run one at a time, never together.
//
// Usage: bench_startup_idle [quartzvale [bench_bare_sdl_window [game_dir]]]
//   e.g. xvfb-run -a build/bench/bench_startup_idle build/quartzvale build/bench/bench_bare_sdl_window
//   Defaults are the executables of this build and bench/fixtures/empty_game. The children
//   inherit DISPLAY and SDL_VIDEODRIVER: run under `xvfb-run -a` or with DISPLAY set.
//
// Start-up is measured quietly and under a load generator (one busy loop per core, at
// the bench's own priority), the two conditions and the two programs interleaved.
// Each child's stdout is read line by line: start-up ends at its first-tick marker line;
// CPU is utime+stime from /proc over the ten seconds that follow the first second after
// the marker; the tick rate comes from the "tick <n>" lines seen in those ten seconds;
// resident memory is read at the end of them. A last launch of each, asked to report how
// late every tick (frame, for the peer) started against its deadline, gives the lateness
// percentiles.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifndef QZV_BENCH_ENGINE
// Each default can be replaced at build time by defining its macro, and at run time by the
// matching positional argument read in main.
#define QZV_BENCH_ENGINE "quartzvale"
#endif
#ifndef QZV_BENCH_BARE
#define QZV_BENCH_BARE "bench_bare_sdl_window"
#endif
#ifndef QZV_BENCH_GAME
#define QZV_BENCH_GAME "bench/fixtures/empty_game"
#endif

// Counted from spawn, so a slow exec counts against it; a child with no marker line by then is
// recorded as an error and stopped by child_finish.
static const double MARKER_TIMEOUT_S = 20.0;
static const double SETTLE_S = 1.0; // start-up work that outlives the first tick is not idling
// CPU, tick rate and memory cover this window, which begins SETTLE_S after the marker line was
// read; the report titles print it with %.0f.
static const double IDLE_WINDOW_S = 10.0;
// Lateness samples are kept only from SETTLE_S after the marker to SETTLE_S plus this.
static const double LATENESS_WINDOW_S = 5.0;
// How long child_finish waits after SIGTERM before sending SIGKILL.
static const double EXIT_GRACE_S = 5.0;
// Launches per program and condition; main returns 1 unless each of the four start-up lists holds
// exactly this many figures.
static const int STARTUP_RUNS = 3;
// Number of most recent output lines each Child keeps for the dump after an error.
static const size_t TAIL_LINES = 20;
// Threads below this rate are counted rather than named in the per-thread line; 0.0005 s per s is
// half a millisecond of CPU each second.
static const double QUIET_THREAD_CPU = 0.0005;

// One side of the comparison. argv[0] must be a path, because child_spawn launches it with execv,
// which does not search PATH.
struct Program {
    const char *label;
    std::vector<std::string> argv;
    // Compared for equality with game_output(line), so the line must hold exactly this text after
    // any "[Game] " prefix.
    const char *marker;
    std::vector<std::string> lateness_argv; // the same program, reporting each tick's lateness
    // Its literal text before the first '%' becomes the search key in measure_lateness, so it must
    // contain a conversion.
    const char *lateness_format;            // sscanf format of that report, from its key on
};

// The parent's view of one launched program. pid and out of -1 mean not started or already
// finished.
struct Child {
    pid_t pid = -1;
    int out = -1;
    // Bytes read but not yet split at a newline.
    std::string pending;
    // now_s time of the last read; every line split from that chunk carries this stamp, so timings
    // are only as fine as the child's flushes.
    double read_time = 0;
    // Set once read returns 0 or fails, or poll fails other than by EINTR; after that
    // child_read_until only hands out buffered lines.
    bool eof = false;
    std::deque<std::string> tail; // shown when the child misbehaves
};

// One thread's CPU seconds per wall second over the idle window, as computed by thread_rates.
struct ThreadCpu {
    std::string name;
    double cpu_per_s;
};

// A snapshot from /proc. ok stays false when the process's stat can't be read or shows a zombie,
// which measure treats as the child having ended.
struct CpuSample {
    bool ok = false;
    // Taken right after the process-wide read, so rate divisors span the same interval as the two
    // reads.
    double at = 0;
    double process_s = 0;
    std::map<int, std::pair<std::string, double>> threads; // tid -> name, CPU seconds
};

// All figures of one launch; a NaN field was not measured and print_row shows it as n/a.
struct Measurement {
    std::string error; // empty when every figure asked for was measured
    double startup_s = NAN;
    double cpu_per_s = NAN;
    double tick_rate = NAN;
    double rss_mb = NAN;
    // Text after "SDL renderer backend: " on the last such line up to the marker; main passes the
    // engine's value to the peer as --driver.
    std::string renderer;
    // Text from child_finish, such as "exit status 0" or "killed by signal 15".
    std::string ending; // how the child ended once told to stop
    std::vector<ThreadCpu> threads;
};

// Why child_read_until returned: its handler returned true, the deadline passed, or the pipe ended
// after every complete buffered line was handled.
enum ReadResult { READ_STOPPED, READ_DEADLINE, READ_EOF };
using LineHandler = std::function<bool(const std::string &line, double at)>;

// CONDITIONS is the count of the others, so it sizes every array indexed by condition and bounds
// its loops; a new condition also needs a name below.
enum Condition { QUIET, LOADED, CONDITIONS };
static const char *const CONDITION_NAMES[CONDITIONS] = {"quiet", "under load"};

static Measurement measure(const Program &program, bool idle);
static std::vector<pid_t> load_start(void);
static void load_stop(const std::vector<pid_t> &spinners);
static std::vector<double> measure_lateness(const Program &program);
static double resident_mb(pid_t pid);
static double percentile(std::vector<double> values, double p);
static bool child_spawn(const Program &program, Child *child, double *spawned, std::string *error);
static ReadResult child_read_until(Child *child, double deadline, const LineHandler &on_line);
static std::string child_finish(Child *child);
static std::string describe_status(int status);
static CpuSample sample_cpu(pid_t pid);
static bool read_stat_times(const std::string &path, std::string *name, double *seconds);
static std::string game_output(const std::string &line);
static bool parse_tick_line(const std::string &line, long *tick);
static void note_renderer(const std::string &line, std::string *renderer);
static double tick_rate_between(const std::vector<std::pair<double, long>> &ticks, double from, double to);
static std::vector<ThreadCpu> thread_rates(const CpuSample &a, const CpuSample &b);
static double median(std::vector<double> values);
static void print_report(const Program programs[2], const Measurement idle[2],
                         const std::vector<double> startups[CONDITIONS][2], const std::vector<double> lateness[2]);
static void print_row(const char *figure, double ours, double peer, const char *format);
static double now_s(void);

int main(int argc, char **argv)
{
    // Positional arguments are optional in order: giving a game directory requires giving both
    // executables first.
    const char *engine = argc > 1 ? argv[1] : QZV_BENCH_ENGINE;
    const char *bare = argc > 2 ? argv[2] : QZV_BENCH_BARE;
    const char *game = argc > 3 ? argv[3] : QZV_BENCH_GAME;
    if (argc > 4 || (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))) {
        fprintf(stderr, "usage: %s [quartzvale [bench_bare_sdl_window [game_dir]]]\n", argv[0]);
        return 2;
    }
    // Only a warning: children inherit the environment, and a missing display shows up later as a
    // child that ends before its marker.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("SDL_VIDEODRIVER")) {
        fprintf(stderr, "warning: no DISPLAY; run under `xvfb-run -a` or set DISPLAY\n");
    }
    // The engine's lateness run turns on frame-time logging through a setting, the peer's through
    // a flag; both must print the "started <x> ms late" text that measure_lateness scans for.
    Program programs[2] = {
        {"quartzvale", {engine, game}, "first tick", {engine, game, "--set", "renderer.log_frame_time", "true"},
         "started %lf ms late"},
        {"bare SDL", {bare}, "first frame", {bare, "--log-lateness"}, "started %lf ms late"},
    };

    // Interleaved, so that a disturbance on the shared machine hits both sides alike.
    Measurement idle[2];
    // Indexed [condition][program]; a launch that never reached its marker adds nothing here.
    std::vector<double> startups[CONDITIONS][2];
    for (int run = 0; run < STARTUP_RUNS; run++) {
        for (int c = 0; c < CONDITIONS; c++) {
            // Spinners live across both programs of a condition, so both are measured under the
            // same load; for the quiet condition the list is empty and load_stop does nothing.
            const std::vector<pid_t> spinners = c == LOADED ? load_start() : std::vector<pid_t>();
            for (int p = 0; p < 2; p++) {
                // Only the first quiet launch of each program also runs the 11 s idle phase. With
                // STARTUP_RUNS at 3, each program is launched six times for start-up and once more
                // for lateness.
                const bool with_idle = run == 0 && c == QUIET;
                fprintf(stderr, "run %d/%d, %s: %s...\n", run + 1, STARTUP_RUNS, CONDITION_NAMES[c], programs[p].label);
                Measurement m = measure(programs[p], with_idle);
                if (!m.error.empty()) {
                    fprintf(stderr, "  %s: %s\n", programs[p].label, m.error.c_str());
                }
                if (!std::isnan(m.startup_s)) {
                    startups[c][p].push_back(m.startup_s);
                }
                if (with_idle) {
                    idle[p] = m;
                }
                // The engine runs first in each condition, so the peer's first launch already
                // carries the engine's driver; if the engine printed no backend line, the peer
                // keeps SDL's own choice.
                if (with_idle && p == 0 && !m.renderer.empty()) {
                    // The peer draws with whatever the engine chose, so both sides do equal work.
                    for (std::vector<std::string> *argv : {&programs[1].argv, &programs[1].lateness_argv}) {
                        argv->insert(argv->end(), {"--driver", m.renderer});
                    }
                }
            }
            load_stop(spinners);
        }
    }
    // Lateness runs come after every start-up run, one per program, one at a time.
    std::vector<double> lateness[2];
    for (int p = 0; p < 2; p++) {
        fprintf(stderr, "lateness: %s...\n", programs[p].label);
        lateness[p] = measure_lateness(programs[p]);
    }
    print_report(programs, idle, startups, lateness);
    // Exit status 0 needs both idle measurements and every start-up run of both programs under
    // both conditions; lateness results do not affect it.
    bool complete = idle[0].error.empty() && idle[1].error.empty();
    for (const std::vector<double> *runs : {&startups[QUIET][0], &startups[QUIET][1], &startups[LOADED][0], &startups[LOADED][1]}) {
        complete = complete && (int)runs->size() == STARTUP_RUNS;
    }
    return complete ? 0 : 1;
}

// One launch: start-up always, then the idle figures when asked for.
static Measurement measure(const Program &program, bool idle)
{
    Measurement m;
    Child child;
    double spawned = 0;
    if (!child_spawn(program, &child, &spawned, &m.error)) {
        return m;
    }
    // Read time of the marker line, so start-up spans from just before fork to when the bench read
    // that line.
    double first = 0;
    std::vector<std::pair<double, long>> ticks;
    // Renderer lines before the marker are noted on the way; returning true stops the read at the
    // marker.
    const LineHandler watch_for_marker = [&](const std::string &line, double at) {
        note_renderer(line, &m.renderer);
        if (game_output(line) == program.marker) {
            first = at;
            return true;
        }
        return false;
    };
    // Never stops the read, so each call runs to its deadline, storing every tick with its chunk's
    // read time.
    const LineHandler collect_ticks = [&](const std::string &line, double at) {
        long tick = 0;
        if (parse_tick_line(game_output(line), &tick)) {
            ticks.emplace_back(at, tick);
        }
        return false;
    };

    const ReadResult started = child_read_until(&child, spawned + MARKER_TIMEOUT_S, watch_for_marker);
    if (started == READ_STOPPED) {
        m.startup_s = first - spawned;
    } else {
        // On READ_DEADLINE the child may still be running; child_finish below stops it.
        m.error = started == READ_EOF ? "ended before printing \"" + std::string(program.marker) + "\""
                                      : "no \"" + std::string(program.marker) + "\" line within 20 s; stopped";
    }
    if (m.error.empty() && idle) {
        // The settle second is read through before the first CPU sample; READ_EOF here means the
        // child ended, and both samples are then skipped.
        const bool settled = child_read_until(&child, first + SETTLE_S, collect_ticks) == READ_DEADLINE;
        const CpuSample a = settled ? sample_cpu(child.pid) : CpuSample();
        // Deadlines are set from the marker time, while the divisors below use the samples' own
        // times, so the rates stay exact even if a read overruns.
        const bool idled = a.ok && child_read_until(&child, first + SETTLE_S + IDLE_WINDOW_S, collect_ticks) == READ_DEADLINE;
        const CpuSample b = idled ? sample_cpu(child.pid) : CpuSample();
        if (!b.ok) {
            m.error = "ended (or became unreadable) during the idle window";
        } else {
            // For example 0.25 s of CPU between samples 10.0 s apart gives 0.025 s per s.
            m.cpu_per_s = (b.process_s - a.process_s) / (b.at - a.at);
            m.threads = thread_rates(a, b);
            // Only ticks read between the two samples count; the settle second's ticks are stored
            // but fall before a.at.
            m.tick_rate = tick_rate_between(ticks, a.at, b.at);
            // Read while the child still runs, before child_finish stops it.
            m.rss_mb = resident_mb(child.pid);
            if (std::isnan(m.tick_rate)) {
                m.error = "fewer than two \"tick <n>\" lines during the idle window";
            }
        }
    }
    // Reached on every path after a successful spawn, so the child is always stopped and reaped;
    // its tail is printed only with an error.
    m.ending = child_finish(&child);
    if (!m.error.empty() && !child.tail.empty()) {
        fprintf(stderr, "  last lines from %s (%s):\n", program.label, m.ending.c_str());
        for (const std::string &line : child.tail) {
            fprintf(stderr, "    | %s\n", line.c_str());
        }
    }
    return m;
}

// One busy child per core, at the bench's own priority.
static std::vector<pid_t> load_start(void)
{
    std::vector<pid_t> spinners;
    // sysconf returns -1 on failure; the max below still starts one spinner then.
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < std::max(cores, 1L); i++) {
        const pid_t pid = fork();
        // The spinner never returns from this loop; the death signal ends it if the bench dies,
        // and volatile keeps the compiler from removing the empty loop.
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (volatile unsigned long spin = 0;; spin = spin + 1) {
            }
        }
        // A failed fork is skipped, leaving fewer spinners than cores.
        if (pid > 0) {
            spinners.push_back(pid);
        }
    }
    return spinners;
}

static void load_stop(const std::vector<pid_t> &spinners)
{
    // Killed and reaped one by one, so no spinner runs on or lingers as a zombie into the next
    // measurement.
    for (pid_t pid : spinners) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Tick lateness in ms over a window that starts once start-up has settled.
static std::vector<double> measure_lateness(const Program &program)
{
    std::vector<double> late;
    // child_spawn launches from argv, so the lateness command is swapped in; the marker stays the
    // same.
    Program reporting = program;
    reporting.argv = program.lateness_argv;
    Child child;
    double spawned = 0;
    std::string error;
    if (!child_spawn(reporting, &child, &spawned, &error)) {
        fprintf(stderr, "  %s: %s\n", program.label, error.c_str());
        return late;
    }
    double first = 0;
    // first is set for every line, so when the marker ends the read it holds the marker's read
    // time.
    const LineHandler watch_for_marker = [&](const std::string &line, double at) {
        first = at;
        return game_output(line) == program.marker;
    };
    // With "started %lf ms late" the key is "started "; parsing starts where the key is found, so
    // prefixes such as log levels are skipped.
    const std::string key(program.lateness_format, strchr(program.lateness_format, '%'));
    const LineHandler collect = [&](const std::string &line, double at) {
        const size_t found = line.find(key);
        double ms = 0;
        // Lines read in the first SETTLE_S after the marker are dropped, as in the idle window, so
        // start-up hiccups stay out of the percentiles.
        if (at >= first + SETTLE_S && found != std::string::npos &&
            sscanf(line.c_str() + found, program.lateness_format, &ms) == 1) {
            late.push_back(ms);
        }
        return false;
    };
    // Without a marker the list stays empty and both percentile cells show n/a.
    if (child_read_until(&child, spawned + MARKER_TIMEOUT_S, watch_for_marker) == READ_STOPPED) {
        child_read_until(&child, first + SETTLE_S + LATENESS_WINDOW_S, collect);
    }
    child_finish(&child);
    return late;
}

static double resident_mb(pid_t pid)
{
    FILE *file = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!file) {
        return NAN;
    }
    char line[256];
    // Stays NaN when no VmRSS line is found, and NaN divided below is still NaN.
    double kb = NAN;
    while (fgets(line, sizeof(line), file)) {
        if (sscanf(line, "VmRSS: %lf kB", &kb) == 1) {
            break;
        }
    }
    fclose(file);
    // For example 51200 kB gives 50.0.
    return kb / 1024.0;
}

// Nearest-rank percentile; NaN for no values.
static double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    // 200 values at p 99 give rank 198, the 198th smallest; 5 values at p 50 give ceil(2.5) = 3,
    // the middle one. Rank 0 only arises for p 0 and maps to the smallest.
    const size_t rank = (size_t)std::ceil(p / 100.0 * (double)values.size());
    return values[rank > 0 ? rank - 1 : 0];
}

static bool child_spawn(const Program &program, Child *child, double *spawned, std::string *error)
{
    // O_CLOEXEC keeps both ends out of the exec'd program and of later children; dup2 in the child
    // gives stdout a copy without that flag.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    // Pointers into program.argv's strings, which must stay alive until the exec; after fork the
    // child has its own copy.
    std::vector<char *> args;
    for (const std::string &arg : program.argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    // Taken before fork so the child can tell whether the bench died before the death signal was
    // set.
    const pid_t parent = getpid();
    *spawned = now_s();
    // Start-up is timed from just before this fork, so it includes fork and exec.
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // A harness that dies must not leave a window running on the shared machine.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come; the child
        // then has a different parent and quits.
        if (getppid() != parent) {
            _exit(127);
        }
        // Only stdout is redirected; the child's stderr goes straight to the bench's stderr.
        dup2(fds[1], STDOUT_FILENO);
        execv(args[0], args.data());
        // Reached only when execv fails; the child exits and closes the pipe, so the parent sees
        // end of file before any marker.
        fprintf(stderr, "exec %s: %s\n", args[0], strerror(errno));
        _exit(127);
    }
    // The parent's copy of the write end must close, or end of file would never arrive after the
    // child exits.
    close(fds[1]);
    child->pid = pid;
    child->out = fds[0];
    return true;
}

// Hands each complete line to on_line, stamped with the time it was read, until the
// handler returns true, the deadline passes or the child closes its stdout.
static ReadResult child_read_until(Child *child, double deadline, const LineHandler &on_line)
{
    for (;;) {
        size_t newline;
        // Buffered lines are handed out before any new read, so lines left behind when an earlier
        // handler stopped reach the next call first.
        while ((newline = child->pending.find('\n')) != std::string::npos) {
            std::string line = child->pending.substr(0, newline);
            child->pending.erase(0, newline + 1);
            // A trailing carriage return is dropped so CRLF output still matches marker strings.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // Each line enters the tail before the handler sees it, including the one that stops
            // the read.
            child->tail.push_back(line);
            if (child->tail.size() > TAIL_LINES) {
                child->tail.pop_front();
            }
            if (on_line(line, child->read_time)) {
                return READ_STOPPED;
            }
        }
        // A last line without a newline stays in pending and is never handed out.
        if (child->eof) {
            return READ_EOF;
        }
        const double remaining = deadline - now_s();
        if (remaining <= 0) {
            return READ_DEADLINE;
        }
        pollfd poller = {child->out, POLLIN, 0};
        // ceil keeps a deadline 0.3 ms away from becoming a zero timeout, which would spin.
        const int ready = poll(&poller, 1, (int)std::ceil(remaining * 1000.0));
        // A poll failure other than EINTR is taken as end of output so the loop cannot spin; on
        // EINTR or timeout it loops and rechecks the deadline.
        if (ready < 0 && errno != EINTR) {
            child->eof = true;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(child->out, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // read returns 0 once every writer has closed the pipe.
        if (got <= 0) {
            child->eof = true;
            continue;
        }
        // Stamped after the read, so lines from this chunk carry the time they became visible.
        child->read_time = now_s();
        child->pending.append(buffer, (size_t)got);
    }
}

// SIGTERM, then SIGKILL after a grace period; always reaped. Output is drained meanwhile
// so a child writing its shutdown log never blocks on a full pipe.
static std::string child_finish(Child *child)
{
    // Spawn failed or the child was already finished; nothing is closed twice.
    if (child->pid <= 0) {
        return "not started";
    }
    int status = 0;
    // A child that has already exited is reaped without any signal.
    pid_t reaped = waitpid(child->pid, &status, WNOHANG);
    if (reaped == 0) {
        kill(child->pid, SIGTERM);
        const double deadline = now_s() + EXIT_GRACE_S;
        // Output is drained and dropped in 50 ms slices, so waitpid is rechecked about twenty
        // times a second.
        const LineHandler ignore = [](const std::string &, double) { return false; };
        while (reaped == 0 && now_s() < deadline) {
            // After end of file there is nothing to drain; a 10 ms sleep keeps the loop from
            // spinning.
            if (child->eof) {
                usleep(10000);
            } else {
                child_read_until(child, std::min(deadline, now_s() + 0.05), ignore);
            }
            reaped = waitpid(child->pid, &status, WNOHANG);
        }
    }
    std::string ending;
    if (reaped == 0) {
        kill(child->pid, SIGKILL);
        // Blocking wait, retried on EINTR, so a killed child is always reaped.
        while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
        }
        ending = "ignored SIGTERM for 5 s; killed";
    } else if (reaped < 0) {
        ending = std::string("waitpid: ") + strerror(errno);
    } else {
        ending = describe_status(status);
    }
    // pid and out are reset so a second call returns "not started".
    close(child->out);
    child->pid = -1;
    child->out = -1;
    return ending;
}

static std::string describe_status(int status)
{
    char text[64];
    if (WIFEXITED(status)) {
        snprintf(text, sizeof(text), "exit status %d", WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        snprintf(text, sizeof(text), "killed by signal %d", WTERMSIG(status));
    } else {
        snprintf(text, sizeof(text), "wait status %d", status);
    }
    return text;
}

// Process-wide utime+stime (which keeps the time of threads that have ended) and the
// same per live thread.
static CpuSample sample_cpu(pid_t pid)
{
    CpuSample sample;
    const std::string base = "/proc/" + std::to_string(pid);
    std::string name;
    // Fails when the process is gone or a zombie, leaving ok false.
    if (!read_stat_times(base + "/stat", &name, &sample.process_s)) {
        return sample;
    }
    sample.at = now_s();
    if (DIR *dir = opendir((base + "/task").c_str())) {
        // readdir also lists "." and ".."; atoi gives 0 for them and the tid check skips them.
        while (dirent *entry = readdir(dir)) {
            const int tid = atoi(entry->d_name);
            double seconds = 0;
            // Threads that exit or turn zombie mid-scan are skipped; the process-wide figure still
            // counts their time.
            if (tid > 0 && read_stat_times(base + "/task/" + entry->d_name + "/stat", &name, &seconds)) {
                sample.threads[tid] = {name, seconds};
            }
        }
        closedir(dir);
    }
    sample.ok = true;
    return sample;
}

static bool read_stat_times(const std::string &path, std::string *name, double *seconds)
{
    FILE *file = fopen(path.c_str(), "r");
    if (!file) {
        return false;
    }
    char text[1024];
    const size_t len = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    text[len] = '\0';
    // The name may hold spaces and parentheses; the fields resume after the last ')'.
    const char *open = strchr(text, '(');
    const char *close = strrchr(text, ')');
    if (!open || !close || close < open) {
        return false;
    }
    name->assign(open + 1, close);
    char state = 0;
    unsigned long long utime = 0, stime = 0;
    // After the name come the state and ten skipped fields, then utime and stime, both in clock
    // ticks.
    const int fields = sscanf(close + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &utime, &stime);
    // A zombie's times are refused, so a child that died but isn't reaped counts as ended.
    if (fields != 3 || state == 'Z') {
        return false;
    }
    *seconds = (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
    return true;
}

// What the game printed: the engine may log it as "<level> <time> [Game] <text>".
static std::string game_output(const std::string &line)
{
    static const char key[] = "[Game] ";
    const size_t at = line.find(key);
    // Everything after the first "[Game] " is returned, and a line without it whole, so plain and
    // logged output both match; sizeof(key) - 1 leaves out the terminating null.
    return at == std::string::npos ? line : line.substr(at + sizeof(key) - 1);
}

static bool parse_tick_line(const std::string &line, long *tick)
{
    char rest = 0;
    // Accepts only a number with nothing after it: "tick 42" converts one item, "tick 42 late"
    // reads a space into rest and converts two, "tick x" converts none.
    return sscanf(line.c_str(), "tick %ld%c", tick, &rest) == 1;
}

static void note_renderer(const std::string &line, std::string *renderer)
{
    static const char key[] = "SDL renderer backend: ";
    const size_t at = line.find(key);
    if (at != std::string::npos) {
        *renderer = line.substr(at + sizeof(key) - 1);
    }
}

// Ticks per second between the first and last tick line read inside [from, to].
static double tick_rate_between(const std::vector<std::pair<double, long>> &ticks, double from, double to)
{
    // ticks is in read order, so first ends as the earliest tick in range and last as the latest.
    const std::pair<double, long> *first = nullptr, *last = nullptr;
    for (const auto &tick : ticks) {
        if (tick.first >= from && tick.first <= to) {
            first = first ? first : &tick;
            last = &tick;
        }
    }
    // NaN for fewer than two ticks in range, or when all of them came in one chunk and share a
    // read time.
    if (!first || last == first || last->first <= first->first) {
        return NAN;
    }
    // Tick numbers are used rather than a line count, so lost lines don't lower the rate: tick 100
    // at 2.0 s and tick 700 at 12.0 s give 600 / 10 = 60 per s.
    return (double)(last->second - first->second) / (last->first - first->first);
}

static std::vector<ThreadCpu> thread_rates(const CpuSample &a, const CpuSample &b)
{
    std::vector<ThreadCpu> rates;
    for (const auto &[tid, later] : b.threads) {
        const auto earlier = a.threads.find(tid);
        // A thread born during the window counts from zero; threads that ended before b are
        // absent, though the process figure keeps their time.
        const double before = earlier == a.threads.end() ? 0.0 : earlier->second.second;
        rates.push_back({later.first, (later.second - before) / (b.at - a.at)});
    }
    // Busiest first, the order print_report lists them in.
    std::sort(rates.begin(), rates.end(), [](const ThreadCpu &x, const ThreadCpu &y) { return x.cpu_per_s > y.cpu_per_s; });
    return rates;
}

static double median(std::vector<double> values)
{
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    // Odd counts take the middle value, even counts average the two middle ones: {3, 1, 2} gives
    // 2, {4, 1, 3, 2} gives 2.5.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

static void print_report(const Program programs[2], const Measurement idle[2],
                         const std::vector<double> startups[CONDITIONS][2], const std::vector<double> lateness[2])
{
    printf("\nEmpty game vs bare SDL window (1280x720, 60 Hz); one child at a time\n");
    for (int p = 0; p < 2; p++) {
        std::string command;
        // Shows argv as last launched, including the --driver main added for the peer.
        for (const std::string &arg : programs[p].argv) {
            command += (command.empty() ? "" : " ") + arg;
        }
        printf("  %-10s  %s  (renderer %s; ended: %s)\n", programs[p].label, command.c_str(),
               idle[p].renderer.empty() ? "?" : idle[p].renderer.c_str(), idle[p].ending.c_str());
    }

    char idle_title[64];
    snprintf(idle_title, sizeof(idle_title), "idle CPU, s per s (%.0f s)", IDLE_WINDOW_S);
    char rate_title[64];
    snprintf(rate_title, sizeof(rate_title), "tick rate, per s (%.0f s)", IDLE_WINDOW_S);

    printf("\n%-52s | %10s | %10s | %7s\n", "figure", "quartzvale", "bare SDL", "ratio");
    printf("-----------------------------------------------------+------------+------------+--------\n");
    for (int c = 0; c < CONDITIONS; c++) {
        char startup_title[64];
        snprintf(startup_title, sizeof(startup_title), "start to first tick, ms, %s (median of %d)", CONDITION_NAMES[c],
                 STARTUP_RUNS);
        // Seconds to ms; an empty list's NaN median stays NaN and prints as n/a.
        print_row(startup_title, median(startups[c][0]) * 1000.0, median(startups[c][1]) * 1000.0, "%10.1f");
    }
    print_row(idle_title, idle[0].cpu_per_s, idle[1].cpu_per_s, "%10.4f");
    print_row(rate_title, idle[0].tick_rate, idle[1].tick_rate, "%10.2f");
    print_row("resident memory at idle end, MB", idle[0].rss_mb, idle[1].rss_mb, "%10.1f");
    char late_title[64];
    snprintf(late_title, sizeof(late_title), "tick start lateness p50, ms (%.0f s)", LATENESS_WINDOW_S);
    print_row(late_title, percentile(lateness[0], 50), percentile(lateness[1], 50), "%10.3f");
    snprintf(late_title, sizeof(late_title), "tick start lateness p99, ms (%.0f s)", LATENESS_WINDOW_S);
    print_row(late_title, percentile(lateness[0], 99), percentile(lateness[1], 99), "%10.3f");

    printf("\nstart-up runs, ms:\n");
    for (int c = 0; c < CONDITIONS; c++) {
        for (int p = 0; p < 2; p++) {
            printf("  %-10s %-10s ", programs[p].label, CONDITION_NAMES[c]);
            for (double s : startups[c][p]) {
                printf(" %.1f", s * 1000.0);
            }
            printf("\n");
        }
    }
    printf("idle CPU by thread, s per s:\n");
    for (int p = 0; p < 2; p++) {
        printf("  %-10s ", programs[p].label);
        int quiet = 0;
        for (const ThreadCpu &thread : idle[p].threads) {
            // Quiet threads are only counted; the rest print in thread_rates' busiest-first order.
            if (thread.cpu_per_s < QUIET_THREAD_CPU) {
                quiet++;
            } else {
                printf(" %s %.4f", thread.name.c_str(), thread.cpu_per_s);
            }
        }
        if (quiet > 0) {
            printf("  (+%d under %.4f)", quiet, QUIET_THREAD_CPU);
        }
        printf("\n");
    }
}

static void print_row(const char *figure, double ours, double peer, const char *format)
{
    // Each cell stays "n/a" for a NaN figure; the ratio is engine over peer, e.g. 0.030 against
    // 0.010 gives 3.00.
    char a[32] = "n/a", b[32] = "n/a", ratio[32] = "n/a";
    if (!std::isnan(ours)) {
        snprintf(a, sizeof(a), format, ours);
    }
    if (!std::isnan(peer)) {
        snprintf(b, sizeof(b), format, peer);
    }
    if (!std::isnan(ours) && !std::isnan(peer)) {
        // A zero peer figure gives "inf" when the engine's is positive and 1.00 when both are
        // zero.
        if (peer > 0) {
            snprintf(ratio, sizeof(ratio), "%7.2f", ours / peer);
        } else {
            snprintf(ratio, sizeof(ratio), "%7s", ours > 0 ? "inf" : "1.00");
        }
    }
    printf("%-52s | %10s | %10s | %7s\n", figure, a, b, ratio);
}

static double now_s(void)
{
    // A steady clock, so changes to the wall clock don't bend intervals; its epoch is arbitrary,
    // and values are only ever compared with each other.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
