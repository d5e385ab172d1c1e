// The game at the terminal: shows the game, reads lines, runs the host's
// commands and passes every other line to the game session as a move.
#pragma once

#include "Computer.h"
#include "Failure.h"
#include "Files.h"
#include "GameSession.h"
#include "LineInput.h"
#include "PresenterLibrary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class Session {
public:
    // `computer` gives the hints and, for the players `computer_plays`
    // names (by number), the moves. `own_files` name files that hold this
    // game already (the one it was resumed from), which `save FILE` may
    // replace; the --save file and every file saved to are added. `words`
    // puts moves and ends into sentences when it holds a presenter.
    // `how_played` are the options that make a continued game play as this
    // one (such as "--computer O --level 3"), for the command printed when a
    // signal ends the game.
    Session(GameSession& game, LazyComputer& computer, std::vector<bool> computer_plays,
            std::vector<std::string> own_files, const Words& words, std::string how_played = "");

    // Plays until the game ends or the player quits (or ends the input at a
    // terminal), and returns ExitCode::success. Throws Failure when piped
    // input ends first, when the module fails during a move, when the --save
    // file or standard output cannot be written.
    ExitCode play(LineInput& input);

private:
    void show_start() const;
    void show_board() const;
    void announce() const;
    // Plays one move; returns true when it ended the game.
    bool play_move(const std::string& text);
    // Asks before a move that repeats a position and so draws; returns
    // whether to play it.
    bool confirm_move(LineInput& input, const std::string& text);
    // The presenter's sentence for the last move, or for move `count` - 1.
    std::string sentence(std::size_t count) const;
    // Prints `text` wrapped at the terminal's width.
    void say(const std::string& text) const;
    // The module's move format, re-wrapped at a terminal.
    void show_format() const;
    // The player whose pieces are "your": the one person against the computer.
    std::int32_t viewer() const;
    // Lets the engine move; returns true when that ended the game.
    bool computer_move();
    void hint();
    void undo();
    void redo();
    void list_moves() const;
    void save(const std::string& path, bool replace);
    bool computer_plays(std::int32_t player) const;
    bool computer_to_move() const;
    // The note for a signal that ends the program now.
    void update_last_words() const;

    GameSession& game_;
    LazyComputer& computer_;
    std::vector<bool> computer_plays_;
    // Compared by what they name now: every save makes a new file.
    std::vector<std::string> own_files_;
    const Words& words_;
    std::string how_played_;
    bool indicator_; // standard output is a terminal
    bool pointed_to_help_ = false;
};

// Asks `computer` for the move of the player to move after `record` within
// `limits`. With `indicator` the terminal shows "NAME is thinking" with a
// spinner and the depth reached, erased again before returning. Returns an
// empty text when the engine has no move; `found`, when given, receives the
// engine's last report. Throws Failure (ExitCode::internal) when the engine
// fails.
std::string ask_engine(Computer& computer, const EngineLimits& limits, const GameRecord& record,
                       const std::string& name, bool indicator, EngineInfo* found = nullptr);

// What the engine's report says of the end: " (win in 5)", " (loss in 12)",
// " (draw)" when the tables answered, or nothing.
std::string forecast(const EngineInfo& info);

} // namespace host
