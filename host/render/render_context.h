// The render context: window, render device, the queues to and from the simulation
// thread, and the geometry that maps the logical canvas onto the window.
#pragma once
#include <SDL.h>
#include <cstdint>

#include "loop/fps.h"
#include "stream/threadstream.h"

struct TextureMap;
struct CursorMap;
struct FontMap;
struct FontAtlas;

struct RenderContext {
    ThreadStreamQueue *scene_queue;   // scenes from the simulation thread
    ThreadStreamQueue *event_queue;   // event batches to the simulation thread
    ThreadStreamPack *kept_scene;     // the last executed scene, redrawn when nothing new arrives
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *checkerboard;        // drawn for images that are missing or broken
    SDL_Texture *screenshot_canvas;   // target of screenshot frames, made on first need
    CursorMap *cursor_map;
    TextureMap *texture_map;          // images, pixel arrays and render targets by name
    FontAtlas *default_font;          // from "font.ttf"
    FontMap *font_map;                // font atlases by font path
    SDL_mutex *font_lock;             // default font and font map against the simulation thread's text measurement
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
    SDL_atomic_t keyboard_focus;      // written by the simulation thread, read for the background sleep
    SDL_atomic_t mouse_focus;
    int32_t needs_clear;
    int32_t landscape;
    uint8_t background[3];
    int32_t grid_origin_x, grid_origin_y;
    int32_t current_origin_x, current_origin_y;
    SDL_atomic_t grid_set;
    int32_t grid_centred;
    FpsCounter fps;
    SDL_atomic_t render_fps;          // published after every frame, read by the simulation thread
    uint32_t frame_counter;
    SDL_atomic_t sizes_changed;       // set by the render thread, cleared by the simulation tick
};

extern int32_t cvar_renderer_fullscreen;
extern int32_t cvar_renderer_borderless;
extern int32_t cvar_renderer_start_headless;
extern int32_t cvar_renderer_vsync;
extern uint32_t cvar_renderer_background_sleep;
extern char *cvar_renderer_driver; // empty: SDL's choice

int register_renderer_cvars(void);                         // renderer.* variables; 0 on failure
RenderContext *render_context_new(void);                   // window + renderer; null with SDL's error set
void render_context_update_sizes(RenderContext *context);  // scale, letterbox, texture scale
void render_context_recover_textures(RenderContext *context);       // after a device reset: checkerboard, fonts, image textures, then targets
void render_context_recover_render_targets(RenderContext *context); // after a targets reset: screenshot canvas and render-target textures
void render_context_delete(RenderContext *context);        // releases everything, kept scene back to the pool
