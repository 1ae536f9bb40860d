// Executing scenes on the render thread: one iteration polls events, runs the next
// scene (the oldest waiting; any beyond a short backlog in catch-up mode), presents and
// measures the render frame rate. With nothing new, or a scene that only repeats the one
// shown, and the window intact it presents nothing.
#pragma once
#include "render/render_context.h"

enum SceneMode { SCENE_MODE_FULL, SCENE_MODE_CATCH_UP, SCENE_MODE_REDRAW };

// This many scenes may be left waiting behind the one drawn. A render thread that is
// only late (a busy machine) shows every scene a frame later, as a single-threaded
// program would be late, instead of skipping one; a thread further behind applies the
// oldest in catch-up mode, and the simulation holds back rather than get further ahead.
static const int SCENES_LEFT_WAITING = 1;

void draw_init(RenderContext *context, const char *screenshot_dir); // directory screenshots are written under
int draw_iteration(RenderContext *context);                          // one render frame; returns scenes run in catch-up mode
void scene_execute(RenderContext *context, ThreadStreamPack *scene, SceneMode mode); // run every command of one scene
