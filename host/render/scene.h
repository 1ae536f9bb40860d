// Executing scenes on the render thread: one iteration polls events, runs the newest
// scene (older ones in catch-up mode), presents and measures the render frame rate.
#pragma once
#include "render/render_context.h"

enum SceneMode { SCENE_MODE_FULL, SCENE_MODE_CATCH_UP, SCENE_MODE_REDRAW };

void draw_init(RenderContext *context, const char *screenshot_dir); // directory screenshots are written under
int draw_iteration(RenderContext *context);                          // one render frame; returns scenes run in catch-up mode
void scene_execute(RenderContext *context, ThreadStreamPack *scene, SceneMode mode); // run every command of one scene
