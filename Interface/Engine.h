// The contract between a host program and a game engine.
//
// An engine is a shared library beside a game module that exports one
// function, engine_create, under that plain C name. The host loads it, looks
// the symbol up and asks the returned object for moves through the virtual
// operations of Engine below. Like game modules, engines are built against the
// same C++ standard library as the host: texts cross the boundary as
// std::string and errors as standard exceptions.
//
// The engine keeps its own copy of the rules. It never talks to the game
// module; it is handed the whole game record instead, so that it knows every
// position played since the start, and answers with a move text that the
// module's move() accepts.
//
// The order of the virtual slots and the layout of the two records are part of
// the binary interface: add nothing in the middle and change no signature.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// How much an engine may think about one move. A depth or time of zero (or
// less) means "as the level decides".
struct EngineLimits {
    std::int32_t level = 0;   // 1 (weakest) to maxLevel(); 0 or more than that is maxLevel()
    std::int32_t depth = 0;   // the deepest full-width search, in plies
    std::int32_t time_ms = 0; // wall-clock budget for the answer
    std::uint32_t seed = 0;   // varies the choices of the weak levels; 0 is a fixed seed
};

// What the search has found so far, passed to an EngineProgress callback.
struct EngineInfo {
    std::int32_t depth = 0;   // the deepest search completed
    std::int32_t score = 0;   // for the player to move, in hundredths of a piece
    std::int32_t mate_in = 0; // plies to a forced end, >0 winning, <0 losing, 0 none
    std::uint64_t nodes = 0;  // positions visited
    std::int32_t elapsed_ms = 0;
    std::string best;    // the move it would play now, in the module's notation
    bool tables = false; // the endgame tables gave the answer: mate_in 0 is then a draw
};

// Called by think() on the caller's thread after each completed depth and
// roughly every 50 ms in between (for a thinking indicator). It must return
// quickly and must not call back into the engine.
class EngineProgress {
public:
    virtual ~EngineProgress() {}
    virtual void update(const EngineInfo& info) = 0;
};

class Engine {
public:
    // The host owns every object that engine_create returns and ends its life
    // with delete through this destructor.
    virtual ~Engine() {}

    // The engine's name for display, such as "Morris engine 1.0".
    virtual std::string name() const = 0;

    // The strongest level; levels run from 1 to this value.
    virtual std::int32_t maxLevel() const = 0;

    // Chooses a move for the player to move after `moves` have been played
    // from `state` (a text that the module's serialize() wrote, or empty for a
    // new game). Returns the move text, three characters in the module's
    // canonical notation (source letter or '.', target letter, removal letter
    // or '.'), or an empty text when the player to move has nothing to play:
    // the record already ends the game, or the position admits no move.
    //
    // The answer comes within limits.time_ms (plus a few milliseconds) when a
    // budget is given. With the same record, level, seed and a fixed depth
    // (time_ms 0) the answer is always the same: such a call starts afresh on
    // one thread, so it never depends on earlier calls. With time_ms 0 and no
    // depth, the levels below maxLevel() search to their own depth and the
    // top level thinks for one second. The top level without a depth may
    // answer before its budget is spent (at once for a forced move), may use
    // every thread of the "threads" setting, and may keep what it learnt for
    // the next call on the same game, so its answers can vary from run to run.
    //
    // Throws std::invalid_argument with a readable message when the state
    // text is malformed or a move of the record is not legal in its position,
    // and std::bad_alloc when memory runs out.
    virtual std::string think(const std::string& state, const std::vector<std::string>& moves,
                              const EngineLimits& limits, EngineProgress* progress) = 0;

    // The calls below came after the first three. An engine built against an
    // older header lacks them, so a host built against this one needs an
    // engine built against it too; hosts built before them keep working with
    // newer engines.

    // Asks a think() running on another thread to answer now, with the best
    // move of the deepest iteration it has completed (or any legal move when
    // none is complete yet). Safe to call from any thread at any time; without
    // a think() in progress it does nothing, and the next think() is not
    // affected.
    virtual void stop() {}

    // Changes a setting of the engine for the following think() calls, such
    // as "threads" (a number, 0 for the engine's default) or "tables" (the
    // directory of endgame tables, "" for none). Returns a short
    // text for the user about the effect, possibly empty. Throws
    // std::invalid_argument with a readable message for a name the engine
    // does not know or a value it refuses; the setting then stays as it was.
    virtual std::string setOption(const std::string& name, const std::string& value) {
        (void)value;
        throw std::invalid_argument("The engine has no setting \"" + name + "\".");
    }
};

// Makes an engine. Returns a live object, never null; throws std::bad_alloc
// when its tables cannot be allocated.
extern "C" Engine* engine_create();

// The type of engine_create, for looking it up with dlsym.
using EngineCreateFunction = Engine* (*)();
