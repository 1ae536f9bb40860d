// The render thread's scene reader: the input is one packed scene (header included),
// executed by scene_execute on a real render context (SDL's dummy video driver and its
// software renderer) as the render loop does: once catching up, once in full, then
// redrawn as the kept scene, and presented. Tags, lengths, texts and integers are taken
// as they come: the reader must read any of them without a memory error or undefined
// behaviour.
//
// Two things alone are first brought within what the scene writer ever produces, as
// the reader relies on them: every float field is a number within +-2^24
// (PACK_FLOAT_LIMIT, bindings/pack_ruby.h), turned into pixels unchecked, and the
// passes command counts the passes that follow, the size of a table made before they
// are read. make_writable() walks the scene as the reader does to find them, and stops
// where the reader stops (a malformed buffer ends the scene there).
//
// The virtual file system holds what scenes name: "font.ttf" (the small font of the
// TTF corpus) and a 16x16 PNG at "sprites/square.png", also usable as a cursor. The
// canvas is in HD mode in a small window, so scaling and letterboxing take part.
// Screenshots go to a directory of their own, emptied after each run. What a scene may
// leave behind (textures, render targets, fonts, cursors, the grid, the window size) is
// reset after each run, so every input starts from the same state; only the default
// font keeps the glyphs it has cached, until they need a second page.
#include <SDL.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/cvar.h"
#include "core/log.h"
#include "core/metadata.h"
#include "core/signals.h"
#include "media/image.h"
#include "render/cursor.h"
#include "render/fontatlas.h"
#include "render/render_context.h"
#include "render/scene.h"
#include "render/texture.h"
#include "stream/scene_format.h"
#include "stream/threadstream.h"
#include "fuzz_support.h"

#ifndef QZV_FUZZ_FONT
#error "QZV_FUZZ_FONT names the font fixture"
#endif

// Opening a link starts the desktop's browser, once per scene that asks: the fuzzed
// scenes open none. (Defined here, it takes the place of SDL's for this program.)
extern "C" int SDL_OpenURL(const char *url)
{
    return url ? 0 : SDL_InvalidParamError("url");
}

// ---- Scenes as the writer writes them --------------------------------------------------------

static const float WRITER_FLOAT_LIMIT = 16777216.0f;

// Field layouts in stream order: f float, i int32, b buffer (length, bytes, zero, padding).
static const char RECT_FIELDS[] = "fffffiiiiiff";
static const char SPRITE_FIELDS[] = "bffffffffiiiiffffffffiiffiiff";
static const char LABEL_FIELDS[] = "fffbbfiiiiiiififif";
static const char LINE_FIELDS[] = "fffffiiiii";
static const char PASS_HEADER_FIELDS[] = "iiiibiiii";

// Reads as the reader does: a value past the end sets the error, which ends every loop
// once the record in hand is read.
struct SceneWalk {
    uint8_t *data;
    size_t len;
    size_t pos;
    bool error;

    bool at_end() const { return error || pos >= len; }
};

static bool walk_word(SceneWalk &walk, int32_t *value)
{
    if (walk.pos > walk.len || walk.len - walk.pos < 4) {
        walk.error = true;
        return false;
    }
    memcpy(value, walk.data + walk.pos, 4);
    walk.pos += 4;
    return true;
}

static int32_t walk_int(SceneWalk &walk)
{
    int32_t value = 0;
    walk_word(walk, &value);
    return value;
}

static void walk_float(SceneWalk &walk)
{
    int32_t bits = 0;
    if (!walk_word(walk, &bits)) {
        return;
    }
    float value;
    memcpy(&value, &bits, 4);
    value = std::isnan(value) ? 0.0f : std::fmax(-WRITER_FLOAT_LIMIT, std::fmin(WRITER_FLOAT_LIMIT, value));
    memcpy(walk.data + walk.pos - 4, &value, 4);
}

static void walk_buffer(SceneWalk &walk)
{
    int32_t n = 0;
    if (!walk_word(walk, &n) || n == -1) {
        return;
    }
    if (n < 0 || (uint64_t)n + 1 > walk.len - walk.pos || walk.data[walk.pos + (size_t)n] != 0) {
        walk.len = walk.pos; // see make_writable
        walk.error = true;
        return;
    }
    walk.pos = (walk.pos + (size_t)n + 1 + 3) & ~(size_t)3;
}

static void walk_fields(SceneWalk &walk, const char *layout)
{
    for (const char *field = layout; *field; field++) {
        switch (*field) {
        case 'f': walk_float(walk); break;
        case 'i': walk_int(walk); break;
        default: walk_buffer(walk); break;
        }
    }
}

// The count is also brought to what the writer writes: the number of passes that follow
// (the reader sizes a table by it before reading them).
static void walk_passes(SceneWalk &walk)
{
    const size_t count_at = walk.pos;
    const int32_t count = walk_int(walk);
    walk_int(walk); // takes a screenshot
    int32_t i = 0;
    for (; i < count && !walk.at_end(); i++) {
        walk_fields(walk, PASS_HEADER_FIELDS);
        while (!walk.at_end()) {
            const int32_t tag = walk_int(walk);
            if (tag == SCENE_TAG_END_OF_PASS) {
                break;
            }
            switch (tag) {
            case SCENE_TAG_SOLID: case SCENE_TAG_BORDER: walk_fields(walk, RECT_FIELDS); break;
            case SCENE_TAG_SPRITE: walk_fields(walk, SPRITE_FIELDS); break;
            case SCENE_TAG_LABEL: walk_fields(walk, LABEL_FIELDS); break;
            case SCENE_TAG_LINE: walk_fields(walk, LINE_FIELDS); break;
            default: break; // one word, as the reader skips it
            }
        }
    }
    if (i < count && count_at + 4 <= walk.len) {
        memcpy(walk.data + count_at, &i, 4);
    }
}

// Answers the length to run: a buffer the reader refuses ends the scene right after its
// length word. The reader would read the rest of the record from there, and turning
// those bytes into writable floats could make the refused buffer acceptable.
static size_t make_writable(uint8_t *data, size_t len)
{
    SceneWalk walk = {data, len, SCENE_HEADER_BYTES, false};
    while (!walk.at_end()) {
        switch (walk_int(walk)) {
        case SCENE_TAG_NOTHING: break;
        case SCENE_TAG_SET_GRID: walk_fields(walk, "ffi"); break;
        case SCENE_TAG_RENDER_PASSES: walk_passes(walk); break;
        case SCENE_TAG_SCREENSHOT: walk_fields(walk, "bffffiiiii"); break;
        case SCENE_TAG_UNLOAD_SPRITE: case SCENE_TAG_OPEN_URL: case SCENE_TAG_SYSTEM_CURSOR: walk_fields(walk, "b"); break;
        case SCENE_TAG_SHOW_CURSOR: case SCENE_TAG_FULLSCREEN: case SCENE_TAG_MOUSE_GRAB: walk_fields(walk, "i"); break;
        case SCENE_TAG_WINDOW_SCALE: walk_fields(walk, "f"); break;
        case SCENE_TAG_PIXEL_ARRAY: walk_fields(walk, "biib"); break;
        case SCENE_TAG_SET_CURSOR: walk_fields(walk, "bii"); break;
        default: return walk.len; // the reader stops here
        }
    }
    return walk.len;
}

// ---- The render context ----------------------------------------------------------------------

// A small window: every scene is drawn three times, and the software renderer's cost is
// in its pixels. The canvas is scaled by 0.25 into it, with letterbox bars around it.
static const int WINDOW_WIDTH = 480, WINDOW_HEIGHT = 270;

static EngineSignals signals;
static RenderContext *context;
static std::filesystem::path screenshot_dir;

static void write_sprite(void)
{
    std::vector<uint32_t> pixels(16 * 16);
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = (i % 3 == 0) ? 0xFF2040E0u : 0x80FFFFFFu;
    }
    size_t len = 0;
    void *png = encode_png(pixels.data(), 16, 16, 0, 0, &len);
    if (!png) {
        fuzz::die("cannot encode the sprite");
    }
    std::filesystem::create_directories(fuzz::scratch_root() / "sprites");
    fuzz::write_file("sprites/square.png", png, len);
    SDL_free(png);
}

static void set_locked(const char *name, const char *value)
{
    cvar_unlock(name);
    cvar_set(name, value);
    cvar_lock(name);
}

// Back to the state right after start-up, but for the screenshot canvas (its size
// follows the window, which is put back too).
static void reset_context(void)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(context->window, &w, &h);
    if ((SDL_GetWindowFlags(context->window) & SDL_WINDOW_FULLSCREEN) != 0 || w != WINDOW_WIDTH || h != WINDOW_HEIGHT) {
        SDL_SetWindowFullscreen(context->window, 0);
        SDL_SetWindowSize(context->window, WINDOW_WIDTH, WINDOW_HEIGHT);
        render_context_update_sizes(context);
    }
    texture_map_delete(context->texture_map);
    context->texture_map = texture_map_allocate();
    font_map_delete(context->font_map);
    context->font_map = font_map_allocate();
    cursor_map_delete(context->cursor_map);
    context->cursor_map = nullptr;
    // The default font keeps its glyphs from run to run (a new page costs more than most
    // scenes) until they need a second page.
    const GlyphPage *pages = context->default_font ? context->default_font->cache->pages : nullptr;
    if (!context->default_font || (pages && pages->next)) {
        fontatlas_delete(context->default_font);
        context->default_font = fontatlas_new(context->renderer, "font.ttf");
    }
    if (!context->texture_map || !context->font_map || !context->default_font) {
        fuzz::die("cannot reset the render context");
    }
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SetRelativeMouseMode(SDL_FALSE);
    draw_init(context, screenshot_dir.c_str());
    context->grid_origin_x = context->grid_origin_y = 0;
    context->grid_centred = 0;
    std::error_code error;
    if (!std::filesystem::is_empty(screenshot_dir, error)) {
        for (const auto &child : std::filesystem::directory_iterator(screenshot_dir, error)) {
            std::filesystem::remove_all(child.path(), error);
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !log_init() || !threadstream_init()) {
        fuzz::die(SDL_GetError());
    }
    if (!register_renderer_cvars() || !register_metadata_cvars()) {
        fuzz::die("cvar registration failed");
    }
    set_locked("game_metadata.hd", "true");
    const std::filesystem::path &root = fuzz::mount_scratch();
    fuzz::copy_fixture(QZV_FUZZ_FONT, "font.ttf");
    write_sprite();
    screenshot_dir = root.string() + "-screenshots";
    std::filesystem::create_directories(screenshot_dir);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(screenshot_dir, ignored);
    });
    signals_reset(&signals);
    context = render_context_new(&signals);
    if (!context) {
        fuzz::die(SDL_GetError());
    }
    reset_context();
    fuzz::drain_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A pack of exactly the input's size, not one from the pool: a read past the scene's
    // end is then a read past its memory, which the address sanitizer reports.
    std::vector<uint8_t> walked(data, data + size);
    const size_t len = make_writable(walked.data(), size);
    std::vector<uint8_t> bytes(walked.begin(), walked.begin() + (ptrdiff_t)len);
    ThreadStreamPack scene = {};
    scene.data = bytes.data();
    scene.len = scene.capacity = bytes.size();
    const SceneMode modes[] = {SCENE_MODE_CATCH_UP, SCENE_MODE_FULL, SCENE_MODE_REDRAW};
    for (SceneMode mode : modes) {
        scene.error = 0;
        context->needs_clear = 1;
        scene_execute(context, &scene, mode);
    }
    SDL_RenderPresent(context->renderer);
    reset_context();
    fuzz::drain_log();
    return 0;
}
