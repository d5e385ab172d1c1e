#include "Session.h"

#include "Commands.h"
#include "Quote.h"
#include "Signals.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
        set_thinking_line(0);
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
        set_thinking_line(width_);
        std::printf("\r%-*s", static_cast<int>(width_), line.c_str());
        std::fflush(stdout);
    }

    std::string name_;
    unsigned turn_ = 0;
    std::size_t width_ = 0;
};

// Stops the game when standard output is lost: nobody sees it any more.
void check_output() {
    std::cout.flush();
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
        const int error = errno;
        throw Failure(ExitCode::write_failure,
                      std::string("cannot write to standard output") +
                          (error ? std::string(": ") + std::strerror(error) : std::string()));
    }
}

} // namespace

std::string ask_engine(Computer& computer, const EngineLimits& limits, const GameRecord& record,
                       const std::string& name, bool indicator) {
    struct Restore {
        Computer& computer;
        EngineLimits kept;
        ~Restore() { computer.limits = kept; }
    } restore{computer, computer.limits};
    computer.limits = limits;
    if (!indicator) return engine_move(computer, record, nullptr);
    std::cout.flush();
    std::fflush(stdout);
    Indicator progress(name);
    return engine_move(computer, record, &progress);
}

Session::Session(GameSession& game, LazyComputer& computer, std::vector<bool> computer_plays,
                 std::vector<std::string> own_files)
    : game_(game), computer_(computer), computer_plays_(std::move(computer_plays)),
      own_files_(std::move(own_files)), indicator_(::isatty(STDOUT_FILENO) == 1) {
    if (game_.save_path()) own_files_.push_back(*game_.save_path());
}

bool Session::computer_plays(std::int32_t player) const {
    return player >= 0 && static_cast<std::size_t>(player) < computer_plays_.size() &&
           computer_plays_[static_cast<std::size_t>(player)];
}

bool Session::computer_to_move() const { return computer_plays(game_.game().currentPlayer()); }

void Session::update_last_words() const {
    const std::optional<std::string>& path = game_.save_path();
    if (path)
        set_last_words({}, "the game is saved in '" + *path + "'; continue it with --resume '" +
                               *path + "' --save '" + *path + "'");
    else
        set_last_words({}, "the game was not saved (--save FILE keeps it)");
}

bool Session::computer_move() {
    const Game& game = game_.game();
    const std::string name = game.playerName(game.currentPlayer());
    Computer& computer = computer_.get();
    const std::string move =
        ask_engine(computer, computer.limits, game_.record(), name, indicator_);
    if (move.empty())
        throw Failure(ExitCode::internal, "engine '" + computer.path + "' has no move for " + name);
    const MoveOutcome outcome = game_.play(move);
    if (!outcome.accepted)
        throw Failure(ExitCode::internal, "module '" + game_.module().path() +
                                              "' refused the engine's move " + quote_prefix(move) +
                                              ": " + outcome.message);
    show_board();
    // Last, where the player looks: just above the prompt.
    std::cout << name << " plays " << quote(move) << ".\n";
    if (outcome.status == Continue) return false;
    announce();
    return true;
}

void Session::hint() {
    const Game& game = game_.game();
    const std::string name = game.playerName(game.currentPlayer());
    std::string move;
    try {
        Computer& computer = computer_.get();
        // The best the engine can do in the thinking time, whatever the
        // level of the computer opponent.
        EngineLimits strongest;
        strongest.time_ms = computer.limits.time_ms;
        move = ask_engine(computer, strongest, game_.record(), name, indicator_);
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
    // Against the computer, its replies go too: the player moves again.
    if (!game_.can_undo()) {
        std::cout << "There is no move to undo.\n";
    } else if (game_.undo_to([this](std::int32_t player) { return !computer_plays(player); })) {
        show_board();
    } else {
        std::cout << "There is no move of yours to take back; the computer made every move "
                     "so far.\n";
    }
}

void Session::redo() {
    if (game_.redo_to([this](std::int32_t player) { return !computer_plays(player); })) {
        show_board();
        if (game_.finished()) announce();
    } else {
        std::cout << "There is no move to redo.\n";
    }
}

void Session::list_moves() const {
    const std::vector<std::string>& moves = game_.record().moves;
    if (moves.empty()) {
        std::cout << "No move has been made yet.\n";
        return;
    }
    const Game& game = game_.game();
    for (std::size_t i = 0; i < moves.size(); ++i)
        std::cout << (i + 1) << ". " << game.playerName(game_.movers()[i]) << ' ' << quote(moves[i])
                  << '\n';
}

void Session::save(const std::string& path, bool replace) {
    try {
        check_save_name(path);
        const std::optional<FileId> id = file_id(path);
        bool own = false;
        for (const std::string& file : own_files_) own = own || (id && id == file_id(file));
        game_.save_to(path, replace || own ? Existing::replace : Existing::refuse);
        own_files_.push_back(path);
        std::cout << "Saved the game in '" << path << "'.\n";
    } catch (const Failure& failure) {
        if (failure.code() == ExitCode::cant_create)
            std::cout << "Not saved: '" << path
                      << "' exists and holds no record of this game; to replace it, type: save! "
                      << path << '\n';
        else
            std::cout << "Not saved: " << failure.what() << '\n';
    }
}

ExitCode Session::play(LineInput& input) {
    update_last_words();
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
        check_output();
        const Game& game = game_.game();
        const std::optional<std::string> line =
            input.read(game.playerName(game.currentPlayer()) + "> ");
        if (!line) {
            // Ctrl-D at a terminal leaves the game as quit does.
            if (input.interactive()) {
                std::cout << '\n';
                return ExitCode::success;
            }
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
        case CommandKind::moves: list_moves(); break;
        case CommandKind::undo: undo(); break;
        case CommandKind::redo:
            redo();
            if (game_.finished()) return ExitCode::success;
            break;
        case CommandKind::hint: hint(); break;
        case CommandKind::save: save(command.argument, false); break;
        case CommandKind::save_force: save(command.argument, true); break;
        case CommandKind::save_usage:
            std::cout << "Name the file to save to: save FILE (save! FILE replaces a file)\n";
            break;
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
        // The module's message as it is; the pointer to help once a game.
        std::cout << outcome.message << '\n';
        if (!pointed_to_help_) {
            std::cout << "(type \"help\" for how to write a move)\n";
            pointed_to_help_ = true;
        }
        return false;
    }
    show_board();
    if (outcome.status == Continue) return false;
    announce();
    return true;
}

} // namespace host
