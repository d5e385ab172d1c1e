// The positions of played games with each game's result, written by
// morris_match --record and read by morris_tune --results. Text, one
// position a line after the header line:
//
//   GAME RESULT X O X_LEFT O_LEFT SIDE
//
// GAME numbers the game (positions of one game share it, so that games are
// held out whole), RESULT is the game's result for the side to move (W, D or
// L), X and O the places of each side's pieces as bits (bit 0 the first
// place), X_LEFT and O_LEFT the pieces each has yet to place, SIDE 0 for X to
// move and 1 for O.
#pragma once

#include "Position.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace morris::engine {

inline constexpr const char* results_header = "morris results 1\n";

// A file larger than this is refused before it is read (some 15 million
// positions, 4 GB once their features are worked out).
inline constexpr std::size_t max_results_bytes = std::size_t{512} << 20;
inline constexpr std::size_t max_results_line = 80;

struct ResultPosition {
    int game = 0;
    double result = 0.5; // for the side to move: 1 won, 0.5 drawn, 0 lost
    Position position;
};

// The lines of one game's positions; `x_points` is X's result (1, 0.5, 0).
inline std::string results_lines(int game, double x_points, const std::vector<Position>& ps) {
    std::string out;
    for (const Position& p : ps) {
        const double mine = p.side == 0 ? x_points : 1 - x_points;
        const char result = mine == 1 ? 'W' : mine == 0 ? 'L' : 'D';
        out += std::to_string(game) + ' ' + result + ' ' + std::to_string(p.board[0]) + ' ' +
               std::to_string(p.board[1]) + ' ' + std::to_string(p.unplaced[0]) + ' ' +
               std::to_string(p.unplaced[1]) + ' ' + std::to_string(p.side) + '\n';
    }
    return out;
}

namespace detail {

// One line, or why it is no position of a game.
inline ResultPosition parse_result_line(const std::string& line) {
    std::istringstream in(line);
    long long game = -1, x = -1, o = -1;
    std::string result;
    int x_left = -1, o_left = -1, side = -1;
    std::string rest;
    if (!(in >> game >> result >> x >> o >> x_left >> o_left >> side) || (in >> rest))
        throw std::invalid_argument("not seven fields");
    if (game < 0 || game > 1'000'000'000) throw std::invalid_argument("bad game number");
    if (result != "W" && result != "D" && result != "L")
        throw std::invalid_argument("result is not W, D or L");
    const auto board_ok = [](long long b) {
        return b >= 0 && b <= static_cast<long long>(all_places);
    };
    if (!board_ok(x) || !board_ok(o) || (x & o) != 0) throw std::invalid_argument("bad boards");
    if (x_left < 0 || x_left > 9 || o_left < 0 || o_left > 9 || (side != 0 && side != 1))
        throw std::invalid_argument("bad pieces to place or side");
    ResultPosition r;
    r.game = static_cast<int>(game);
    r.result = result == "W" ? 1 : result == "L" ? 0 : 0.5;
    Position& p = r.position;
    p.board[0] = static_cast<Bitboard>(x);
    p.board[1] = static_cast<Bitboard>(o);
    p.unplaced[0] = x_left;
    p.unplaced[1] = o_left;
    p.side = side;
    for (int s = 0; s < 2; ++s)
        if (std::popcount(p.board[s]) + p.unplaced[s] > 9 || p.pieces(s) < 3)
            throw std::invalid_argument("impossible count of pieces");
    // X places first: while placing, O has one more to place when O moves.
    if (!p.all_placed() && p.unplaced[1] - p.unplaced[0] != side)
        throw std::invalid_argument("pieces to place do not fit the side to move");
    p.key = p.compute_key();
    return r;
}

} // namespace detail

// Reads a results file whole. Throws std::runtime_error naming the file
// (and the line) when it cannot be opened, is no regular file, is larger
// than max_results_bytes, does not start with the header or holds a line
// that is no position.
inline std::vector<ResultPosition> read_results(const std::string& path) {
    // O_NONBLOCK: a FIFO is refused below instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    const auto failure = [&path](const std::string& reason) {
        return std::runtime_error(path + ": " + reason);
    };
    std::string content;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool too_large = regular && static_cast<std::uint64_t>(st.st_size) > max_results_bytes;
    if (regular && !too_large) {
        char buffer[1 << 16];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                const std::string reason = std::strerror(errno);
                ::close(fd);
                throw failure(reason);
            }
            content.append(buffer, static_cast<std::size_t>(n));
            // The file may grow while it is read.
            if (content.size() > max_results_bytes) {
                too_large = true;
                break;
            }
        }
    }
    ::close(fd);
    if (!regular) throw std::runtime_error(path + ": not a regular file");
    if (too_large)
        throw std::runtime_error(path + ": larger than " + std::to_string(max_results_bytes >> 20) +
                                 " MiB");
    const std::string header = results_header;
    if (content.compare(0, header.size(), header) != 0)
        throw std::runtime_error(path + ": not a results file (no \"morris results 1\" line)");
    std::vector<ResultPosition> out;
    std::size_t at = header.size();
    for (std::size_t line = 2; at < content.size(); ++line) {
        const std::size_t end = content.find('\n', at);
        if (end == std::string::npos)
            throw failure("line " + std::to_string(line) + " is cut short");
        if (end - at > max_results_line)
            throw failure("line " + std::to_string(line) + " is too long");
        try {
            out.push_back(detail::parse_result_line(content.substr(at, end - at)));
        } catch (const std::invalid_argument& e) {
            throw failure("line " + std::to_string(line) + ": " + e.what());
        }
        at = end + 1;
    }
    return out;
}

} // namespace morris::engine
