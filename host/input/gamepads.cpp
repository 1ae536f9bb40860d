/*
 * Keeps SDL game controllers in four player slots, opens unrecognised joysticks as raw devices for
 * configuration, and turns device changes and player input into pad records. Each SDL event polled
 * on the pumping thread goes through gamepads_react, which acts on arrivals and removals and
 * overwrites the event in place with a record when the game must hear of it, or blanks a foreign
 * pad record. Conversions made between pumps queue records as notices, drained oldest first by
 * gamepads_take_notice. gamepads_take_snapshot polls the occupied slots after a pump and emits a
 * record only when the state differs from the last one sent. gamepads_batch_lost clears that
 * memory, and gamepads_shutdown closes everything the module opened.
 */
#include "input/gamepads.h"

#include <cstddef>

#include "core/cvar.h"
#include "core/log.h"
#include "input/padkeys.h"
#include "input/padmappings.h"

// Read on each device arrival, not cached, so a change applies from the next joystick or
// controller connected; 0 is also the registered default.
int32_t cvar_controller_config_ui = 0;

// A receiver that presents itself as a joystick but is none (a wireless keyboard's
// dongle); it is never opened.
static const Uint16 IGNORED_VENDOR = 0x046D;
// Vendor and product must both match; joystick_added still logs such a device, and never opens it.
static const Uint16 IGNORED_PRODUCT = 0xC626;

// Indexed by slot (0 is player one), for the disconnect log line.
static const char *const PLAYER_WORDS[PAD_PLAYERS] = {"one", "two", "three", "four"};

static int open_controller(Gamepads *pads, int device_index);
static void log_controller_info(SDL_GameController *controller);
static void controller_removed(Gamepads *pads, SDL_Event *event);
static void joystick_added(Gamepads *pads, SDL_Event *event);
static PadJoystickInfo *joystick_info(SDL_Joystick *joystick, const char *name);
static int keep_raw_joystick(Gamepads *pads, SDL_Joystick *joystick);
static void push_notice(Gamepads *pads, const PadRecord *record);
static void read_player(SDL_GameController *controller, uint32_t *keys, int16_t sticks[PAD_STICK_AXES]);
static int device_index_of(SDL_JoystickID jid);
static int grow(void **items, int *capacity, int needed, size_t item_size);

int gamepads_register_cvars(void)
{
    // Answers cvar_register_int's result unchanged.
    return cvar_register_int("controller.config_ui",
                             "Use the controller config UI? 0==for unknown joysticks, 1==for all joysticks, -1==for no joysticks",
                             &cvar_controller_config_ui, 0);
}

void gamepads_init(Gamepads *pads, const char *user_mappings_dir)
{
    // Zeroing leaves every slot free, every list empty with zero capacity, and sent_valid 0, so
    // the first snapshot always goes out.
    SDL_zerop(pads);
    // A null directory becomes an empty string, so the later path building and log lines always
    // get a string.
    pads->user_mappings_dir = SDL_strdup(user_mappings_dir ? user_mappings_dir : "");
}

void gamepads_react(Gamepads *pads, SDL_Event *event)
{
    switch (event->type) {
    case PADRECORD_EVENT_TYPE:
        event->type = SDL_FIRSTEVENT; // pushed by someone else: only the engine writes pad records
        break;
    case SDL_CONTROLLERDEVICEADDED: {
        const int index = event->cdevice.which;
        const char *name = SDL_GameControllerNameForIndex(index);
        log_info("Engine", "Game controller connect: idx=%d (%s)", index, name ? name : "");
        // With the cvar at 1 every joystick takes the raw path in joystick_added, so the
        // controller event opens nothing; player stays 0 and the event passes on unchanged.
        const int player = cvar_controller_config_ui < 1 ? open_controller(pads, index) : 0;
        if (player) {
            PadRecord record = {PADRECORD_EVENT_TYPE, PADRECORD_CONNECTED, {}};
            record.player = player;
            // The record replaces the device event in the same slot, so it travels in the batch
            // where SDL's event sat.
            padrecord_store(event, &record);
        }
        break;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
        controller_removed(pads, event);
        break;
    case SDL_JOYDEVICEADDED:
        joystick_added(pads, event);
        break;
    default:
        break;
    }
}

int gamepads_take_notice(Gamepads *pads, SDL_Event *slot)
{
    // Notices form a first-in first-out queue: with three waiting, the first is copied out, the
    // count drops to two and those two records slide down one place.
    if (pads->notice_count == 0) {
        return 0;
    }
    padrecord_store(slot, &pads->notices[0]);
    pads->notice_count--;
    SDL_memmove(pads->notices, pads->notices + 1, (size_t)pads->notice_count * sizeof(PadRecord));
    return 1;
}

int gamepads_take_snapshot(Gamepads *pads, SDL_Event *slot)
{
    // Zero-initialised, so an empty slot reports no keys and sticks at 0.
    PadRecord record = {PADRECORD_EVENT_TYPE, PADRECORD_SNAPSHOT, {}};
    for (int player = 0; player < PAD_PLAYERS; player++) {
        if (pads->slots[player]) {
            read_player(pads->slots[player], &record.snapshot.keys[player], record.snapshot.sticks[player]);
        }
    }
    // The whole snapshot is compared bytewise; an identical one queues nothing and answers 0.
    if (pads->sent_valid && SDL_memcmp(&pads->sent, &record.snapshot, sizeof(PadSnapshot)) == 0) {
        return 0;
    }
    pads->sent = record.snapshot;
    pads->sent_valid = 1;
    padrecord_store(slot, &record);
    return 1;
}

void gamepads_batch_lost(Gamepads *pads)
{
    // The game never received the last snapshot, so the next one must be sent even if it matches
    // it.
    pads->sent_valid = 0;
}

void gamepads_close_raw_joystick(Gamepads *pads, SDL_JoystickID jid)
{
    // Removal swaps the last entry into the hole, so order is not kept; an id not in the list
    // changes nothing.
    for (int i = 0; i < pads->raw_count; i++) {
        if (SDL_JoystickInstanceID(pads->raw[i]) == jid) {
            SDL_JoystickClose(pads->raw[i]);
            pads->raw[i] = pads->raw[--pads->raw_count];
            return;
        }
    }
}

void gamepads_convert_raw_joystick(Gamepads *pads, SDL_JoystickID jid)
{
    // Closed as a raw joystick first; the device is then looked up again by instance id, and an
    // index of -1 means SDL no longer lists it.
    gamepads_close_raw_joystick(pads, jid);
    const int index = device_index_of(jid);
    if (index < 0 || !SDL_IsGameController(index)) {
        return;
    }
    const int player = open_controller(pads, index);
    if (player) {
        PadRecord record = {PADRECORD_EVENT_TYPE, PADRECORD_CONNECTED, {}};
        record.player = player;
        // Called between pumps with no polled event to overwrite, so the connect record waits as a
        // notice for the next batch.
        push_notice(pads, &record);
    }
}

void gamepads_add_mapping(Gamepads *pads, const char *mapping)
{
    char why[256];
    // why receives the refusal reason; the mapping is saved only after SDL accepted it, and a
    // failed save leaves it in SDL's database for this run.
    if (!padmappings_add(mapping, why, sizeof(why))) {
        log_warn("Engine", "Controller mapping refused, not saved (%s): %s", why, mapping);
        return;
    }
    if (!padmappings_save_user(pads->user_mappings_dir, mapping)) {
        log_error("Engine", "Couldn't save the controller mapping to %s%s", pads->user_mappings_dir, PADMAPPINGS_USER_FILE);
    }
}

void gamepads_shutdown(Gamepads *pads)
{
    // Player slots are closed first, then the raw joysticks; the final zeroing returns the struct
    // to its pre-init state.
    for (SDL_GameController *&controller : pads->slots) {
        if (controller) {
            SDL_GameControllerClose(controller);
            controller = nullptr;
        }
    }
    for (int i = 0; i < pads->raw_count; i++) {
        SDL_JoystickClose(pads->raw[i]);
    }
    SDL_free(pads->raw);
    SDL_free(pads->notices); // conversions only ever queue slot records, which own nothing
    SDL_free(pads->user_mappings_dir);
    SDL_zerop(pads);
}

// Opens the device as a game controller and gives it the first free player slot;
// answers the player (1 to 4), or 0 when it could not be opened or no slot was free.
static int open_controller(Gamepads *pads, int device_index)
{
    SDL_GameController *controller = SDL_GameControllerOpen(device_index);
    if (!controller) {
        log_error("Engine", "Failed to open new controller! (%s)", SDL_GetError());
        return 0;
    }
    // Logged before the slot check, so a controller that is then refused still appears in the log.
    log_controller_info(controller);
    int free_slot = -1;
    // Scans from player four down to player one, so the last free slot seen is the lowest: with
    // players one and three free, free_slot ends at 0 and the answer is 1. Every slot is also
    // checked for this very handle before one is chosen.
    for (int player = PAD_PLAYERS - 1; player >= 0; player--) {
        if (pads->slots[player] == controller) {
            SDL_GameControllerClose(controller); // already a player's: SDL handed out the same controller again
            return 0;
        }
        if (!pads->slots[player]) {
            free_slot = player;
        }
    }
    if (free_slot < 0) {
        log_info("Engine", "No available controller slots, ignoring.");
        // The open above must be balanced even though the controller is refused.
        SDL_GameControllerClose(controller);
        return 0;
    }
    pads->slots[free_slot] = controller;
    log_info("Engine", "  Assigned to: player %d", free_slot + 1);
    return free_slot + 1;
}

static void log_controller_info(SDL_GameController *controller)
{
    SDL_Joystick *joystick = SDL_GameControllerGetJoystick(controller);
    // Holds SDL's 32 hexadecimal GUID digits plus the terminator.
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof(guid));
    const char *name = SDL_GameControllerName(controller);
    // SDL allocates the mapping text; it is freed at the end of this function.
    char *mapping = SDL_GameControllerMapping(controller);
    log_info("Engine", "New controller info:");
    log_info("Engine", "  Instance: %d", (int)SDL_JoystickInstanceID(joystick));
    log_info("Engine", "  Device name: %s", name ? name : "");
    log_info("Engine", "  Player index: %d", SDL_GameControllerGetPlayerIndex(controller));
    log_info("Engine", "  GUID: %s", guid);
    log_info("Engine", "  USB Vendor: 0x%X", (unsigned)SDL_GameControllerGetVendor(controller));
    log_info("Engine", "  USB Product: 0x%X", (unsigned)SDL_GameControllerGetProduct(controller));
    log_info("Engine", "  USB Product version: 0x%X", (unsigned)SDL_GameControllerGetProductVersion(controller));
    log_info("Engine", "  Controller Mapping: %s", mapping ? mapping : "");
    SDL_free(mapping);
}

// Only a controller in a player's slot is the engine's to close; SDL may know others
// (opened by a test's virtual device, say) that are not ours.
static void controller_removed(Gamepads *pads, SDL_Event *event)
{
    const SDL_JoystickID jid = event->cdevice.which;
    // Null when SDL has no open controller for this instance id; the event is then left as SDL's
    // removal event.
    SDL_GameController *controller = SDL_GameControllerFromInstanceID(jid);
    if (!controller) {
        log_info("Engine", "Game controller disconnect: instance=%d (%s)", (int)jid, "[don't know name?]");
        return;
    }
    const char *name = SDL_GameControllerName(controller);
    log_info("Engine", "Game controller disconnect: instance=%d (%s)", (int)jid, name ? name : "");
    for (int player = 0; player < PAD_PLAYERS; player++) {
        if (pads->slots[player] == controller) {
            log_info("Engine", "This was player %s's controller.", PLAYER_WORDS[player]);
            pads->slots[player] = nullptr;
            SDL_GameControllerClose(controller);
            PadRecord record = {PADRECORD_EVENT_TYPE, PADRECORD_DISCONNECTED, {}};
            record.player = player + 1;
            // Only a slot-held controller rewrites the event into a disconnect record with the
            // player number (slot index plus one).
            padrecord_store(event, &record);
            return;
        }
    }
    log_info("Engine", "This controller was not assigned to a player.");
}

static void joystick_added(Gamepads *pads, SDL_Event *event)
{
    const int index = event->jdevice.which;
    // At -1 no joystick is opened here, whether or not SDL could map it.
    if (cvar_controller_config_ui < 0) {
        log_info("Engine", "New non-controller joystick connected, but cvar_controller_config_ui is set to not configure them. Ignoring.");
        return;
    }
    // At 0, devices SDL can map are left to the controller-added branch; at 1 every joystick goes
    // on to be opened raw.
    if (cvar_controller_config_ui == 0 && SDL_IsGameController(index)) {
        return; // its controller event opens it
    }
    const char *listed = SDL_JoystickNameForIndex(index);
    // The copy is freed at the end on every path past this point; a failed copy drops the device
    // silently.
    char *name = SDL_strdup(listed ? listed : "");
    if (!name) {
        return;
    }
    const Uint16 vendor = SDL_JoystickGetDeviceVendor(index);
    const Uint16 product = SDL_JoystickGetDeviceProduct(index);
    const int ignore = vendor == IGNORED_VENDOR && product == IGNORED_PRODUCT;
    log_info("Engine", "New non-controller joystick connected! idx=%d name='%s' vendor=0x%X, product=0x%X, ignore=%s", index,
             name, (unsigned)vendor, (unsigned)product, ignore ? "true" : "false");
    // joystick is null both for the ignored device and for a failed open; only the failure is
    // logged as an error.
    SDL_Joystick *joystick = ignore ? nullptr : SDL_JoystickOpen(index);
    if (!ignore && !joystick) {
        log_error("Engine", "Failed to open joystick idx %d ('%s'): %s", index, name, SDL_GetError());
    }
    const SDL_JoystickID jid = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    // An open joystick with a negative instance id is closed and treated as not opened.
    if (joystick && jid < 0) {
        log_error("Engine", "Failed get jid for joystick idx %d ('%s'): %s", index, name, SDL_GetError());
        SDL_JoystickClose(joystick);
        joystick = nullptr;
    }
    PadJoystickInfo *info = joystick ? joystick_info(joystick, name) : nullptr;
    // The joystick is kept only if its info was built and it joined the raw list; otherwise both
    // are released (freeing a null info is harmless).
    if (joystick && (!info || !keep_raw_joystick(pads, joystick))) {
        SDL_free(info);
        SDL_JoystickClose(joystick);
        joystick = nullptr;
    }
    if (joystick) {
        log_info("Engine", "Opened joystick '%s': idx=%d jid=%u guid='%s'", name, index, (unsigned)jid, info->guid);
        PadRecord record = {PADRECORD_EVENT_TYPE, PADRECORD_RAW_CONNECTED, {}};
        record.raw.jid = jid;
        // info is not freed on this path: the record carries the pointer onward.
        record.raw.info = info;
        padrecord_store(event, &record);
    }
    SDL_free(name);
}

// An axis rests where it reads as the joystick is plugged in (a trigger at one end), so
// a press that is over before the next poll still binds from there.
static PadJoystickInfo *joystick_info(SDL_Joystick *joystick, const char *name)
{
    const size_t name_len = SDL_strlen(name);
    // One allocation holds the fixed part and the name with its terminator: for the name "Pad",
    // offsetof(PadJoystickInfo, name) plus 4 bytes. calloc zeroes every rest value beyond
    // axis_count.
    PadJoystickInfo *info = (PadJoystickInfo *)SDL_calloc(1, offsetof(PadJoystickInfo, name) + name_len + 1);
    if (!info) {
        return nullptr;
    }
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), info->guid, sizeof(info->guid));
    SDL_memcpy(info->name, name, name_len + 1);
    const int axes = SDL_JoystickNumAxes(joystick);
    // A negative axis count from SDL becomes 0; a joystick with more axes than PAD_REST_AXES_MAX
    // records only the first ones.
    info->axis_count = SDL_clamp(axes, 0, (int)PAD_REST_AXES_MAX);
    for (int axis = 0; axis < info->axis_count; axis++) {
        info->rest[axis] = SDL_JoystickGetAxis(joystick, axis);
    }
    return info;
}

static int keep_raw_joystick(Gamepads *pads, SDL_Joystick *joystick)
{
    // On a failed growth the list is unchanged and the caller closes the joystick.
    if (!grow((void **)&pads->raw, &pads->raw_capacity, pads->raw_count + 1, sizeof(SDL_Joystick *))) {
        return 0;
    }
    pads->raw[pads->raw_count++] = joystick;
    return 1;
}

static void push_notice(Gamepads *pads, const PadRecord *record)
{
    // If growth fails the record is dropped without a log line.
    if (grow((void **)&pads->notices, &pads->notice_capacity, pads->notice_count + 1, sizeof(PadRecord))) {
        pads->notices[pads->notice_count++] = *record;
    }
}

static void read_player(SDL_GameController *controller, uint32_t *keys, int16_t sticks[PAD_STICK_AXES])
{
    // Every SDL button and axis is read into a zeroed reading, which padkeys_flags turns into key
    // bits; the four stick axes are then copied out in the order left X, left Y, right X, right Y.
    PadReading reading = {};
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; button++) {
        reading.buttons[button] = SDL_GameControllerGetButton(controller, (SDL_GameControllerButton)button);
    }
    for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; axis++) {
        reading.axes[axis] = SDL_GameControllerGetAxis(controller, (SDL_GameControllerAxis)axis);
    }
    *keys = padkeys_flags(&reading);
    static const SDL_GameControllerAxis stick_axes[PAD_STICK_AXES] = {
        SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY};
    for (int i = 0; i < PAD_STICK_AXES; i++) {
        sticks[i] = reading.axes[stick_axes[i]];
    }
}

static int device_index_of(SDL_JoystickID jid)
{
    // Device indexes change as devices come and go, so the instance id is searched among the
    // current ones; -1 when none matches.
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; index++) {
        if (SDL_JoystickGetDeviceInstanceID(index) == jid) {
            return index;
        }
    }
    return -1;
}

static int grow(void **items, int *capacity, int needed, size_t item_size)
{
    if (needed <= *capacity) {
        return 1;
    }
    // Capacity goes 0 to 4, then 4 to 8, 8 to 16; callers ask for one more than the count, so one
    // doubling always covers needed.
    const int wanted = *capacity < 4 ? 4 : *capacity * 2;
    void *grown = SDL_realloc(*items, (size_t)wanted * item_size);
    if (!grown) {
        return 0;
    }
    *items = grown;
    *capacity = wanted;
    return 1;
}
