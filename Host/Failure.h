// The host's failures: each stops the program with one message on standard
// error and an exit code of its own kind (the sysexits values).
#pragma once

#include <stdexcept>
#include <string>

namespace host {

enum class ExitCode : int {
    success = 0,        // the game ended, or the player quit
    usage = 64,         // a wrong command line
    bad_data = 65,      // a state text or game record that cannot be used
    missing_input = 66, // an input file cannot be read, or standard input ended before the game
    module = 69,        // the module cannot be loaded or refuses to make a game
    internal = 70,      // the module failed during a move, or the host met an unexpected error
    cannot_listen = 71, // --web cannot listen on its address and port
    cant_create = 73,   // the --save file exists and is not the game being continued
    write_failure = 74, // the --save file or standard output cannot be written
};

class Failure : public std::runtime_error {
public:
    Failure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

// Writes "morris: " and `message` to standard error, ending the line unless
// the message already ends with a line feed.
void report(const std::string& message);

} // namespace host
