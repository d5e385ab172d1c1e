/*
 * Finds legal moves by trial: each candidate text is offered to a real game, and whatever is not
 * answered Invalid counts as legal. An accepted move changes the game, so the game is rebuilt from
 * the start state and the move list before the next candidate. The perft recursion carries only
 * the path of texts, and every node replays that path from the start.
 */
#include "BruteForce.h"

#include <stdexcept>

namespace engine_testing {

using testing_support::GamePtr;
using testing_support::make_game;

const std::vector<std::string>& canonical_texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        // '@' comes just before 'A' in ASCII and stands for '.', so the loops give 25 * 24 * 25 =
        // 15000 texts.
        for (char from = '@'; from <= 'X'; ++from)
            for (char to = 'A'; to <= 'X'; ++to)
                for (char remove = '@'; remove <= 'X'; ++remove)
                    all.push_back({from == '@' ? '.' : from, to, remove == '@' ? '.' : remove});
        return all;
    }();
    return texts;
}

GamePtr replayed(const std::string& state, const std::vector<std::string>& moves) {
    GamePtr game = make_game(state);
    for (const std::string& m : moves)
        if (game->move(m).status == Invalid) throw std::logic_error("replay refused " + m);
    return game;
}

std::map<std::string, int> accepted_moves(const std::string& state,
                                          const std::vector<std::string>& moves) {
    std::map<std::string, int> accepted;
    GamePtr game = replayed(state, moves);
    for (const std::string& text : canonical_texts()) {
        int status;
        try {
            status = game->move(text).status;
        } catch (const std::runtime_error&) {
            status = -1;
        }
        if (status == Invalid) continue;
        accepted[text] = status;
        game = replayed(state, moves);
    }
    return accepted;
}

namespace {

std::uint64_t perft_after(const std::string& state, std::vector<std::string>& path, int depth) {
    if (depth == 0) return 1;
    std::uint64_t total = 0;
    for (const auto& [text, status] : accepted_moves(state, path)) {
        // At the last ply a move that ends the game still counts; higher up it adds nothing, since
        // no longer sequence goes through it.
        if (depth == 1) {
            ++total;
        } else if (status == Continue) {
            path.push_back(text);
            total += perft_after(state, path, depth - 1);
            path.pop_back();
        }
    }
    return total;
}

} // namespace

std::uint64_t brute_force_perft(const std::string& state, int depth) {
    std::vector<std::string> path;
    return perft_after(state, path, depth);
}

} // namespace engine_testing
