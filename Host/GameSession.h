// One game as a host keeps it, with no terminal in it: the game record, the
// game it replays to, undo and redo, the autosave file and the computer's
// turns. The terminal session and the web board both play through it.
// It is not locked: one thread at a time (a server holds a lock around it;
// the engine may think on another thread with a copy of record()).
#pragma once

#include "Computer.h"
#include "Engine.h"
#include "Files.h"
#include "Game.h"
#include "Module.h"
#include "Record.h"
#include "Replay.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

// What one move did.
struct MoveOutcome {
    bool accepted = false;
    std::int32_t status = Continue; // the module's MoveStatus when accepted
    std::string message;            // the module's message when refused
    std::int32_t mover = 0;         // who moved (or tried to)
};

class GameSession {
public:
    // Replays `record`; throws CreateError and ReplayError as replay() does.
    // With `save_path` the record is written there (atomically) at once and
    // after every change; that write throws Failure (ExitCode::write_failure).
    // `first_save` says whether that first write may replace an existing
    // file (Failure with ExitCode::cant_create when not).
    GameSession(const Module& module, std::int32_t players, GameRecord record,
                std::optional<std::string> save_path, Existing first_save = Existing::replace);
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    const Module& module() const { return module_; }
    const Game& game() const { return *game_.game; }
    const GameRecord& record() const { return record_; }
    const std::optional<std::string>& save_path() const { return save_path_; }
    // The status of the last move (Continue when there is none) and who made it.
    std::int32_t status() const { return game_.status; }
    std::int32_t last_mover() const { return game_.last_mover; }
    bool finished() const { return game_.status == Won || game_.status == Draw; }
    // Who made each move of the record, in order.
    const std::vector<std::int32_t>& movers() const { return movers_; }

    // Passes `text` to Game::move. An accepted move goes into the record,
    // clears the moves that redo would replay and is saved. After the end of
    // the game every move is refused with a message of the host's. Throws
    // Failure (ExitCode::internal) when the module throws or answers with an
    // unknown status, (ExitCode::write_failure) when the autosave fails.
    MoveOutcome play(const std::string& text);

    // Asks `computer` for the move of the player to move and plays it.
    // Throws Failure (ExitCode::internal) when the engine fails, has no move
    // or gives a move the module refuses.
    MoveOutcome play_engine(Computer& computer, EngineProgress* progress);

    // Takes the last move back (it can be redone). Returns false when there
    // is none. Throws Failure (ExitCode::internal) when the shorter record no
    // longer replays.
    bool undo();
    // Takes moves back up to and including the last move that a player for
    // whom `is_human` holds made, so that this player moves again; against
    // the computer, its replies go too. Returns false, changing nothing, when
    // no such player has moved.
    bool undo_to(const std::function<bool(std::int32_t player)>& is_human);
    // Plays the move that the last undo took back. Returns false when there
    // is none.
    bool redo();
    // Redoes one move, then more as long as the player to move is not one
    // for whom `is_human` holds: the counterpart of undo_to.
    bool redo_to(const std::function<bool(std::int32_t player)>& is_human);
    bool can_undo() const { return !record_.moves.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    // The moves taken back, the one that redo plays next last.
    const std::vector<std::string>& redo_moves() const { return redo_; }

    // The game after the first `ply` moves of the record, rebuilt by replay.
    // Throws std::out_of_range for a ply beyond the record.
    std::unique_ptr<Game> game_at(std::size_t ply) const;

    // A session of its own on the same game (record replayed, redo moves
    // kept) and no save path: to change while this one stays as it is.
    std::unique_ptr<GameSession> copy() const;

    // Writes the record to `path` atomically (what the save command does).
    // Throws Failure (ExitCode::write_failure).
    void save_to(const std::string& path, Existing existing = Existing::replace) const;

private:
    // Accepts a move the module has answered with `status`.
    void accept(const std::string& text, std::int32_t mover, std::int32_t status);
    // Drops the last move and replays the rest; returns the dropped move.
    std::string take_back();
    // Replays a shorter record for undo; throws Failure (ExitCode::internal)
    // when the module no longer accepts what it accepted before.
    ReplayedGame replay_shorter(const GameRecord& shorter) const;
    void autosave() const;

    const Module& module_;
    std::int32_t players_;
    GameRecord record_;
    ReplayedGame game_;
    std::vector<std::int32_t> movers_;
    std::vector<std::string> redo_;
    std::optional<std::string> save_path_;
};

// engine_move (Computer.h) asks the engine alone, without playing its move.

} // namespace host
