#include "stream/renderstream.h"

#include <atomic>

#include "core/log.h"

// The writer's state: one scene at a time, written by one thread.
struct SceneWriter {
    ThreadStreamPack *scene;             // the current scene, or null between scenes
    int passes_open;                     // inside the passes command
    int pass_open;                       // inside one pass
    ThreadStreamPack *loose_primitives;  // written outside a pass
    ThreadStreamPack *deferred_commands; // written inside the passes command
};

static SceneWriter writer;

// Bit 32 marks the base time as taken, so a base of 0 ticks is still a valid value.
static std::atomic<uint64_t> renderstream_base{0};
static const uint64_t RENDERSTREAM_BASE_TAKEN = 1ull << 32;

static ThreadStreamPack *side_pack(ThreadStreamPack **slot);
static void splice(ThreadStreamPack *pack, ThreadStreamPack **slot);
static void drop(ThreadStreamPack **slot, const char *what);
static void reset_routing(void);

ThreadStreamPack *renderstream_scene_open(void)
{
    reset_routing();
    writer.scene = threadstream_allocate();
    if (writer.scene) {
        threadstream_pack_int(writer.scene, 0); // frame time, stamped when the scene closes
        threadstream_pack_int(writer.scene, SCENE_VERSION);
    }
    return writer.scene;
}

ThreadStreamPack *renderstream_scene_close(void)
{
    reset_routing();
    ThreadStreamPack *scene = writer.scene;
    writer.scene = nullptr;
    if (scene && scene->error) {
        threadstream_free(scene);
        return nullptr;
    }
    if (scene) {
        const int32_t frame_time = (int32_t)(SDL_GetTicks() - renderstream_tick_offset());
        SDL_memcpy(scene->data, &frame_time, sizeof(frame_time));
    }
    return scene;
}

ThreadStreamPack *renderstream_current_scene(void)
{
    return writer.scene;
}

ThreadStreamPack *renderstream_primitive_pack(void)
{
    ThreadStreamPack *scene = writer.scene;
    if (!scene || scene->error) {
        return nullptr;
    }
    return writer.pass_open ? scene : side_pack(&writer.loose_primitives);
}

ThreadStreamPack *renderstream_command_pack(void)
{
    ThreadStreamPack *scene = writer.scene;
    if (!scene || scene->error) {
        return nullptr;
    }
    return writer.passes_open ? side_pack(&writer.deferred_commands) : scene;
}

void renderstream_passes_begin(void)
{
    writer.passes_open = 1;
}

void renderstream_pass_begin(ThreadStreamPack *pack, int is_screen)
{
    writer.pass_open = 1;
    if (is_screen) {
        splice(pack, &writer.loose_primitives);
    }
}

void renderstream_pass_end(void)
{
    writer.pass_open = 0;
}

void renderstream_passes_end(ThreadStreamPack *pack)
{
    writer.passes_open = 0;
    writer.pass_open = 0;
    splice(pack, &writer.deferred_commands);
}

uint32_t renderstream_tick_offset(void)
{
    uint64_t base = renderstream_base.load();
    if (base & RENDERSTREAM_BASE_TAKEN) {
        return (uint32_t)base;
    }
    const uint64_t mine = RENDERSTREAM_BASE_TAKEN | SDL_GetTicks();
    // A concurrent first call may win; then its value is the base for everyone.
    if (renderstream_base.compare_exchange_strong(base, mine)) {
        return (uint32_t)mine;
    }
    return (uint32_t)base;
}

static void reset_routing(void)
{
    writer.passes_open = 0;
    writer.pass_open = 0;
    drop(&writer.loose_primitives, "primitives drawn outside a pass");
    drop(&writer.deferred_commands, "commands issued inside a pass");
}

// Side buffers come from the pack pool and go back to it, so a game that never draws
// outside a pass never holds one. Running out of memory fails the scene.
static ThreadStreamPack *side_pack(ThreadStreamPack **slot)
{
    if (!*slot) {
        *slot = threadstream_allocate();
        if (!*slot) {
            writer.scene->error = 1;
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
