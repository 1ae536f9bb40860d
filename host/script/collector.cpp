#include "script/collector.h"

#include <mruby/gc.h>

// Not generational: in this VM a generational major collection begins by sweeping the
// whole heap at once and ends with a full stop-the-world collection, a pause that grows
// with the game's state; incremental cycles keep every step bounded. Cycles start
// sooner than the VM's default (at twice the heap), as a big game's garbage otherwise
// reaches several times its live state before a cycle has swept it.
static const int INTERVAL_PERCENT = 150;

void collector_init(mrb_state *mrb)
{
    mrb_funcall(mrb, mrb_obj_value(mrb_module_get(mrb, "GC")), "generational_mode=", 1, mrb_false_value());
    mrb->exc = nullptr;
    mrb->gc.interval_ratio = INTERVAL_PERCENT;
}

bool collector_cycle_due(mrb_state *mrb)
{
    const mrb_gc *gc = &mrb->gc;
    if (gc->disabled || gc->iterating) {
        return false;
    }
    return gc->state != MRB_GC_STATE_ROOT || gc->live > gc->threshold;
}

bool collector_step(mrb_state *mrb)
{
    mrb_incremental_gc(mrb);
    return mrb->gc.state != MRB_GC_STATE_ROOT && !mrb->gc.disabled;
}
