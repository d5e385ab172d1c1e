/*
 * Turns the command line into an Options value and holds the help text. parse_options goes through
 * the arguments once from left to right, splits "--name=VALUE" and checks each value as it is
 * stored. Checks on combinations run after the loop, so the order in which options were typed does
 * not matter to them. Anything wrong leaves as a Failure with ExitCode::usage, so a caller does
 * not see a partly filled Options. An option given twice keeps its last value, and the files named
 * are not opened here.
 */
#include "Options.h"

#include "Failure.h"

#include <charconv>
#include <string>

namespace host {

namespace {

// Any whole number that fits 32 bits passes, even 0 or a negative one, since no range is checked
// here. Text left over after the digits is refused: for "2x" stop points at the x and not at end.
std::int32_t parse_players(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        throw Failure(ExitCode::usage, "--players needs a whole number, not '" + text + "'");
    return value;
}

// A whole number from `least` to `most` for `option`.
std::int32_t parse_count(const std::string& option, const std::string& text, std::int32_t least,
                         std::int32_t most) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The error test is needed besides the range test: a number too large for 32 bits, such as
    // 99999999999, leaves value at 0, which is within the range of --threads.
    if (text.empty() || error != std::errc() || stop != end || value < least || value > most)
        throw Failure(ExitCode::usage, option + " needs a whole number from " +
                                           std::to_string(least) + " to " + std::to_string(most) +
                                           ", not '" + text + "'");
    return value;
}

} // namespace

Options parse_options(int argc, const char* const argv[]) {
    Options options;
    // The program name is not part of argv here, so index 0 is already a real argument.
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        std::optional<std::string> value;
        // Both "--name VALUE" and "--name=VALUE".
        if (argument.rfind("--", 0) == 0) {
            // Only the first '=' splits, so "--save=a=b" becomes "--save" and "a=b". "--save="
            // gives an empty value, which is not the same as no value: the next argument is then
            // left alone.
            const std::size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
                argument.resize(equals);
            }
        }
        // Call this at most once for an argument, because it may move i on to the next one. That
        // next argument is taken as it stands, even with a leading dash: "--save --force" names a
        // file called "--force".
        const auto take_value = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= argc)
                throw Failure(ExitCode::usage, argument + " needs a value (try --help)");
            return argv[++i];
        };
        // Options without a value refuse "--force=no" instead of ignoring the text and switching
        // the option on.
        const auto no_value = [&] {
            if (value) throw Failure(ExitCode::usage, argument + " takes no value (try --help)");
        };

        // This only sets a flag and parsing goes on, so a wrong argument after --help still
        // throws. "-h=1" is not split, as it lacks the second dash, and ends as an unknown option.
        if (argument == "--help" || argument == "-h") {
            no_value();
            options.help = true;
        } else if (argument == "--version") {
            no_value();
            options.version = true;
        } else if (argument == "--module") {
            options.module = take_value();
        } else if (argument == "--players") {
            options.players = parse_players(take_value());
        } else if (argument == "--state") {
            options.state = take_value();
        } else if (argument == "--resume") {
            options.resume = take_value();
        } else if (argument == "--save") {
            options.save = take_value();
        } else if (argument == "--force") {
            no_value();
            options.force = true;
        } else if (argument == "--computer") {
            // The text is kept as typed and only an empty one is refused, since the players' names
            // are not known here.
            options.computer = take_value();
            if (options.computer->empty())
                throw Failure(ExitCode::usage,
                              "--computer needs a player name, such as X or O, or both");
        } else if (argument == "--level") {
            // The upper bound is the same for whatever engine is used; nothing here asks an engine
            // for its strongest level.
            options.level = parse_count(argument, take_value(), 1, 1000);
        } else if (argument == "--think") {
            options.think_ms = parse_count(argument, take_value(), 1, 3600000);
            // think_ms has a default, so its value alone cannot show whether the option was given:
            // "--think 1000" would look like its absence.
            options.think_given = true;
        } else if (argument == "--threads") {
            options.threads = parse_count(argument, take_value(), 0, 1024);
        } else if (argument == "--engine") {
            options.engine = take_value();
        } else if (argument == "--tables") {
            options.tables = take_value();
        } else if (argument == "--games") {
            options.games = parse_count(argument, take_value(), 1, 1000000);
        } else if (argument == "--opponent-level") {
            options.opponent_level = parse_count(argument, take_value(), 1, 1000);
        } else if (argument == "--opponent-engine") {
            options.opponent_engine = take_value();
        } else if (argument == "--opponent-threads") {
            // An explicit 0 is stored and differs from an absent option, for which the first
            // side's setting may be used.
            options.opponent_threads = parse_count(argument, take_value(), 0, 1024);
        } else if (argument == "--opponent-tables") {
            options.opponent_tables = take_value();
        } else if (argument == "--opening-moves") {
            // 0 is accepted and turns the opening moves off.
            options.opening_moves = parse_count(argument, take_value(), 0, 1000);
        } else if (argument == "--web") {
            no_value();
            options.web = true;
        } else if (argument == "--port") {
            // 65535 is the highest TCP port, and 0 stands for a free one.
            options.port = parse_count(argument, take_value(), 0, 65535);
        } else if (argument == "--open") {
            no_value();
            options.open = true;
        } else if (argument == "--listen") {
            options.listen = take_value();
            if (options.listen->empty())
                throw Failure(ExitCode::usage, "--listen needs an address, such as 0.0.0.0");
        } else if (!argument.empty() && argument[0] == '-') {
            // A lone "-" ends here too. A value after '=' has been cut off by now, so
            // "--colour=red" is reported as "--colour".
            throw Failure(ExitCode::usage, "unknown option '" + argument + "' (try --help)");
        } else {
            // An empty argument also gets here, because the test above looks at the first
            // character only when there is one.
            throw Failure(ExitCode::usage, "unexpected argument '" + argument + "' (try --help)");
        }
    }
    if (options.force && !options.save)
        throw Failure(ExitCode::usage, "--force is for --save FILE: it lets FILE be replaced");
    if (options.state && options.resume)
        throw Failure(
            ExitCode::usage,
            "--state and --resume exclude each other: a record holds its own start state");
    // port is tested for presence and not for its value, so "--port 0" without --web is refused as
    // well.
    if (!options.web && (options.port || options.open || options.listen))
        throw Failure(ExitCode::usage, "--port, --open and --listen are for the board (--web)");
    // This comes before the match checks, so --web together with --games gets this message
    // whatever else was typed.
    if (options.web && (options.games || options.state || options.resume || options.save))
        throw Failure(ExitCode::usage,
                      "--web keeps its own games; "
                      "--games, --state, --resume and --save are for the terminal");
    // --state is left out of the refusals below: a match may start every game from a given state.
    if (options.games) {
        if (options.computer)
            throw Failure(
                ExitCode::usage,
                "--games plays the engine against itself; --computer is for a game with people");
        if (options.resume || options.save)
            throw Failure(ExitCode::usage,
                          "--games plays new games; --resume and --save are for a single game");
    } else if (options.opponent_level || options.opponent_engine || options.opponent_threads ||
               options.opponent_tables || options.opening_moves) {
        // As --web rules out --games, a match option given with --web is refused here. These are
        // presence tests too, so "--opening-moves 0" without --games fails.
        throw Failure(ExitCode::usage, "--opponent-level, --opponent-engine, --opponent-threads, "
                                       "--opponent-tables and --opening-moves are for a match "
                                       "(--games N)");
    }
    return options;
}

// The view refers to a string literal, which lives as long as the program. Defaults are written
// into the text by hand, so a new default in Options, such as for players or think_ms, must be
// changed here as well.
std::string_view usage_text() {
    return "Usage: morris [OPTION]...\n"
           "Plays a two-player game from a game module in the terminal, one move per line.\n"
           "\n"
           "Options:\n"
           "  --module PATH   load the game module at PATH (default: ../modules/morris.so\n"
           "                  from the directory of this program)\n"
           "  --players N     the number of players to ask the module for (default 2)\n"
           "  --state FILE    start from the state text in FILE, in the module's own format\n"
           "  --resume FILE   continue the game record in FILE, replaying its moves\n"
           "  --save FILE     keep the game record in FILE after every accepted move;\n"
           "                  an existing FILE only with --resume FILE or --force\n"
           "  --force         let --save replace an existing file\n"
           "  --help          show this help and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "Computer opponent:\n"
           "  --computer X|O|both  let the engine move for that player, or for both\n"
           "                  (none: for nobody, against what a --resume record says)\n"
           "  --level N       the engine's strength, 1 (weakest) up to its strongest,\n"
           "                  which is the default\n"
           "  --think MS      the engine's time for one move in milliseconds (default 1000)\n"
           "  --threads N     the threads the engine may think on (default 0: its own\n"
           "                  choice, every core for Morris at its strongest level)\n"
           "  --engine PATH   load the engine at PATH (default: NAME_engine.so beside the\n"
           "                  module NAME.so)\n"
           "  --tables DIR    the engine's endgame tables (default: its own choice, for\n"
           "                  Morris $XDG_DATA_HOME/morris/tables)\n"
           "\n"
           "Match, engine against engine:\n"
           "  --games N       play N games, the sides changing colours after each game,\n"
           "                  and print the score of the first side (--engine, --level)\n"
           "  --opponent-level N     the second side's level (default: as --level)\n"
           "  --opponent-engine PATH the second side's engine (default: as --engine)\n"
           "  --opponent-threads N   the second side's --threads, --opponent-tables DIR its\n"
           "                  --tables (default: as the first side's with the same engine,\n"
           "                  the engine's own otherwise)\n"
           "  --opening-moves N      the first N moves of every game at level 1, so that\n"
           "                  the games differ (default 2; 0 for none)\n"
           "\n"
           "The board in a browser:\n"
           "  --web           serve the board on this machine and print its address;\n"
           "                  --computer, --level and --think set the new games' defaults\n"
           "  --port N        the port for --web (default: the last one, else a free one)\n"
           "  --open          start the desktop's browser on the board\n"
           "  --listen ADDR   listen on ADDR instead of 127.0.0.1; the address then\n"
           "                  carries a token that every request needs\n"
           "\n"
           "Commands during the game:\n"
           "  help, board, moves, undo, redo, hint, save FILE, save! FILE, quit\n"
           "\n"
           "Exit status:\n"
           "  0   the game ended (won or drawn), or quit\n"
           "  64  wrong command line\n"
           "  65  bad state text or game record\n"
           "  66  an input file cannot be read, or input ended before the game did\n"
           "  69  the module or a needed engine cannot be loaded, or the module refuses\n"
           "      to make a game\n"
           "  70  the module or the engine failed during a move, or an internal error\n"
           "  71  --web cannot listen on its address and port\n"
           "  73  the --save file exists and is not the game being continued\n"
           "  74  the --save file or standard output cannot be written\n"
           "  129, 130, 143  ended by SIGHUP, SIGINT or SIGTERM (the game is saved)\n";
}

} // namespace host
