// The render context: window, render device, the queues to and from the simulation
// thread, and the geometry that maps the logical canvas onto the window. Render thread
// only (and start-up before the loops run): the simulation thread sees the geometry
// through the snapshot at the head of each event batch.
#pragma once
#include <SDL.h>
#include <cstdint>

#include "core/fps.h"
#include "core/signals.h"
#include "input/eventbatch.h"
#include "stream/threadstream.h"

struct TextureMap;
struct CursorMap;
struct FontMap;
struct FontAtlas;
struct TextCache;
struct Gamepads;
struct TestPads;

struct RenderContext {
    ThreadStreamQueue *scene_queue;   // scenes from the simulation thread
    ThreadStreamQueue *event_queue;   // event batches to the simulation thread, each with a snapshot of the sizes below
    EngineSignals *signals;           // the flags shared with the simulation thread
    Gamepads *gamepads;               // the controllers and joysticks, polled with every batch (input/gamepads.h)
    TestPads *testpads;               // virtual devices that tests plug in (input/testpads.h)
    ThreadStreamPack *kept_scene;     // the last executed scene, redrawn when nothing new arrives
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *checkerboard;        // drawn for images that are missing or broken
    SDL_Texture *screenshot_canvas;   // target of screenshot frames, made on first need
    char *screenshot_dir;             // directory screenshots are written under (the game directory)
    CursorMap *cursor_map;
    TextureMap *texture_map;          // images, pixel arrays and render targets by name
    FontAtlas *default_font;          // from "font.ttf"
    FontMap *font_map;                // font atlases by font path
    TextCache *text_cache;            // laid-out label text, kept between frames
    uint32_t window_id;
    int32_t letterbox_x, letterbox_y;
    int32_t logical_width, logical_height;
    int32_t output_width, output_height;
    int32_t window_width, window_height;
    float scale;
    int32_t texture_scale;
    int32_t initial_window_width, initial_window_height;
    int32_t base_width, base_height;
    int32_t max_texture_width, max_texture_height;
    int32_t truncates_rects;          // the renderer draws rectangles at whole pixels, truncated (the software one)
    int32_t premultiplied_targets;    // render targets keep premultiplied colour between passes (render/target_alpha.h)
    int32_t needs_clear;
    int32_t landscape;
    uint8_t background[3];
    int32_t grid_origin_x, grid_origin_y;
    int32_t current_origin_x, current_origin_y;
    int32_t grid_set;                 // the game's grid origin has arrived: primitives may be drawn
    int32_t grid_centred;
    FpsCounter fps;
    uint32_t frame_counter;
    uint32_t sizes_version;           // bumped by every change of the sizes or the grid
    uint32_t sizes_version_sent;      // the version the last event batch carried
    uint32_t resize_count;            // window size changes so far
    int32_t redraw_needed;            // the window lost what it showed (exposed, resized, reset): draw the kept scene again
    int32_t kept_scene_effects;       // the kept scene did more than draw the screen from what is loaded (one-shot commands,
                                      // screenshots, render targets, images still missing): an identical scene runs all the same
};

extern int32_t cvar_renderer_fullscreen;
extern int32_t cvar_renderer_borderless;
extern int32_t cvar_renderer_start_headless;
extern int32_t cvar_renderer_vsync;
extern uint32_t cvar_renderer_background_sleep;
extern char *cvar_renderer_driver; // empty: SDL's choice

enum { RENDER_BACKGROUND_SLEEP_MAX_MS = 1000 };

int register_renderer_cvars(void);                         // renderer.* variables; 0 on failure
uint32_t render_context_background_sleep_ms(void);         // renderer.background_sleep, at most RENDER_BACKGROUND_SLEEP_MAX_MS
RenderContext *render_context_new(EngineSignals *signals); // window + renderer; null with SDL's error set
void render_context_update_sizes(RenderContext *context);  // scale, letterbox, texture scale; the next event batch carries them
ViewSizes render_context_view_sizes(const RenderContext *context); // the snapshot event batches carry
void render_context_recover_textures(RenderContext *context);       // after a device reset: checkerboard, fonts, image textures, then targets
void render_context_recover_render_targets(RenderContext *context); // after a targets reset: screenshot canvas and render-target textures
void render_context_delete(RenderContext *context);        // releases everything, kept scene back to the pool
