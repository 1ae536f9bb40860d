#include "core/startup.h"

#include <fcntl.h>
#include <physfs.h>
#include <signal.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "core/janitor.h"
#include "core/log.h"
#include "core/metadata.h"

static int startup_status = 0;
static void (*startup_undo_work)(void *data) = nullptr; // undoes start-up work running beside the main thread
static void *startup_undo_data = nullptr;

static void end_failed_run_on_signals(void);
static void show_box_for_players(const char *message);
static void end_failed_run(int sig);

void startup_fail(const char *fmt, ...)
{
    char message[256];
    va_list ap;
    va_start(ap, fmt);
    SDL_vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);
    if (cvar_game_metadata_deployment) {
        end_failed_run_on_signals(); // before anything is printed: whoever reads it may signal at once
    }
    log_error("Engine", "Startup failure! %s", message);
    log_emergency_quit();
    fprintf(stderr, "\n\n%s:\n%s\n\n", "Startup failure!", message);
    fflush(stderr);
    if (cvar_game_metadata_deployment) {
        show_box_for_players(message);
    }
    startup_undo();
    janitor_quit(); // its workers read SDL's hints, which SDL_Quit frees
    if (PHYSFS_isInit()) {
        PHYSFS_deinit();
    }
    SDL_Quit();
    exit(1);
}

void startup_set_undo(void (*undo)(void *data), void *data)
{
    startup_undo_work = undo;
    startup_undo_data = data;
}

// Exiting under such work would tear its libraries down while it runs or holds them.
void startup_undo(void)
{
    void (*undo)(void *) = startup_undo_work;
    void *data = startup_undo_data;
    startup_set_undo(nullptr, nullptr);
    if (undo) {
        undo(data);
    }
}

void startup_set_exit_status(int status)
{
    startup_status = status;
}

int startup_exit_status(void)
{
    return startup_status;
}

// The box waits for a player to close it; a signal ends the failed run all the same,
// so nothing that manages processes (a launcher, a CI job) waits on it forever. A signal
// that came earlier, while SDL's own handler turned it into a quit event, counts too.
static void end_failed_run_on_signals(void)
{
    signal(SIGTERM, end_failed_run);
    signal(SIGINT, end_failed_run);
    if (SDL_WasInit(SDL_INIT_EVENTS) && SDL_HasEvent(SDL_QUIT)) {
        end_failed_run(SIGTERM);
    }
}

static void show_box_for_players(const char *message)
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Startup failure!", message, nullptr);
}

// SDL shows the box from a child process it forks; the child goes too, or it would
// outlive us holding our standard output open. Only async-signal-safe calls here.
static void end_failed_run(int sig)
{
    char path[64] = "/proc/self/task/";
    size_t len = sizeof("/proc/self/task/") - 1;
    char digits[16];
    size_t count = 0;
    for (long pid = (long)getpid(); pid > 0 && count < sizeof(digits); pid /= 10) {
        digits[count++] = (char)('0' + pid % 10);
    }
    while (count > 0) {
        path[len++] = digits[--count];
    }
    const char tail[] = "/children";
    for (size_t i = 0; i < sizeof(tail); i++) {
        path[len++] = tail[i];
    }
    const int fd = open(path, O_RDONLY);
    if (fd >= 0) {
        char text[256];
        const ssize_t got = read(fd, text, sizeof(text) - 1);
        close(fd);
        long child = 0;
        for (ssize_t i = 0; i < got; i++) {
            if (text[i] >= '0' && text[i] <= '9') {
                child = child * 10 + (text[i] - '0');
            } else if (child > 0) {
                kill((pid_t)child, SIGKILL);
                child = 0;
            }
        }
    }
    _exit(1);
}
