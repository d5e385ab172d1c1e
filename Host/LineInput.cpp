/*
 * Settles in the constructor how lines will be read; read then follows that choice, either through
 * readline with its history or through std::getline, with a prompt only on a terminal. Both ways
 * return nothing at the end of input.
 */
#include "LineInput.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef HOST_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace host {

namespace {

#ifdef HOST_HAVE_LIBEDIT
constexpr bool have_line_editing = true;

std::optional<std::string> read_edited(const std::string& prompt) {
    char* line = readline(prompt.c_str());
    if (!line) return std::nullopt;
    // readline gives a malloc'd buffer that the caller owns, so the text is copied before the
    // buffer is freed.
    std::string text(line);
    std::free(line);
    if (!text.empty()) add_history(text.c_str());
    return text;
}
#else
constexpr bool have_line_editing = false;

std::optional<std::string> read_edited(const std::string&) { return std::nullopt; }
#endif

} // namespace

LineInput::LineInput()
    : interactive_(::isatty(STDIN_FILENO) == 1),
      editing_(have_line_editing && interactive_ && ::isatty(STDOUT_FILENO) == 1) {}

std::optional<std::string> LineInput::read(const std::string& prompt) {
    // Earlier output must leave both buffers first, because readline writes the prompt by itself.
    std::cout.flush();
    std::fflush(stdout);
    if (editing_) return read_edited(prompt);
    if (interactive_) {
        std::cout << prompt;
        std::cout.flush();
    }
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // Only a line that ended in "\n" can have ended in "\r\n".
    if (!std::cin.eof() && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace host
