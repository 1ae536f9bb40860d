// What garbage collection costs a frame: the engine, which collects in bounded steps as
// the game allocates and in each frame's spare time, beside plain mruby (the same
// libmruby, driven by this program) running the same game code tick by tick with its
// own collector as it comes, and with a full collection before every tick (what the
// engine did before). The phases (bench/fixtures/gc_game/app/gc_phases.rb):
//   hold   1,000,000 live Hashes, nothing allocated per tick
//   churn  2,000,000 live Hashes, about 1 MB of new Hashes dropped every tick
//   quiet  nothing kept, nothing allocated by the game
//
// Usage: bench_gc_pause [quartzvale [game_dir]]
//   e.g. xvfb-run -a build/bench/bench_gc_pause
//   Defaults are the executable of this build and bench/fixtures/gc_game. The engine
//   inherits DISPLAY and SDL_VIDEODRIVER: run under `xvfb-run -a` or with DISPLAY set.
//
// The engine runs with renderer.log_frame_time, which logs every simulation tick's wall
// time and the simulation thread's CPU time in it (collection included); the ticks of a
// phase are those between its "start" and "end" lines. Its resident memory is read
// from /proc while it runs. Plain mruby runs each way in a child process of its own
// (CPU and wall time per tick, resident memory of that child). CPU time is the figure
// to trust on a busy machine; wall time includes waiting for a core.
// With a full collection before every tick, plain mruby times only the first
// FULL_COLLECTION_TICKS ticks of each phase (a full collection of millions of objects
// takes a good part of a second).
#include <fcntl.h>
#include <mruby.h>
#include <mruby/compile.h>
#include <mruby/string.h>
#include <mruby/variable.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef QZV_BENCH_ENGINE
#define QZV_BENCH_ENGINE "quartzvale"
#endif
#ifndef QZV_BENCH_GC_GAME
#define QZV_BENCH_GC_GAME "bench/fixtures/gc_game"
#endif

static const double RUN_TIMEOUT_S = 600.0;
static const int FULL_COLLECTION_TICKS = 20;
static const char *const PHASES[] = {"hold", "churn", "quiet"};

// What one run measured in one phase.
struct PhaseFigures {
    std::vector<double> cpu_ms;    // per tick
    std::vector<double> wall_ms;   // per tick
    std::vector<double> ended_ms;  // engine: when each tick ended, for the rate
    int ticks_collecting = 0;      // engine: ticks that spent spare time collecting
    double rss_start_mb = NAN, rss_end_mb = NAN, rss_peak_mb = NAN;
};
using RunFigures = std::map<std::string, PhaseFigures>;

enum PlainCollection { PLAIN_AS_IT_COMES, PLAIN_FULL_EVERY_TICK };

static bool run_engine(const char *engine, const char *game, RunFigures *figures, std::string *error);
static void take_engine_line(const std::string &line, std::string *phase, RunFigures *figures);
static bool run_plain(const char *game, PlainCollection collection, RunFigures *figures, std::string *error);
static void plain_child(const char *game, PlainCollection collection, int out);
static void note_rss(PhaseFigures *phase, double rss_mb, bool start, bool end);
static double rss_mb_of(pid_t pid);
static double percentile(std::vector<double> values, double p);
static double mean(const std::vector<double> &values);
static double clock_ms(clockid_t clock);
static void print_row(const char *label, const double values[3], const char *format);

int main(int argc, char **argv)
{
    const char *engine = argc > 1 ? argv[1] : QZV_BENCH_ENGINE;
    const char *game = argc > 2 ? argv[2] : QZV_BENCH_GC_GAME;
    if (argc > 3 || (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))) {
        fprintf(stderr, "usage: %s [quartzvale [game_dir]]\n", argv[0]);
        return 2;
    }
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("SDL_VIDEODRIVER")) {
        fprintf(stderr, "warning: no DISPLAY; run under `xvfb-run -a` or set DISPLAY\n");
    }
    RunFigures runs[3];
    std::string error;
    if (!run_engine(engine, game, &runs[0], &error) || !run_plain(game, PLAIN_AS_IT_COMES, &runs[1], &error) ||
        !run_plain(game, PLAIN_FULL_EVERY_TICK, &runs[2], &error)) {
        fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }

    printf("Garbage collection per frame: engine vs plain mruby on the same game code\n");
    printf("(CPU ms are the simulation thread's, per tick; plain mruby with a full collection per tick: first %d ticks "
           "of each phase)\n\n",
           FULL_COLLECTION_TICKS);
    printf("%-44s %12s %14s %14s\n", "", "engine", "plain mruby", "plain mruby,");
    printf("%-44s %12s %14s %14s\n", "", "", "as it comes", "full GC/tick");
    for (const char *name : PHASES) {
        double rate[3], median[3], p99[3], longest[3], wall[3], rss_end[3], rss_peak[3];
        for (int i = 0; i < 3; i++) {
            PhaseFigures &f = runs[i][name];
            const std::vector<double> &ended = f.ended_ms;
            rate[i] = ended.size() > 1 ? (double)(ended.size() - 1) * 1000.0 / (ended.back() - ended.front())
                                       : 1000.0 / mean(f.wall_ms);
            median[i] = percentile(f.cpu_ms, 0.5);
            p99[i] = percentile(f.cpu_ms, 0.99);
            longest[i] = percentile(f.cpu_ms, 1.0);
            wall[i] = percentile(f.wall_ms, 1.0);
            rss_end[i] = f.rss_end_mb;
            rss_peak[i] = f.rss_peak_mb;
        }
        printf("%s (%zu ticks)\n", name, runs[0][name].cpu_ms.size());
        print_row("  ticks per second (plain: unpaced)", rate, "%.1f");
        print_row("  tick CPU ms, median", median, "%.3f");
        print_row("  tick CPU ms, 99th percentile", p99, "%.3f");
        print_row("  tick CPU ms, longest", longest, "%.3f");
        print_row("  tick wall ms, longest", wall, "%.3f");
        print_row("  resident MB at the phase's end", rss_end, "%.0f");
        print_row("  resident MB, peak in the phase", rss_peak, "%.0f");
        if (strcmp(name, "quiet") != 0) {
            const double ratio[3] = {NAN, longest[0] / longest[1], longest[0] / longest[2]};
            print_row("  engine's longest CPU tick / this one's", ratio, "%.2f");
        }
    }
    const PhaseFigures &quiet = runs[0]["quiet"];
    printf("\nquiet: the engine collected in the spare time of %d of %zu ticks (its runtime's own garbage)\n",
           quiet.ticks_collecting, quiet.cpu_ms.size());
    printf("Goals: hold at 60 ticks/s; churn's longest tick under 4 ms; memory bounded through churn.\n");
    return 0;
}

// Runs the engine until it quits on its own, reading its log from its output.
static bool run_engine(const char *engine, const char *game, RunFigures *figures, std::string *error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + strerror(errno);
        return false;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(engine, engine, game, "--set", "renderer.log_frame_time", "true", (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    const double deadline = clock_ms(CLOCK_MONOTONIC) + RUN_TIMEOUT_S * 1000.0;
    std::string pending, phase;
    char buffer[65536];
    bool eof = false;
    while (!eof && clock_ms(CLOCK_MONOTONIC) < deadline) {
        if (!phase.empty()) {
            note_rss(&(*figures)[phase], rss_mb_of(pid), false, false);
        }
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) {
            eof = true;
            break;
        }
        pending.append(buffer, (size_t)n);
        size_t start = 0, end;
        while ((end = pending.find('\n', start)) != std::string::npos) {
            const std::string line = pending.substr(start, end - start);
            const std::string before = phase;
            take_engine_line(line, &phase, figures);
            if (phase != before) {
                const std::string &name = phase.empty() ? before : phase;
                note_rss(&(*figures)[name], rss_mb_of(pid), !phase.empty(), phase.empty());
            }
            start = end + 1;
        }
        pending.erase(0, start);
    }
    close(fds[0]);
    if (!eof) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!eof) {
        *error = "the engine did not finish within the time limit";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "the engine ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    return true;
}

// A phase runs from its "BENCH <phase> start" line to its "BENCH <phase> end" line.
static void take_engine_line(const std::string &line, std::string *phase, RunFigures *figures)
{
    char name[32] = "", event[32] = "";
    size_t at = line.find("BENCH ");
    if (at != std::string::npos && sscanf(line.c_str() + at, "BENCH %31s %31s", name, event) == 2) {
        *phase = strcmp(event, "start") == 0 ? name : "";
        return;
    }
    if (phase->empty()) {
        return;
    }
    PhaseFigures &f = (*figures)[*phase];
    double busy = 0, ended = 0, cpu = 0, collecting = 0;
    at = line.find("Simulation tick: ");
    if (at != std::string::npos && sscanf(line.c_str() + at, "Simulation tick: %lf ms busy, ended at %lf", &busy, &ended) == 2) {
        f.wall_ms.push_back(busy);
        f.ended_ms.push_back(ended);
        return;
    }
    at = line.find("Simulation tick CPU: ");
    if (at != std::string::npos &&
        sscanf(line.c_str() + at, "Simulation tick CPU: %lf ms, collecting in spare time %lf", &cpu, &collecting) == 2) {
        f.cpu_ms.push_back(cpu);
        f.ticks_collecting += collecting > 0 ? 1 : 0;
    }
}

// Plain mruby runs in a child so its resident memory is its own; the child writes one
// line per phase: name, then its per-tick CPU and wall times and resident memory.
static bool run_plain(const char *game, PlainCollection collection, RunFigures *figures, std::string *error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + strerror(errno);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        plain_child(game, collection, fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) {
        text.append(buffer, (size_t)n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream lines(text);
    std::string kind, name;
    while (lines >> kind >> name) {
        PhaseFigures &f = (*figures)[name];
        if (kind == "tick") {
            double cpu, wall;
            lines >> cpu >> wall;
            f.cpu_ms.push_back(cpu);
            f.wall_ms.push_back(wall);
        } else if (kind == "rss") {
            lines >> f.rss_start_mb >> f.rss_end_mb >> f.rss_peak_mb;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures->empty()) {
        *error = "plain mruby failed: " + text.substr(0, 500);
        return false;
    }
    return true;
}

static void plain_child(const char *game, PlainCollection collection, int out)
{
    FILE *report = fdopen(out, "w");
    mrb_state *mrb = mrb_open();
    std::ifstream source(std::string(game) + "/app/gc_phases.rb");
    std::stringstream code;
    code << source.rdbuf() << "\n$gc_phases = GcPhases.new\n";
    mrb_load_string(mrb, code.str().c_str());
    if (mrb->exc) {
        mrb_print_error(mrb);
        fprintf(report, "error loading %s/app/gc_phases.rb\n", game);
        fclose(report);
        _exit(1);
    }
    mrb_value phases = mrb_gv_get(mrb, mrb_intern_lit(mrb, "$gc_phases"));
    std::string phase;
    int phase_ticks = 0;
    PhaseFigures memory;
    while (!mrb_test(mrb_funcall(mrb, phases, "done?", 0))) {
        const int ai = mrb_gc_arena_save(mrb);
        const double cpu = clock_ms(CLOCK_THREAD_CPUTIME_ID), wall = clock_ms(CLOCK_MONOTONIC);
        const bool timed = !phase.empty() && (collection == PLAIN_AS_IT_COMES || phase_ticks < FULL_COLLECTION_TICKS);
        if (timed && collection == PLAIN_FULL_EVERY_TICK) {
            mrb_full_gc(mrb);
        }
        mrb_value line = mrb_funcall(mrb, phases, "tick", 0);
        if (mrb->exc) {
            mrb_print_error(mrb);
            _exit(1);
        }
        if (timed) {
            fprintf(report, "tick %s %.4f %.4f\n", phase.c_str(), clock_ms(CLOCK_THREAD_CPUTIME_ID) - cpu,
                    clock_ms(CLOCK_MONOTONIC) - wall);
        }
        phase_ticks++;
        if (!phase.empty()) {
            note_rss(&memory, rss_mb_of(getpid()), false, false);
        }
        char name[32] = "", event[32] = "";
        if (mrb_string_p(line) &&
            sscanf(mrb_string_cstr(mrb, line), "BENCH %31s %31s", name, event) == 2) {
            if (strcmp(event, "start") == 0) {
                phase = name;
                phase_ticks = 0;
                memory = PhaseFigures();
                note_rss(&memory, rss_mb_of(getpid()), true, false);
            } else if (strcmp(event, "end") == 0) {
                note_rss(&memory, rss_mb_of(getpid()), false, true);
                fprintf(report, "rss %s %.1f %.1f %.1f\n", phase.c_str(), memory.rss_start_mb, memory.rss_end_mb,
                        memory.rss_peak_mb);
                phase.clear();
            }
        }
        mrb_gc_arena_restore(mrb, ai);
    }
    fclose(report);
    mrb_close(mrb);
}

static void note_rss(PhaseFigures *phase, double rss_mb, bool start, bool end)
{
    if (std::isnan(rss_mb)) {
        return;
    }
    if (start) {
        phase->rss_start_mb = rss_mb;
    }
    if (end) {
        phase->rss_end_mb = rss_mb;
    }
    if (std::isnan(phase->rss_peak_mb) || rss_mb > phase->rss_peak_mb) {
        phase->rss_peak_mb = rss_mb;
    }
}

static double rss_mb_of(pid_t pid)
{
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r");
    long pages = 0, resident = 0;
    const bool read = f && fscanf(f, "%ld %ld", &pages, &resident) == 2;
    if (f) {
        fclose(f);
    }
    return read ? (double)resident * (double)sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0) : NAN;
}

// p in [0, 1]; 1 is the largest.
static double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    return values[(size_t)std::lround(p * (double)(values.size() - 1))];
}

static double mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    return values.empty() ? NAN : sum / (double)values.size();
}

static double clock_ms(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

static void print_row(const char *label, const double values[3], const char *format)
{
    printf("%-44s", label);
    for (int i = 0; i < 3; i++) {
        char cell[32] = "-";
        if (!std::isnan(values[i]) && !std::isinf(values[i])) {
            snprintf(cell, sizeof(cell), format, values[i]);
        }
        printf(i == 0 ? " %12s" : " %14s", cell);
    }
    printf("\n");
}
