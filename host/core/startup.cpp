#include "core/startup.h"

#include <physfs.h>
#include <cstdio>
#include <cstdlib>

#include "core/log.h"

static int startup_status = 0;

void startup_fail(const char *fmt, ...)
{
    log_emergency_quit();
    char message[256];
    va_list ap;
    va_start(ap, fmt);
    SDL_vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);
    fprintf(stderr, "\n\n%s:\n%s\n\n", "Startup failure!", message);
    fflush(stderr);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Startup failure!", message, nullptr);
    PHYSFS_deinit();
    SDL_Quit();
    exit(1);
}

void startup_set_exit_status(int status)
{
    startup_status = status;
}

int startup_exit_status(void)
{
    return startup_status;
}
