// The contract between a host program and a game's presenter.
//
// A presenter is a shared library beside a game module, "NAME_presenter.so"
// beside "NAME.so", that exports one function, presenter_create, under that
// plain C name. It puts a game into words for people: what a move did, why
// the game ended, what a refused text may have meant. A host that finds none
// plays the game through Game alone, as before; nothing in the game depends
// on it. Like modules and engines, presenters are built against the same C++
// standard library as the host: texts cross the boundary as std::string and
// errors as standard exceptions.
//
// The presenter writes no rules of its own. It is handed the module's
// game_create and the game record (the state text the game started from,
// empty for a new game, and every accepted move), and learns what is legal
// by replaying the record on games of its own and asking their move().
//
// The order of the virtual slots and the layout of PresenterReading are part
// of the binary interface: add nothing in the middle and change no signature.
#pragma once

#include "Game.h"

#include <cstdint>
#include <string>
#include <vector>

// What a typed text stands for, read against the moves the module accepts.
struct PresenterReading {
    std::string move;        // the one legal move meant, as the module takes it; empty if none
    std::int32_t status = 0; // the MoveStatus that the module answers to `move`
    std::string message;     // for the player: the move suggested, or why there is none
};

class Presenter {
public:
    // The host owns every object that presenter_create returns and ends its
    // life with delete through this destructor.
    virtual ~Presenter() {}

    // Describes the last move of `moves`, played after the ones before it
    // from `state`: one sentence, such as "O moves from K to J, closes the
    // mill A-J-V and removes your piece on B.", then one line for each thing
    // the move did that its text may not show (a character read as no
    // place, a mill closed without a removal). Lines end with '\n'. The
    // pieces of `viewer` are "your" (-1: nobody's). Empty without moves.
    virtual std::string describeMove(const std::string& state,
                                     const std::vector<std::string>& moves,
                                     std::int32_t viewer) = 0;

    // Why the game ended with the last of `moves`, one sentence ending in
    // '\n', such as "X wins: O is down to two pieces." or "Draw: the position
    // after move 41 repeats the one after move 37."; empty when it goes on.
    virtual std::string endReason(const std::string& state,
                                  const std::vector<std::string>& moves) = 0;

    // Reads what a person typed for the player to move after `moves` (a
    // place, two places, coordinates, any case) against every move the
    // module accepts there. A move whose status is Draw repeats a position:
    // a host asks before playing it.
    virtual PresenterReading read(const std::string& state, const std::vector<std::string>& moves,
                                  const std::string& typed) = 0;

    // How to write a move, with examples, and a legend of the places: plain
    // paragraphs, each ending in '\n', for the host to wrap to its width.
    virtual std::string help() = 0;

    // Marks the last of `moves` in `drawing`, what the module's renderBoard
    // printed for the position after them: the drawing with short marks
    // added at the end of the lines that show the move's places, such as
    // "K > J" (from K to J on that line), "< J" (placed on J), "x B"
    // (removed from B). Every character of the drawing is kept and no
    // marked line is longer than 80 columns; a place the drawing does not
    // show on a line of its own gets no mark. Without moves, `drawing` as it
    // is.
    virtual std::string annotateBoard(const std::string& state,
                                      const std::vector<std::string>& moves,
                                      const std::string& drawing) = 0;
};

// Makes a presenter that makes its games with `create`, the module's
// game_create. Returns a live object, never null; throws std::bad_alloc.
// Every call of the object throws std::invalid_argument with a readable
// message when the module refuses the state text or a move of the record.
extern "C" Presenter* presenter_create(GameCreateFunction create);

// The type of presenter_create, for looking it up with dlsym.
using PresenterCreateFunction = Presenter* (*)(GameCreateFunction create);
