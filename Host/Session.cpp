#include "Session.h"

#include "Commands.h"
#include "Files.h"
#include "Quote.h"

#include <unistd.h>

#include <iostream>
#include <utility>

namespace host {

Session::Session(const Module& module, std::int32_t players, GameRecord record,
                 ReplayedGame replayed, std::optional<std::string> save_path,
                 LazyComputer& computer, std::vector<bool> computer_plays)
    : module_(module), players_(players), record_(std::move(record)), game_(std::move(replayed)),
      save_path_(std::move(save_path)), computer_(computer),
      computer_plays_(std::move(computer_plays)), indicator_(::isatty(STDOUT_FILENO) == 1) {}

bool Session::computer_to_move() const {
    const std::int32_t player = game_.game->currentPlayer();
    return player >= 0 && static_cast<std::size_t>(player) < computer_plays_.size() &&
           computer_plays_[player];
}

bool Session::computer_move() {
    const Game& game = *game_.game;
    const std::string name = game.playerName(game.currentPlayer());
    Computer& computer = computer_.get();
    const std::string move = ask_engine(computer, record_, name, indicator_);
    if (move.empty())
        throw Failure(ExitCode::internal, "engine '" + computer.path + "' has no move for " + name);
    std::cout << name << " plays " << quote(move) << ".\n";
    const std::size_t before = record_.moves.size();
    const bool ended = play_move(move);
    if (record_.moves.size() == before)
        throw Failure(ExitCode::internal,
                      "module '" + module_.path() + "' refused the engine's move " + quote(move));
    return ended;
}

void Session::hint() {
    const Game& game = *game_.game;
    const std::string name = game.playerName(game.currentPlayer());
    std::string move;
    try {
        move = ask_engine(computer_.get(), record_, name, indicator_);
    } catch (const Failure& failure) {
        std::cout << "No hint: " << failure.what() << '\n';
        return;
    }
    if (move.empty())
        std::cout << "No hint: the engine has no move here.\n";
    else
        std::cout << "Hint: " << quote(move) << '\n';
}

ExitCode Session::play(LineInput& input) {
    autosave();
    show_start();
    if (input.interactive()) std::cout << "Type \"help\" for the host's commands.\n";
    show_board();
    if (game_.status != Continue) {
        announce(game_.status, game_.last_mover);
        return ExitCode::success;
    }
    for (;;) {
        if (computer_to_move()) {
            if (computer_move()) return ExitCode::success;
            continue;
        }
        const Game& game = *game_.game;
        const std::optional<std::string> line =
            input.read(game.playerName(game.currentPlayer()) + "> ");
        if (!line) {
            if (input.interactive()) std::cout << '\n';
            std::string message = "end of input before the game ended";
            if (save_path_) message += "; the game is saved in '" + *save_path_ + "'";
            throw Failure(ExitCode::missing_input, message);
        }
        const Command command = parse_command(*line);
        switch (command.kind) {
        case CommandKind::move:
            if (play_move(*line)) return ExitCode::success;
            break;
        case CommandKind::help:
            std::cout << command_help();
            std::cout.flush();
            game.expectedFormat();
            break;
        case CommandKind::board: show_board(); break;
        case CommandKind::undo:
            // Against the computer, its reply goes too: the player moves again.
            if (!record_.moves.empty()) {
                take_back();
                if (computer_to_move() && !record_.moves.empty()) take_back();
                autosave();
                show_board();
            } else {
                std::cout << "There is no move to undo.\n";
            }
            break;
        case CommandKind::hint: hint(); break;
        case CommandKind::save:
            try {
                save_to(command.argument);
                std::cout << "Saved the game in '" << command.argument << "'.\n";
            } catch (const Failure& failure) {
                std::cout << "Not saved: " << failure.what() << '\n';
            }
            break;
        case CommandKind::save_usage: std::cout << "Name the file to save to: save FILE\n"; break;
        case CommandKind::quit: return ExitCode::success;
        }
    }
}

void Session::show_start() const {
    std::cout << game_.game->name() << "\n\n";
    std::cout.flush();
    game_.game->expectedFormat();
}

void Session::show_board() const {
    std::cout.flush();
    game_.game->renderBoard();
}

void Session::announce(std::int32_t status, std::int32_t mover) const {
    if (status == Won)
        std::cout << game_.game->playerName(mover) << " wins.\n";
    else
        std::cout << "The game is drawn.\n";
}

bool Session::play_move(const std::string& text) {
    Game& game = *game_.game;
    const std::int32_t mover = game.currentPlayer();
    MoveResult result;
    try {
        result = game.move(text);
    } catch (const std::exception& error) {
        throw Failure(ExitCode::internal, "module '" + module_.path() + "' failed on the move " +
                                              quote(text) + ": " + error.what());
    } catch (...) {
        throw Failure(ExitCode::internal, "module '" + module_.path() + "' failed on the move " +
                                              quote(text) + " with a non-standard exception");
    }
    switch (result.status) {
    case Invalid: std::cout << result.message << '\n'; return false;
    case Continue:
    case Won:
    case Draw: break;
    default:
        throw Failure(ExitCode::internal, "module '" + module_.path() + "' answered the move " +
                                              quote(text) + " with the unknown status " +
                                              std::to_string(result.status));
    }
    record_.moves.push_back(text);
    game_.status = result.status;
    game_.last_mover = mover;
    autosave();
    show_board();
    if (result.status == Continue) return false;
    announce(result.status, mover);
    return true;
}

void Session::take_back() {
    record_.moves.pop_back();
    // The old game is given up only once the shorter record has been replayed.
    try {
        game_ = replay(module_, players_, record_);
    } catch (const std::exception& error) {
        throw Failure(ExitCode::internal,
                      "undo: module '" + module_.path() +
                          "' does not replay the game as it was played: " + error.what());
    }
}

void Session::save_to(const std::string& path) const {
    write_file_atomically(path, write_record(record_));
}

void Session::autosave() const {
    if (save_path_) save_to(*save_path_);
}

} // namespace host
