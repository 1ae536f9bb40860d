// Shared state of one scene's execution on the render thread.
#pragma once
#include "render/render_context.h"
#include "stream/scene_format.h"
#include "render/scene.h"

// Labels draw in output pixels: no logical size, clipped to where the canvas shows. A run
// of labels, one record after another, switches to that and back once.
struct LabelRun {
    int active;
    int logical_w, logical_h;  // restored when the run ends
    float sx, sy;              // the canvas's scale and viewport before the run
    SDL_Rect viewport;
};

struct PassState {
    RenderContext *context;
    int draws;               // the pass's records are drawn (not just read past)
    int letterboxed;         // the screen or the screenshot canvas: letterbox offsets apply
    int32_t origin_x, origin_y;
    int into_target;         // a render target: it holds premultiplied colour meanwhile (render/target_alpha.h)
    LabelRun label_run;
};

struct PlacedRect {
    float x, y, w, h; // device pixels, top-left origin
};

void scene_execute_passes(RenderContext *context, ThreadStreamPack *scene, SceneMode mode);
void scene_execute_screenshot(RenderContext *context, ThreadStreamPack *scene, SceneMode mode);
void scene_draw_record(PassState *pass, ThreadStreamPack *scene, int32_t tag); // one primitive record
void scene_place_point(const PassState *pass, float x, float y, float *dx, float *dy);
PlacedRect scene_place_rect(const PassState *pass, float x, float y, float w, float h);
SDL_BlendMode scene_blend_mode(int32_t blendmode_enum);
uint8_t scene_channel(int32_t value);      // clamped to 0..255
void scene_select_screen(RenderContext *context);
