// Translating queued window-system event batches into calls on the runtime object
// (simulation thread).
#pragma once
#include "script/scripthost.h"
#include "render/render_context.h"

void events_deliver(ScriptHost *ctx, RenderContext *context); // every queued batch, oldest first, then back to the pool; ctx->view becomes the newest sizes
void events_deliver_sizes(ScriptHost *ctx);                   // device_and_render_sizes when the sizes changed (once the grid is set), and set_resize_occurred
void events_shutdown(RenderContext *context);                 // after the simulation thread ends: undelivered batches and finger records
