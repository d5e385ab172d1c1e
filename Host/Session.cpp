/*
 * Runs one game as a text dialogue. play shows the start and then loops: for a computer player,
 * computer_move gets a move through ask_engine; otherwise a line is read, parsed and handed to the
 * matching method. The record in game_ is the shared state: moves, undo and redo change it, and
 * the presenter in words_ describes it, with plain fallbacks when it gives no text. A Failure
 * during a hint or a save is printed and the game goes on, whereas lost output, a failed engine
 * move or piped input that ends early leaves play as a Failure.
 */
#include "Session.h"

#include "Commands.h"
#include "Quote.h"
#include "Signals.h"
#include "TextLayout.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

namespace host {

namespace {

// Draws "\r<name> is thinking / depth N" on standard output.
class Indicator : public EngineProgress {
public:
    // Draws at once with depth 0, so that the line is there before the engine's first report.
    explicit Indicator(std::string name) : name_(std::move(name)) { draw(0); }
    // Prints width_ spaces between two carriage returns, which leaves the cursor in the first
    // column for the next text.
    ~Indicator() override {
        // Blank the line out again.
        std::printf("\r%*s\r", static_cast<int>(width_), "");
        std::fflush(stdout);
        set_thinking_line(0);
    }
    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;
    void update(const EngineInfo& info) override { draw(info.depth, forecast(info)); }

private:
    void draw(int depth, const std::string& end = "") {
        static constexpr char spinner[] = {'|', '/', '-', '\\'};
        std::string line = name_ + " is thinking " + spinner[turn_++ % 4];
        if (depth > 0) line += "  depth " + std::to_string(depth);
        // " (win in 5)" as "  win in 5".
        if (!end.empty()) line += "  " + end.substr(2, end.size() - 3);
        // The width grows but does not shrink: a shorter line is padded to the widest one so far,
        // or the tail of the longer line would stay on the screen.
        if (line.size() > width_) width_ = line.size();
        set_thinking_line(width_);
        std::printf("\r%-*s", static_cast<int>(width_), line.c_str());
        std::fflush(stdout);
    }

    std::string name_;
    unsigned turn_ = 0;
    std::size_t width_ = 0;
};

// The sentences of a presenter's text on one line.
std::string one_line(std::string text) {
    // A line feed at the end becomes a space here and is then trimmed with the other trailing
    // spaces.
    for (char& c : text)
        if (c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Stops the game when standard output is lost: nobody sees it any more.
void check_output() {
    std::cout.flush();
    // Cleared so that an error left by an earlier call is not given as the reason. ferror also
    // reports a write that failed before this flush; errno may then still be 0, and the message
    // goes without a reason.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
        const int error = errno;
        throw Failure(ExitCode::write_failure,
                      std::string("cannot write to standard output") +
                          (error ? std::string(": ") + std::strerror(error) : std::string()));
    }
}

// Keeps the engine's last report, and passes it on to the indicator.
class Recorder : public EngineProgress {
public:
    // Either pointer may be null. Neither object is owned, so both must outlive the recorder.
    Recorder(EngineInfo* found, EngineProgress* next) : found_(found), next_(next) {}
    void update(const EngineInfo& info) override {
        if (found_) *found_ = info;
        if (next_) next_->update(info);
    }

private:
    EngineInfo* found_;
    EngineProgress* next_;
};

} // namespace

// The sign of mate_in chooses the text: 3 gives " (win in 3)" and -3 gives " (loss in 3)"; tables
// counts only when mate_in is 0. Indicator::draw cuts off the leading space and the parentheses by
// position, so a change of this shape has to be made there too.
std::string forecast(const EngineInfo& info) {
    if (info.mate_in > 0) return " (win in " + std::to_string(info.mate_in) + ")";
    if (info.mate_in < 0) return " (loss in " + std::to_string(-info.mate_in) + ")";
    if (info.tables) return " (draw)";
    return "";
}

std::string ask_engine(Computer& computer, const EngineLimits& limits, const GameRecord& record,
                       const std::string& name, bool indicator, EngineInfo* found) {
    // Puts the computer's own limits back on every way out, an exception from engine_move
    // included. hint depends on this, because it asks with limits other than the opponent's.
    struct Restore {
        Computer& computer;
        EngineLimits kept;
        ~Restore() { computer.limits = kept; }
    } restore{computer, computer.limits};
    // The argument may be computer.limits itself, as in computer_move; the assignment then changes
    // nothing.
    computer.limits = limits;
    // Reset first, so that the caller finds default values, not those of an earlier search, when
    // no report arrives.
    if (found) *found = EngineInfo{};
    if (!indicator) {
        Recorder recorder(found, nullptr);
        return engine_move(computer, record, found ? &recorder : nullptr);
    }
    // Text still waiting in either buffer has to come out before the indicator starts to overwrite
    // its line.
    std::cout.flush();
    std::fflush(stdout);
    // Lives until the function is left, so the line is blanked before the caller prints the move
    // or an exception reaches its handler.
    Indicator progress(name);
    Recorder recorder(found, &progress);
    return engine_move(computer, record, &recorder);
}

Session::Session(GameSession& game, LazyComputer& computer, std::vector<bool> computer_plays,
                 std::vector<std::string> own_files, const Words& words, std::string how_played)
    : game_(game), computer_(computer), computer_plays_(std::move(computer_plays)),
      own_files_(std::move(own_files)), words_(words), how_played_(std::move(how_played)),
      indicator_(::isatty(STDOUT_FILENO) == 1) {
    // Files in this list may be overwritten by a plain save, so the game's own save path belongs
    // in it.
    if (game_.save_path()) own_files_.push_back(*game_.save_path());
}

// A number outside the list, negative ones included, counts as a player the computer does not
// play.
bool Session::computer_plays(std::int32_t player) const {
    return player >= 0 && static_cast<std::size_t>(player) < computer_plays_.size() &&
           computer_plays_[static_cast<std::size_t>(player)];
}

bool Session::computer_to_move() const { return computer_plays(game_.game().currentPlayer()); }

// With the save path g.txt and how_played_ "--level 3" the text ends: continue it with --resume
// 'g.txt' --save 'g.txt' --level 3. An empty how_played_ adds no trailing space.
void Session::update_last_words() const {
    const std::optional<std::string>& path = game_.save_path();
    if (path)
        set_last_words({}, "the game is saved in '" + *path + "'; continue it with --resume '" +
                               *path + "' --save '" + *path + "'" +
                               (how_played_.empty() ? "" : " " + how_played_));
    else
        set_last_words({}, "the game was not saved (--save FILE keeps it)");
}

// Returns true when the move ended the game, which tells play to stop. An engine without a move,
// or one whose move the module refuses, ends the session with a Failure, since asking again is no
// way forward here.
bool Session::computer_move() {
    const Game& game = game_.game();
    // Taken before the move is played, because afterwards the current player may be another one.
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
    std::string words = sentence(game_.record().moves.size());
    if (words.empty()) {
        std::cout << name << " plays " << quote(move) << ".\n";
    } else {
        // "O plays ".E.": places on E."
        if (words.compare(0, name.size() + 1, name + " ") == 0) words.erase(0, name.size() + 1);
        say(name + " plays " + quote(move) + ": " + words);
    }
    if (outcome.status == Continue) return false;
    announce();
    return true;
}

void Session::hint() {
    const Game& game = game_.game();
    const std::string name = game.playerName(game.currentPlayer());
    std::string move;
    EngineInfo found;
    // A Failure costs just the hint: its text is printed and the same player is prompted again.
    // computer_move lets the same Failure through.
    try {
        Computer& computer = computer_.get();
        // The best the engine can do in the thinking time, whatever the
        // level of the computer opponent.
        EngineLimits strongest;
        // The thinking time alone is carried over; the other limits stay at the defaults of
        // EngineLimits.
        strongest.time_ms = computer.limits.time_ms;
        move = ask_engine(computer, strongest, game_.record(), name, indicator_, &found);
    } catch (const Failure& failure) {
        std::cout << "No hint: " << failure.what() << '\n';
        return;
    }
    if (move.empty())
        std::cout << "No hint: the engine has no move here.\n";
    else
        std::cout << "Hint: " << quote(move) << forecast(found) << '\n';
}

void Session::undo() {
    // Against the computer, its replies go too: the player moves again.
    if (!game_.can_undo()) {
        std::cout << "There is no move to undo.\n";
        return;
    }
    // Copied before undo_to changes the record, because the moves taken back are described
    // afterwards.
    const std::vector<std::string> before = game_.record().moves;
    if (game_.undo_to([this](std::int32_t player) { return !computer_plays(player); })) {
        show_board();
        if (!words_.present()) return;
        std::string taken;
        // Appended, not added up: g++ 12 at -O3 reports a false -Wrestrict
        // for "literal" + std::string.
        for (std::size_t count = game_.record().moves.size() + 1; count <= before.size(); ++count) {
            // Here count is the number of a move taken back, described with the old moves up to
            // it. With 5 moves before and 3 left, count takes the values 4 and 5.
            taken += ' ';
            taken += one_line(words_.describe(
                game_.record().start_state,
                {before.begin(), before.begin() + static_cast<long>(count)}, viewer()));
        }
        say("Took back:" + taken);
    } else {
        std::cout << "There is no move of yours to take back; the computer made every move "
                     "so far.\n";
    }
}

void Session::redo() {
    const std::size_t before = game_.record().moves.size();
    if (game_.redo_to([this](std::int32_t player) { return !computer_plays(player); })) {
        show_board();
        if (words_.present()) {
            std::string replayed;
            // Covers just the restored moves: with 3 moves before and 5 now, these are moves 4 and
            // 5.
            for (std::size_t count = before + 1; count <= game_.record().moves.size(); ++count) {
                replayed += ' ';
                replayed += one_line(sentence(count));
            }
            say("Replayed:" + replayed);
        }
        // The result is told here; play then sees the finished game and leaves without announcing
        // it again.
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
    for (std::size_t i = 0; i < moves.size(); ++i) {
        // describe gets all moves up to this one each time, so the work grows with the square of
        // the length: 100 moves mean 5050 moves handed over in total.
        const std::string words = words_.present() ? sentence(i + 1) : "";
        // Words are also empty when the presenter fails on this move, so the plain form with the
        // player's name serves both cases, line by line.
        if (words.empty())
            std::cout << (i + 1) << ". " << game.playerName(game_.movers()[i]) << ' '
                      << quote(moves[i]) << '\n';
        else
            say(std::to_string(i + 1) + ". " + quote(moves[i]) + " " + one_line(words) + "\n");
    }
}

void Session::save(const std::string& path, bool replace) {
    try {
        check_save_name(path);
        const std::optional<FileId> id = file_id(path);
        bool own = false;
        // Ownership goes by file id, not by the spelling of the name. The test of id is needed
        // because two empty optionals compare equal: without it, a path without an id would match
        // an own file without one.
        for (const std::string& file : own_files_) own = own || (id && id == file_id(file));
        game_.save_to(path, replace || own ? Existing::replace : Existing::refuse);
        // Reached when save_to has not thrown, so a later save to this path needs no "save!".
        own_files_.push_back(path);
        std::cout << "Saved the game in '" << path << "'.\n";
    } catch (const Failure& failure) {
        // This code alone leads to the advice to use "save!"; any other Failure is reported in its
        // own words.
        if (failure.code() == ExitCode::cant_create)
            std::cout << "Not saved: '" << path
                      << "' exists and holds no record of this game; to replace it, type: save! "
                      << path << '\n';
        else
            std::cout << "Not saved: " << failure.what() << '\n';
    }
}

// Returns success when the game ends, on quit, and at the end of interactive input. The setup
// comes first, so that a continued game that is already over shows its board and result without a
// prompt.
ExitCode Session::play(LineInput& input) {
    update_last_words();
    show_start();
    if (input.interactive()) std::cout << "Type \"help\" for the host's commands.\n";
    show_board();
    // A continued game says where it stands.
    const std::string last = sentence(game_.record().moves.size());
    // A new game has no last move: sentence returns an empty text for a count of 0.
    if (!last.empty()) say(last);
    if (game_.finished()) {
        announce();
        return ExitCode::success;
    }
    for (;;) {
        if (computer_to_move()) {
            if (computer_move()) return ExitCode::success;
            // The next player may be a computer too, so the test is made again before any prompt.
            continue;
        }
        // Comes before the prompt, so that lost output ends the game instead of waiting for an
        // answer to a board that was not shown.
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
            // Piped input that runs out is an error, which keeps an unfinished scripted game apart
            // from one that ended or was quit.
            std::string message = "end of input before the game ended";
            if (game_.save_path()) message += "; the game is saved in '" + *game_.save_path() + "'";
            throw Failure(ExitCode::missing_input, message);
        }
        const Command command = parse_command(*line);
        switch (command.kind) {
        case CommandKind::move:
            // The break leaves just the switch, so a declined move leads back to the prompt with
            // the game unchanged.
            if (input.interactive() && !confirm_move(input, *line)) break;
            if (play_move(*line)) return ExitCode::success;
            break;
        case CommandKind::help:
            std::cout << command_help();
            if (words_.present()) say(words_.help() + "\n");
            show_format();
            break;
        case CommandKind::board: show_board(); break;
        case CommandKind::moves: list_moves(); break;
        case CommandKind::undo: undo(); break;
        case CommandKind::redo:
            redo();
            // redo may have brought back the final move, after which there is nothing left to ask.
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
    show_format();
}

void Session::show_format() const {
    // The module may write by another way than std::cout, so waiting text is flushed first to keep
    // the order.
    std::cout.flush();
    // Away from a terminal the module's text goes out as it is; at a terminal it is captured so
    // that it can be wrapped to the width.
    if (!indicator_) {
        game_.game().expectedFormat();
        return;
    }
    const std::optional<std::string> text =
        capture_stdout([this] { game_.game().expectedFormat(); });
    if (text) std::cout << wrap(*text, terminal_width());
}

void Session::say(const std::string& text) const {
    std::cout << wrap(text, terminal_width());
    // Ends the line unless the text did so itself; an empty text adds no blank line.
    if (!text.empty() && text.back() != '\n') std::cout << '\n';
}

// Returns the one human player's number, or -1 when there is no single one. {false, true} gives 0;
// {false, false} counts two people and gives -1, as does {true, true} with none.
std::int32_t Session::viewer() const {
    std::int32_t human = -1;
    std::size_t people = 0;
    for (std::size_t p = 0; p < computer_plays_.size(); ++p)
        if (!computer_plays_[p]) {
            human = static_cast<std::int32_t>(p);
            ++people;
        }
    return people == 1 ? human : -1;
}

std::string Session::sentence(std::size_t count) const {
    const std::vector<std::string>& moves = game_.record().moves;
    if (count == 0 || count > moves.size()) return "";
    // The full list is passed on as it is; a smaller count needs a copy of the first moves.
    if (count == moves.size()) return words_.describe(game_.record().start_state, moves, viewer());
    return words_.describe(game_.record().start_state,
                           {moves.begin(), moves.begin() + static_cast<long>(count)}, viewer());
}

bool Session::confirm_move(LineInput& input, const std::string& text) {
    if (!words_.present() || game_.finished()) return true;
    try {
        // The move is tried on a separate game, so that the real one stays as it is until the user
        // has answered.
        const std::unique_ptr<Game> copy = game_.game_at(game_.record().moves.size());
        if (copy->move(text).status != Draw) return true;
    } catch (...) {
        return true; // the move itself will say what went wrong
    }
    const std::optional<PresenterReading> reading =
        words_.read(game_.record().start_state, game_.record().moves, text);
    // The question is asked only if module and presenter both report a draw; a missing reading
    // lets the move through.
    if (!reading || reading->status != Draw) return true;
    say("This move repeats an earlier position, so the game ends in a draw.");
    const std::optional<std::string> answer = input.read("Play it anyway? (yes/no) ");
    // Just these two exact answers play the move: "Yes", an empty line and the end of input all
    // decline.
    if (answer && (*answer == "yes" || *answer == "y")) return true;
    std::cout << "Not played; make another move.\n";
    return false;
}

void Session::show_board() const {
    std::cout.flush();
    // Without a presenter the module's drawing goes out as it writes it.
    if (!words_.present()) {
        game_.game().renderBoard();
        return;
    }
    const std::optional<std::string> drawing =
        capture_stdout([this] { game_.game().renderBoard(); });
    if (!drawing) return; // written as usual
    std::cout << words_.annotate(game_.record().start_state, game_.record().moves, *drawing,
                                 terminal_width());
}

void Session::announce() const {
    // A reason from the presenter replaces the plain result. It is empty without a presenter or
    // when that fails, and one of the two fixed sentences is printed instead.
    const std::string reason =
        game_.finished() ? words_.end_reason(game_.record().start_state, game_.record().moves) : "";
    if (!reason.empty())
        say(reason);
    else if (game_.status() == Won)
        std::cout << game_.game().playerName(game_.last_mover()) << " wins.\n";
    else
        std::cout << "The game is drawn.\n";
}

// Returns true when the move ended the game. Unlike in computer_move, a refusal is an ordinary
// answer here: the reasons are printed and false sends play back to the prompt.
bool Session::play_move(const std::string& text) {
    const MoveOutcome outcome = game_.play(text);
    if (!outcome.accepted) {
        // The module's message as it is; the pointer to help once a game.
        std::cout << outcome.message << '\n';
        const std::optional<PresenterReading> reading =
            words_.read(game_.record().start_state, game_.record().moves, text);
        if (reading && !reading->message.empty()) say(reading->message);
        if (!pointed_to_help_) {
            std::cout << "(type \"help\" for how to write a move)\n";
            pointed_to_help_ = true;
        }
        return false;
    }
    show_board();
    // The accepted move is now the last one in the record, so the full count describes it.
    const std::string words = sentence(game_.record().moves.size());
    if (!words.empty()) say(words);
    if (outcome.status == Continue) return false;
    announce();
    return true;
}

} // namespace host
