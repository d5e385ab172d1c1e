// Reads the user's lines: with line editing and history when standard input
// and output are a terminal and libedit was found at build time, otherwise as
// plain lines from standard input.
#pragma once

#include <optional>
#include <string>

namespace host {

class LineInput {
public:
    LineInput();

    // True when standard input is a terminal: prompts are shown only then.
    bool interactive() const { return interactive_; }

    // Returns the next line without its line end ("\n" or "\r\n"), or nothing
    // at the end of input. Shows `prompt` first when interactive. A last line
    // that has no line end is returned as it is.
    std::optional<std::string> read(const std::string& prompt);

private:
    bool interactive_;
    bool editing_;
};

} // namespace host
