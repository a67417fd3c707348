// Open addressing with linear probing over any number of slots (a key's home is its hash
// scaled to the table, so the table needs no power-of-two size); a key of 0 marks a free slot.
#include "app/tools/phone_table.h"

#include "app/board_list.h"
#include "app/tools/command.h"
#include "platform/pc/dos_memory.h"
#include "platform/pc/program.h"

namespace {

struct Slot {
    uint64_t key;
    uint64_t value;
};

constinit Slot* slots = nullptr;
constinit uint64_t slotCount = 0;
constinit uint64_t held = 0;

uint64_t home(uint64_t key, uint64_t count) {
    uint64_t hash = key * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(hash) * count) >> 64);
}

Slot& probe(Slot* table, uint64_t count, uint64_t key) {
    uint64_t i = home(key, count);
    while (table[i].key != 0 && table[i].key != key) i = i + 1 == count ? 0 : i + 1;
    return table[i];
}

// A table of room for `phones` at three in four slots used, the phones held moved into it.
void rebuild(uint64_t phones) {
    uint64_t count = phones / 3 * 4 + 64;
    void* block = nullptr;
    requireIo(dosAllocate(count * sizeof(Slot), block));
    auto* table = static_cast<Slot*>(block);
    for (uint64_t i = 0; i < slotCount; ++i)
        if (slots[i].key != 0) probe(table, count, slots[i].key) = slots[i];
    dosFree(slots, slotCount * sizeof(Slot));
    slots = table;
    slotCount = count;
}

}  // namespace

uint64_t phoneKey(std::string_view line) {
    if (line.size() < static_cast<size_t>(boardPhoneColumn.first - 1 + boardPhoneColumn.width)) return 0;
    std::string_view field = boardColumnOf(line, boardPhoneColumn);
    static constexpr char form[] = "(ddd) ddd-dddd";
    uint64_t digits = 0;
    bool canonical = true;
    for (size_t i = 0; i < field.size() && canonical; ++i) {
        if (form[i] == 'd') {
            canonical = field[i] >= '0' && field[i] <= '9';
            digits = digits * 10 + static_cast<uint64_t>(field[i] - '0');
        } else {
            canonical = field[i] == form[i];
        }
    }
    if (canonical) return digits + 1;
    uint64_t hash = 14695981039346656037ull;
    for (char c : field) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return hash | (1ull << 63);  // never a canonical key, never 0
}

void phoneTableReserve(uint64_t count) {
    if (count > held && count / 3 * 4 >= slotCount) rebuild(count);
}

uint64_t& phoneSlot(uint64_t key) {
    if ((held + 1) * 4 > slotCount * 3) rebuild(held < 1024 ? 2048 : held * 2);
    Slot& slot = probe(slots, slotCount, key);
    if (slot.key == 0) {
        slot.key = key;
        slot.value = 0;
        ++held;
    }
    return slot.value;
}

uint64_t* phoneFind(uint64_t key) {
    if (slotCount == 0) return nullptr;
    Slot& slot = probe(slots, slotCount, key);
    return slot.key == key ? &slot.value : nullptr;
}

uint64_t phoneCount() { return held; }

void phoneTableReset() {
    dosFree(slots, slotCount * sizeof(Slot));
    slots = nullptr;
    slotCount = held = 0;
}
