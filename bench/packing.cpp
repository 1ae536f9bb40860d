// What packing costs per sprite, beside what the game's own loop costs to produce the
// same sprites, for 10,000 sprites in each form (Hash, open entity, strict entity,
// Array, plain object), measured inside one run of the engine.
//
// Usage: bench_packing [quartzvale [game_dir]]
//   e.g. xvfb-run -a build/bench/bench_packing
//   Defaults are the executable of this build and bench/fixtures/packing_game. The child
//   inherits DISPLAY and SDL_VIDEODRIVER: run under `xvfb-run -a` or with DISPLAY set.
//
// The game (bench/fixtures/packing_game) spends 150 ticks per form; each tick it moves
// every sprite and pushes it into args.outputs.sprites, then logs "BENCH <form> <tick>".
// The engine runs with renderer.log_pack_time and logs, for the same tick, the
// simulation thread's CPU time in the game's tick call and in packing the passes.
// Figures are medians over the ticks of a form after the first 30. The game figure is
// the tick call minus the median tick call of the first phase ("none", no sprites), so
// it is the game's loop without the runtime's fixed per-tick work.
//
// The game directory is copied to a temporary directory so the run can add "font.ttf"
// (DejaVu Sans, when the game has none) without touching the source tree.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifndef QZV_BENCH_ENGINE
#define QZV_BENCH_ENGINE "quartzvale"
#endif
#ifndef QZV_BENCH_PACKING_GAME
#define QZV_BENCH_PACKING_GAME "bench/fixtures/packing_game"
#endif

namespace fs = std::filesystem;

static const int SPRITES = 10000;
static const long WARMUP_TICKS = 30;
static const double RUN_TIMEOUT_S = 180.0;
static const char *const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
static const char *const FORMS[] = {"hash", "entity", "strict_entity", "array", "object"};
static const char *const FORM_LABELS[] = {"Hash", "open entity", "strict entity", "Array", "object"};

struct Samples {
    std::vector<double> game_ms;
    std::vector<double> pack_ms;
};

static std::string prepare_game(const char *source);
static bool run_engine(const char *engine, const std::string &game, std::map<std::string, Samples> *samples,
                       std::string *error);
static void take_line(const std::string &line, std::string *form, long *tick, std::map<std::string, Samples> *samples);
static double median(std::vector<double> values);
static double now_s(void);

int main(int argc, char **argv)
{
    const char *engine = argc > 1 ? argv[1] : QZV_BENCH_ENGINE;
    const char *game = argc > 2 ? argv[2] : QZV_BENCH_PACKING_GAME;
    if (argc > 3 || (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))) {
        fprintf(stderr, "usage: %s [quartzvale [game_dir]]\n", argv[0]);
        return 2;
    }
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("SDL_VIDEODRIVER")) {
        fprintf(stderr, "warning: no DISPLAY; run under `xvfb-run -a` or set DISPLAY\n");
    }
    const std::string copy = prepare_game(game);
    if (copy.empty()) {
        return 1;
    }
    std::map<std::string, Samples> samples;
    std::string error;
    const bool ran = run_engine(engine, copy, &samples, &error);
    fs::remove_all(fs::path(copy).parent_path());
    if (!ran) {
        fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }

    const double runtime_ms = median(samples["none"].game_ms);
    printf("Packing %d sprites per tick, simulation thread CPU time, median over ticks %ld+ of each form\n", SPRITES,
           WARMUP_TICKS);
    printf("(runtime's own tick without sprites: %.3f ms, subtracted from the game loop)\n\n", runtime_ms);
    printf("%-14s %16s %16s %18s %14s\n", "form", "game loop", "packing", "packing per tick", "packing /");
    printf("%-14s %16s %16s %18s %14s\n", "", "us/sprite", "us/sprite", "ms", "game loop");
    bool complete = true;
    for (size_t i = 0; i < sizeof(FORMS) / sizeof(FORMS[0]); i++) {
        const Samples &s = samples[FORMS[i]];
        if (s.pack_ms.empty()) {
            printf("%-14s %16s %16s %18s %14s\n", FORM_LABELS[i], "-", "-", "-", "-");
            complete = false;
            continue;
        }
        const double game = (median(s.game_ms) - runtime_ms) * 1000.0 / SPRITES;
        const double pack_ms = median(s.pack_ms);
        const double pack = pack_ms * 1000.0 / SPRITES;
        printf("%-14s %16.3f %16.3f %18.3f %14.2f\n", FORM_LABELS[i], game, pack, pack_ms, pack / game);
    }
    printf("\nFrame budget at 60 Hz: 16.667 ms.\n");
    return complete ? 0 : 1;
}

static std::string prepare_game(const char *source)
{
    std::error_code ec;
    char pattern[] = "/tmp/qzv-bench-packing-XXXXXX";
    if (!mkdtemp(pattern)) {
        fprintf(stderr, "error: mkdtemp: %s\n", strerror(errno));
        return "";
    }
    const fs::path game = fs::path(pattern) / "game";
    fs::copy(source, game, fs::copy_options::recursive, ec);
    if (ec) {
        fprintf(stderr, "error: copying %s: %s\n", source, ec.message().c_str());
        fs::remove_all(pattern);
        return "";
    }
    if (!fs::exists(game / "font.ttf") && fs::exists(FONT)) {
        fs::copy_file(FONT, game / "font.ttf", ec);
    }
    return game.string();
}

// Runs the engine until it quits on its own, reading its output line by line.
static bool run_engine(const char *engine, const std::string &game, std::map<std::string, Samples> *samples,
                       std::string *error)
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
        execl(engine, engine, game.c_str(), "--set", "renderer.log_pack_time", "true", (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    const double deadline = now_s() + RUN_TIMEOUT_S;
    std::string pending, form;
    long tick = -1;
    char buffer[65536];
    bool eof = false;
    while (!eof && now_s() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) {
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
            take_line(pending.substr(start, end - start), &form, &tick, samples);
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

// "BENCH <form> <tick>" names the tick whose "Tick costs" line follows it.
static void take_line(const std::string &line, std::string *form, long *tick, std::map<std::string, Samples> *samples)
{
    size_t at = line.find("BENCH ");
    if (at != std::string::npos) {
        char name[64] = "";
        long t = -1;
        if (sscanf(line.c_str() + at, "BENCH %63s %ld", name, &t) == 2) {
            *form = name;
            *tick = t;
        }
        return;
    }
    at = line.find("Tick costs: game ");
    double game = 0, pack = 0;
    if (at == std::string::npos || form->empty() ||
        sscanf(line.c_str() + at, "Tick costs: game %lf ms, packing %lf ms", &game, &pack) != 2) {
        return;
    }
    if (*tick >= WARMUP_TICKS) {
        (*samples)[*form].game_ms.push_back(game);
        (*samples)[*form].pack_ms.push_back(pack);
    }
    form->clear();
}

static double median(std::vector<double> values)
{
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

static double now_s(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
