// Program entry: start-up in its fixed order, the loops, and the orderly shutdown. The
// composition root: the one place that creates each engine module and hands the
// modules to each other.
#include <execinfo.h>
#include <physfs.h>
#include <signal.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "app/background_start.h"
#include "audio/audio.h"
#include "bindings/events.h"
#include "bindings/ffi.h"
#include "bindings/pack_symbols.h"
#include "bindings/texture_atlas.h"
#include "core/cmdline.h"
#include "core/cvar.h"
#include "core/engine_files.h"
#include "core/fileutil.h"
#include "core/filewatch.h"
#include "core/janitor.h"
#include "core/heap_tuning.h"
#include "core/log.h"
#include "core/metadata.h"
#include "core/package.h"
#include "core/signals.h"
#include "core/startup.h"
#include "core/startuptiming.h"
#include "core/writedir.h"
#include "input/gamepads.h"
#include "input/padmappings.h"
#include "input/testpads.h"
#include "loop/frameloop.h"
#include "media/fontmetrics.h"
#include "net/httpclient.h"
#include "net/httpserver.h"
#include "render/render_context.h"
#include "render/scene.h"
#include "script/docs_export.h"
#include "script/game.h"
#include "script/scripthost.h"
#include "stream/renderstream.h"
#include "stream/scenedebug.h"
#include "stream/threadstream.h"

struct StartupPaths {
    char *install_dir;   // from SDL, with its trailing separator
    const char *game_dir; // from the command line, or null
    char *default_game_dir; // "<install>/mygame" when that is the game
    const char *write_dir;
};

static void install_crash_handler(void);
static void crash_handler(int sig);
static void parse_command_line(int argc, char **argv, const char **game_dir, int *production);
static void start_filesystem(const char *argv0, StartupPaths *paths);
static void mount_game_directory(StartupPaths *paths);
static void apply_markers(int production_option);
static int marker_present(const char *path);
static void set_locked_bool(const char *name, const char *value);
static void log_game_identity(const StartupPaths *paths);
static void choose_write_directory(StartupPaths *paths);
static void add_controller_mappings(void);
static void fill_path_strings(ScriptHost *ctx, const StartupPaths *paths);
static void close_startup_scene(RenderContext *context);
static void shutdown_engine(ScriptHost *ctx, RenderContext *context);

int main(int argc, char **argv)
{
    startuptiming_begin();
    heap_tuning_apply();
    install_crash_handler();
    const int answered = cmdline_answer_without_starting(argc, argv); // --help, --version, an unknown option
    // A non-negative answer means the option was handled without starting the engine, and that
    // answer becomes the exit status.
    if (answered >= 0) {
        return answered;
    }
    audio_device_quiet_library_logs(); // sets the environment: before any thread reads it
    // Modules made here are static so that their addresses outlive main's frame. shutdown_engine
    // leaves through exit and never returns to main.
    static EngineSignals signals;
    signals_reset(&signals);
    static HttpServer http_server;

    // Only SDL's core comes up at this point. Video waits until the package and docs commands have
    // had their chance to exit without a window.
    if (SDL_Init(0) != 0) {
        startup_fail("SDL_Init(0) failed: %s", SDL_GetError());
    }
    if (!log_init()) {
        startup_fail("Failed to initialize logging: %s", SDL_GetError());
    }
    // Every cvar must be registered before parse_command_line runs, because its options write
    // cvars by name through cvar_set.
    if (!register_renderer_cvars() || !register_metadata_cvars() ||
        !gamepads_register_cvars() || !filewatch_register_cvars() ||
        !scenedebug_register_cvars() || !startuptiming_register_cvars() || !scripthost_register_cvars() ||
        !httpserver_register_cvars(&http_server) || !http_client_register_cvars()) {
        startup_fail("Failed to register engine cvars: %s", SDL_GetError());
    }
    StartupPaths paths = {};
    int production_option = 0;
    parse_command_line(argc, argv, &paths.game_dir, &production_option);
    if (package_requested(argc, argv)) { // a command of its own: no window, no script VM
        char *install_dir = SDL_GetBasePath();
        // When SDL can't report its base path, "./" is used.
        const int status = package_run_command(paths.game_dir, install_dir ? install_dir : "./");
        SDL_free(install_dir);
        exit(status);
    }
    if (docs_export_requested(argc, argv)) {
        exit(docs_export_run());
    }

    // Hints must be set before SDL_Init reads them for the video subsystem.
    SDL_SetHint("SDL_IOS_ORIENTATIONS", "LandscapeLeft LandscapeRight");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        startup_fail("SDL_Init(SDL_INIT_VIDEO) failed: %s", SDL_GetError());
    }
    startuptiming_mark("logging, cvars, video init");
    if (!threadstream_init()) {
        startup_fail("Thread initialization failed");
    }
    if (!janitor_init()) {
        startup_fail("Couldn't initialize janitor: %s", SDL_GetError());
    }
    // The order below matters. Metadata comes from the mounted game, the markers then override and
    // lock their cvars, and only then are the two cvar files loaded. The write directory is chosen
    // last because it depends on the final deployment flag.
    start_filesystem(argv[0], &paths);
    mount_game_directory(&paths);
    load_metadata("metadata/game_metadata.txt");
    apply_markers(production_option);
    log_game_identity(&paths);
    load_cvars_from_file("metadata/cvars.txt");
    load_cvars_from_file("user_cvars.txt");
    choose_write_directory(&paths);
    if (!log_ready()) {
        startup_fail("Logging startup failed: %s", SDL_GetError());
    }
    startuptiming_mark("file system mounts, metadata");
    // Mappings are added before the game-controller subsystem is initialised, so they are in place
    // when it opens pads.
    add_controller_mappings();
    SDL_SetHint(SDL_HINT_ACCELEROMETER_AS_JOYSTICK, "0");
    SDL_Init(SDL_INIT_GAMECONTROLLER);
    startuptiming_mark("game controllers init");

    static ScriptHost host = {};
    host.mrb = scripthost_open(&host);
    if (!host.mrb) {
        startup_fail("Couldn't create the script virtual machine");
    }
    startuptiming_mark("script VM");
    fill_path_strings(&host, &paths);
    static FileWatch game_watch;
    // The watch exists only outside production builds, when watching is enabled and the watch
    // opens. Otherwise host.file_watch stays null and shutdown skips closing it.
    if (!cvar_game_metadata_deployment && filewatch_enabled() && filewatch_open(&game_watch, host.game_dir)) {
        host.file_watch = &game_watch; // production games reload nothing
    }
    // Temporary files of whole-file writes that a crash or power loss interrupted.
    const int stale = fileutil_remove_stale_temp_files(host.base_dir) + fileutil_remove_stale_temp_files(host.game_dir);
    if (stale > 0) {
        log_info("Engine", "Removed %d temporary file(s) left by interrupted writes", stale);
    }
    startuptiming_mark("file watch, stale temp files");
    static BackgroundStart background;
    // The library thread starts before the render context is made, so loading overlaps window and
    // renderer creation. The audio thread starts only after that, once the context's hints are
    // written.
    background_start_library(&background, &host);
    RenderContext *context = render_context_new(&signals);
    if (!context) {
        startup_fail("Couldn't create render context: %s", SDL_GetError());
    }
    static AudioEngine audio = {};
    background_start_audio(&background, &audio);
    host.render = context;
    static Gamepads gamepads;
    static TestPads testpads;
    gamepads_init(&gamepads, host.base_dir);
    context->gamepads = &gamepads;
    context->testpads = &testpads;
    startuptiming_mark("gamepads");
    host.font_metrics = fontmetrics_new();
    if (!host.font_metrics) {
        startup_fail("Couldn't create the font metrics cache: %s", SDL_GetError());
    }
    // This is the first place the library is needed. A raised exception ends start-up through the
    // pending exception.
    if (!background_start_library_loaded(&background)) {
        scripthost_exit_with_pending_exception(host.mrb); // the runtime can't be created without its library
    }
    startuptiming_mark("library image load (the rest)");
    // game_pre_init runs only after the library image has loaded.
    game_pre_init(&host, argc, argv);
    threadstream_ruby_init(host.mrb);
    startuptiming_mark("font metrics");
    host.http_server = &http_server;
    host.http_client = http_client_new();
    if (!host.http_client) {
        startup_fail("Out of memory!");
    }
    ffi_init(&host);
    draw_init(context, host.game_dir);
    ffi_init_draw(&host);
    startuptiming_mark("http, natives");

    renderstream_scene_open(); // drawing done while the runtime object is built lands here
    game_init(&host, argc, argv, context->logical_width, context->logical_height, context->landscape);
    game_define_default_tick(host.mrb);
    startuptiming_mark("game load");
    static TextureAtlas texture_atlas;
    // The atlas is built after game_init and is given host.runtime.
    texture_atlas_build(&texture_atlas, host.mrb, host.runtime, cvar_game_metadata_hd, cvar_game_metadata_sprites_directory);
    host.texture_atlas = &texture_atlas;
    // The scene opened before game_init is closed and handed to the render queue here.
    close_startup_scene(context);
    startuptiming_mark("texture atlas");
    // Only the ticks play sound: the device may open while the game loads.
    if (!background_start_audio_opened(&background)) {
        startup_fail("Couldn't initialize audio");
    }
    // host.audio is set only after the open succeeded, so the engine never sees an unopened
    // device.
    host.audio = &audio;
    startuptiming_mark("audio");

    // These are freed because fill_path_strings has already copied what host keeps.
    SDL_free(paths.install_dir);
    SDL_free(paths.default_game_dir);
    log_info("Engine", "Janitor is using %d threads.", janitor_thread_count());

    // When the loop returns, shutdown_engine ends the process through exit.
    frameloop_run(context, &host);
    shutdown_engine(&host, context);
    return 0;
}

static void install_crash_handler(void)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)crash_handler; // a sanitized build leaves crashes to the sanitizer, which reports them better
#else
    signal(SIGSEGV, crash_handler);
#endif
}

// The handler writes straight to the descriptor with write and backtrace_symbols_fd. It leaves
// through _exit, so atexit handlers don't run.
static void crash_handler(int sig)
{
    // At most ten frames are captured.
    void *frames[10];
    const int count = backtrace(frames, 10);
    char header[32];
    // The 32-byte buffer holds the widest case. "Error: signal -2147483648:\n" is 27 characters.
    const int len = snprintf(header, sizeof(header), "Error: signal %d:\n", sig);
    // A failed write still ends the process with status 1.
    if (write(STDERR_FILENO, header, (size_t)len) < 0) {
        _exit(1);
    }
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    _exit(1);
}

// Leading dashes are stripped from options; the first plain argument is the game
// directory. Values of script options are plain arguments too, so order matters.
static void parse_command_line(int argc, char **argv, const char **game_dir, int *production)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // Only the first plain argument is kept. Later ones, including values that follow unknown
        // options, are skipped.
        if (arg[0] != '-') {
            if (!*game_dir) {
                *game_dir = arg;
            }
            continue;
        }
        // Any number of leading dashes is accepted. -fullscreen, --fullscreen and ---fullscreen
        // all match.
        while (*arg == '-') {
            arg++;
        }
        // Options not listed below are ignored here.
        if (SDL_strcmp(arg, "fullscreen") == 0) {
            cvar_set("renderer.fullscreen", "true");
        } else if (SDL_strcmp(arg, "windowed") == 0) {
            cvar_set("renderer.fullscreen", "false");
        } else if (SDL_strcmp(arg, "no-tick") == 0) {
            cvar_set("renderer.start_headless", "true");
        } else if (SDL_strcmp(arg, "test") == 0) {
            cvar_set("renderer.start_headless", "true");
            // *game_dir is set only by plain arguments already seen. So "./quartzvale game --test"
            // works, while "--test game" fails here.
            if (!*game_dir) {
                startup_fail("The game directory must be provided as the first argument to ./quartzvale if you want to use --test.");
            }
        } else if (SDL_strcmp(arg, "eval") == 0) {
            if (!*game_dir) {
                startup_fail("The game directory must be provided as the first argument to ./quartzvale if you want to use --eval.");
            }
        } else if (SDL_strcmp(arg, "production") == 0) {
            *production = 1;
        } else if (SDL_strcmp(arg, "set") == 0) {
            // With "--set a b", cvar a is set to "b" and the loop index skips past both values.
            if (i + 2 < argc) {
                cvar_set(argv[i + 1], argv[i + 2]);
            }
            i += 2;
        }
    }
}

// This adapter routes PhysFS allocations through SDL's allocator, so that SDL_free matches them as
// the free hook.
static void *physfs_malloc(PHYSFS_uint64 size)
{
    return SDL_malloc((size_t)size);
}

static void *physfs_realloc(void *ptr, PHYSFS_uint64 size)
{
    return SDL_realloc(ptr, (size_t)size);
}

static void start_filesystem(const char *argv0, StartupPaths *paths)
{
    // The init and deinit hooks are null. PhysFS requires the allocator to be set before
    // PHYSFS_init.
    PHYSFS_Allocator allocator = {nullptr, nullptr, physfs_malloc, physfs_realloc, SDL_free};
    if (!PHYSFS_setAllocator(&allocator)) {
        startup_fail("PHYSFS_setAllocator failed: %s", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    }
    if (!PHYSFS_init(argv0)) {
        startup_fail("PHYSFS_init failed: %s", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    }
    PHYSFS_mount(argv0, nullptr, 0); // an archive joined to the executable; usually there is none
    // Mounts are appended (last argument 0), so lookups search in mount order: the joined archive,
    // the installation, the built-in files, then the game and write directories mounted later.
    paths->install_dir = SDL_GetBasePath();
    if (!paths->install_dir) {
        startup_fail("Couldn't find installation directory: %s", SDL_GetError());
    }
    if (!PHYSFS_mount(paths->install_dir, nullptr, 0)) {
        startup_fail("Couldn't mount installation directory: %s", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    }
    if (!engine_files_mount()) {
        startup_fail("Couldn't mount the engine's built-in files: %s", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    }
}

static void mount_game_directory(StartupPaths *paths)
{
    const char *dir = paths->game_dir;
    if (!dir) {
        // With no directory on the command line, an "app" entry or a missing "mygame" means the
        // game lies in the installation itself. Otherwise "<install>/mygame" is mounted.
        if (PHYSFS_exists("app") || !PHYSFS_exists("mygame")) {
            return; // the game lies in the installation directory itself
        }
        paths->default_game_dir = SDL_strdup(paths->install_dir);
        char *joined = nullptr;
        if (SDL_asprintf(&joined, "%s/mygame", paths->install_dir) < 0) {
            startup_fail("Out of memory!");
        }
        SDL_free(paths->default_game_dir);
        paths->default_game_dir = joined;
        dir = joined;
    }
    if (!PHYSFS_mount(dir, nullptr, 0)) {
        startup_fail("Couldn't mount '%s' directory: %s", dir, PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    }
}

static void apply_markers(int production_option)
{
    // Production comes from either --production or the marker file in the mounted game.
    if (production_option || marker_present("metadata/QUARTZVALE_PRODUCTION_BUILD")) {
        set_locked_bool("game_metadata.deployment", "true");
    }
    if (marker_present("metadata/QUARTZVALE_REMOTE_HOTLOAD")) {
        set_locked_bool("game_metadata.remote_hotload", "true");
    }
}

// Only the marker's existence (with a real modification time) counts, never its contents.
static int marker_present(const char *path)
{
    PHYSFS_Stat stat;
    return PHYSFS_stat(path, &stat) && stat.modtime > 0;
}

// Unlocking first lets the marker override any earlier value, including one from --set, which ran
// before this. The relock follows the write.
static void set_locked_bool(const char *name, const char *value)
{
    cvar_unlock(name);
    cvar_set(name, value);
    cvar_lock(name);
}

static void log_game_identity(const StartupPaths *paths)
{
    // The logged directory is null when the game lies in the installation directory itself.
    const char *game_dir = paths->game_dir ? paths->game_dir : paths->default_game_dir;
    log_info("Engine", "Game Dir: %s", game_dir ? game_dir : "(null)");
    log_info("Engine", "Game ID: %s", cvar_game_metadata_gameid);
    log_info("Engine", "Game Title: %s", cvar_game_metadata_gametitle);
    log_info("Engine", "Game Version: %s", cvar_game_metadata_version);
    log_info("Engine", "Game Package ID: %s", cvar_game_metadata_packageid);
    log_info("Engine", "Game Developer ID: %s", cvar_game_metadata_devid);
    log_info("Engine", "Game Developer Title: %s", cvar_game_metadata_devtitle);
    log_info("Engine", "Production Build: %s", cvar_game_metadata_deployment ? "yes" : "no");
    log_info("Engine", "Remote Hotload: %s", cvar_game_metadata_remote_hotload ? "yes" : "no");
}

static void choose_write_directory(StartupPaths *paths)
{
    // The installation directory is the default. Production builds instead use PhysFS's per-user
    // directory, named from sanitised developer and game titles, with the game id passed alongside
    // each title.
    paths->write_dir = paths->install_dir;
    if (cvar_game_metadata_deployment) {
        char organisation[256], application[256];
        writedir_safe_name(cvar_game_metadata_devtitle, cvar_game_metadata_gameid, organisation, sizeof(organisation));
        writedir_safe_name(cvar_game_metadata_gametitle, cvar_game_metadata_gameid, application, sizeof(application));
        paths->write_dir = PHYSFS_getPrefDir(organisation, application);
    }
    // A null result from PHYSFS_getPrefDir also ends up here.
    if (!paths->write_dir || !PHYSFS_setWriteDir(paths->write_dir)) {
        startup_fail("Couldn't set write directory: %s", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    }
    // The installation is already mounted. The pointer check skips strcmp when it is the same
    // string, and an equal but distinct path is not mounted twice either.
    if (paths->write_dir != paths->install_dir && SDL_strcmp(paths->write_dir, paths->install_dir) != 0) {
        if (!PHYSFS_mount(paths->write_dir, nullptr, 0)) {
            startup_fail("Couldn't mount write directory: %s", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        }
    }
}

static void add_controller_mappings(void)
{
    // The files are added in order: engine mappings, then the game's, then the user's file.
    static const char *const files[] = {"metadata/engine_controller_mappings.txt",
                                        "metadata/game_controller_mappings.txt", PADMAPPINGS_USER_FILE};
    for (const char *path : files) {
        padmappings_add_file(path);
    }
}

static void fill_path_strings(ScriptHost *ctx, const StartupPaths *paths)
{
    // In production both directories are the write directory. Otherwise base_dir is the
    // installation, and game_dir is the command-line directory or "<install>/mygame".
    if (cvar_game_metadata_deployment) {
        ctx->base_dir = SDL_strdup(paths->write_dir);
        ctx->game_dir = SDL_strdup(paths->write_dir);
    } else if (paths->game_dir) {
        ctx->base_dir = SDL_strdup(paths->install_dir);
        ctx->game_dir = SDL_strdup(paths->game_dir);
    } else {
        ctx->base_dir = SDL_strdup(paths->install_dir);
        SDL_asprintf(&ctx->game_dir, "%s/mygame", paths->install_dir);
    }
}

static void close_startup_scene(RenderContext *context)
{
    // A null scene means there is nothing to hand to the render thread.
    ThreadStreamPack *scene = renderstream_scene_close();
    if (scene) {
        threadstreamqueue_putitem(context->scene_queue, scene);
    }
}

static void shutdown_engine(ScriptHost *ctx, RenderContext *context)
{
    // The runtime's quit! runs first, while every module it may touch still exists.
    if (ctx->mrb) {
        scripthost_call(ctx->mrb, ctx->runtime, "quit!", 0, nullptr);
    }
    audio_quit(ctx->audio);
    httpserver_quit(ctx->http_server); // what is still waiting is answered 503
    if (ctx->http_client) {
        http_quit(ctx->http_client);
        http_client_delete(ctx->http_client);
    }
    if (ctx->file_watch) {
        filewatch_close(ctx->file_watch);
    }
    events_shutdown(context);
    fontmetrics_delete(ctx->font_metrics);
    // The pads are read out before render_context_delete, since the context is gone afterwards.
    // They are shut down only after janitor_quit.
    Gamepads *gamepads = context ? context->gamepads : nullptr;
    TestPads *testpads = context ? context->testpads : nullptr;
    render_context_delete(context);
    janitor_quit(); // the jobs still waiting for the render thread run here, with the devices they name
    if (testpads) {
        testpads_shutdown(testpads);
    }
    if (gamepads) {
        gamepads_shutdown(gamepads);
    }
    // The thread streams, cvars, logging, SDL and PhysFS are torn down last, in that order. exit
    // then reports any start-up status.
    threadstream_quit();
    cvar_quit();
    log_quit();
    SDL_Quit();
    PHYSFS_deinit();
    exit(startup_exit_status());
}
