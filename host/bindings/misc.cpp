// FFI::Misc: logging, console variables, window and device queries for scripts.
#include "bindings/ffi.h"

#include <mruby/array.h>
#include <mruby/string.h>

#include "core/network.h"
#include "core/cvar.h"
#include "core/janitor.h"
#include "core/log.h"
#include "render/render_context.h"

// Window-system calls belong to the render (main) thread; natives running on the
// simulation thread hand them over through the main-thread job queue.
static const Uint32 CLIPBOARD_WAIT_MS = 2000;

// Shared by the waiting simulation thread and the job on the main thread. The job sets text before
// it posts done.
struct ClipboardRequest {
    SDL_sem *done;
    // The count starts at 2 before the job is queued, because the job may run and release before
    // the waiter goes on.
    SDL_atomic_t refs; // the waiter and the job; the last to let go frees the request
    char *text;
};

// Belongs to title_job once it is queued. title is an SDL_strdup copy, so it does not depend on
// the script's String.
struct TitleRequest {
    RenderContext *render;
    char *title;
};

static mrb_value misc_log(mrb_state *mrb, mrb_value self);
static mrb_value misc_log_escape(mrb_state *mrb, mrb_value self);
static mrb_value misc_log_outside(mrb_state *mrb, mrb_value self);
static mrb_value misc_cvar_register(mrb_state *mrb, mrb_value self);
static mrb_value misc_cvar_get(mrb_state *mrb, mrb_value self);
static mrb_value misc_cvar_set(mrb_state *mrb, mrb_value self);
static mrb_value misc_cvar_islocked(mrb_state *mrb, mrb_value self);
static mrb_value misc_device_size(mrb_state *mrb, mrb_value self);
static mrb_value misc_getclipboard(mrb_state *mrb, mrb_value self);
static mrb_value misc_set_window_title(mrb_state *mrb, mrb_value self);
static mrb_value misc_get_local_ip_address(mrb_state *mrb, mrb_value self);
static int cvar_type_from_name(const char *name);
static char *read_clipboard(void);
static char *read_clipboard_on_main_thread(void);
static void clipboard_job(void *arg);
static void clipboard_release(ClipboardRequest *request);
static void title_job(void *arg);
static void apply_window_title(RenderContext *render, const char *title);

void ffi_init_misc(ScriptHost *ctx, RClass *misc)
{
    static const FfiMethodDef methods[] = {
        {"log", misc_log, MRB_ARGS_REQ(3)},
        {"log_escape", misc_log_escape, MRB_ARGS_REQ(1)},
        {"log_outside", misc_log_outside, MRB_ARGS_REQ(4)},
        {"cvar_register", misc_cvar_register, MRB_ARGS_REQ(4)},
        {"cvar_get", misc_cvar_get, MRB_ARGS_REQ(1)},
        {"cvar_set", misc_cvar_set, MRB_ARGS_REQ(2)},
        {"cvar_islocked", misc_cvar_islocked, MRB_ARGS_REQ(1)},
        {"device_size", misc_device_size, MRB_ARGS_NONE()},
        {"getclipboard", misc_getclipboard, MRB_ARGS_NONE()},
        {"set_window_title", misc_set_window_title, MRB_ARGS_REQ(1)},
        {"get_local_ip_address", misc_get_local_ip_address, MRB_ARGS_NONE()},
    };
    ffi_define_methods(ctx->mrb, misc, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

static mrb_value misc_log(mrb_state *mrb, mrb_value self)
{
    const char *subsystem = nullptr;
    mrb_int level = 0;
    const char *message = nullptr;
    // A nil message is passed on as a null pointer. The level is cast to int without clamping.
    mrb_get_args(mrb, "z!iz!", &subsystem, &level, &message);
    log_write(subsystem ? subsystem : "Game", (int)level, message);
    return mrb_nil_value();
}

static mrb_value misc_log_escape(mrb_state *mrb, mrb_value self)
{
    const char *text;
    mrb_int len;
    // The "s" format gives bytes and a length, so text after an embedded NUL is also handed to
    // log_escape.
    mrb_get_args(mrb, "s", &text, &len);
    char *escaped = log_escape(text, (size_t)len);
    // A null result counts as out of memory. Nothing is allocated yet, so raising here leaks
    // nothing.
    if (!escaped) {
        mrb_raise(mrb, E_RUNTIME_ERROR, "Out of memory escaping text for the log");
    }
    // The String is copied from the escaped buffer, which this function owns and frees.
    const mrb_value result = mrb_str_new_cstr(mrb, escaped);
    SDL_free(escaped);
    return result;
}

// subsystem (nil: "Game"), level, origin, text: the text's lines escaped and marked.
static mrb_value misc_log_outside(mrb_state *mrb, mrb_value self)
{
    const char *subsystem = nullptr;
    mrb_int level = 0;
    const char *origin = nullptr;
    const char *text = nullptr;
    mrb_int len = 0;
    // Unlike the subsystem, origin cannot be nil.
    mrb_get_args(mrb, "z!izs", &subsystem, &level, &origin, &text, &len);
    // The level is clamped rather than cast. For example, 2**40 becomes INT32_MAX instead of
    // wrapping.
    log_outside(subsystem ? subsystem : "Game", (int)SDL_clamp(level, (mrb_int)INT32_MIN, (mrb_int)INT32_MAX), origin, text,
                (size_t)len);
    return mrb_nil_value();
}

static mrb_value misc_cvar_register(mrb_state *mrb, mrb_value self)
{
    const char *name, *desc, *type_name, *deflt;
    mrb_get_args(mrb, "zzzz", &name, &desc, &type_name, &deflt);
    const int type = cvar_type_from_name(type_name);
    // 0 is cvar_type_from_name's answer for a name it does not know.
    if (type == 0) {
        log_error("Engine", "Can't register cvar '%s' with unknown type '%s' (try 'string', 'int', 'uint', 'float', or 'bool').",
                  name, type_name);
        return mrb_false_value();
    }
    return mrb_bool_value(cvar_register(name, type, desc, nullptr, deflt) != 0);
}

static mrb_value misc_cvar_get(mrb_state *mrb, mrb_value self)
{
    const char *name;
    mrb_get_args(mrb, "z", &name);
    int type = 0;
    // Returns the cvar's storage and writes its type. Null means no such cvar, which scripts see
    // as nil.
    void *storage = cvar_get(name, &type, nullptr);
    if (!storage) {
        return mrb_nil_value();
    }
    switch (type) {
    case CVAR_TYPE_STRING: {
        // String storage holds a char pointer. A null string reads as "".
        const char *text = *(char **)storage;
        return mrb_str_new_cstr(mrb, text ? text : "");
    }
    case CVAR_TYPE_INT:
        return mrb_fixnum_value(*(int32_t *)storage);
    case CVAR_TYPE_UINT:
        // A uint can exceed INT32_MAX (for example 4000000000), so it goes through mrb_int_value.
        return mrb_int_value(mrb, *(uint32_t *)storage);
    case CVAR_TYPE_FLOAT:
        return mrb_float_value(mrb, *(float *)storage);
    case CVAR_TYPE_BOOL:
        // Bools are stored as int32. Any nonzero value is true.
        return mrb_bool_value(*(int32_t *)storage != 0);
    default:
        return mrb_nil_value();
    }
}

static mrb_value misc_cvar_set(mrb_state *mrb, mrb_value self)
{
    const char *name, *value;
    mrb_get_args(mrb, "zz", &name, &value);
    return mrb_bool_value(cvar_set(name, value) != 0);
}

static mrb_value misc_cvar_islocked(mrb_state *mrb, mrb_value self)
{
    const char *name;
    mrb_get_args(mrb, "z", &name);
    return mrb_bool_value(cvar_islocked(name) != 0);
}

// Desktop windows have no fixed device size; scripts read nil from the empty answer.
static mrb_value misc_device_size(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    // An empty Array.
    return mrb_ary_new(mrb);
}

static mrb_value misc_getclipboard(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    // On the main thread SDL is called directly. Otherwise the read is queued and waited for.
    char *text = ffi_on_main_thread(mrb) ? read_clipboard() : read_clipboard_on_main_thread();
    // A null result reads as "": an empty or unavailable clipboard, a failed queue or a timeout.
    // SDL_free accepts null.
    mrb_value result = mrb_str_new_cstr(mrb, text ? text : "");
    SDL_free(text);
    return result;
}

static mrb_value misc_set_window_title(mrb_state *mrb, mrb_value self)
{
    const char *title;
    mrb_get_args(mrb, "z", &title);
    RenderContext *render = scripthost_of(mrb)->render;
    // On the main thread the title is applied at once. No job or copy is needed.
    if (ffi_on_main_thread(mrb)) {
        apply_window_title(render, title);
        return mrb_nil_value();
    }
    TitleRequest *request = (TitleRequest *)SDL_malloc(sizeof(TitleRequest));
    // If either allocation fails, the title is dropped and nil is returned.
    if (!request || !(request->title = SDL_strdup(title))) {
        SDL_free(request);
        return mrb_nil_value();
    }
    request->render = render;
    // If queueing fails, title_job never runs, so the request is freed here. Otherwise title_job
    // frees it.
    if (!janitor_queue_job(title_job, request, JANITOR_MAIN_THREAD, 0)) {
        SDL_free(request->title);
        SDL_free(request);
    }
    return mrb_nil_value();
}

static mrb_value misc_get_local_ip_address(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    char address[64];
    // No address is reported as nil.
    if (!network_get_local_address(address, sizeof(address))) {
        return mrb_nil_value();
    }
    return mrb_str_new_cstr(mrb, address);
}

// Relies on the CVAR_TYPE_ values following the order of names. For example, "float" is index 3,
// so it returns CVAR_TYPE_STRING + 3.
static int cvar_type_from_name(const char *name)
{
    static const char *const names[] = {"string", "int", "uint", "float", "bool"};
    for (int i = 0; i < 5; i++) {
        if (SDL_strcmp(name, names[i]) == 0) {
            return CVAR_TYPE_STRING + i;
        }
    }
    // 0 means no match.
    return 0;
}

// SDL's text (freed with SDL_free), or null when the clipboard is empty or unavailable.
static char *read_clipboard(void)
{
    if (!SDL_HasClipboardText()) {
        return nullptr;
    }
    char *text = SDL_GetClipboardText();
    // An empty string from SDL is freed and reported as null, so callers see one case for nothing.
    if (text && !text[0]) {
        SDL_free(text);
        return nullptr;
    }
    return text;
}

// Waits a bounded time: at shutdown the render thread may have stopped running jobs.
static char *read_clipboard_on_main_thread(void)
{
    // calloc leaves text null, so releasing before the job has run frees nothing extra.
    ClipboardRequest *request = (ClipboardRequest *)SDL_calloc(1, sizeof(ClipboardRequest));
    if (!request || !(request->done = SDL_CreateSemaphore(0))) {
        SDL_free(request);
        return nullptr;
    }
    SDL_AtomicSet(&request->refs, 2);
    if (!janitor_queue_job(clipboard_job, request, JANITOR_MAIN_THREAD, 0)) {
        // The job will never run, so its share is dropped and the release below frees everything.
        SDL_AtomicSet(&request->refs, 1);
        clipboard_release(request);
        return nullptr;
    }
    char *text = nullptr;
    // 0 means the job posted within CLIPBOARD_WAIT_MS. The text is taken and the field nulled, so
    // the release does not free it. On a timeout, the job may still run later, and whoever
    // releases last frees its text.
    if (SDL_SemWaitTimeout(request->done, CLIPBOARD_WAIT_MS) == 0) {
        text = request->text;
        request->text = nullptr;
    }
    clipboard_release(request);
    return text;
}

static void clipboard_job(void *arg)
{
    ClipboardRequest *request = (ClipboardRequest *)arg;
    request->text = read_clipboard();
    // The post comes before the release, so the request is still alive while the waiter wakes and
    // reads text.
    SDL_SemPost(request->done);
    clipboard_release(request);
}

static void clipboard_release(ClipboardRequest *request)
{
    // SDL_AtomicAdd returns the previous value, so 1 means this caller held the last reference.
    if (SDL_AtomicAdd(&request->refs, -1) != 1) {
        return;
    }
    // Frees text the waiter never took, such as after a timeout.
    SDL_free(request->text);
    SDL_DestroySemaphore(request->done);
    SDL_free(request);
}

static void title_job(void *arg)
{
    TitleRequest *request = (TitleRequest *)arg;
    apply_window_title(request->render, request->title);
    SDL_free(request->title);
    SDL_free(request);
}

static void apply_window_title(RenderContext *render, const char *title)
{
    // A null context, or one without a window, is ignored.
    if (render && render->window) {
        SDL_SetWindowTitle(render->window, title);
    }
}
