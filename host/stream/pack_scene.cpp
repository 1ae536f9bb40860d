#include "stream/pack_scene.h"

#include "core/log.h"

static int passes_open = 0;
static int pass_open = 0;
static ThreadStreamPack *loose_primitives = nullptr; // written outside a pass
static ThreadStreamPack *deferred_commands = nullptr; // written inside the passes command

static ThreadStreamPack *side_pack(ThreadStreamPack **slot);
static void splice(ThreadStreamPack *pack, ThreadStreamPack **slot);
static void drop(ThreadStreamPack **slot, const char *what);

ThreadStreamPack *renderstream_primitive_pack(void)
{
    ThreadStreamPack *scene = threadstream_current_pack;
    if (!scene || scene->error) {
        return nullptr;
    }
    return pass_open ? scene : side_pack(&loose_primitives);
}

ThreadStreamPack *renderstream_command_pack(void)
{
    ThreadStreamPack *scene = threadstream_current_pack;
    if (!scene || scene->error) {
        return nullptr;
    }
    return passes_open ? side_pack(&deferred_commands) : scene;
}

void renderstream_scene_begin(void)
{
    passes_open = 0;
    pass_open = 0;
    drop(&loose_primitives, "primitives drawn outside a pass");
    drop(&deferred_commands, "commands issued inside a pass");
}

void renderstream_passes_begin(void)
{
    passes_open = 1;
}

void renderstream_pass_begin(ThreadStreamPack *pack, int is_screen)
{
    pass_open = 1;
    if (is_screen) {
        splice(pack, &loose_primitives);
    }
}

void renderstream_pass_end(void)
{
    pass_open = 0;
}

void renderstream_passes_end(ThreadStreamPack *pack)
{
    passes_open = 0;
    pass_open = 0;
    splice(pack, &deferred_commands);
}

void renderstream_scene_end(void)
{
    renderstream_scene_begin();
}

int renderstream_pass_open(void)
{
    return pass_open;
}

// Side buffers come from the pack pool and go back to it, so a game that never draws
// outside a pass never holds one. Running out of memory fails the scene.
static ThreadStreamPack *side_pack(ThreadStreamPack **slot)
{
    if (!*slot) {
        *slot = threadstream_allocate();
        if (!*slot) {
            threadstream_current_pack->error = 1;
        }
    }
    return *slot;
}

// Records are whole multiples of 4 bytes and the scene's length is too, so copied
// buffers keep their padding rule (offsets counted from the start of the scene).
static void splice(ThreadStreamPack *pack, ThreadStreamPack **slot)
{
    ThreadStreamPack *side = *slot;
    if (!side) {
        return;
    }
    *slot = nullptr;
    if (side->error) {
        pack->error = 1;
    } else if (side->len > 0 && threadstream_claim_space(pack, side->len)) {
        SDL_memcpy(pack->data + pack->len, side->data, side->len);
        pack->len += side->len;
    }
    threadstream_free(side);
}

static void drop(ThreadStreamPack **slot, const char *what)
{
    static uint32_t warnings = 0;
    ThreadStreamPack *side = *slot;
    if (!side) {
        return;
    }
    *slot = nullptr;
    if (side->len > 0) {
        log_limited(&warnings, "Render", LOG_WARN, "Dropped %llu bytes of %s: the scene had no place for them",
                    (unsigned long long)side->len, what);
    }
    threadstream_free(side);
}
