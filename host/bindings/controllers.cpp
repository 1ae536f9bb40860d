#include "bindings/controllers.h"

#include <mruby/array.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include "input/padkeys.h"
#include "input/padrecord.h"

static_assert((int)QZV_PLAYERS == (int)PAD_PLAYERS && (int)QZV_KEYS_PER_PLAYER == (int)PADKEYS_COUNT,
              "the script host keeps the key states of every polled key and player");

static const char *const PLAYER_WORDS[QZV_PLAYERS] = {"one", "two", "three", "four"};

static void tell_connection(ScriptHost *ctx, int32_t player, const char *change);
static void tell_raw_joystick(ScriptHost *ctx, int32_t jid, const PadJoystickInfo *info);

void controllers_deliver_keys(ScriptHost *ctx)
{
    static const char *const calls[] = {nullptr, "controller_key_down", "controller_key_held", "controller_key_up"};
    mrb_state *mrb = ctx->mrb;
    for (int player = 0; player < QZV_PLAYERS; player++) {
        for (int key = 0; key < QZV_KEYS_PER_PLAYER; key++) {
            const PadKeyCall call = padkeys_deliver(&ctx->key_states[player][key]);
            if (call == PADKEY_CALL_NONE) {
                continue;
            }
            mrb_value args[2] = {mrb_fixnum_value(player + 1), mrb_fixnum_value(key)};
            scripthost_call(mrb, ctx->runtime, calls[call], 2, args);
        }
    }
}

void controllers_deliver_record(ScriptHost *ctx, const SDL_Event *event)
{
    PadRecord record;
    if (!padrecord_load(event, &record)) {
        return;
    }
    switch (record.kind) {
    case PADRECORD_SNAPSHOT:
        for (int player = 0; player < QZV_PLAYERS; player++) {
            ctx->pad_keys[player] = record.snapshot.keys[player];
            for (int axis = 0; axis < PAD_STICK_AXES; axis++) {
                ctx->analog[player][axis] = record.snapshot.sticks[player][axis];
            }
        }
        break;
    case PADRECORD_CONNECTED:
        tell_connection(ctx, record.player, "connected");
        break;
    case PADRECORD_DISCONNECTED:
        tell_connection(ctx, record.player, "disconnected");
        break;
    case PADRECORD_RAW_CONNECTED:
        if (record.raw.info) {
            tell_raw_joystick(ctx, record.raw.jid, record.raw.info);
        }
        break;
    default:
        break;
    }
}

void controllers_poll(ScriptHost *ctx)
{
    for (int player = 0; player < QZV_PLAYERS; player++) {
        padkeys_poll(ctx->key_states[player], ctx->pad_keys[player]);
    }
}

// The runtime's stick methods and what each remembers (runtime/c_bridge.rb), by player
// and axis; interned for the VM they were last used with.
struct StickNames {
    mrb_state *mrb = nullptr;
    mrb_sym method[QZV_PLAYERS][PAD_STICK_AXES];
    mrb_sym memory[QZV_PLAYERS][PAD_STICK_AXES];
};

// The runtime rounds a value to whole thousands (toward zero, as Numeric#idiv does) and
// does nothing with one equal to what it remembers, except mark player one's controller
// active while the right stick's y is away from rest. A call that would do nothing is
// not made: resting sticks cost no script call.
void controllers_deliver_sticks(ScriptHost *ctx)
{
    static const char *const axes[] = {"left_analog_x", "left_analog_y", "right_analog_x", "right_analog_y"};
    enum { RIGHT_Y = 3 };
    static StickNames names;
    mrb_state *mrb = ctx->mrb;
    if (names.mrb != mrb) {
        char name[48];
        for (int player = 0; player < QZV_PLAYERS; player++) {
            for (int axis = 0; axis < PAD_STICK_AXES; axis++) {
                SDL_snprintf(name, sizeof(name), "%s_player_%d", axes[axis], player + 1);
                names.method[player][axis] = mrb_intern_cstr(mrb, name);
                SDL_snprintf(name, sizeof(name), "@previous_%s_player_%d", axes[axis], player + 1);
                names.memory[player][axis] = mrb_intern_cstr(mrb, name);
            }
        }
        names.mrb = mrb;
    }
    for (int player = 0; player < QZV_PLAYERS; player++) {
        for (int axis = 0; axis < PAD_STICK_AXES; axis++) {
            const int32_t value = ctx->analog[player][axis];
            const mrb_int rounded = (mrb_int)(value / 1000) * 1000;
            const mrb_value memory = mrb_iv_get(mrb, ctx->runtime, names.memory[player][axis]);
            const bool marks_active = player == 0 && axis == RIGHT_Y && rounded != 0;
            if (mrb_integer_p(memory) && mrb_integer(memory) == rounded && !marks_active) {
                continue;
            }
            mrb_value argument = mrb_fixnum_value(value);
            mrb_funcall_argv(mrb, ctx->runtime, names.method[player][axis], 1, &argument);
            scripthost_report_exception(mrb);
        }
    }
}

static void tell_connection(ScriptHost *ctx, int32_t player, const char *change)
{
    if (player < 1 || player > QZV_PLAYERS) {
        return;
    }
    char method[40];
    SDL_snprintf(method, sizeof(method), "controller_%s_%s", PLAYER_WORDS[player - 1], change);
    scripthost_call(ctx->mrb, ctx->runtime, method, 0, nullptr);
}

// The runtime hears of the joystick with the value each axis rests at, so the
// configuration screen measures a press from there and not from its first movement.
static void tell_raw_joystick(ScriptHost *ctx, int32_t jid, const PadJoystickInfo *info)
{
    mrb_state *mrb = ctx->mrb;
    mrb_value rest = mrb_ary_new_capa(mrb, info->axis_count);
    for (int axis = 0; axis < info->axis_count; axis++) {
        mrb_ary_push(mrb, rest, mrb_fixnum_value(info->rest[axis]));
    }
    mrb_value args[4] = {mrb_fixnum_value(jid), mrb_str_new_cstr(mrb, info->name), mrb_str_new_cstr(mrb, info->guid), rest};
    scripthost_call(mrb, ctx->runtime, "rawjoystick_connected", 4, args);
}
