// Translating queued window-system event batches into calls on the runtime object
// (simulation thread).
#pragma once
#include "loop/scripthost.h"
#include "render/render_context.h"

void events_deliver(FfiContext *ctx, RenderContext *context); // every queued batch, oldest first, then back to the pool
void events_shutdown(RenderContext *context);                 // after the simulation thread ends: undelivered batches and finger records
