// The engine's cost per moved sprite beside the VM's: the same game tick (N Hash sprites
// kept in args.state, each moved and pushed to args.outputs.sprites every tick:
// bench/fixtures/sprites_game) run by the engine and by plain mruby, the same libmruby
// linked into this program, with a minimal stand-in for args (a state object and an
// outputs object whose sprites are a plain Array, emptied before each tick).
//
// Usage: bench_vm_sprites [quartzvale [rounds]]
//   e.g. xvfb-run -a build/bench/bench_vm_sprites
//   The engine inherits DISPLAY; it runs with renderer.log_frame_time and its figure is
//   the simulation thread's CPU time per tick (the game's tick, the runtime's work
//   around it and packing the scene: "Simulation tick CPU"), or its busy wall time
//   where the engine does not log that. Plain mruby runs in a thread of this program at
//   the same thread priority, paced to the same 60 Hz, its thread's CPU time taken
//   around its tick call. CPU time rather than wall time: on a busy machine a thread's
//   wall time mostly tells how often it was preempted.
//
// For N = 0, 1k, 10k and 50k, each round runs the engine and then plain mruby, one after
// the other (interleaved, so a change in the machine's load touches both alike); a run's
// figure is the median tick over a 2.5 s window after 1 s of warm-up, and a figure of N
// is the median of its rounds. Fixed cost per tick is the N = 0 figure; the cost per
// sprite is (tick at N - tick at 0) / N. Ratios are engine / plain mruby.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <SDL.h>
#include <lodepng.h>
#include <mruby.h>
#include <mruby/compile.h>
#include <mruby/variable.h>
#include <mruby/string.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef QZV_BENCH_ENGINE
#define QZV_BENCH_ENGINE "quartzvale"
#endif
#ifndef QZV_BENCH_GAME
#define QZV_BENCH_GAME "bench/fixtures/sprites_game"
#endif

namespace fs = std::filesystem;

static const int COUNTS[] = {0, 1000, 10000, 50000};
static const int DEFAULT_ROUNDS = 3;
static const double WARMUP_MS = 1000.0;
static const double WINDOW_MS = 2500.0;
static const size_t MIN_TICKS = 8;
static const double RUN_TIMEOUT_S = 30.0;
static const int64_t TICK_NS = 1000000000LL / 60;
static const int IMAGE_SIZE = 32;
static const char *const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// What the game's tick is given in plain mruby: only what the game uses. The game reads
// N with $zif.read_file("sprites.txt"); making the sprites asks Integer#even?, which
// this build of the VM leaves to the engine's library.
static const char *const STAND_IN = R"RUBY(
unless 0.respond_to?(:even?)
  class Integer
    def even?
      self % 2 == 0
    end
  end
end

class BenchState
  attr_accessor :sprites
end

class BenchOutputs
  attr_reader :sprites

  def initialize
    @sprites = []
  end
end

class BenchArgs
  attr_reader :state, :outputs

  def initialize
    @state = BenchState.new
    @outputs = BenchOutputs.new
  end
end

class BenchFiles
  def initialize(text)
    @text = text
  end

  def read_file(_path)
    @text
  end
end

def bench_tick(args)
  args.outputs.sprites.clear
  tick(args)
end
)RUBY";

struct Setup {
    std::string engine;
    fs::path root, game;
    std::string game_source;
};

struct PlainRun {
    const Setup *setup;
    int count;
    std::vector<double> ticks_ms;
    std::string error;
};

static bool prepare(Setup *setup, const char *engine);
static void write_image(const fs::path &path);
static double measure_engine(const Setup &setup, int count, std::string *error);
static double measure_plain(const Setup &setup, int count, std::string *error);
static int plain_thread(void *data);
static void stop_child(pid_t pid, int fd);
static double median(std::vector<double> values);
static int64_t now_ns(void);
static int64_t cpu_ns(void);
static void sleep_until_ns(int64_t target);
static std::string load_average(void);

int main(int argc, char **argv)
{
    if (argc > 3 || (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))) {
        fprintf(stderr, "usage: %s [quartzvale [rounds]]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? atoi(argv[2]) : DEFAULT_ROUNDS;
    if (rounds < 1) {
        fprintf(stderr, "error: rounds must be a positive number\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Setup setup;
    if (!prepare(&setup, argc > 1 ? argv[1] : QZV_BENCH_ENGINE)) {
        return 1;
    }
    const std::string load_before = load_average();
    printf("Moving N Hash sprites per tick: engine simulation thread vs plain mruby (same libmruby, same tick).\n");
    printf("ms/tick = median CPU time per tick (the engine's simulation thread; its busy wall time where it\n"
           "does not log CPU time), median of %d interleaved rounds.\n", rounds);
    printf("%7s | %10s %10s %7s | %13s %13s %7s\n", "N", "engine ms", "mruby ms", "ratio", "engine ns/spr",
           "mruby ns/spr", "ratio");

    const size_t kinds = sizeof(COUNTS) / sizeof(COUNTS[0]);
    double engine_ms[kinds], plain_ms[kinds];
    bool complete = true;
    for (size_t c = 0; c < kinds; c++) {
        std::vector<double> engine_rounds, plain_rounds;
        for (int r = 0; r < rounds; r++) {
            std::string error;
            const double e = measure_engine(setup, COUNTS[c], &error);
            if (std::isnan(e)) {
                fprintf(stderr, "engine, N=%d: %s\n", COUNTS[c], error.c_str());
                complete = false;
            } else {
                engine_rounds.push_back(e);
            }
            const double p = measure_plain(setup, COUNTS[c], &error);
            if (std::isnan(p)) {
                fprintf(stderr, "plain mruby, N=%d: %s\n", COUNTS[c], error.c_str());
                complete = false;
            } else {
                plain_rounds.push_back(p);
            }
        }
        engine_ms[c] = median(engine_rounds);
        plain_ms[c] = median(plain_rounds);
        const int n = COUNTS[c];
        const double engine_ns = n ? (engine_ms[c] - engine_ms[0]) * 1e6 / n : NAN;
        const double plain_ns = n ? (plain_ms[c] - plain_ms[0]) * 1e6 / n : NAN;
        printf("%7d | %10.3f %10.3f %7.2f | %13.0f %13.0f %7.2f\n", n, engine_ms[c], plain_ms[c],
               engine_ms[c] / plain_ms[c], engine_ns, plain_ns, engine_ns / plain_ns);
    }
    printf("fixed per tick (N = 0): engine %.3f ms, plain mruby %.3f ms, engine beyond the VM %.3f ms\n",
           engine_ms[0], plain_ms[0], engine_ms[0] - plain_ms[0]);
    printf("Load average before: %s, after: %s.\n", load_before.c_str(), load_average().c_str());
    fs::remove_all(setup.root);
    return complete ? 0 : 1;
}

// A temporary copy of the game with the image and a font, and the game's source for plain mruby.
static bool prepare(Setup *setup, const char *engine)
{
    setup->engine = engine;
    char pattern[] = "/tmp/qzv-bench-vm-sprites-XXXXXX";
    if (!mkdtemp(pattern)) {
        fprintf(stderr, "error: mkdtemp: %s\n", strerror(errno));
        return false;
    }
    setup->root = pattern;
    setup->game = setup->root / "game";
    std::error_code ec;
    fs::copy(QZV_BENCH_GAME, setup->game, fs::copy_options::recursive, ec);
    if (!ec) {
        fs::create_directories(setup->game / "sprites", ec);
    }
    if (!ec && !fs::exists(setup->game / "font.ttf")) {
        fs::copy_file(FONT, setup->game / "font.ttf", ec);
    }
    std::ifstream source(setup->game / "app" / "main.rb");
    std::stringstream text;
    text << source.rdbuf();
    setup->game_source = text.str();
    if (ec || setup->game_source.empty()) {
        fprintf(stderr, "error: preparing %s: %s\n", pattern, ec ? ec.message().c_str() : "no app/main.rb");
        fs::remove_all(setup->root);
        return false;
    }
    write_image(setup->game / "sprites" / "ball.png");
    return true;
}

// Half-transparent throughout, so drawing blends every pixel as the sprite bench does.
static void write_image(const fs::path &path)
{
    std::vector<unsigned char> rgba((size_t)IMAGE_SIZE * IMAGE_SIZE * 4, 128);
    lodepng_encode32_file(path.c_str(), rgba.data(), IMAGE_SIZE, IMAGE_SIZE);
}

// One launch of the engine: its simulation ticks until the window is full.
static double measure_engine(const Setup &setup, int count, std::string *error)
{
    std::ofstream(setup.game / "sprites.txt", std::ios::trunc) << count << "\n";
    const std::string game = setup.game.string();
    const char *argv[] = {setup.engine.c_str(), game.c_str(), "--set", "renderer.log_frame_time", "true", nullptr};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return NAN;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + strerror(errno);
        return NAN;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], (char **)argv);
        _exit(127);
    }
    close(fds[1]);

    std::vector<double> busy, cpu;
    double first_end = NAN;
    bool in_window = false;
    bool done = false;
    std::string pending;
    char buffer[65536];
    const int64_t deadline = now_ns() + (int64_t)(RUN_TIMEOUT_S * 1e9);
    while (!done && now_ns() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) {
            continue;
        }
        const ssize_t got = read(fds[0], buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        pending.append(buffer, (size_t)got);
        size_t start = 0, end;
        while (!done && (end = pending.find('\n', start)) != std::string::npos) {
            const std::string line = pending.substr(start, end - start);
            const size_t tick = line.find("Simulation tick: "), tick_cpu = line.find("Simulation tick CPU: ");
            double ms = 0, at = 0;
            if (tick != std::string::npos &&
                sscanf(line.c_str() + tick, "Simulation tick: %lf ms busy, ended at %lf ms", &ms, &at) == 2) {
                in_window = false;
                if (std::isnan(first_end)) {
                    first_end = at;
                } else if (at > first_end + WARMUP_MS + WINDOW_MS && busy.size() >= MIN_TICKS) {
                    done = true;
                } else if (at > first_end + WARMUP_MS) {
                    busy.push_back(ms);
                    in_window = true;
                }
            } else if (in_window && tick_cpu != std::string::npos &&
                       sscanf(line.c_str() + tick_cpu, "Simulation tick CPU: %lf ms", &ms) == 1) {
                cpu.push_back(ms); // logged after the tick's own line
            }
            start = end + 1;
        }
        pending.erase(0, start);
    }
    stop_child(pid, fds[0]);
    if (!done) {
        *error = "the engine ended or stalled before the window was full";
        return NAN;
    }
    return cpu.size() >= MIN_TICKS ? median(cpu) : median(busy);
}

// Plain mruby in a thread of its own, at the priority the engine's simulation thread takes.
static double measure_plain(const Setup &setup, int count, std::string *error)
{
    PlainRun run = {&setup, count, {}, {}};
    SDL_Thread *thread = SDL_CreateThread(plain_thread, "plain mruby", &run);
    if (!thread) {
        *error = SDL_GetError();
        return NAN;
    }
    SDL_WaitThread(thread, nullptr);
    if (!run.error.empty()) {
        *error = run.error;
        return NAN;
    }
    return median(run.ticks_ms);
}

static int plain_thread(void *data)
{
    PlainRun *run = (PlainRun *)data;
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    mrb_state *mrb = mrb_open();
    if (!mrb) {
        run->error = "mrb_open failed";
        return 0;
    }
    mrb_load_string(mrb, STAND_IN);
    mrb_load_string(mrb, run->setup->game_source.c_str());
    const mrb_value count = mrb_str_new_cstr(mrb, std::to_string(run->count).c_str());
    mrb_value files = mrb_funcall(mrb, mrb_obj_value(mrb_class_get(mrb, "BenchFiles")), "new", 1, count);
    mrb_gv_set(mrb, mrb_intern_lit(mrb, "$zif"), files);
    mrb_value args = mrb_funcall(mrb, mrb_obj_value(mrb_class_get(mrb, "BenchArgs")), "new", 0);
    mrb_gc_register(mrb, args);
    const mrb_sym bench_tick = mrb_intern_lit(mrb, "bench_tick");
    const int64_t started = now_ns();
    int64_t deadline = started;
    while (!mrb->exc && deadline - started < (int64_t)((WARMUP_MS + WINDOW_MS) * 1e6)) {
        const int ai = mrb_gc_arena_save(mrb);
        const int64_t begun = now_ns(), cpu_begun = cpu_ns();
        mrb_funcall_argv(mrb, mrb_top_self(mrb), bench_tick, 1, &args);
        const int64_t ended = now_ns();
        mrb_gc_arena_restore(mrb, ai);
        if (begun - started >= (int64_t)(WARMUP_MS * 1e6)) {
            run->ticks_ms.push_back((double)(cpu_ns() - cpu_begun) / 1e6);
        }
        deadline = std::max(deadline + TICK_NS, ended);
        sleep_until_ns(deadline);
    }
    if (mrb->exc) {
        run->error = RSTRING_PTR(mrb_inspect(mrb, mrb_obj_value(mrb->exc)));
    } else if (run->ticks_ms.size() < MIN_TICKS) {
        run->error = "too few ticks";
    }
    mrb_close(mrb);
    return 0;
}

// Closing the pipe first: a child blocked writing its log gets EPIPE and can quit.
static void stop_child(pid_t pid, int fd)
{
    close(fd);
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return;
        }
        usleep(100 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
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

static int64_t now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int64_t cpu_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (int64_t)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void sleep_until_ns(int64_t target)
{
    struct timespec at = {(time_t)(target / 1000000000LL), (long)(target % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

static std::string load_average(void)
{
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " " + five;
}
