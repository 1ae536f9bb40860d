// Handle registry: a slot table indexed by the low half of an id, with a generation
// in the high half that changes whenever a slot is freed, so old ids never match again.
#include "core/handles.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// A free slot has kind HANDLE_NONE and a null pointer; generation starts at 1, so every id handed
// out is nonzero and 0 can mean failure.
struct HandleSlot {
    void *pointer = nullptr;
    int kind = HANDLE_NONE;
    uint32_t generation = 1;
};

// One mutex guards all three containers: each public function takes it, and the helpers ending in
// _locked expect it held.
std::mutex handle_mutex;
std::vector<HandleSlot> handle_slots;
// Indices of freed slots, reused last in, first out.
std::vector<uint32_t> handle_free_slots;
// Makes registering the same pointer and kind twice return the same id; its size is the live
// count.
std::map<std::pair<void *, int>, uint32_t> handle_by_pointer; // (pointer, kind) -> slot index

} // namespace

static HandleId handle_make_id(uint32_t index, uint32_t generation);
static HandleSlot *handle_find_locked(HandleId id, int kind);
static void handle_free_locked(uint32_t index);

HandleId handle_register(int kind, void *pointer)
{
    if (!pointer || kind <= HANDLE_NONE || kind >= HANDLE_KIND_COUNT) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(handle_mutex);
    // The outer try turns an allocation failure into 0; the inner one puts the chosen index back
    // on the free list so the slot is not lost when the map insert throws.
    try {
        auto found = handle_by_pointer.find({pointer, kind});
        if (found != handle_by_pointer.end()) {
            return handle_make_id(found->second, handle_slots[found->second].generation);
        }
        uint32_t index;
        if (!handle_free_slots.empty()) {
            index = handle_free_slots.back();
            handle_free_slots.pop_back();
        } else {
            index = (uint32_t)handle_slots.size();
            handle_slots.emplace_back();
            handle_free_slots.reserve(handle_slots.size()); // freeing a slot then never allocates
        }
        try {
            handle_by_pointer[{pointer, kind}] = index;
        } catch (...) {
            handle_free_slots.push_back(index);
            throw;
        }
        HandleSlot &slot = handle_slots[index];
        slot.pointer = pointer;
        slot.kind = kind;
        return handle_make_id(index, slot.generation);
    } catch (...) {
        return 0;
    }
}

void *handle_lookup(HandleId id, int kind)
{
    std::lock_guard<std::mutex> lock(handle_mutex);
    HandleSlot *slot = handle_find_locked(id, kind);
    return slot ? slot->pointer : nullptr;
}

void *handle_take(HandleId id, int kind)
{
    std::lock_guard<std::mutex> lock(handle_mutex);
    HandleSlot *slot = handle_find_locked(id, kind);
    if (!slot) {
        return nullptr;
    }
    void *pointer = slot->pointer;
    // The low half of the id is the slot index; freeing advances its generation, so this id and
    // every copy of it stop matching.
    handle_free_locked((uint32_t)id);
    return pointer;
}

void handle_invalidate(void *pointer)
{
    if (!pointer) {
        return;
    }
    std::lock_guard<std::mutex> lock(handle_mutex);
    // Walks each kind because one pointer may be registered under several, each in its own slot.
    for (int kind = HANDLE_NONE + 1; kind < HANDLE_KIND_COUNT; kind++) {
        auto found = handle_by_pointer.find({pointer, kind});
        if (found != handle_by_pointer.end()) {
            handle_free_locked(found->second);
        }
    }
}

unsigned handle_live_count(void)
{
    std::lock_guard<std::mutex> lock(handle_mutex);
    return (unsigned)handle_by_pointer.size();
}

void handle_reset(void)
{
    std::lock_guard<std::mutex> lock(handle_mutex);
    // Frees every occupied slot, so all ids from before go stale while the slots remain for reuse.
    for (uint32_t index = 0; index < handle_slots.size(); index++) {
        if (handle_slots[index].kind != HANDLE_NONE) {
            handle_free_locked(index);
        }
    }
}

static HandleId handle_make_id(uint32_t index, uint32_t generation)
{
    // Index 5 with generation 2 gives 0x0000000200000005.
    return ((HandleId)generation << 32) | index;
}

static HandleSlot *handle_find_locked(HandleId id, int kind)
{
    const uint32_t index = (uint32_t)id;
    const uint32_t generation = (uint32_t)(id >> 32);
    // Rejecting HANDLE_NONE keeps an id from matching a free slot, whose kind is HANDLE_NONE.
    if (kind <= HANDLE_NONE || index >= handle_slots.size()) {
        return nullptr;
    }
    HandleSlot &slot = handle_slots[index];
    if (slot.kind != kind || slot.generation != generation) {
        return nullptr;
    }
    return &slot;
}

static void handle_free_locked(uint32_t index)
{
    HandleSlot &slot = handle_slots[index];
    // Erased first, because the map key is built from the fields cleared below.
    handle_by_pointer.erase({slot.pointer, slot.kind});
    slot.pointer = nullptr;
    slot.kind = HANDLE_NONE;
    slot.generation = slot.generation == UINT32_MAX ? 1 : slot.generation + 1; // never 0, so no live id is 0
    handle_free_slots.push_back(index);
}
