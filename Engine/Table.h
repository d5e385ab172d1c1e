// The transposition table, shared by every thread of a search without locks.
// Each slot holds the entry and the entry xor the key in two atomic words: a
// slot torn by two threads writing at once no longer matches its key and reads
// as empty, so races cost a lost entry, never a wrong one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace morris::engine {

enum Bound : std::uint8_t { Upper = 1, Lower = 2, Exact = 3 };

struct TableEntry {
    std::int16_t score = 0;
    std::uint16_t move = 0;
    std::int8_t depth = 0;
    std::uint8_t bound = 0;
    std::uint16_t generation = 0;

    std::uint64_t pack() const {
        const auto field = [](unsigned value, int at) {
            return static_cast<std::uint64_t>(value) << at;
        };
        return field(static_cast<std::uint16_t>(score), 0) | field(move, 16) |
               field(static_cast<std::uint8_t>(depth), 32) | field(bound, 40) |
               field(generation, 48);
    }
    static TableEntry unpack(std::uint64_t v) {
        TableEntry e;
        e.score = static_cast<std::int16_t>(v & 0xFFFF);
        e.move = static_cast<std::uint16_t>(v >> 16 & 0xFFFF);
        e.depth = static_cast<std::int8_t>(v >> 32 & 0xFF);
        e.bound = static_cast<std::uint8_t>(v >> 40 & 0xFF);
        e.generation = static_cast<std::uint16_t>(v >> 48);
        return e;
    }
};

class TranspositionTable {
public:
    // 2^bits slots of 16 bytes.
    explicit TranspositionTable(int bits)
        : slots_(new Slot[std::size_t{1} << bits]), mask_((std::uint64_t{1} << bits) - 1) {
        clear();
    }

    void clear() {
        for (std::uint64_t i = 0; i <= mask_; ++i) {
            slots_[i].check.store(0, std::memory_order_relaxed);
            slots_[i].data.store(0, std::memory_order_relaxed);
        }
    }

    // Returns whether the slot of `key` holds an entry of `key`, and that entry.
    bool probe(std::uint64_t key, TableEntry& entry) const {
        const Slot& s = slots_[key & mask_];
        const std::uint64_t data = s.data.load(std::memory_order_relaxed);
        if ((s.check.load(std::memory_order_relaxed) ^ data) != key) return false;
        entry = TableEntry::unpack(data);
        return true;
    }

    void store(std::uint64_t key, const TableEntry& entry) {
        Slot& s = slots_[key & mask_];
        const std::uint64_t data = entry.pack();
        s.check.store(key ^ data, std::memory_order_relaxed);
        s.data.store(data, std::memory_order_relaxed);
    }

    void prefetch(std::uint64_t key) const { __builtin_prefetch(&slots_[key & mask_]); }

private:
    struct Slot {
        std::atomic<std::uint64_t> check;
        std::atomic<std::uint64_t> data;
    };
    std::unique_ptr<Slot[]> slots_;
    std::uint64_t mask_;
};

} // namespace morris::engine
