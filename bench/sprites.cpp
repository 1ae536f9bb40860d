// Moving sprites: N sprites of one 32x32 alpha-blended image, each moved every frame,
// drawn by the engine (bench/fixtures/sprites_game, Hash sprites moved by the game's
// Ruby tick), by a bare SDL program (bench_sprites_bare_sdl) and by LOVE 11
// (bench/fixtures/sprites_love), one program at a time under the same display, for
// N = 1k, 10k, 50k and each SDL render driver here among "software" and "opengl".
// LOVE always draws with OpenGL (llvmpipe under Xvfb); its figures stand beside both.
// Then, per driver, the largest N at which the engine and the bare program hold 60 fps.
//
// The whole table is repeated at several levels of load: none, then a number of busy
// loops (one process each, together in a session of their own, as a build or a stream
// running beside a game would be) that keep the machine's load average near that
// number. The engine and the bare program run interleaved at every N of every level,
// and their ratios are printed side by side; LOVE runs without load only.
//
// Usage: bench_sprites [options] [quartzvale [bench_sprites_bare_sdl [love]]]
//   --driver NAME    only this SDL render driver (software, opengl)
//   --counts N,...   these N instead of 1000,10000,50000
//   --loads K,...    these numbers of busy loops instead of 0,5,12 (0: no load)
//   --no-search      skip the search for the largest N holding 60 fps
//   --no-love        skip LOVE
//   e.g. bench/run_sprites.sh (installs love and xvfb when missing, then runs this
//   under xvfb-run; options are passed on), or quickly:
//   bench/run_sprites.sh build --driver software --counts 1000,5000 --no-love
//   The children inherit DISPLAY. LOVE is skipped when it won't start.
//
// All three run paced at 60 frames a second without vsync (the engine's simulation
// sets its pace; the others sleep to the same schedule) and report, per frame, the wall
// time from the end of the pacing wait to the end of presenting, and when it ended.
// The engine reports this for its render thread (every frame that draws a new scene)
// and for its simulation thread (every tick: Ruby tick and packing), with
// renderer.log_frame_time; its frame time is the slower thread's, since the two run
// side by side. A program's frame time is the median over the frames that end in a
// 2.5 s window after 1 s of warm-up; its fps is 1000 / frame time, what it could draw
// unpaced. "Shown" is the rate of new frames actually presented in the window; a
// program holds 60 fps when it shows at least HOLD_FPS.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <lodepng.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
#ifndef QZV_BENCH_BARE
#define QZV_BENCH_BARE "bench_sprites_bare_sdl"
#endif
#ifndef QZV_BENCH_GAME
#define QZV_BENCH_GAME "bench/fixtures/sprites_game"
#endif
#ifndef QZV_BENCH_LOVE_GAME
#define QZV_BENCH_LOVE_GAME "bench/fixtures/sprites_love"
#endif

namespace fs = std::filesystem;

static const std::vector<int> COUNTS = {1000, 10000, 50000};
static const std::vector<int> LOADS = {0, 5, 12};
static const char *const DRIVERS[] = {"software", "opengl"};
static const double LOAD_SETTLE_S = 3.0; // busy loops run this long before a level is measured
static const double WARMUP_MS = 1000.0;
static const double WINDOW_MS = 2500.0;
static const double SEARCH_WARMUP_MS = 800.0;
static const double SEARCH_WINDOW_MS = 1500.0;
static const size_t MIN_FRAMES = 8;
static const size_t MIN_FRAMES_AT_LIMIT = 3;
static const double RUN_TIMEOUT_S = 30.0;
static const double HOLD_FPS = 57.0;      // 95% of 60: a frame in twenty may be lost
static const int SEARCH_STEP = 250;       // N is searched in multiples of this
static const double SEARCH_PRECISION = 0.05;
static const double FRAME_BUDGET_MS = 1000.0 / 60.0;
static const int IMAGE_SIZE = 32;
static const char *const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

enum Kind { OURS, BARE, LOVE, KINDS };
static const char *const LABELS[KINDS] = {"ours", "bare SDL", "LOVE"};

struct Setup {
    std::string engine, bare, love;
    fs::path root, game, love_game, image;
};

struct Options {
    std::string driver; // empty: every driver found
    std::vector<int> counts = COUNTS, loads = LOADS;
    bool search = true, love = true;
    const char *programs[3] = {QZV_BENCH_ENGINE, QZV_BENCH_BARE, "love"};
};

struct Measurement {
    bool ok = false;
    std::string error;
    std::string backend;
    double frame_ms = NAN;   // the figure compared: ours takes the slower thread
    double render_ms = NAN;  // ours: render thread
    double sim_ms = NAN;     // ours: simulation thread
    double shown_fps = NAN;
    size_t frames = 0;
    double fps() const { return ok ? 1000.0 / frame_ms : NAN; }
    bool holds_60() const { return ok && shown_fps >= HOLD_FPS; }
};

struct Window {
    double warmup_ms, window_ms;
};

static bool parse_options(int argc, char **argv, Options *options);
static bool parse_list(const char *text, std::vector<int> *values);
static bool prepare(Setup *setup, const char *engine, const char *bare, const char *love);
static void write_image(const fs::path &path);
static bool write_text(const fs::path &path, const std::string &text);
static std::vector<std::string> available_drivers(const std::string &only);
static void start_load(int loops);
static void stop_load(void);
static void stop_load_on_signal(int sig);
static bool measure_level(const Setup &setup, const Options &options, const std::string &driver, int loops,
                          std::vector<Measurement> *love);
static Measurement measure(const Setup &setup, Kind kind, const char *driver, int count, Window window);
static std::vector<std::string> command_for(const Setup &setup, Kind kind, const char *driver, int count);
static bool parse_frame(const std::string &line, Kind kind, bool *render, double *busy, double *end);
static void note_backend(const std::string &line, std::string *backend);
static void stop_child(pid_t pid, int fd);
static int search_largest(const Setup &setup, Kind kind, const char *driver, int held, int failed);
static double median(std::vector<double> values);
static double now_s(void);
static std::string load_average(void);
static void print_row(int count, const Measurement m[KINDS]);
static std::string figure(double value, const char *format);

// The first busy loop of the current load level (0: none); a signal handler stops them too.
static volatile pid_t load_leader = 0;
static const int MAX_LOAD_LOOPS = 64;

int main(int argc, char **argv)
{
    Options options;
    if (!parse_options(argc, argv, &options)) {
        fprintf(stderr,
                "usage: %s [--driver NAME] [--counts N,...] [--loads K,...] [--no-search] [--no-love]\n"
                "          [quartzvale [bench_sprites_bare_sdl [love]]]\n",
                argv[0]);
        return 2;
    }
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "warning: no DISPLAY; run under `xvfb-run -a` (bench/run_sprites.sh does)\n");
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, stop_load_on_signal);
    signal(SIGTERM, stop_load_on_signal);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Setup setup;
    if (!prepare(&setup, options.programs[0], options.programs[1], options.programs[2])) {
        return 1;
    }
    const std::vector<std::string> drivers = available_drivers(options.driver);
    if (drivers.empty()) {
        fprintf(stderr, "error: no SDL render driver %s here\n", options.driver.c_str());
        fs::remove_all(setup.root);
        return 1;
    }
    const double started = now_s();
    const std::string load_before = load_average();

    printf("Moving sprites: N x one %dx%d alpha-blended image, 1280x720, paced at 60 Hz, no vsync.\n", IMAGE_SIZE,
           IMAGE_SIZE);
    printf("frame = median busy ms per frame over %.1f s after %.1f s warm-up (ours: slower of render and\n",
           WINDOW_MS / 1000, WARMUP_MS / 1000);
    printf("simulation thread); fps = 1000 / frame; shown = new frames presented per second.\n");
    printf("LOVE draws with OpenGL whatever the driver; it is measured once per N, without load.\n");
    printf("Load: K busy loops beside the program (this machine has %ld cores).\n", sysconf(_SC_NPROCESSORS_ONLN));

    // LOVE does not depend on the SDL driver: one run per N, shown in every table.
    std::vector<Measurement> love(options.counts.size());
    if (!options.love) {
        love[0].error = "skipped";
    }
    bool complete = true;
    for (const std::string &driver : drivers) {
        for (int loops : options.loads) {
            complete = measure_level(setup, options, driver, loops, &love) && complete;
        }
    }
    if (options.love && love[0].ok) {
        printf("\nLOVE renderer: %s\n", love[0].backend.c_str());
    }
    printf("Frame budget at 60 Hz: %.3f ms. Whole run: %.0f s. Load average before: %s, after: %s.\n",
           FRAME_BUDGET_MS, now_s() - started, load_before.c_str(), load_average().c_str());
    fs::remove_all(setup.root);
    return complete ? 0 : 1;
}

static bool parse_options(int argc, char **argv, Options *options)
{
    int program = 0;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--driver" && has_value) {
            options->driver = argv[++i];
        } else if (arg == "--counts" && has_value) {
            if (!parse_list(argv[++i], &options->counts)) {
                return false;
            }
        } else if (arg == "--loads" && has_value) {
            if (!parse_list(argv[++i], &options->loads)) {
                return false;
            }
        } else if (arg == "--no-search") {
            options->search = false;
        } else if (arg == "--no-love") {
            options->love = false;
        } else if (arg.rfind("-", 0) == 0 || program == 3) {
            return false;
        } else {
            options->programs[program++] = argv[i];
        }
    }
    for (int loops : options->loads) {
        if (loops > MAX_LOAD_LOOPS) {
            return false;
        }
    }
    return true;
}

// "1000,5000" into ascending positive numbers.
static bool parse_list(const char *text, std::vector<int> *values)
{
    values->clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char *end = nullptr;
        const long value = strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || value < 0 || value > 10000000) {
            return false;
        }
        values->push_back((int)value);
    }
    std::sort(values->begin(), values->end());
    return !values->empty();
}

// One table: every N with the engine and the bare program one after the other, then the
// largest N each holds, at one level of load.
static bool measure_level(const Setup &setup, const Options &options, const std::string &driver, int loops,
                          std::vector<Measurement> *love)
{
    start_load(loops);
    printf("\nSDL render driver: %s, load: %d busy loop%s (load average now %s)\n", driver.c_str(), loops,
           loops == 1 ? "" : "s", load_average().c_str());
    printf("%7s | %8s %8s %8s %6s | %8s %8s %6s | %8s %8s %6s | %9s %9s %10s %10s\n", "N", "ours fps", "render",
           "sim", "shown", "bare fps", "frame", "shown", "LOVE fps", "frame", "shown", "ours/bare", "ours/LOVE",
           "frame o/b", "shown o/b");
    const Window full = {WARMUP_MS, WINDOW_MS};
    bool complete = true;
    int held[KINDS] = {0, 0, 0};
    int failed[KINDS] = {0, 0, 0};
    for (size_t c = 0; c < options.counts.size(); c++) {
        const int count = options.counts[c];
        Measurement m[KINDS];
        for (int kind = OURS; kind <= BARE; kind++) {
            m[kind] = measure(setup, (Kind)kind, driver.c_str(), count, full);
            if (!m[kind].ok) {
                fprintf(stderr, "%s, %s, N=%d: %s\n", LABELS[kind], driver.c_str(), count, m[kind].error.c_str());
                complete = false;
            } else if (m[kind].backend != driver) {
                fprintf(stderr, "%s asked for %s but drew with %s\n", LABELS[kind], driver.c_str(),
                        m[kind].backend.c_str());
                complete = false;
            }
        }
        Measurement &l = (*love)[c];
        if (loops == 0 && !l.ok && l.error.empty() && (*love)[0].error.empty()) {
            l = measure(setup, LOVE, nullptr, count, full);
            if (!l.ok) {
                fprintf(stderr, "LOVE, N=%d: %s (LOVE skipped from here on)\n", count, l.error.c_str());
                (*love)[0].error = l.error;
            }
        }
        if (loops == 0) {
            m[LOVE] = l;
        }
        print_row(count, m);
        // The bracket for the search: the last N held before the first N that was not.
        for (int kind = OURS; kind <= BARE; kind++) {
            if (failed[kind] == 0 && m[kind].holds_60()) {
                held[kind] = count;
            } else if (failed[kind] == 0) {
                failed[kind] = count;
            }
        }
    }
    if (options.search) {
        int largest[KINDS] = {0, 0, 0};
        printf("largest N holding 60 fps (shown >= %.0f/s, searched to %.0f%%):", HOLD_FPS, SEARCH_PRECISION * 100);
        for (int kind = OURS; kind <= BARE; kind++) {
            largest[kind] = search_largest(setup, (Kind)kind, driver.c_str(), held[kind], failed[kind]);
            printf(" %s %s%d,", LABELS[kind], failed[kind] == 0 ? ">= " : "", largest[kind]);
        }
        printf(" ours/bare %s\n", figure((double)largest[OURS] / largest[BARE], "%.2f").c_str());
    }
    stop_load();
    return complete;
}

// Each loop is a process of its own, all in one new session: the kernel schedules that
// session as one group beside the programs measured, as it would a build in a terminal.
// The first loop leads the session and starts the others, so one signal ends them all.
static void start_load(int loops)
{
    if (loops == 0) {
        return;
    }
    const pid_t leader = fork();
    if (leader == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        setsid();
        for (int i = 1; i < loops; i++) {
            if (fork() == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                break;
            }
        }
        for (volatile unsigned spin = 0;; spin = spin + 1) {
        }
    }
    load_leader = leader;
    // Let the scheduler and the load average see the level before anything is measured.
    usleep((useconds_t)(LOAD_SETTLE_S * 1e6));
}

static void stop_load(void)
{
    if (load_leader > 0) {
        kill(-load_leader, SIGKILL);
        waitpid(load_leader, nullptr, 0);
    }
    load_leader = 0;
}

static void stop_load_on_signal(int sig)
{
    if (load_leader > 0) {
        kill(-load_leader, SIGKILL);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// A temporary copy of both games with the image, the engine's font and room for N.
static bool prepare(Setup *setup, const char *engine, const char *bare, const char *love)
{
    setup->engine = engine;
    setup->bare = bare;
    setup->love = love;
    char pattern[] = "/tmp/qzv-bench-sprites-XXXXXX";
    if (!mkdtemp(pattern)) {
        fprintf(stderr, "error: mkdtemp: %s\n", strerror(errno));
        return false;
    }
    setup->root = pattern;
    setup->game = setup->root / "game";
    setup->love_game = setup->root / "love";
    setup->image = setup->root / "ball.png";
    std::error_code ec;
    fs::copy(QZV_BENCH_GAME, setup->game, fs::copy_options::recursive, ec);
    if (!ec) {
        fs::copy(QZV_BENCH_LOVE_GAME, setup->love_game, fs::copy_options::recursive, ec);
    }
    if (!ec) {
        fs::create_directories(setup->game / "sprites", ec);
    }
    if (!ec && !fs::exists(setup->game / "font.ttf")) {
        fs::copy_file(FONT, setup->game / "font.ttf", ec);
    }
    if (ec) {
        fprintf(stderr, "error: preparing %s: %s\n", pattern, ec.message().c_str());
        fs::remove_all(setup->root);
        return false;
    }
    write_image(setup->image);
    fs::copy_file(setup->image, setup->game / "sprites" / "ball.png", ec);
    fs::copy_file(setup->image, setup->love_game / "ball.png", ec);
    return true;
}

// A soft-edged disc: every edge pixel needs real blending.
static void write_image(const fs::path &path)
{
    std::vector<unsigned char> rgba((size_t)IMAGE_SIZE * IMAGE_SIZE * 4);
    const float c = IMAGE_SIZE / 2.0f;
    for (int y = 0; y < IMAGE_SIZE; y++) {
        for (int x = 0; x < IMAGE_SIZE; x++) {
            const float d = std::hypot(x + 0.5f - c, y + 0.5f - c);
            const float a = std::clamp((c - 0.5f - d) / 4.0f, 0.0f, 1.0f);
            unsigned char *p = &rgba[((size_t)y * IMAGE_SIZE + x) * 4];
            p[0] = 255;
            p[1] = (unsigned char)(120 + 4 * y);
            p[2] = (unsigned char)(60 + 5 * x);
            p[3] = (unsigned char)(a * 255.0f);
        }
    }
    lodepng_encode32_file(path.c_str(), rgba.data(), IMAGE_SIZE, IMAGE_SIZE);
}

static bool write_text(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return (bool)out;
}

static std::vector<std::string> available_drivers(const std::string &only)
{
    std::vector<std::string> found;
    for (const char *wanted : DRIVERS) {
        if (!only.empty() && only != wanted) {
            continue;
        }
        for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && strcmp(info.name, wanted) == 0) {
                found.push_back(wanted);
                break;
            }
        }
    }
    return found;
}

// One launch: frames until the window is full, then the child is told to stop.
static Measurement measure(const Setup &setup, Kind kind, const char *driver, int count, Window window)
{
    Measurement m;
    const std::string n = std::to_string(count) + "\n";
    if ((kind == OURS && !write_text(setup.game / "sprites.txt", n)) ||
        (kind == LOVE && !write_text(setup.love_game / "sprites.txt", n))) {
        m.error = "can't write sprites.txt";
        return m;
    }
    const std::vector<std::string> args = command_for(setup, kind, driver, count);
    std::vector<char *> argv;
    for (const std::string &arg : args) {
        argv.push_back((char *)arg.c_str());
    }
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m.error = std::string("pipe: ") + strerror(errno);
        return m;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        m.error = std::string("fork: ") + strerror(errno);
        return m;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);

    std::vector<double> render, sim, ends;
    double first_end = NAN;
    const double deadline = now_s() + RUN_TIMEOUT_S;
    std::string pending;
    char buffer[65536];
    bool done = false, eof = false;
    while (!done && !eof && now_s() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) {
            continue;
        }
        const ssize_t got = read(fds[0], buffer, sizeof(buffer));
        if (got <= 0) {
            eof = true;
            break;
        }
        pending.append(buffer, (size_t)got);
        size_t start = 0, end;
        while (!done && (end = pending.find('\n', start)) != std::string::npos) {
            const std::string line = pending.substr(start, end - start);
            start = end + 1;
            note_backend(line, &m.backend);
            bool is_render = false;
            double busy = 0, at = 0;
            if (!parse_frame(line, kind, &is_render, &busy, &at)) {
                continue;
            }
            if (is_render && std::isnan(first_end)) {
                first_end = at;
            }
            if (std::isnan(first_end) || at < first_end + window.warmup_ms) {
                continue;
            }
            if (at > first_end + window.warmup_ms + window.window_ms && ends.size() >= MIN_FRAMES) {
                done = is_render;
                continue;
            }
            if (is_render) {
                render.push_back(busy);
                ends.push_back(at);
            } else {
                sim.push_back(busy);
            }
        }
        pending.erase(0, start);
    }
    stop_child(pid, fds[0]);
    // A very slow program may not fill the window in time: a few frames still tell.
    if (!done && (eof || ends.size() < MIN_FRAMES_AT_LIMIT)) {
        m.error = eof ? "ended before the window was full" : "too few frames within the time limit";
        return m;
    }
    m.frames = ends.size();
    m.render_ms = median(render);
    m.sim_ms = median(sim);
    m.frame_ms = kind == OURS ? std::max(m.render_ms, m.sim_ms) : m.render_ms;
    m.shown_fps = (double)(ends.size() - 1) * 1000.0 / (ends.back() - ends.front());
    m.ok = !std::isnan(m.frame_ms);
    if (!m.ok) {
        m.error = "no simulation ticks seen";
    }
    if (kind == LOVE && m.backend.empty()) {
        m.backend = "OpenGL";
    }
    return m;
}

static std::vector<std::string> command_for(const Setup &setup, Kind kind, const char *driver, int count)
{
    switch (kind) {
    case OURS:
        return {setup.engine, setup.game.string(), "--set", "renderer.driver", driver, "--set", "renderer.vsync",
                "false", "--set", "renderer.log_frame_time", "true"};
    case BARE:
        return {setup.bare, setup.image.string(), std::to_string(count), driver};
    default:
        return {setup.love, setup.love_game.string()};
    }
}

// Ours: "Render frame: B ms busy, ended at E ms" / "Simulation tick: ...";
// the others: "frame B E".
static bool parse_frame(const std::string &line, Kind kind, bool *render, double *busy, double *end)
{
    if (kind != OURS) {
        *render = true;
        return sscanf(line.c_str(), "frame %lf %lf", busy, end) == 2;
    }
    size_t at = line.find("Render frame: ");
    if (at != std::string::npos) {
        *render = true;
        return sscanf(line.c_str() + at, "Render frame: %lf ms busy, ended at %lf ms", busy, end) == 2;
    }
    at = line.find("Simulation tick: ");
    if (at != std::string::npos) {
        *render = false;
        return sscanf(line.c_str() + at, "Simulation tick: %lf ms busy, ended at %lf ms", busy, end) == 2;
    }
    return false;
}

static void note_backend(const std::string &line, std::string *backend)
{
    for (const char *key : {"SDL renderer backend: ", "LOVE renderer: "}) {
        const size_t at = line.find(key);
        if (at != std::string::npos && backend->empty()) {
            *backend = line.substr(at + strlen(key));
        }
    }
}

// Closing the pipe first: a child blocked writing its output gets EPIPE and can quit.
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

// Bisection between the largest N seen holding 60 fps and the smallest seen failing.
static int search_largest(const Setup &setup, Kind kind, const char *driver, int held, int failed)
{
    if (failed == 0) {
        return held;
    }
    int lo = held, hi = failed;
    const Window quick = {SEARCH_WARMUP_MS, SEARCH_WINDOW_MS};
    while (hi - lo > std::max(SEARCH_STEP, (int)(lo * SEARCH_PRECISION))) {
        const int mid = (lo + hi) / 2 / SEARCH_STEP * SEARCH_STEP;
        if (mid <= lo || mid >= hi) {
            break;
        }
        const Measurement m = measure(setup, kind, driver, mid, quick);
        if (!m.ok) {
            fprintf(stderr, "%s, %s, N=%d: %s\n", LABELS[kind], driver, mid, m.error.c_str());
        }
        (m.holds_60() ? lo : hi) = mid;
    }
    return lo;
}

static void print_row(int count, const Measurement m[KINDS])
{
    const double o = m[OURS].fps(), b = m[BARE].fps(), l = m[LOVE].fps();
    printf("%7d | %8s %8s %8s %6s | %8s %8s %6s | %8s %8s %6s | %9s %9s %10s %10s\n", count,
           figure(o, "%.1f").c_str(), figure(m[OURS].render_ms, "%.2f").c_str(),
           figure(m[OURS].sim_ms, "%.2f").c_str(), figure(m[OURS].shown_fps, "%.1f").c_str(),
           figure(b, "%.1f").c_str(), figure(m[BARE].frame_ms, "%.2f").c_str(),
           figure(m[BARE].shown_fps, "%.1f").c_str(), figure(l, "%.1f").c_str(),
           figure(m[LOVE].frame_ms, "%.2f").c_str(), figure(m[LOVE].shown_fps, "%.1f").c_str(),
           figure(o / b, "%.2f").c_str(), figure(o / l, "%.2f").c_str(),
           figure(m[OURS].frame_ms / m[BARE].frame_ms, "%.2f").c_str(),
           figure(m[OURS].shown_fps / m[BARE].shown_fps, "%.2f").c_str());
}

static std::string figure(double value, const char *format)
{
    if (std::isnan(value)) {
        return "-";
    }
    char text[32];
    snprintf(text, sizeof(text), format, value);
    return text;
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

// Other work on a shared machine moves every figure; the load says how much there was.
static std::string load_average(void)
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return in ? one + " (1 min), " + five + " (5 min)" : "unknown";
}
