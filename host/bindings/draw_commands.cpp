// FFI::Draw commands: screenshots, the grid, sprites to unload, cursor, window,
// pixel arrays, URLs, and the two simulated render resets.
#include "bindings/ffi.h"

#include <mruby/string.h>

#include "stream/renderstream_commands.h"
#include "bindings/pack_ruby.h"

// Each native registered in ffi_init_draw_commands is declared ahead of its methods table.
static mrb_value draw_screenshot(mrb_state *mrb, mrb_value self);
static mrb_value draw_set_grid(mrb_state *mrb, mrb_value self);
static mrb_value draw_unload_sprite(mrb_state *mrb, mrb_value self);
static mrb_value draw_set_cursor(mrb_state *mrb, mrb_value self);
static mrb_value draw_set_system_cursor(mrb_state *mrb, mrb_value self);
static mrb_value draw_toggle_cursor(mrb_state *mrb, mrb_value self);
static mrb_value draw_set_mouse_grab(mrb_state *mrb, mrb_value self);
static mrb_value draw_toggle_fullscreen(mrb_state *mrb, mrb_value self);
static mrb_value draw_set_window_scale(mrb_state *mrb, mrb_value self);
static mrb_value draw_upload_pixel_array(mrb_state *mrb, mrb_value self);
static mrb_value draw_openurl(mrb_state *mrb, mrb_value self);
static mrb_value draw_simulate_render_targets_reset(mrb_state *mrb, mrb_value self);
static mrb_value draw_simulate_render_device_reset(mrb_state *mrb, mrb_value self);
static void fill_pixels(uint32_t *pixels, uint64_t count, void *array);
static void push_event(Uint32 type);

// Adds to ctx->ffi_draw_class, so it has to run after ffi_init_draw has created that class, which
// is where it is called.
void ffi_init_draw_commands(ScriptHost *ctx)
{
    // The Ruby names here mostly lack the draw_ prefix, and the two simulate natives take no
    // arguments.
    static const FfiMethodDef methods[] = {
        {"draw_screenshot", draw_screenshot, MRB_ARGS_REQ(22)},
        {"set_grid", draw_set_grid, MRB_ARGS_REQ(3)},
        {"unload_sprite", draw_unload_sprite, MRB_ARGS_REQ(1)},
        {"set_cursor", draw_set_cursor, MRB_ARGS_REQ(3)},
        {"set_system_cursor", draw_set_system_cursor, MRB_ARGS_REQ(1)},
        {"toggle_cursor", draw_toggle_cursor, MRB_ARGS_REQ(1)},
        {"set_mouse_grab", draw_set_mouse_grab, MRB_ARGS_REQ(1)},
        {"toggle_fullscreen", draw_toggle_fullscreen, MRB_ARGS_REQ(1)},
        {"set_window_scale", draw_set_window_scale, MRB_ARGS_REQ(1)},
        {"upload_pixel_array", draw_upload_pixel_array, MRB_ARGS_REQ(4)},
        {"openurl", draw_openurl, MRB_ARGS_REQ(1)},
        {"simulate_render_targets_reset", draw_simulate_render_targets_reset, MRB_ARGS_NONE()},
        {"simulate_render_device_reset", draw_simulate_render_device_reset, MRB_ARGS_NONE()},
    };
    ffi_define_methods(ctx->mrb, ctx->ffi_draw_class, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

// The sprite-shaped arguments after the colour are read and not used.
static mrb_value draw_screenshot(mrb_state *mrb, mrb_value self)
{
    // 22 values: the path, x, y, w, h, angle, a, r, g, b, four unused, the two flips, then six
    // more unused.
    mrb_value path, x, y, w, h, angle, a, r, g, b, unused[10];
    mrb_bool flip_h, flip_v;
    mrb_get_args(mrb, "Sooooooooooooobboooooo", &path, &x, &y, &w, &h, &angle, &a, &r, &g, &b, &unused[0],
                 &unused[1], &unused[2], &unused[3], &flip_h, &flip_v, &unused[4], &unused[5], &unused[6], &unused[7],
                 &unused[8], &unused[9]);
    // Screenshots are written under the game directory and nowhere else.
    if (!ffi_path_is_confined(RSTRING_PTR(path), (size_t)RSTRING_LEN(path), 0)) {
        // mrb_raisef does not return, so renderstream_screenshot is never reached with a path that
        // failed the check.
        mrb_raisef(mrb, E_ARGUMENT_ERROR, "Screenshot path '%v' must be relative and stay inside the game directory.", path);
    }
    // Any value that is not numeric becomes 0. The colour is passed as angle, r, g, b and then a
    // last, which differs from the order it was read in (a before r).
    renderstream_screenshot(RSTRING_PTR(path), (size_t)RSTRING_LEN(path), ruby_to_float_or_default(x, 0),
                            ruby_to_float_or_default(y, 0), ruby_to_float_or_default(w, 0),
                            ruby_to_float_or_default(h, 0), ruby_to_int_or_default(angle, 0),
                            ruby_to_int_or_default(r, 0), ruby_to_int_or_default(g, 0), ruby_to_int_or_default(b, 0),
                            ruby_to_int_or_default(a, 0));
    return mrb_nil_value();
}

static mrb_value draw_set_grid(mrb_state *mrb, mrb_value self)
{
    mrb_float origin_x, origin_y;
    mrb_int y_direction;
    // "ffi" has mruby convert the two origins to floats and the direction to an integer, or raise.
    // The direction then goes through int_to_int32_clamped.
    mrb_get_args(mrb, "ffi", &origin_x, &origin_y, &y_direction);
    renderstream_set_grid(double_to_float_or_default(origin_x, 0), double_to_float_or_default(origin_y, 0),
                          int_to_int32_clamped(y_direction));
    return mrb_nil_value();
}

static mrb_value draw_unload_sprite(mrb_state *mrb, mrb_value self)
{
    const char *path;
    // "z" needs a String and gives a NUL-terminated pointer. Because the length comes from
    // SDL_strlen, the path ends at its first NUL byte.
    mrb_get_args(mrb, "z", &path);
    renderstream_unload_sprite(path, SDL_strlen(path));
    return mrb_nil_value();
}

// A nil image selects the default cursor.
static mrb_value draw_set_cursor(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_int hot_x, hot_y;
    // "z!" lets nil through as a NULL path, which is why the length is chosen conditionally and is
    // 0 for nil.
    mrb_get_args(mrb, "z!ii", &path, &hot_x, &hot_y);
    renderstream_set_cursor(path, path ? SDL_strlen(path) : 0, int_to_int32_clamped(hot_x), int_to_int32_clamped(hot_y));
    return mrb_nil_value();
}

static mrb_value draw_set_system_cursor(mrb_state *mrb, mrb_value self)
{
    const char *name;
    mrb_get_args(mrb, "z", &name);
    renderstream_system_cursor(name, SDL_strlen(name));
    return mrb_nil_value();
}

static mrb_value draw_toggle_cursor(mrb_state *mrb, mrb_value self)
{
    mrb_bool show;
    // "b" takes Ruby truthiness: only nil and false hide the cursor, so 0 or "" show it.
    mrb_get_args(mrb, "b", &show);
    renderstream_show_cursor(show);
    return mrb_nil_value();
}

static mrb_value draw_set_mouse_grab(mrb_state *mrb, mrb_value self)
{
    mrb_int mode;
    // Any Integer is accepted and narrowed by int_to_int32_clamped. A non-Integer raises in
    // mrb_get_args.
    mrb_get_args(mrb, "i", &mode);
    renderstream_mouse_grab(int_to_int32_clamped(mode));
    return mrb_nil_value();
}

static mrb_value draw_toggle_fullscreen(mrb_state *mrb, mrb_value self)
{
    mrb_bool enable;
    mrb_get_args(mrb, "b", &enable);
    renderstream_fullscreen(enable);
    return mrb_nil_value();
}

// Anything that is not a number (nil, booleans, Symbols, ...) is the scale 1.
static mrb_value draw_set_window_scale(mrb_state *mrb, mrb_value self)
{
    mrb_value scale;
    mrb_get_args(mrb, "o", &scale);
    // 1.0f is the fallback for anything ruby_to_float_or_default cannot read as a number.
    renderstream_window_scale(ruby_to_float_or_default(scale, 1.0f));
    return mrb_nil_value();
}

// The sizes are checked against the pixels actually given, in 64 bits, before anything
// is written: a game that asks for more pixels than it supplies gets an error instead
// of a texture made from memory it never filled.
static mrb_value draw_upload_pixel_array(mrb_state *mrb, mrb_value self)
{
    const char *name;
    mrb_int width, height, given;
    const mrb_value *pixels;
    // "a" yields a pointer to the Array's elements plus their count in given. The pointer is used
    // only within this call.
    mrb_get_args(mrb, "ziia", &name, &width, &height, &pixels, &given);
    uint64_t bytes = 0;
    // Range-checking before the int32 casts stops a huge width from wrapping. A false result from
    // renderstream_pixel_array_size also raises.
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX ||
        !renderstream_pixel_array_size((int32_t)width, (int32_t)height, &bytes)) {
        mrb_raisef(mrb, E_ARGUMENT_ERROR, "pixel array size %i x %i is out of range", width, height);
    }
    // Bytes become a pixel count at four bytes per pixel, matching fill_pixels' uint32_t output.
    // For example, 1024 bytes means 256 elements are needed.
    const uint64_t needed = bytes / 4;
    // An Array longer than needed passes the check; only a shorter one raises.
    if ((uint64_t)given < needed) {
        mrb_raisef(mrb, E_ARGUMENT_ERROR, "pixel array %s of %i x %i needs %i pixels, got %i", name, width, height,
                   (mrb_int)needed, given);
    }
    // fill_pixels is handed over as a callback with the element pointer as its context. The count
    // it receives comes from renderstream_pixel_array.
    renderstream_pixel_array(name, SDL_strlen(name), (int32_t)width, (int32_t)height, fill_pixels, (void *)pixels);
    return mrb_nil_value();
}

static mrb_value draw_openurl(mrb_state *mrb, mrb_value self)
{
    const char *url;
    mrb_get_args(mrb, "z", &url);
    renderstream_open_url(url, SDL_strlen(url));
    return mrb_nil_value();
}

static mrb_value draw_simulate_render_targets_reset(mrb_state *mrb, mrb_value self)
{
    // Nothing is written to the render stream. The reset travels as an SDL event.
    push_event(SDL_RENDER_TARGETS_RESET);
    return mrb_nil_value();
}

static mrb_value draw_simulate_render_device_reset(mrb_state *mrb, mrb_value self)
{
    push_event(SDL_RENDER_DEVICE_RESET);
    return mrb_nil_value();
}

// One 32-bit pixel per Integer (its low 32 bits); nil and anything else is 0.
static void fill_pixels(uint32_t *pixels, uint64_t count, void *array)
{
    const mrb_value *elements = (const mrb_value *)array;
    for (uint64_t i = 0; i < count; i++) {
        const mrb_value value = elements[i];
        // Integer -1 gives 0xFFFFFFFF and 0x1000000FF gives 0xFF. A Float such as 1.0 gives 0, not
        // 1.
        pixels[i] = mrb_integer_p(value) ? (uint32_t)mrb_integer(value) : 0;
    }
}

// SDL allows pushing events from any thread; the render thread's pump reacts to them.
static void push_event(Uint32 type)
{
    SDL_Event event;
    // Zeroing the whole union leaves every field past type at zero for whoever reads the event.
    SDL_zero(event);
    event.type = type;
    SDL_PushEvent(&event);
}
