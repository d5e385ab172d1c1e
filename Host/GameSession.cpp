/*
 * Keeps a list of accepted move texts in step with the live game they replay to. Going forward,
 * the module takes a move before it is recorded; going back, a shorter record is replayed into a
 * new game. Moves taken back wait on a stack until they are redone or a newly played move clears
 * them. Changes end with an autosave, so a failing write throws after the change has taken effect.
 */
#include "GameSession.h"

#include "Failure.h"
#include "Files.h"
#include "Quote.h"

#include <stdexcept>
#include <utility>

namespace host {

// Members are initialised in the order the class declares them, so record_ is filled before replay
// reads it. The module is held by reference and must outlive the session.
GameSession::GameSession(const Module& module, std::int32_t players, GameRecord record,
                         std::optional<std::string> save_path, Existing first_save)
    : module_(module), players_(players), record_(std::move(record)),
      game_(replay(module_, players_, record_)), save_path_(std::move(save_path)) {
    movers_ = game_.movers;
    if (save_path_) save_to(*save_path_, first_save);
}

MoveOutcome GameSession::play(const std::string& text) {
    Game& game = *game_.game;
    MoveOutcome outcome;
    // Read before the move, because afterwards the player to move may be another.
    outcome.mover = game.currentPlayer();
    if (finished()) {
        outcome.message = "The game is over.";
        return outcome;
    }
    MoveResult result;
    try {
        result = game.move(text);
    } catch (const std::exception& error) {
        throw Failure(ExitCode::internal, "module '" + module_.path() + "' failed on the move " +
                                              quote_prefix(text) + ": " + error.what());
    } catch (...) {
        throw Failure(ExitCode::internal, "module '" + module_.path() + "' failed on the move " +
                                              quote_prefix(text) +
                                              " with a non-standard exception");
    }
    switch (result.status) {
    case Invalid: outcome.message = std::move(result.message); return outcome;
    case Continue:
    case Won:
    case Draw: break;
    default:
        throw Failure(ExitCode::internal, "module '" + module_.path() + "' answered the move " +
                                              quote_prefix(text) + " with the unknown status " +
                                              std::to_string(result.status));
    }
    redo_.clear();
    accept(text, outcome.mover, result.status);
    outcome.accepted = true;
    outcome.status = result.status;
    return outcome;
}

MoveOutcome GameSession::play_engine(Computer& computer, EngineProgress* progress) {
    const std::string name = game_.game->playerName(game_.game->currentPlayer());
    const std::string move = engine_move(computer, record_, progress);
    if (move.empty())
        throw Failure(ExitCode::internal, "engine '" + computer.path + "' has no move for " + name);
    // Going through play lets the module check the engine's move like a typed one, and clears the
    // redo moves too.
    MoveOutcome outcome = play(move);
    if (!outcome.accepted)
        throw Failure(ExitCode::internal, "module '" + module_.path() +
                                              "' refused the engine's move " + quote_prefix(move) +
                                              ": " + outcome.message);
    return outcome;
}

// The module's game has already made the move; this brings the record, movers_ and status into
// line with it, then saves.
void GameSession::accept(const std::string& text, std::int32_t mover, std::int32_t status) {
    record_.moves.push_back(text);
    movers_.push_back(mover);
    game_.status = status;
    game_.last_mover = mover;
    autosave();
}

ReplayedGame GameSession::replay_shorter(const GameRecord& shorter) const {
    try {
        return replay(module_, players_, shorter);
    } catch (const std::exception& error) {
        throw Failure(ExitCode::internal,
                      "undo: module '" + module_.path() +
                          "' does not replay the game as it was played: " + error.what());
    }
}

// The record must hold a move, which undo checks. The work is done on a copy, so a replay that
// throws leaves record and game unchanged.
std::string GameSession::take_back() {
    GameRecord shorter = record_;
    std::string move = std::move(shorter.moves.back());
    shorter.moves.pop_back();
    // The old game is given up only once the shorter record has been replayed.
    game_ = replay_shorter(shorter);
    record_ = std::move(shorter);
    movers_.pop_back();
    return move;
}

bool GameSession::undo() {
    if (record_.moves.empty()) return false;
    redo_.push_back(take_back());
    autosave();
    return true;
}

bool GameSession::undo_to(const std::function<bool(std::int32_t player)>& is_human) {
    // With player 0 human and movers 0, 1, 0, 1, keep drops from 4 to 3 past the computer's reply,
    // then to 2 to take back the human's move as well.
    std::size_t keep = movers_.size();
    while (keep > 0 && !is_human(movers_[keep - 1])) --keep;
    if (keep == 0) return false;
    --keep;
    // One replay for the whole step back.
    GameRecord shorter = record_;
    shorter.moves.resize(keep);
    game_ = replay_shorter(shorter);
    // Pushed from the end, so the earliest move taken back lies on top: in that example the fourth
    // move goes in first, then the third, which redo plays next.
    for (std::size_t i = record_.moves.size(); i > keep; --i)
        redo_.push_back(std::move(record_.moves[i - 1]));
    record_ = std::move(shorter);
    movers_.resize(keep);
    autosave();
    return true;
}

bool GameSession::redo() {
    if (redo_.empty()) return false;
    Game& game = *game_.game;
    // A copy, as the entry is popped before accept uses the text. Calling play instead would clear
    // the remaining redo moves.
    const std::string text = redo_.back();
    const std::int32_t mover = game.currentPlayer();
    MoveResult result;
    try {
        result = game.move(text);
    } catch (const std::exception& error) {
        throw Failure(ExitCode::internal, "redo: module '" + module_.path() +
                                              "' failed on the move " + quote_prefix(text) + ": " +
                                              error.what());
    }
    if (result.status != Continue && result.status != Won && result.status != Draw)
        throw Failure(ExitCode::internal, "redo: module '" + module_.path() +
                                              "' does not accept the move " + quote_prefix(text) +
                                              " again: " + result.message);
    redo_.pop_back();
    accept(text, mover, result.status);
    return true;
}

// After the example in undo_to, the human's move is redone, then the computer's reply, and the
// loop stops with the human to move.
bool GameSession::redo_to(const std::function<bool(std::int32_t player)>& is_human) {
    if (!redo()) return false;
    while (!finished() && !redo_.empty() && !is_human(game_.game->currentPlayer())) redo();
    return true;
}

std::unique_ptr<Game> GameSession::game_at(std::size_t ply) const {
    if (ply > record_.moves.size())
        throw std::out_of_range("the game has " + std::to_string(record_.moves.size()) +
                                " moves, not " + std::to_string(ply));
    GameRecord first_moves;
    first_moves.start_state = record_.start_state;
    first_moves.moves.assign(record_.moves.begin(),
                             record_.moves.begin() + static_cast<std::ptrdiff_t>(ply));
    return replay(module_, players_, first_moves).game;
}

std::unique_ptr<GameSession> GameSession::copy() const {
    // Without a save path the constructor writes no file. It also leaves redo_ empty, hence the
    // separate assignment.
    auto session = std::make_unique<GameSession>(module_, players_, record_, std::nullopt);
    session->redo_ = redo_;
    return session;
}

void GameSession::save_to(const std::string& path, Existing existing) const {
    write_file_atomically(path, write_record(record_), existing);
}

void GameSession::autosave() const {
    // Replaces the file; first_save governs only the constructor's write.
    if (save_path_) save_to(*save_path_);
}

} // namespace host
