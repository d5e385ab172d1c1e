// The command line of the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct Options {
    std::optional<std::string> module; // --module PATH; the module beside the host when absent
    std::int32_t players = 2;          // --players N, passed to game_create
    std::optional<std::string> state;  // --state FILE: start from a bare state text
    std::optional<std::string> resume; // --resume FILE: continue a game record
    std::optional<std::string> save;   // --save FILE: keep the game record there
    bool force = false;                // --force: --save may replace an existing file
    // The computer opponent.
    std::optional<std::string> computer; // --computer X|O|both: the players the engine moves
    std::optional<std::int32_t> level;   // --level N; the engine's strongest when absent
    std::int32_t think_ms = 1000;        // --think MS: the engine's time for one move
    bool think_given = false;            // --think was on the command line
    std::optional<std::string> engine;   // --engine PATH; the engine beside the module when absent
    std::optional<std::string> tables;   // --tables DIR: the engine's endgame tables
    std::optional<std::int32_t> threads; // --threads N, the engine's "threads" setting
    // Match mode: engine against engine.
    std::optional<std::int32_t> games;          // --games N
    std::optional<std::int32_t> opponent_level; // --opponent-level N; as --level when absent
    std::optional<std::string> opponent_engine; // --opponent-engine PATH; as --engine when absent
    // --opponent-threads N, --opponent-tables DIR: the second side's settings;
    // as --threads and --tables when absent and both sides are one engine.
    std::optional<std::int32_t> opponent_threads;
    std::optional<std::string> opponent_tables;
    std::optional<std::int32_t> opening_moves; // --opening-moves N: plies at level 1; 2 when absent
    // The board in a browser.
    bool web = false;                  // --web
    std::optional<int> port;           // --port N; 0 for a free one, absent for the last one
    bool open = false;                 // --open: start the desktop's browser on it
    std::optional<std::string> listen; // --listen ADDR; 127.0.0.1 without a token when absent
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program name. Throws Failure (ExitCode::usage)
// naming the wrong argument.
Options parse_options(int argc, const char* const argv[]);

// The text of --help.
std::string_view usage_text();

} // namespace host
