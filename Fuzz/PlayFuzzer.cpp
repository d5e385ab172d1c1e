// Bytes as a game: the first 31 are a state text (a new game when it is
// refused), the rest a sequence of move texts of any length and content,
// each ended by a backslash and one more byte ("\\" stands for a backslash).
// After every call the promises of move hold:
// - Invalid comes with a known message and changes neither serialize() nor
//   currentPlayer();
// - an accepted move has no message and passes the turn;
// - the two boards never overlap (serialize asserts it) and the pieces of
//   each player change only as the move allows;
// - unplaced counts never grow;
// - the only exception is "Whoups.\n", for a mover who had already lost.
#include "FuzzSupport.h"
#include "Game.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* rejections[] = {
    "Place remaining pieces.",
    "You have to make a move.",
    "You can only move your own pieces.",
    "You have to move somewhere.",
    "You have to move to a free place.",
    "Nope, you can't move to the previous position.",
    "Nope, invalid move.",
    "Nice try, but invalid move.",
    "You have to kill a piece from your opponent.",
    "You may not kill part of a mill.",
};

bool known_rejection(const std::string& message, std::size_t length) {
    if (length > 3) return message == "Move too long: " + std::to_string(length);
    if (length < 3) return message == "Move too short: " + std::to_string(length);
    for (const char* r : rejections)
        if (message == r) return true;
    return false;
}

// What the state text says about one player.
struct Side {
    int unplaced;
    int on_board;
};

Side side(const std::string& state, int player) {
    Side s{state[2 + 2 * player] - '0', 0};
    for (int i = 6; i < 30; ++i) s.on_board += state[i] == '0' + player;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // renderBoard and expectedFormat write to standard output.
    if (!std::freopen("/dev/null", "w", stdout)) fuzz::fail("cannot silence standard output");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string start = input.ConsumeBytesAsString(31);
    std::unique_ptr<Game> game;
    try {
        game.reset(game_create(2, start));
    } catch (const std::runtime_error&) {
        game.reset(game_create(2, ""));
    }

    while (input.remaining_bytes() > 0) {
        const std::string move = input.ConsumeRandomLengthString(64);
        const std::string before = game->serialize();
        const int mover = game->currentPlayer();
        const Side mine = side(before, mover);
        const Side theirs = side(before, 1 - mover);

        MoveResult result{};
        try {
            result = game->move(move);
        } catch (const std::runtime_error& e) {
            fuzz::require(std::string(e.what()) == "Whoups.\n",
                          std::string("unexpected error: ") + e.what());
            fuzz::require(mine.unplaced + mine.on_board == 2,
                          "Whoups for a mover who had not lost");
            fuzz::require(game->currentPlayer() == mover, "the turn passed on an error");
            fuzz::require(fuzz::well_formed_state(game->serialize()),
                          "malformed state text after an error");
            continue;
        } catch (...) {
            fuzz::fail("move threw something other than std::runtime_error");
        }

        const std::string after = game->serialize();
        fuzz::require(fuzz::well_formed_state(after), "malformed state text");
        if (result.status == Invalid) {
            fuzz::require(known_rejection(result.message, move.size()),
                          "unknown rejection: " + result.message);
            fuzz::require(after == before, "a rejected move changed the state");
            fuzz::require(game->currentPlayer() == mover, "a rejected move passed the turn");
            continue;
        }
        fuzz::require(result.status == Continue || result.status == Won || result.status == Draw,
                      "unknown status " + std::to_string(result.status));
        fuzz::require(result.message.empty(), "an accepted move with a message: " + result.message);
        fuzz::require(game->currentPlayer() == 1 - mover, "an accepted move kept the turn");

        const Side mine_now = side(after, mover);
        const Side theirs_now = side(after, 1 - mover);
        const bool placing = mine.unplaced > 0;
        fuzz::require(mine_now.unplaced == mine.unplaced - (placing ? 1 : 0),
                      "wrong unplaced count of the mover");
        fuzz::require(theirs_now.unplaced == theirs.unplaced,
                      "the opponent's unplaced count changed");
        fuzz::require(mine_now.on_board == mine.on_board + (placing ? 1 : 0),
                      "the mover's pieces changed wrongly");
        fuzz::require(theirs_now.on_board == theirs.on_board ||
                          theirs_now.on_board == theirs.on_board - 1,
                      "the opponent lost more than one piece");

        if (result.status == Draw)
            fuzz::require(mine_now.unplaced == 0 && theirs_now.unplaced == 0,
                          "a draw while pieces are still to place");
        if (result.status == Won)
            fuzz::require(theirs_now.unplaced + theirs_now.on_board == 2 ||
                              (theirs_now.unplaced == 0 && theirs_now.on_board > 3),
                          "a win over an opponent who is neither down to two nor blocked");

        std::unique_ptr<Game> copy(game_create(2, after));
        fuzz::require(copy->serialize() == after, "the state text does not read back to itself");
    }

    fuzz::require(game->name() == "Nine Men's Morris", "wrong name");
    fuzz::require(game->playerName(0) == "X" && game->playerName(1) == "O", "wrong player names");
    game->renderBoard();
    game->expectedFormat();
    return 0;
}
