// FFI::ReplayEvents: the input events of a replay, held compact by the host and read
// from its file in bulk. A long replay holds hundreds of thousands of events; as script
// objects they would take seconds to read and be walked by the full collection that
// runs before every frame. Here they take 32 bytes each and no script object at all,
// and `at(tick)` builds one tick's events when the replay feeds them. The file is read
// a chunk at a time as its lines are taken, never held whole.
//
// The bulk reader takes only lines in the plain form the recorder writes ("[:name, 1,
// -2, "text", true, nil, ..., count, order, tick]") whose every value the rules the
// script library hands in allow, and stores each as the event the script-side reader
// would have made. Any other line (a header, a comment, an unusual spelling, anything
// damaged or hostile) is handed back untouched to the script-side reader, which stays
// the one judge of what a replay file may hold and the one that words its errors; the
// events it reads come back through `add`.
#include "bindings/ffi.h"

#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/data.h>
#include <mruby/hash.h>
#include <mruby/range.h>
#include <mruby/string.h>
#include <physfs.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Name, up to four values, count, order and tick.
static const int REPLAY_MAX_ITEMS = 8;
static const int REPLAY_FIXED_ITEMS = 4; // the name and the last three
static const int REPLAY_MAX_VALUES = 4;
// Digits that always fit the interpreter's integers; longer numbers go to the script side.
static const int REPLAY_MAX_DIGITS = 18;
static const int REPLAY_LINES_PER_CLOCK_CHECK = 256;
static const double REPLAY_LONGEST_READ_SECONDS = 86400.0;
static const int REPLAY_MAX_RECEIVERS = 128;
static const size_t REPLAY_CHUNK_BYTES = 1 << 20;

enum ReplayValueType : uint8_t { REPLAY_NIL, REPLAY_FALSE, REPLAY_TRUE, REPLAY_INTEGER, REPLAY_TEXT };

struct ReplayEvent {
    int32_t tick;
    int32_t order;
    uint16_t receiver; // index into ReplayEvents::receivers
    uint8_t value_count;
    uint8_t types[REPLAY_MAX_VALUES]; // ReplayValueType
    int32_t values[REPLAY_MAX_VALUES]; // the integer, or where the text starts in ReplayEvents::texts
};

struct ReplayEvents {
    std::vector<ReplayEvent> events; // in (tick, order) order once `sorted`
    std::vector<mrb_sym> receivers;  // the names events call
    std::string texts;               // each text value: its length (four bytes) and its bytes
    bool sorted = true;
    // The file being read, no further than the length it had when opened.
    PHYSFS_File *file = nullptr;
    PHYSFS_sint64 unread = 0;   // bytes of the file still to read into the buffer
    PHYSFS_sint64 taken = 0;    // bytes of the file taken as lines
    bool read_failed = false;   // the file ended short of its length
    std::string buffer;         // read from the file; lines not taken yet begin at `start`
    size_t start = 0;
    size_t searched = 0;        // bytes from `start` known to hold no line feed
};

// One literal of a line as the plain form spells it.
struct ReplayItem {
    ReplayValueType type;
    int64_t number;
    const char *text;
    size_t length;
};

// A receiver a replay may call, with the rule of each value it takes.
struct ReplayReceiver {
    const char *name;
    mrb_int name_length;
    uint16_t index; // in the store's receivers
    int value_count;
    mrb_value value_rules[REPLAY_MAX_VALUES]; // Range | Hash (its keys) | Array (its members) | Integer (most text bytes)
};

// The rules of one read, looked up once.
struct ReplayRules {
    ReplayReceiver receivers[REPLAY_MAX_RECEIVERS]; // receivers beyond these are left to the script side
    int receiver_count;
    mrb_value order; // Range
    mrb_value tick;  // Range
    mrb_int line_bytes;
};

static void events_free(mrb_state *mrb, void *pointer);
static const mrb_data_type events_type = {"ReplayEvents", events_free};

static mrb_value events_initialize(mrb_state *mrb, mrb_value self);
static mrb_value events_open(mrb_state *mrb, mrb_value self);
static mrb_value events_next_line(mrb_state *mrb, mrb_value self);
static mrb_value events_read(mrb_state *mrb, mrb_value self);
static mrb_value events_bytes_read(mrb_state *mrb, mrb_value self);
static mrb_value events_read_failed(mrb_state *mrb, mrb_value self);
static mrb_value events_add(mrb_state *mrb, mrb_value self);
static mrb_value events_at(mrb_state *mrb, mrb_value self);
static mrb_value events_ticks(mrb_state *mrb, mrb_value self);
static mrb_value events_size(mrb_state *mrb, mrb_value self);
static ReplayEvents *events_of(mrb_state *mrb, mrb_value self);
static void close_file(ReplayEvents *store);
static bool next_line(ReplayEvents *store, const char **line, const char **end);
static void sort_events(ReplayEvents *store);
static void read_rules(mrb_state *mrb, ReplayEvents *store, mrb_value rules, ReplayRules *out);
static uint16_t receiver_index(ReplayEvents *store, mrb_sym name);
static bool take_line(mrb_state *mrb, ReplayEvents *store, const ReplayRules *rules, const char *line, const char *end);
static const ReplayReceiver *scan_line(const ReplayRules *rules, const char *p, const char *end, ReplayItem *items, int *count);
static const ReplayReceiver *find_receiver(const ReplayRules *rules, const char *name, mrb_int length);
static const char *scan_value(const char *p, const char *end, ReplayItem *item);
static const char *scan_integer(const char *p, const char *end, ReplayItem *item);
static bool is_digit(char byte);
static bool is_word_byte(char byte);
static const char *skip_blanks(const char *p, const char *end);
static bool item_allowed(mrb_state *mrb, mrb_value rule, const ReplayItem *item);
static bool number_in(mrb_state *mrb, mrb_value range, int64_t number);
static bool store_item(ReplayEvents *store, const ReplayItem *item, uint8_t *type, int32_t *slot);
static bool store_value(ReplayEvents *store, mrb_value value, uint8_t *type, int32_t *slot);
static void push_event(ReplayEvents *store, const ReplayEvent &event);
static mrb_value event_value(mrb_state *mrb, const ReplayEvents *store, uint8_t type, int32_t slot);
static mrb_value hash_at(mrb_state *mrb, mrb_value hash, const char *key);

void ffi_init_replay_events(ScriptHost *ctx)
{
    mrb_state *mrb = ctx->mrb;
    RClass *events = mrb_define_class_under(mrb, ctx->ffi_module, "ReplayEvents", mrb->object_class);
    MRB_SET_INSTANCE_TT(events, MRB_TT_DATA);
    static const FfiMethodDef methods[] = {
        {"initialize", events_initialize, MRB_ARGS_NONE()}, {"open", events_open, MRB_ARGS_REQ(1)},
        {"next_line", events_next_line, MRB_ARGS_NONE()},   {"read", events_read, MRB_ARGS_REQ(2)},
        {"bytes_read", events_bytes_read, MRB_ARGS_NONE()}, {"read_failed?", events_read_failed, MRB_ARGS_NONE()},
        {"add", events_add, MRB_ARGS_REQ(1)},               {"at", events_at, MRB_ARGS_REQ(1)},
        {"ticks", events_ticks, MRB_ARGS_NONE()},           {"size", events_size, MRB_ARGS_NONE()},
    };
    ffi_define_methods(mrb, events, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

static void events_free(mrb_state *mrb, void *pointer)
{
    ReplayEvents *store = (ReplayEvents *)pointer;
    if (store) {
        close_file(store);
    }
    delete store;
}

static mrb_value events_initialize(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    ReplayEvents *old = (ReplayEvents *)DATA_PTR(self);
    if (old) {
        events_free(mrb, old);
    }
    ReplayEvents *store = new (std::nothrow) ReplayEvents();
    if (!store) {
        mrb_raise(mrb, E_RUNTIME_ERROR, "out of memory for a replay's events");
    }
    mrb_data_init(self, store, &events_type);
    return self;
}

// open(path) -> the file's length in bytes, or nil when it cannot be opened. Reading
// starts at its first line.
static mrb_value events_open(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    ReplayEvents *store = events_of(mrb, self);
    close_file(store);
    store->buffer.clear();
    store->start = store->searched = 0;
    store->taken = 0;
    store->read_failed = false;
    if (!ffi_path_is_confined(path, SDL_strlen(path), 0)) {
        return mrb_nil_value();
    }
    store->file = PHYSFS_openRead(path);
    store->unread = store->file ? PHYSFS_fileLength(store->file) : -1;
    if (store->unread < 0) {
        close_file(store);
        return mrb_nil_value();
    }
    return mrb_int_value(mrb, (mrb_int)store->unread);
}

// The next line's text (without its line feed), nil at the end of the file.
static mrb_value events_next_line(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    const char *line, *end;
    return next_line(events_of(mrb, self), &line, &end) ? mrb_str_new(mrb, line, end - line) : mrb_nil_value();
}

// read(rules, seconds) -> [lines, line, done]
// Reads on for about `seconds`, storing each event line it takes. It stops at the
// first line it does not take, answering that line's text (without its line feed), or
// with nil once the time is up or the file ends (`done`). `lines` counts the lines
// read, that one included.
static mrb_value events_read(mrb_state *mrb, mrb_value self)
{
    mrb_value rules_value;
    mrb_float seconds = 0;
    mrb_get_args(mrb, "Hf", &rules_value, &seconds);
    ReplayEvents *store = events_of(mrb, self);
    ReplayRules rules;
    read_rules(mrb, store, rules_value, &rules);

    const double budget = seconds > 0 ? SDL_min(seconds, REPLAY_LONGEST_READ_SECONDS) : 0.0; // also for NaN and infinity
    const Uint64 deadline = SDL_GetPerformanceCounter() + (Uint64)(budget * (double)SDL_GetPerformanceFrequency());
    mrb_int lines = 0;
    mrb_value handed_back = mrb_nil_value();
    bool done = false;
    while (!done) {
        if (lines > 0 && lines % REPLAY_LINES_PER_CLOCK_CHECK == 0 && SDL_GetPerformanceCounter() >= deadline) {
            break;
        }
        const char *line, *end;
        done = !next_line(store, &line, &end);
        if (done) {
            break;
        }
        lines++;
        if (line != end && !take_line(mrb, store, &rules, line, end)) {
            handed_back = mrb_str_new(mrb, line, end - line);
            break;
        }
    }
    mrb_value answer[3] = {mrb_int_value(mrb, lines), handed_back, mrb_bool_value(done)};
    return mrb_ary_new_from_values(mrb, 3, answer);
}

static mrb_value events_bytes_read(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    return mrb_int_value(mrb, (mrb_int)events_of(mrb, self)->taken);
}

static mrb_value events_read_failed(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    return mrb_bool_value(events_of(mrb, self)->read_failed);
}

// add({tick:, id:, name:, value_count:, value_1: ...}): an event the script side read.
static mrb_value events_add(mrb_state *mrb, mrb_value self)
{
    mrb_value event;
    mrb_get_args(mrb, "H", &event);
    ReplayEvents *store = events_of(mrb, self);
    const mrb_value tick = hash_at(mrb, event, "tick");
    const mrb_value order = hash_at(mrb, event, "id");
    const mrb_value name = hash_at(mrb, event, "name");
    const mrb_value count = hash_at(mrb, event, "value_count");
    if (!mrb_integer_p(tick) || !mrb_integer_p(order) || !mrb_symbol_p(name) || !mrb_integer_p(count) ||
        mrb_integer(count) < 0 || mrb_integer(count) > REPLAY_MAX_VALUES || mrb_integer(tick) != (int32_t)mrb_integer(tick) ||
        mrb_integer(order) != (int32_t)mrb_integer(order)) {
        mrb_raise(mrb, E_ARGUMENT_ERROR, "not a replay event");
    }
    ReplayEvent stored = {};
    stored.tick = (int32_t)mrb_integer(tick);
    stored.order = (int32_t)mrb_integer(order);
    stored.receiver = receiver_index(store, mrb_symbol(name));
    stored.value_count = (uint8_t)mrb_integer(count);
    static const char *const value_names[REPLAY_MAX_VALUES] = {"value_1", "value_2", "value_3", "value_4"};
    for (int i = 0; i < stored.value_count; i++) {
        if (!store_value(store, hash_at(mrb, event, value_names[i]), &stored.types[i], &stored.values[i])) {
            mrb_raise(mrb, E_ARGUMENT_ERROR, "a replay event's values are whole numbers, texts, true, false or nil");
        }
    }
    push_event(store, stored);
    return mrb_nil_value();
}

// The events of one tick in recording order ({id:, name:, value_count:, value_1: ...}
// each), or nil when it has none.
static mrb_value events_at(mrb_state *mrb, mrb_value self)
{
    mrb_int tick = 0;
    mrb_get_args(mrb, "i", &tick);
    ReplayEvents *store = events_of(mrb, self);
    sort_events(store);
    const auto first = std::lower_bound(store->events.begin(), store->events.end(), tick,
                                        [](const ReplayEvent &event, mrb_int wanted) { return event.tick < wanted; });
    if (first == store->events.end() || first->tick != tick) {
        return mrb_nil_value();
    }
    const mrb_value id_key = mrb_symbol_value(scripthost_intern(mrb, "id"));
    const mrb_value name_key = mrb_symbol_value(scripthost_intern(mrb, "name"));
    const mrb_value count_key = mrb_symbol_value(scripthost_intern(mrb, "value_count"));
    mrb_value value_keys[REPLAY_MAX_VALUES];
    static const char *const value_names[REPLAY_MAX_VALUES] = {"value_1", "value_2", "value_3", "value_4"};
    for (int i = 0; i < REPLAY_MAX_VALUES; i++) {
        value_keys[i] = mrb_symbol_value(scripthost_intern(mrb, value_names[i]));
    }
    mrb_value list = mrb_ary_new(mrb);
    for (auto event = first; event != store->events.end() && event->tick == tick; ++event) {
        mrb_value hash = mrb_hash_new_capa(mrb, 3 + event->value_count);
        mrb_ary_push(mrb, list, hash);
        mrb_hash_set(mrb, hash, id_key, mrb_int_value(mrb, event->order));
        mrb_hash_set(mrb, hash, name_key, mrb_symbol_value(store->receivers[event->receiver]));
        mrb_hash_set(mrb, hash, count_key, mrb_int_value(mrb, event->value_count));
        for (int i = 0; i < event->value_count; i++) {
            mrb_hash_set(mrb, hash, value_keys[i], event_value(mrb, store, event->types[i], event->values[i]));
        }
    }
    return list;
}

// The ticks that have events, in order.
static mrb_value events_ticks(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    ReplayEvents *store = events_of(mrb, self);
    sort_events(store);
    mrb_value ticks = mrb_ary_new(mrb);
    for (size_t i = 0; i < store->events.size(); i++) {
        if (i == 0 || store->events[i].tick != store->events[i - 1].tick) {
            mrb_ary_push(mrb, ticks, mrb_int_value(mrb, store->events[i].tick));
        }
    }
    return ticks;
}

static mrb_value events_size(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    return mrb_int_value(mrb, (mrb_int)events_of(mrb, self)->events.size());
}

static ReplayEvents *events_of(mrb_state *mrb, mrb_value self)
{
    ReplayEvents *store = (ReplayEvents *)mrb_data_get_ptr(mrb, self, &events_type);
    if (!store) {
        mrb_raise(mrb, E_RUNTIME_ERROR, "uninitialized replay events");
    }
    return store;
}

static void close_file(ReplayEvents *store)
{
    if (store->file) {
        PHYSFS_close(store->file);
        store->file = nullptr;
    }
    store->unread = 0;
}

// The next line in the buffer, reading on from the file a chunk at a time while the
// buffer holds no whole line; the last line of a file may end without a line feed.
// The line stays valid until the next call.
static bool next_line(ReplayEvents *store, const char **line, const char **end)
{
    for (;;) {
        std::string &buffer = store->buffer;
        const char *from = buffer.data() + store->start;
        const size_t held = buffer.size() - store->start;
        const char *newline = (const char *)memchr(from + store->searched, '\n', held - store->searched);
        if (newline || (store->unread == 0 && held > 0)) {
            *line = from;
            *end = newline ? newline : from + held;
            const size_t length = (size_t)(*end - from) + (newline ? 1 : 0);
            store->start += length;
            store->taken += (PHYSFS_sint64)length;
            store->searched = 0;
            return true;
        }
        if (store->unread == 0) {
            close_file(store);
            return false;
        }
        store->searched = held;
        buffer.erase(0, store->start);
        store->start = 0;
        const size_t chunk = (size_t)SDL_min(store->unread, (PHYSFS_sint64)REPLAY_CHUNK_BYTES);
        buffer.resize(held + chunk);
        const PHYSFS_sint64 got = PHYSFS_readBytes(store->file, &buffer[held], chunk);
        buffer.resize(held + (size_t)SDL_max(got, (PHYSFS_sint64)0));
        store->unread = got == (PHYSFS_sint64)chunk ? store->unread - got : 0;
        store->read_failed = store->read_failed || got != (PHYSFS_sint64)chunk;
    }
}

// Stable, so events of one tick with the same order keep the file's order.
static void sort_events(ReplayEvents *store)
{
    if (!store->sorted) {
        std::stable_sort(store->events.begin(), store->events.end(), [](const ReplayEvent &a, const ReplayEvent &b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        store->sorted = true;
    }
}

static void read_rules(mrb_state *mrb, ReplayEvents *store, mrb_value rules, ReplayRules *out)
{
    const mrb_value receivers = hash_at(mrb, rules, "receivers");
    const mrb_value value_rules = hash_at(mrb, rules, "values");
    out->receiver_count = 0;
    const mrb_value names = mrb_hash_p(receivers) && mrb_hash_p(value_rules) ? mrb_hash_keys(mrb, receivers) : mrb_ary_new(mrb);
    for (mrb_int i = 0; i < RARRAY_LEN(names) && out->receiver_count < REPLAY_MAX_RECEIVERS; i++) {
        const mrb_value name = RARRAY_PTR(names)[i];
        const mrb_value kinds = mrb_hash_get(mrb, receivers, name);
        if (!mrb_symbol_p(name) || !mrb_array_p(kinds) || RARRAY_LEN(kinds) > REPLAY_MAX_VALUES) {
            continue;
        }
        ReplayReceiver *receiver = &out->receivers[out->receiver_count++];
        receiver->name = mrb_sym_name_len(mrb, mrb_symbol(name), &receiver->name_length);
        receiver->index = receiver_index(store, mrb_symbol(name));
        receiver->value_count = (int)RARRAY_LEN(kinds);
        for (int k = 0; k < receiver->value_count; k++) {
            receiver->value_rules[k] = mrb_hash_get(mrb, value_rules, RARRAY_PTR(kinds)[k]);
        }
    }
    out->order = hash_at(mrb, rules, "order");
    out->tick = hash_at(mrb, rules, "tick");
    const mrb_value line_bytes = hash_at(mrb, rules, "line_bytes");
    out->line_bytes = mrb_integer_p(line_bytes) ? mrb_integer(line_bytes) : 0;
}

static uint16_t receiver_index(ReplayEvents *store, mrb_sym name)
{
    for (size_t i = 0; i < store->receivers.size(); i++) {
        if (store->receivers[i] == name) {
            return (uint16_t)i;
        }
    }
    store->receivers.push_back(name);
    return (uint16_t)(store->receivers.size() - 1);
}

// Items: the name, the values given (two, three, or four for a receiver of four), the
// count of values the receiver takes, the order, the tick. Fewer values than the
// receiver takes read as nil; more are ignored (as the script-side reader does).
static bool take_line(mrb_state *mrb, ReplayEvents *store, const ReplayRules *rules, const char *line, const char *end)
{
    ReplayItem items[REPLAY_MAX_ITEMS];
    int count = 0;
    const ReplayReceiver *receiver = end - line <= rules->line_bytes ? scan_line(rules, line, end, items, &count) : nullptr;
    if (!receiver) {
        return false;
    }
    const int wanted = receiver->value_count;
    const int given = count - REPLAY_FIXED_ITEMS;
    if (wanted == REPLAY_MAX_VALUES ? given != REPLAY_MAX_VALUES : (given != 2 && given != 3)) {
        return false;
    }
    const ReplayItem &value_count = items[count - 3];
    const ReplayItem &order = items[count - 2];
    const ReplayItem &tick = items[count - 1];
    if (value_count.type != REPLAY_INTEGER || value_count.number != wanted || order.type != REPLAY_INTEGER ||
        tick.type != REPLAY_INTEGER || !number_in(mrb, rules->order, order.number) || !number_in(mrb, rules->tick, tick.number) ||
        order.number != (int32_t)order.number || tick.number != (int32_t)tick.number) {
        return false;
    }
    ReplayEvent event = {};
    event.tick = (int32_t)tick.number;
    event.order = (int32_t)order.number;
    event.receiver = receiver->index;
    event.value_count = (uint8_t)wanted;
    const ReplayItem absent = {REPLAY_NIL, 0, nullptr, 0};
    for (int i = 0; i < wanted; i++) {
        const ReplayItem *value = i < given ? &items[1 + i] : &absent;
        if (!item_allowed(mrb, receiver->value_rules[i], value) || !store_item(store, value, &event.types[i], &event.values[i])) {
            return false;
        }
    }
    push_event(store, event);
    return true;
}

// "[:name, value, ...]" with blanks around the commas and after the closing bracket,
// naming one of the receivers.
static const ReplayReceiver *scan_line(const ReplayRules *rules, const char *p, const char *end, ReplayItem *items, int *count)
{
    if (p == end || *p != '[') {
        return nullptr;
    }
    p = skip_blanks(p + 1, end);
    if (p == end || *p != ':') {
        return nullptr;
    }
    const char *name = ++p;
    while (p < end && is_word_byte(*p)) {
        p++;
    }
    const ReplayReceiver *receiver = find_receiver(rules, name, p - name);
    if (!receiver) {
        return nullptr;
    }
    *count = 1;
    for (;;) {
        p = skip_blanks(p, end);
        if (p < end && *p == ']') {
            p++;
            break;
        }
        if (p == end || *p != ',' || *count == REPLAY_MAX_ITEMS) {
            return nullptr;
        }
        p = scan_value(skip_blanks(p + 1, end), end, &items[*count]);
        if (!p) {
            return nullptr;
        }
        (*count)++;
    }
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) {
        p++;
    }
    return p == end ? receiver : nullptr;
}

static const ReplayReceiver *find_receiver(const ReplayRules *rules, const char *name, mrb_int length)
{
    for (int i = 0; i < rules->receiver_count; i++) {
        const ReplayReceiver *receiver = &rules->receivers[i];
        if (receiver->name_length == length && SDL_memcmp(receiver->name, name, (size_t)length) == 0) {
            return receiver;
        }
    }
    return nullptr;
}

// A whole number, a double-quoted text holding no escape, no '#' and no control
// character, true, false or nil. What follows is checked by the caller.
static const char *scan_value(const char *p, const char *end, ReplayItem *item)
{
    if (p == end) {
        return nullptr;
    }
    if (*p == '-' || is_digit(*p)) {
        return scan_integer(p, end, item);
    }
    if (*p == '"') {
        const char *text = ++p;
        while (p < end && *p != '"') {
            if (*p == '\\' || *p == '#' || (unsigned char)*p < 0x20) {
                return nullptr;
            }
            p++;
        }
        if (p == end) {
            return nullptr;
        }
        *item = {REPLAY_TEXT, 0, text, (size_t)(p - text)};
        return p + 1;
    }
    const struct {
        const char *word;
        ReplayValueType type;
    } words[] = {{"true", REPLAY_TRUE}, {"false", REPLAY_FALSE}, {"nil", REPLAY_NIL}};
    for (const auto &word : words) {
        const size_t length = SDL_strlen(word.word);
        if ((size_t)(end - p) >= length && SDL_memcmp(p, word.word, length) == 0) {
            *item = {word.type, 0, nullptr, 0};
            return p + length;
        }
    }
    return nullptr;
}

// Decimal digits without a leading zero, underscore, fraction or exponent ("-0" is 0).
static const char *scan_integer(const char *p, const char *end, ReplayItem *item)
{
    const bool negative = *p == '-';
    if (negative) {
        p++;
    }
    const char *digits = p;
    int64_t magnitude = 0;
    while (p < end && is_digit(*p)) {
        if (p - digits == REPLAY_MAX_DIGITS) {
            return nullptr;
        }
        magnitude = magnitude * 10 + (*p - '0');
        p++;
    }
    const bool leading_zero = p - digits > 1 && *digits == '0';
    if (p == digits || leading_zero || (p < end && (*p == '.' || is_word_byte(*p)))) {
        return nullptr;
    }
    *item = {REPLAY_INTEGER, negative ? -magnitude : magnitude, nullptr, 0};
    return p;
}

static bool is_digit(char byte)
{
    return byte >= '0' && byte <= '9';
}

static bool is_word_byte(char byte)
{
    return is_digit(byte) || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_';
}

static const char *skip_blanks(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t')) {
        p++;
    }
    return p;
}

static bool item_allowed(mrb_state *mrb, mrb_value rule, const ReplayItem *item)
{
    const mrb_value immediate = item->type == REPLAY_INTEGER ? mrb_int_value(mrb, (mrb_int)item->number)
                                : item->type == REPLAY_TRUE  ? mrb_true_value()
                                : item->type == REPLAY_FALSE ? mrb_false_value()
                                                             : mrb_nil_value();
    switch (mrb_type(rule)) {
    case MRB_TT_RANGE:
        return item->type == REPLAY_INTEGER && number_in(mrb, rule, item->number);
    case MRB_TT_HASH:
        return item->type != REPLAY_TEXT && mrb_hash_key_p(mrb, rule, immediate);
    case MRB_TT_ARRAY:
        for (mrb_int i = 0; item->type != REPLAY_TEXT && i < RARRAY_LEN(rule); i++) {
            if (mrb_obj_eq(mrb, RARRAY_PTR(rule)[i], immediate)) {
                return true;
            }
        }
        return false;
    case MRB_TT_INTEGER:
        return item->type == REPLAY_TEXT && (mrb_int)item->length <= mrb_integer(rule);
    default:
        return false;
    }
}

static bool number_in(mrb_state *mrb, mrb_value range, int64_t number)
{
    if (!mrb_range_p(range)) {
        return false;
    }
    const mrb_value low = mrb_range_beg(mrb, range);
    const mrb_value high = mrb_range_end(mrb, range);
    if (!mrb_integer_p(low) || !mrb_integer_p(high)) {
        return false;
    }
    return number >= mrb_integer(low) && (mrb_range_excl_p(mrb, range) ? number < mrb_integer(high) : number <= mrb_integer(high));
}

static bool store_item(ReplayEvents *store, const ReplayItem *item, uint8_t *type, int32_t *slot)
{
    *type = item->type;
    *slot = 0;
    if (item->type == REPLAY_INTEGER) {
        *slot = (int32_t)item->number;
        return item->number == *slot;
    }
    if (item->type != REPLAY_TEXT) {
        return true;
    }
    if (store->texts.size() + sizeof(uint32_t) + item->length > (size_t)INT32_MAX) {
        return false;
    }
    *slot = (int32_t)store->texts.size();
    const uint32_t length = (uint32_t)item->length;
    store->texts.append((const char *)&length, sizeof(length));
    store->texts.append(item->text, item->length);
    return true;
}

static bool store_value(ReplayEvents *store, mrb_value value, uint8_t *type, int32_t *slot)
{
    ReplayItem item = {REPLAY_NIL, 0, nullptr, 0};
    if (mrb_integer_p(value)) {
        item = {REPLAY_INTEGER, (int64_t)mrb_integer(value), nullptr, 0};
    } else if (mrb_string_p(value)) {
        item = {REPLAY_TEXT, 0, RSTRING_PTR(value), (size_t)RSTRING_LEN(value)};
    } else if (mrb_true_p(value)) {
        item.type = REPLAY_TRUE;
    } else if (mrb_false_p(value) && !mrb_nil_p(value)) {
        item.type = REPLAY_FALSE;
    } else if (!mrb_nil_p(value)) {
        return false;
    }
    return store_item(store, &item, type, slot);
}

static void push_event(ReplayEvents *store, const ReplayEvent &event)
{
    if (!store->events.empty()) {
        const ReplayEvent &last = store->events.back();
        if (event.tick < last.tick || (event.tick == last.tick && event.order < last.order)) {
            store->sorted = false;
        }
    }
    store->events.push_back(event);
}

static mrb_value event_value(mrb_state *mrb, const ReplayEvents *store, uint8_t type, int32_t slot)
{
    switch (type) {
    case REPLAY_INTEGER:
        return mrb_int_value(mrb, slot);
    case REPLAY_TEXT: {
        uint32_t length = 0;
        SDL_memcpy(&length, store->texts.data() + slot, sizeof(length));
        return mrb_str_new(mrb, store->texts.data() + slot + sizeof(length), length);
    }
    case REPLAY_TRUE:
        return mrb_true_value();
    case REPLAY_FALSE:
        return mrb_false_value();
    default:
        return mrb_nil_value();
    }
}

static mrb_value hash_at(mrb_state *mrb, mrb_value hash, const char *key)
{
    return mrb_hash_get(mrb, hash, mrb_symbol_value(scripthost_intern(mrb, key)));
}
