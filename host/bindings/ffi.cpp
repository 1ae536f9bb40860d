/*
 * Sets up the FFI module for the script VM and provides the CPtr handle object and the main-thread
 * helpers that the other natives use. ffi_init records the calling thread as the main thread and
 * defines the module and its classes. It stores the class pointers in the ScriptHost so later code
 * can find them through scripthost_of, then lets each service's init function add its natives. A
 * CPtr keeps a HandleId in its data pointer slot, and every get, take or retarget goes through the
 * handle registry with a kind.
 */
#include "bindings/ffi.h"

#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/data.h>

#include <cstdint>

#include "bindings/http_natives.h"
#include "bindings/server_natives.h"

// A CPtr holds a handle id, not an address, so nothing it holds is ever dereferenced.
static void cptr_release(mrb_state *, void *) {}
// The release hook is empty because the data slot holds an integer id and never an allocation.
static const mrb_data_type cptr_type = {"CPtr", cptr_release};

static mrb_value cptr_initialize(mrb_state *mrb, mrb_value self);
static mrb_value array_value(mrb_state *mrb, mrb_value self);
static HandleId cptr_id(mrb_state *mrb, mrb_value object);

void ffi_init(ScriptHost *ctx)
{
    mrb_state *mrb = ctx->mrb;
    // This has to come before any native can run, because ffi_on_main_thread compares against this
    // value. The thread that runs ffi_init is the one treated as main.
    ctx->main_thread = SDL_ThreadID();
    ctx->ffi_module = mrb_define_module(mrb, "FFI");
    ctx->ffi_file_class = mrb_define_class_under(mrb, ctx->ffi_module, "File", mrb->object_class);
    ctx->ffi_misc_class = mrb_define_class_under(mrb, ctx->ffi_module, "Misc", mrb->object_class);
    ctx->ffi_mrb_class = mrb_define_class_under(mrb, ctx->ffi_module, "MRB", mrb->object_class);
    RClass *compiler = mrb_define_class_under(mrb, ctx->ffi_module, "Compiler", mrb->object_class);
    ctx->ffi_cptr_class = mrb_define_class_under(mrb, ctx->ffi_module, "CPtr", mrb->object_class);
    // CPtr instances must be DATA objects so that mrb_data_init can put the handle id in their
    // pointer slot.
    MRB_SET_INSTANCE_TT(ctx->ffi_cptr_class, MRB_TT_DATA);
    static const FfiMethodDef cptr_methods[] = {{"initialize", cptr_initialize, MRB_ARGS_NONE()}};
    ffi_define_methods(mrb, ctx->ffi_cptr_class, cptr_methods, 1);
    // The classes are defined above before these calls, because the init functions add their
    // methods to classes that must already exist. Several of them share FFI::Misc.
    ffi_init_file(ctx, ctx->ffi_file_class);
    ffi_init_file_watch(ctx);
    ffi_init_misc(ctx, ctx->ffi_misc_class);
    ffi_init_package(ctx, ctx->ffi_misc_class);
    http_natives_init(ctx);
    server_natives_init(ctx);
    ffi_init_json(ctx, ctx->ffi_misc_class);
    ffi_init_xml(ctx, ctx->ffi_misc_class);
    ffi_init_extensions(ctx, ctx->ffi_misc_class);
    ffi_init_measure(ctx);
    ffi_init_fn(ctx);
    ffi_init_geometry(ctx);
    ffi_init_outputs(ctx);
    ffi_init_matrix(ctx);
    ffi_init_array(ctx);
    ffi_init_mrb(ctx, ctx->ffi_mrb_class, compiler);
    ffi_init_process(ctx);
    ffi_init_replay(ctx);
    ffi_init_replay_events(ctx);
    ffi_init_spawn(ctx);
    ffi_init_test_hooks(ctx);
    ffi_init_controller_config(ctx, ctx->ffi_misc_class);
    ffi_init_test_controllers(ctx);
    static const FfiMethodDef array_methods[] = {{"value", array_value, MRB_ARGS_REQ(1)}};
    ffi_define_methods(mrb, mrb->array_class, array_methods, 1);
}

// Saving and restoring the GC arena around each definition keeps the arena from growing with the
// number of methods.
void ffi_define_methods(mrb_state *mrb, RClass *klass, const FfiMethodDef *defs, int count)
{
    for (int i = 0; i < count; i++) {
        const int ai = mrb_gc_arena_save(mrb);
        mrb_define_method(mrb, klass, defs[i].name, defs[i].fn, defs[i].aspec);
        mrb_gc_arena_restore(mrb, ai);
    }
}

int ffi_on_main_thread(mrb_state *mrb)
{
    return SDL_ThreadID() == scripthost_of(mrb)->main_thread;
}

int ffi_run_on_main_thread(mrb_state *mrb, JanitorJobFn job, void *request)
{
    // On the main thread the job runs at once and 1 is returned. Otherwise the result of
    // janitor_queue_job decides whether the caller keeps ownership of the request.
    if (ffi_on_main_thread(mrb)) {
        job(request);
        return 1;
    }
    return janitor_queue_job(job, request, JANITOR_MAIN_THREAD, 0);
}

mrb_value ffi_cptr_new(mrb_state *mrb, int kind, void *pointer)
{
    // mrb_obj_new runs cptr_initialize, which leaves id 0 in the slot. The set call then replaces
    // it with a freshly registered id.
    mrb_value object = mrb_obj_new(mrb, scripthost_of(mrb)->ffi_cptr_class, 0, nullptr);
    ffi_cptr_set(mrb, object, kind, pointer);
    return object;
}

void ffi_cptr_set(mrb_state *mrb, mrb_value object, int kind, void *pointer)
{
    // Only a DATA object that is a kind of FFI::CPtr gets retargeted. Any other value is left
    // unchanged and nothing is reported.
    if (mrb_type(object) != MRB_TT_DATA || !mrb_obj_is_kind_of(mrb, object, scripthost_of(mrb)->ffi_cptr_class)) {
        return; // not a CPtr: nothing of ours to retarget
    }
    // Each call registers a new id. The id itself, cast to a pointer, is what gets stored, never
    // the object's address.
    const HandleId id = handle_register(kind, pointer);
    mrb_data_init(object, (void *)(uintptr_t)id, &cptr_type);
}

void *ffi_cptr_get(mrb_state *mrb, mrb_value object, int kind)
{
    return handle_lookup(cptr_id(mrb, object), kind);
}

void *ffi_cptr_take(mrb_state *mrb, mrb_value object, int kind)
{
    return handle_take(cptr_id(mrb, object), kind);
}

static mrb_value cptr_initialize(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    // A CPtr made by a bare CPtr.new holds a null slot, which reads as id 0.
    mrb_data_init(self, nullptr, &cptr_type);
    return self;
}

// Anything that is not a CPtr made by the host (another object, a copy, a bare
// CPtr.new) yields id 0, which names nothing.
static HandleId cptr_id(mrb_state *mrb, mrb_value object)
{
    // mrb_data_check_get_ptr gives NULL for a value without cptr_type, so such a value becomes id
    // 0.
    return (HandleId)(uintptr_t)mrb_data_check_get_ptr(mrb, object, &cptr_type);
}

static mrb_value array_value(mrb_state *mrb, mrb_value self)
{
    mrb_int index;
    mrb_get_args(mrb, "i", &index);
    // mrb_ary_entry counts a negative index from the end, so -1 gives the last element. An index
    // outside the array gives nil.
    return mrb_ary_entry(self, index);
}
