// What the native collision queries gain over the same searches written in plain Ruby
// in the game, measured side by side in one run of the engine: one rect against 10,000
// (every match, and a rect that meets none), and every rect's first collision among
// 1,000 moving rects (find_collisions against a quad tree built and searched in Ruby
// each tick). Figures are medians over the game's ticks after the first 30.
//
// Usage: bench_geometry [quartzvale [game_dir]]
//   e.g. xvfb-run -a build/bench/bench_geometry
//   Defaults are the executable of this build and bench/fixtures/geometry_game. The child
//   inherits DISPLAY: run under `xvfb-run -a` or with DISPLAY set.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifndef QZV_BENCH_ENGINE
#define QZV_BENCH_ENGINE "quartzvale"
#endif
#ifndef QZV_BENCH_GEOMETRY_GAME
#define QZV_BENCH_GEOMETRY_GAME "bench/fixtures/geometry_game"
#endif

static const size_t WARMUP_TICKS = 30;
static const double TARGET_RATIO = 20.0;
static const double PAIRS_BUDGET_MS = 2.0;

struct Case {
    const char *name, *label;
};
static const Case CASES[] = {
    {"one_vs_10k", "1 rect vs 10,000: every match"},
    {"first_of_10k", "1 rect vs 10,000: first match (none)"},
    {"pairs_1k", "1,000 moving rects: first collision of each"},
};

struct Samples {
    std::vector<double> native_us, ruby_us;
    bool same_hits = true;
};

static bool run_engine(const char *engine, const char *game, std::map<std::string, Samples> *samples);
static double median(std::vector<double> values);

int main(int argc, char **argv)
{
    const char *engine = argc > 1 ? argv[1] : QZV_BENCH_ENGINE;
    const char *game = argc > 2 ? argv[2] : QZV_BENCH_GEOMETRY_GAME;
    if (argc > 3 || (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))) {
        fprintf(stderr, "usage: %s [quartzvale [game_dir]]\n", argv[0]);
        return 2;
    }
    std::map<std::string, Samples> samples;
    if (!run_engine(engine, game, &samples)) {
        return 1;
    }
    printf("Collision search, native beside plain Ruby in the game, median over ticks %zu+\n\n", WARMUP_TICKS);
    printf("%-46s %12s %12s %10s %10s\n", "search", "native us", "Ruby us", "ratio", "same hits");
    bool complete = true;
    for (const Case &c : CASES) {
        Samples &s = samples[c.name];
        if (s.native_us.size() <= WARMUP_TICKS) {
            printf("%-46s %12s %12s %10s %10s\n", c.label, "-", "-", "-", "-");
            complete = false;
            continue;
        }
        s.native_us.erase(s.native_us.begin(), s.native_us.begin() + WARMUP_TICKS);
        s.ruby_us.erase(s.ruby_us.begin(), s.ruby_us.begin() + WARMUP_TICKS);
        const double native = median(s.native_us), ruby = median(s.ruby_us);
        printf("%-46s %12.1f %12.1f %9.1fx %10s\n", c.label, native, ruby, ruby / std::max(native, 1.0),
               s.same_hits ? "yes" : "NO");
    }
    const Samples &pairs = samples["pairs_1k"];
    if (!pairs.native_us.empty()) {
        printf("\nTarget: native at least %.0fx faster; 1,000 moving rects checked in under %.1f ms a tick "
               "(here %.3f ms).\n", TARGET_RATIO, PAIRS_BUDGET_MS, median(pairs.native_us) / 1000.0);
    }
    return complete ? 0 : 1;
}

// Runs the engine until the game quits, reading "GEOM <case> <native> <ruby> <hits> <hits>".
static bool run_engine(const char *engine, const char *game, std::map<std::string, Samples> *samples)
{
    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe");
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return false;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(engine, engine, game, (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    FILE *out = fdopen(fds[0], "r");
    char line[1024];
    while (out && fgets(line, sizeof line, out)) {
        const char *at = strstr(line, "GEOM ");
        char name[64];
        double native, ruby;
        long hits_native, hits_ruby;
        if (at && sscanf(at, "GEOM %63s %lf %lf %ld %ld", name, &native, &ruby, &hits_native, &hits_ruby) == 5) {
            Samples &s = (*samples)[name];
            s.native_us.push_back(native);
            s.ruby_us.push_back(ruby);
            s.same_hits = s.same_hits && hits_native == hits_ruby;
        }
    }
    if (out) {
        fclose(out);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "error: the engine ended with status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    return true;
}

static double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
