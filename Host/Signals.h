// Ending the host on SIGINT, SIGTERM and SIGHUP: a thread of its own waits
// for them, lets a file write in progress finish (so that no temporary file is
// left and the record is whole), erases the thinking line, restores the
// terminal, prints the last words the program has left for this moment and
// exits with 128 plus the signal's number.
#pragma once

#include <cstddef>
#include <string>
#include <thread>

namespace host {

class SignalWatch {
public:
    // Blocks the three signals and starts the thread that waits for them.
    // Make it first in main, before any other thread starts, so that every
    // thread inherits the blocked signals.
    SignalWatch();
    // Ends the thread (with SIGUSR2, which it waits for as well).
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    std::thread thread_;
};

// What to print when a signal ends the program: `out` on standard output
// (such as a match's tally so far), then "morris: ended by SIGNAL", "; " and
// `err` on standard error (such as where the game is saved).
void set_last_words(std::string out, std::string err);

// Called by main before its own last message: a signal from then on is
// left to main, which is ending anyway.
void keep_last_word();

// The width of the thinking line now on the terminal, 0 when there is none.
void set_thinking_line(std::size_t width);

} // namespace host
