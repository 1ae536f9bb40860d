// The data natives beside the same work written in plain Ruby, measured inside one run
// of the engine: reading a 1 MB JSON file, pushing 10,000 Array primitives into an
// output collection (and 10,000 Hashes, the path Arrays are held against), and adding
// Vec2s 100,000 times in a loop.
//
// Usage: bench_data_natives [quartzvale [game_dir]]
//   e.g. xvfb-run -a build/bench/bench_data_natives
//   Defaults are the executable of this build and bench/fixtures/data_game. The child
//   inherits DISPLAY and SDL_VIDEODRIVER: run under `xvfb-run -a` or with DISPLAY set.
//
// The game (bench/fixtures/data_game) does one task per tick, natively and then in plain
// Ruby, for seven rounds, and logs "RESULT <task> <native s> <plain Ruby s>" with the
// medians. The game directory is copied to a temporary directory, where this program
// writes the JSON file (data/bench.json) first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#ifndef QZV_BENCH_ENGINE
#define QZV_BENCH_ENGINE "quartzvale"
#endif
#ifndef QZV_BENCH_DATA_GAME
#define QZV_BENCH_DATA_GAME "bench/fixtures/data_game"
#endif

namespace fs = std::filesystem;

static const size_t JSON_BYTES = 1 << 20;
static const double RUN_TIMEOUT_S = 300.0;

struct Task {
    const char *key;
    const char *label;
};

static const Task TASKS[] = {
    {"json", "parse a 1 MB JSON file"},
    {"push_arrays", "push 10,000 Array primitives"},
    {"push_hashes", "push 10,000 Hashes"},
    {"vec2", "Vec2 + Vec2, 100,000 times"},
};

static std::string prepare_game(const char *source);
static std::string bench_json(void);
static bool run_engine(const char *engine, const std::string &game, std::string *output, std::string *error);
static std::map<std::string, std::pair<double, double>> read_results(const std::string &output, std::string *agree);
static double now_s(void);

int main(int argc, char **argv)
{
    const char *engine = argc > 1 ? argv[1] : QZV_BENCH_ENGINE;
    const char *game = argc > 2 ? argv[2] : QZV_BENCH_DATA_GAME;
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
    std::string output, error;
    const bool ran = run_engine(engine, copy, &output, &error);
    fs::remove_all(fs::path(copy).parent_path());
    if (!ran) {
        fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    std::string agree;
    const auto results = read_results(output, &agree);

    printf("Data natives beside the same work in plain Ruby, one engine run, medians of 7 rounds\n\n");
    printf("%-32s %14s %16s %14s\n", "task", "native ms", "plain Ruby ms", "Ruby / native");
    bool complete = true;
    for (const Task &task : TASKS) {
        const auto found = results.find(task.key);
        if (found == results.end()) {
            printf("%-32s %14s %16s %14s\n", task.label, "-", "-", "-");
            complete = false;
            continue;
        }
        const double native = found->second.first * 1000.0, ruby = found->second.second * 1000.0;
        printf("%-32s %14.3f %16.3f %14.2f\n", task.label, native, ruby, native > 0 ? ruby / native : 0.0);
    }
    const auto arrays = results.find("push_arrays"), hashes = results.find("push_hashes");
    if (arrays != results.end() && hashes != results.end() && hashes->second.first > 0) {
        printf("\nPushing an Array primitive costs %.2fx pushing a Hash (%.3f us against %.3f us; target: within 3x)\n",
               arrays->second.first / hashes->second.first, arrays->second.first * 1e6 / 10000,
               hashes->second.first * 1e6 / 10000);
    }
    printf("Native and plain Ruby results agree: %s\n", agree == "true" ? "yes" : "NO");
    return complete && agree == "true" ? 0 : 1;
}

static std::string prepare_game(const char *source)
{
    std::error_code ec;
    char pattern[] = "/tmp/qzv-bench-data-XXXXXX";
    if (!mkdtemp(pattern)) {
        fprintf(stderr, "error: mkdtemp: %s\n", strerror(errno));
        return "";
    }
    const fs::path game = fs::path(pattern) / "game";
    fs::copy(source, game, fs::copy_options::recursive, ec);
    fs::create_directories(game / "data", ec);
    std::ofstream(game / "data" / "bench.json", std::ios::binary) << bench_json();
    if (ec || !fs::exists(game / "data" / "bench.json")) {
        fprintf(stderr, "error: preparing %s: %s\n", game.c_str(), ec.message().c_str());
        fs::remove_all(pattern);
        return "";
    }
    return game.string();
}

// A level's worth of objects of every JSON kind, repeated up to the size.
static std::string bench_json(void)
{
    std::string text = "{\"level\": \"bench\", \"version\": 3, \"tiles\": [";
    for (int i = 0; text.size() < JSON_BYTES; i++) {
        char tile[256];
        snprintf(tile, sizeof(tile),
                 "%s\n  {\"id\": %d, \"name\": \"tile %d\", \"x\": %d.5, \"y\": %d, \"solid\": %s, "
                 "\"tags\": [\"floor\", \"stone \\\"grey\\\"\"], \"door\": null}",
                 i ? "," : "", i, i, i % 1280, i % 720, i % 3 ? "true" : "false");
        text += tile;
    }
    return text + "\n]}\n";
}

// Runs the engine until it quits on its own and keeps what it printed.
static bool run_engine(const char *engine, const std::string &game, std::string *output, std::string *error)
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
        execl(engine, engine, game.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    const double deadline = now_s() + RUN_TIMEOUT_S;
    char buffer[65536];
    bool eof = false;
    while (!eof && now_s() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) {
            continue;
        }
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        eof = n <= 0;
        if (n > 0) {
            output->append(buffer, (size_t)n);
        }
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

static std::map<std::string, std::pair<double, double>> read_results(const std::string &output, std::string *agree)
{
    std::map<std::string, std::pair<double, double>> results;
    size_t at = 0;
    while ((at = output.find("RESULT ", at)) != std::string::npos) {
        char key[64] = "", word[16] = "";
        double native = 0, ruby = 0;
        if (sscanf(output.c_str() + at, "RESULT %63s %lf %lf", key, &native, &ruby) == 3) {
            results[key] = {native, ruby};
        } else if (sscanf(output.c_str() + at, "RESULT agree %15s", word) == 1) {
            *agree = word;
        }
        at += 7;
    }
    return results;
}

static double now_s(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
