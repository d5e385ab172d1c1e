// Counts the heap allocations the module makes: this executable replaces the
// global operator new, and the module, loaded with dlopen, binds to it.
#include "LoadedModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> allocations{0};

void* counted_allocation(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* counted_aligned_allocation(std::size_t size, std::align_val_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded ? rounded : align)) return p;
    throw std::bad_alloc();
}

// The number of allocations made while the counter lives.
class AllocationCount {
public:
    AllocationCount() : start_(allocations.load()) {}
    std::size_t operator()() const { return allocations.load() - start_; }

private:
    std::size_t start_;
};

} // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return counted_aligned_allocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return counted_aligned_allocation(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return counted_aligned_allocation(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& tag) noexcept {
    return operator new(size, alignment, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

using namespace testing_support;

namespace {

using Moves = std::vector<std::string>;

// Plays `moves` in order; each must be accepted with `status`. The list is
// made by the caller, so that only the module's allocations are counted.
void play(Game& game, const Moves& moves, std::int32_t status = Continue) {
    for (const std::string& m : moves) {
        const MoveResult result = game.move(m);
        ASSERT_EQ(result.status, status) << m << ": " << result.message;
    }
}

// Seventeen placements: X closes the mill A-B-C with its third piece and
// takes V; at the end O still has one piece to place.
const Moves placing_phase = {
    " A.", " V.", " B.", " W.", " CV", " S.", " D.", " T.", " E.",
    " J.", " K.", " M.", " G.", " P.", " I.", " R.", " N.",
};

} // namespace

TEST(Allocation, CounterSeesTheModulesAllocations) {
    morris_create(); // loading the library is not the module's doing
    AllocationCount count;
    GamePtr game = make_game();
    EXPECT_GT(count(), 0u);
}

TEST(Allocation, SerializeMakesExactlyOne) {
    GamePtr game = make_game();
    play(*game, {" A.", " B.", " D."});
    AllocationCount count;
    const std::string text = game->serialize();
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(text, "1 7 8\n01.0....................\n");
}

TEST(Allocation, ReadingAStateTextBuildsNothing) {
    GamePtr fresh;
    std::size_t fresh_count = 0;
    {
        AllocationCount count;
        fresh = make_game();
        fresh_count = count();
    }
    // Every one of the 27 fields is checked and passes.
    const std::string text = state(1, 9, 0, "ABCDEFGHIJKL", "MNOPQRSTUVWX");
    AllocationCount count;
    GamePtr read = make_game(text);
    EXPECT_EQ(count(), fresh_count);
    EXPECT_EQ(read->serialize(), text);
}

TEST(Allocation, RefusedStateTextBuildsItsMessage) {
    morris_create();
    std::string text = state(0, 0, 0, "", "");
    text[29] = 'x'; // place X
    AllocationCount count;
    try {
        make_game(text);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Initial board contained an invalid value: 'x'\nallowed values: 1 0 . \n");
    }
    EXPECT_GT(count(), 0u);
}

TEST(Allocation, PlacingPhaseAllocatesNothing) {
    GamePtr game = make_game();
    AllocationCount count;
    play(*game, placing_phase);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(game->serialize(), "1 0 1\n00000.0.010.10.1.111..1.\n");
}

TEST(Allocation, RepeatedPositionsAllocateNothing) {
    // X and O step back and forth: the first round records four positions,
    // every later move repeats one of them and draws.
    GamePtr game = make_game(state(0, 0, 0, "ACEKM", "HQUVW"));
    const Moves round = {"AJ.", "HG.", "JA.", "GH."};
    play(*game, round);
    AllocationCount count;
    for (int i = 0; i < 10; ++i) play(*game, round, Draw);
    EXPECT_EQ(count(), 0u);
}

TEST(Allocation, CaptureReusesTheHistoryStorage) {
    // A capture empties the history and records the new position in the
    // storage the history already had.
    GamePtr game = make_game(state(0, 0, 0, "ACEKM", "HQUVW"));
    play(*game, {"AJ.", "HG.", "JA."});
    const Moves capture = {"GH.", "EBV"};
    AllocationCount count;
    play(*game, capture);
    EXPECT_EQ(count(), 0u);
}

TEST(Allocation, RejectedMoveAllocatesAtMostItsMessage) {
    GamePtr placing = make_game();
    GamePtr moving = make_game(state(0, 0, 0, "ACEKM", "HQVWX"));
    const struct {
        Game& game;
        const char* move;
        const char* message;
    } cases[] = {
        {*placing, "AB.", "Place remaining pieces."},
        {*placing, " ..", "You have to move somewhere."},
        {*moving, "...", "You have to make a move."},
        {*moving, "JB.", "You can only move your own pieces."},
        {*moving, "A..", "You have to move somewhere."},
        {*moving, "KH.", "You have to move to a free place."},
        {*moving, "AA.", "Nope, you can't move to the previous position."},
        {*moving, "AD.", "Nope, invalid move."},
        {*moving, "AJH", "Nice try, but invalid move."},
        {*moving, "EBA", "You have to kill a piece from your opponent."},
        {*moving, "EBV", "You may not kill part of a mill."},
    };
    for (const auto& c : cases) {
        const std::string move = c.move;
        AllocationCount count;
        const MoveResult result = c.game.move(move);
        const std::size_t made = count();
        EXPECT_EQ(result.status, Invalid) << c.move;
        EXPECT_EQ(result.message, c.message) << c.move;
        EXPECT_LE(made, 1u) << c.move;
    }
}
