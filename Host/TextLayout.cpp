/*
 * Measures the terminal, folds text to a given width and collects what a callback prints. wrap
 * splits at newlines and leaves each piece to wrap_line; neither asks for the terminal's width, so
 * the caller passes it. capture_stdout redirects the descriptor itself, which catches stdio and
 * iostream output alike, for the whole process while the body runs.
 */
#include "TextLayout.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace host {

std::size_t terminal_width() {
    winsize size{};
    if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col >= 20)
        return size.ws_col;
    return 80;
}

namespace {

std::string wrap_line(const std::string& line, std::size_t width) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos || line.size() <= width) return line;
    // An indent of half the width or more is dropped on continuation lines: at width 80, 39 spaces
    // are kept and 40 become none.
    const std::string margin(indent < width / 2 ? indent : 0, ' ');
    std::string out;
    std::string current = line.substr(0, indent);
    bool first_word = true;
    std::size_t at = indent;
    while (at < line.size()) {
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        const std::string word = line.substr(at, end - at);
        at = end + 1;
        // An empty word is a further space in a run; adding it keeps "a  b" as it was.
        if (word.empty()) {
            if (!first_word) current += ' ';
            continue;
        }
        // The 1 is the joining space: at width 10, "abcde" takes "fghi" but not "fghij".
        if (!first_word && current.size() + 1 + word.size() > width) {
            while (!current.empty() && current.back() == ' ') current.pop_back();
            out += current + '\n';
            current = margin + word;
        } else {
            current += (first_word ? "" : " ") + word;
        }
        first_word = false;
    }
    return out + current;
}

} // namespace

std::string wrap(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        out += wrap_line(text.substr(at, end - at), width);
        if (!last) out += '\n';
        at = end + 1;
    }
    return out;
}

std::optional<std::string> capture_stdout(const std::function<void()>& body) {
    // Text still buffered from before would otherwise land in the file.
    std::cout.flush();
    std::fflush(stdout);
    std::FILE* file = std::tmpfile();
    const int kept = file ? ::dup(STDOUT_FILENO) : -1;
    if (kept < 0 || ::dup2(::fileno(file), STDOUT_FILENO) < 0) {
        if (kept >= 0) ::close(kept);
        if (file) std::fclose(file);
        body();
        return std::nullopt;
    }
    try {
        body();
    } catch (...) {
        // Partial output is discarded with the file, but standard output is restored before the
        // exception goes on.
        std::fflush(stdout);
        ::dup2(kept, STDOUT_FILENO);
        ::close(kept);
        std::fclose(file);
        throw;
    }
    // Must come before the descriptor is put back, or buffered text would reach the real output.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(kept, STDOUT_FILENO);
    ::close(kept);
    std::string text;
    std::rewind(file);
    char buffer[4096];
    std::size_t got = 0;
    // A module's help and board are short; more than this is cut.
    while (text.size() < (1u << 20) && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

} // namespace host
