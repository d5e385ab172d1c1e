#include "RootMove.h"

#include "MoveGeneration.h"
#include "Successors.h"

#include <bit>

namespace morris::tables {

namespace {

// The number of replies of the player to move in `p` that do not lose, by
// the tables; a move the tables do not cover counts as one that holds.
int safe_replies(const TableSet& set, const engine::Position& p) {
    const Bitboard mine = p.board[p.side], theirs = p.board[p.side ^ 1];
    int safe = 0;
    for_each_move(mine, theirs, [&](bool, Bitboard moved, Bitboard left) {
        if (std::popcount(left) == 2) {
            ++safe;
            return;
        }
        const auto v = set.probe(left, moved);
        safe += !v || v->before().kind != Value::Loss;
    });
    return safe;
}

// The same count in a position of either phase, its first moving position
// included: the board just placed out is the first of the history, which a
// reply cannot repeat.
int safe_replies(const PlacingTables& placing, const TableSet& moving, const engine::Position& p) {
    engine::MoveList list;
    engine::generate(p, list);
    int safe = 0;
    for (const engine::Move m : list) {
        const engine::Position n = engine::play(p, m);
        if (engine::outcome_before_history(n) == engine::Outcome::Won) {
            ++safe;
            continue;
        }
        const auto v = value_of(placing, moving, n);
        safe += !v || v->before().kind != Value::Loss;
    }
    return safe;
}

// Whether the player to move in `n` has a move onto a board of `history`
// (which holds `n`), a draw whatever the tables say of `n`: such as the
// board of an earlier turn of its own, reached again by flights.
bool repetition_at_hand(const engine::Position& n, engine::History& history) {
    engine::MoveList list;
    engine::generate(n, list);
    for (const engine::Move m : list) {
        if (m.is_capture()) continue; // a capture empties the history
        const engine::History::Mark mark = history.mark();
        const engine::Outcome o = history.after(engine::play(n, m), m);
        history.undo(mark);
        if (o == engine::Outcome::Draw) return true;
    }
    return false;
}

} // namespace

std::optional<RootChoice> table_move(const TableSet& set, const engine::Position& root,
                                     const engine::History& history) {
    if (!root.all_placed() || !set.probe(root.board[root.side], root.board[root.side ^ 1]))
        return std::nullopt;
    engine::History h = history;
    engine::MoveList list;
    engine::generate(root, list);
    std::optional<RootChoice> best;
    int best_safe = 0;
    for (const engine::Move m : list) {
        const engine::Position n = engine::play(root, m);
        const engine::History::Mark mark = h.mark();
        const engine::Outcome o = h.after(n, m);
        Value v;
        if (o == engine::Outcome::Won) {
            v = Value::win(1);
        } else if (o == engine::Outcome::Draw) {
            v = Value::draw();
        } else if (o == engine::Outcome::Continue) {
            const auto after = set.probe(n.board[n.side], n.board[n.side ^ 1]);
            if (!after) return std::nullopt; // a capture into a table that is not there
            v = after->before();
            // A win that lets the opponent repeat is a draw.
            if (v.kind == Value::Win && repetition_at_hand(n, h)) v = Value::draw();
        } else {
            h.undo(mark);
            continue;
        }
        h.undo(mark);
        // Among draws, one that goes on and leaves the fewest safe replies.
        const int safe = v.kind == Value::Draw && o == engine::Outcome::Continue
                             ? safe_replies(set, n)
                             : 1 << 20;
        if (!best || v.better_than(best->value) ||
            (v == best->value && v.kind == Value::Draw && safe < best_safe)) {
            best = RootChoice{m, v};
            best_safe = safe;
        }
    }
    return best;
}

std::optional<RootChoice> placing_move(const PlacingTables& placing, const TableSet& moving,
                                       const engine::Position& root) {
    if (root.all_placed()) return std::nullopt;
    engine::MoveList list;
    engine::generate(root, list);
    std::optional<RootChoice> best;
    int best_safe = 0;
    for (const engine::Move m : list) {
        const engine::Position n = engine::play(root, m);
        const engine::Outcome o = engine::outcome_before_history(n);
        Value v;
        if (o == engine::Outcome::Won) {
            v = Value::win(1);
        } else if (o == engine::Outcome::Continue) {
            const auto after = value_of(placing, moving, n);
            if (!after) return std::nullopt;
            v = after->before();
        } else {
            continue;
        }
        const bool tied = best && v == best->value;
        if (best && !tied && !v.better_than(best->value)) continue;
        // Among draws, the one that leaves the fewest safe replies.
        const int safe = v.kind == Value::Draw ? safe_replies(placing, moving, n) : 0;
        if (!tied || (v.kind == Value::Draw && safe < best_safe)) {
            best = RootChoice{m, v};
            best_safe = safe;
        }
    }
    return best;
}

} // namespace morris::tables
