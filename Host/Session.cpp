#include "Session.h"

#include "Commands.h"
#include "Quote.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <utility>

namespace host {

namespace {

// Draws "\r<name> is thinking / depth N" on standard output.
class Indicator : public EngineProgress {
public:
    explicit Indicator(std::string name) : name_(std::move(name)) { draw(0); }
    ~Indicator() override {
        // Blank the line out again.
        std::printf("\r%*s\r", static_cast<int>(width_), "");
        std::fflush(stdout);
    }
    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;
    void update(const EngineInfo& info) override { draw(info.depth); }

private:
    void draw(int depth) {
        static constexpr char spinner[] = {'|', '/', '-', '\\'};
        std::string line = name_ + " is thinking " + spinner[turn_++ % 4];
        if (depth > 0) line += "  depth " + std::to_string(depth);
        if (line.size() > width_) width_ = line.size();
        std::printf("\r%-*s", static_cast<int>(width_), line.c_str());
        std::fflush(stdout);
    }

    std::string name_;
    unsigned turn_ = 0;
    std::size_t width_ = 0;
};

} // namespace

std::string ask_engine(Computer& computer, const GameRecord& record, const std::string& name,
                       bool indicator) {
    if (!indicator) return engine_move(computer, record, nullptr);
    std::cout.flush();
    std::fflush(stdout);
    Indicator progress(name);
    return engine_move(computer, record, &progress);
}

Session::Session(GameSession& game, LazyComputer& computer, std::vector<bool> computer_plays)
    : game_(game), computer_(computer), computer_plays_(std::move(computer_plays)),
      indicator_(::isatty(STDOUT_FILENO) == 1) {}

bool Session::computer_plays(std::int32_t player) const {
    return player >= 0 && static_cast<std::size_t>(player) < computer_plays_.size() &&
           computer_plays_[static_cast<std::size_t>(player)];
}

bool Session::computer_to_move() const { return computer_plays(game_.game().currentPlayer()); }

bool Session::computer_move() {
    const Game& game = game_.game();
    const std::string name = game.playerName(game.currentPlayer());
    Computer& computer = computer_.get();
    const std::string move = ask_engine(computer, game_.record(), name, indicator_);
    if (move.empty())
        throw Failure(ExitCode::internal, "engine '" + computer.path + "' has no move for " + name);
    std::cout << name << " plays " << quote(move) << ".\n";
    const MoveOutcome outcome = game_.play(move);
    if (!outcome.accepted)
        throw Failure(ExitCode::internal, "module '" + game_.module().path() +
                                              "' refused the engine's move " + quote(move) + ": " +
                                              outcome.message);
    show_board();
    if (outcome.status == Continue) return false;
    announce();
    return true;
}

void Session::hint() {
    const Game& game = game_.game();
    const std::string name = game.playerName(game.currentPlayer());
    std::string move;
    try {
        move = ask_engine(computer_.get(), game_.record(), name, indicator_);
    } catch (const Failure& failure) {
        std::cout << "No hint: " << failure.what() << '\n';
        return;
    }
    if (move.empty())
        std::cout << "No hint: the engine has no move here.\n";
    else
        std::cout << "Hint: " << quote(move) << '\n';
}

void Session::undo() {
    // Against the computer, its reply goes too: the player moves again.
    const bool taken =
        game_.undo_to([this](std::int32_t player) { return !computer_plays(player); });
    if (taken)
        show_board();
    else
        std::cout << "There is no move to undo.\n";
}

ExitCode Session::play(LineInput& input) {
    show_start();
    if (input.interactive()) std::cout << "Type \"help\" for the host's commands.\n";
    show_board();
    if (game_.finished()) {
        announce();
        return ExitCode::success;
    }
    for (;;) {
        if (computer_to_move()) {
            if (computer_move()) return ExitCode::success;
            continue;
        }
        const Game& game = game_.game();
        const std::optional<std::string> line =
            input.read(game.playerName(game.currentPlayer()) + "> ");
        if (!line) {
            if (input.interactive()) std::cout << '\n';
            std::string message = "end of input before the game ended";
            if (game_.save_path()) message += "; the game is saved in '" + *game_.save_path() + "'";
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
        case CommandKind::undo: undo(); break;
        case CommandKind::hint: hint(); break;
        case CommandKind::save:
            try {
                game_.save_to(command.argument);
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
    std::cout << game_.game().name() << "\n\n";
    std::cout.flush();
    game_.game().expectedFormat();
}

void Session::show_board() const {
    std::cout.flush();
    game_.game().renderBoard();
}

void Session::announce() const {
    if (game_.status() == Won)
        std::cout << game_.game().playerName(game_.last_mover()) << " wins.\n";
    else
        std::cout << "The game is drawn.\n";
}

bool Session::play_move(const std::string& text) {
    const MoveOutcome outcome = game_.play(text);
    if (!outcome.accepted) {
        std::cout << outcome.message << '\n';
        return false;
    }
    show_board();
    if (outcome.status == Continue) return false;
    announce();
    return true;
}

} // namespace host
