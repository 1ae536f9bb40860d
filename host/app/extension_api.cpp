#include "app/extension_api.h"

#include <SDL.h>
#include <signal.h>

#include "core/log.h"
#include "stream/renderstream_commands.h"

static void copy_pixels(uint32_t *pixels, uint64_t count, void *data);

extern "C" void qzv_log_write(const char *subsys, int level, const char *message)
{
    log_write(subsys, level, message);
}

// Goes through the scene writer like every other command, so an upload made while a
// pass is being written lands after the passes instead of inside one.
extern "C" void qzv_upload_pixel_array(const char *name, int w, int h, const void *pixels)
{
    if (!name || !pixels || w <= 0 || h <= 0 || (int64_t)w * h * 4 > INT32_MAX) {
        return;
    }
    renderstream_pixel_array(name, SDL_strlen(name), w, h, copy_pixels, (void *)pixels);
}

extern "C" void *qzv_load_image(const char *, int *, int *)
{
    return nullptr;
}

extern "C" void qzv_free_image(void *)
{
}

extern "C" void ignore_sigpipe(void)
{
    static int done = 0;
    if (!done) {
        signal(SIGPIPE, SIG_IGN);
        done = 1;
    }
}

static void copy_pixels(uint32_t *pixels, uint64_t count, void *data)
{
    SDL_memcpy(pixels, data, count * 4);
}
