// The contract between a host program and a game module.
//
// A module is a shared library that exports one function, game_create, under
// that plain C name. The host loads the library, looks the symbol up, and from
// then on reaches the game only through the virtual operations of Game below.
// Host and module must be built against the same C++ standard library: texts
// cross the boundary as std::string and errors as standard exceptions.
//
// The order of the virtual slots is part of the binary interface. Add nothing
// in the middle and change no signature: a host built from another copy of
// this file must keep working with every module.
#pragma once

#include <cstdint>
#include <string>

// What move() reports. The numeric values are fixed.
enum MoveStatus : std::int32_t {
    Continue = 0, // accepted; the game goes on
    Invalid = 1,  // rejected; nothing changed, the same player moves again
    Won = 2,      // accepted; the player who made the move has won
    Draw = 3,     // accepted; the game is drawn
};

struct MoveResult {
    std::string message; // empty when accepted, else the reason for the rejection
    std::int32_t status; // a MoveStatus value
};

class Game {
public:
    // The host owns every object that game_create returns and ends its life
    // with delete through this destructor.
    virtual ~Game() {}

    // The game's title for display, such as "Nine Men's Morris".
    virtual std::string name() const = 0;

    // The player whose move the next call of move() takes, counted from 0.
    virtual std::int32_t currentPlayer() const = 0;

    // Judges and, if it is legal, plays one move of the current player.
    // Every malformed text gives an Invalid result, never an exception.
    // After any accepted move (Continue, Won or Draw) the turn has passed to
    // the other player; the winner of Won is the player who moved. The game
    // keeps no mark of having ended: stopping is the host's decision.
    // Exceptions that can still arrive: std::runtime_error when the game meets
    // a position it cannot judge, std::out_of_range for a corrupt player
    // number, std::bad_alloc.
    virtual MoveResult move(const std::string& move) = 0;

    // The whole state but the repetition history, as a text that game_create
    // accepts to continue the game.
    virtual std::string serialize() const = 0;

    // The display name of a player number.
    virtual std::string playerName(std::int32_t player) const = 0;

    // Print the position and the player to move to standard output.
    virtual void renderBoard() const = 0;

    // Print how a move is written to standard output.
    virtual void expectedFormat() const = 0;
};

// Makes a game for `players` players, fresh when `state` is empty, otherwise
// continued from a text that serialize() wrote. Returns a live object, never
// null; throws std::runtime_error with a readable message when the player
// count or the state text is refused, and leaves nothing allocated then.
extern "C" Game* game_create(std::int32_t players, const std::string& state);

// The type of game_create, for looking it up with dlsym.
using GameCreateFunction = Game* (*)(std::int32_t players, const std::string& state);
