#include "SimpleMorris.h"

#include <stdexcept>
#include <string_view>

namespace model {

namespace {

// The board as players see it. Letters are places; two places are neighbours
// when a run of '-' joins them in a row, or when nothing but '|' lies between
// them in a column. A mill is a straight chain of three joined places.
constexpr std::string_view picture = R"(
A----------B----------C
|   D------E------F   |
|   |   G--H--I   |   |
J---K---L     M---N---O
|   |   P--Q--R   |   |
|   S------T------U   |
V----------W----------X
)";
constexpr int rows = 7;
constexpr int columns = 23;
static_assert(picture.size() == 1 + rows * (columns + 1), "every row of the picture is 23 wide");

bool is_place(char c) { return c >= 'A' && c <= 'X'; }

char at(int row, int column) {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return ' ';
    return picture[1 + row * (columns + 1) + column];
}

int letter_at(int row, int column) {
    if (!is_place(at(row, column))) throw std::logic_error("no place in the model's picture there");
    return at(row, column) - 'A';
}

// Moves (row, column) to the place joined to it in direction (dr, dc);
// returns false, leaving them as they were, when there is none.
bool step(int& row, int& column, int dr, int dc) {
    const char line = dr == 0 ? '-' : '|';
    int r = row + dr;
    int c = column + dc;
    // In a row a place needs a line to its neighbour; in a column the
    // neighbour may stand directly below.
    if (dr == 0 && at(r, c) != line) return false;
    while (at(r, c) == line) {
        r += dr;
        c += dc;
    }
    if (!is_place(at(r, c))) return false;
    row = r;
    column = c;
    return true;
}

Geometry read_picture() {
    Geometry g;
    const int directions[2][2] = {{0, 1}, {1, 0}};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (!is_place(at(r, c))) continue;
            for (const auto& d : directions) {
                int nr = r;
                int nc = c;
                if (!step(nr, nc, d[0], d[1])) continue;
                g.adjacent[letter_at(r, c)][letter_at(nr, nc)] = true;
                g.adjacent[letter_at(nr, nc)][letter_at(r, c)] = true;

                // Each chain of joined places is a mill, counted from its start.
                int br = r;
                int bc = c;
                if (step(br, bc, -d[0], -d[1])) continue;
                std::vector<int> chain = {letter_at(r, c)};
                for (int cr = r, cc = c; step(cr, cc, d[0], d[1]);)
                    chain.push_back(letter_at(cr, cc));
                if (chain.size() != 3 || g.mill_count == 16)
                    throw std::logic_error("the model's board picture is not a Morris board");
                for (int k = 0; k < 3; ++k) g.mill[g.mill_count][k] = chain[k];
                ++g.mill_count;
            }
        }
    }
    return g;
}

} // namespace

const Geometry& geometry() {
    static const Geometry g = read_picture();
    return g;
}

int place_of(char c) {
    if (c >= 'A' && c <= 'X') return c - 'A';
    if (c >= 'a' && c <= 'x') return c - 'a';
    return -1;
}

SimpleMorris::SimpleMorris(const std::string& state) {
    for (char& c : cell_) c = '.';
    if (state.empty()) return;
    // Only texts that the module accepts reach here.
    player_ = state[0] - '0';
    unplaced_[0] = state[2] - '0';
    unplaced_[1] = state[4] - '0';
    for (int i = 0; i < 24; ++i) cell_[i] = state[6 + i];
}

std::string SimpleMorris::serialize() const {
    std::string text;
    text += static_cast<char>('0' + player_);
    text += ' ';
    text += static_cast<char>('0' + unplaced_[0]);
    text += ' ';
    text += static_cast<char>('0' + unplaced_[1]);
    text += '\n';
    for (char c : cell_) text += c;
    text += '\n';
    return text;
}

int SimpleMorris::pieces_on_board(char who) const {
    int n = 0;
    for (char c : cell_)
        if (c == who) ++n;
    return n;
}

bool SimpleMorris::can_step(char who) const {
    const Geometry& g = geometry();
    for (int p = 0; p < 24; ++p) {
        if (cell_[p] != who) continue;
        for (int q = 0; q < 24; ++q)
            if (g.adjacent[p][q] && cell_[q] == '.') return true;
    }
    return false;
}

namespace {

// Whether place p lies in a mill whose three places all hold `who` in `cells`.
bool in_mill(const char* cells, int p, char who) {
    const Geometry& g = geometry();
    for (int m = 0; m < g.mill_count; ++m) {
        bool through_p = false;
        bool complete = true;
        for (int k = 0; k < 3; ++k) {
            if (g.mill[m][k] == p) through_p = true;
            if (cells[g.mill[m][k]] != who) complete = false;
        }
        if (through_p && complete) return true;
    }
    return false;
}

} // namespace

std::string SimpleMorris::judge(int source, int target, int removal) const {
    const char mine = static_cast<char>('0' + player_);
    const char theirs = static_cast<char>('0' + (1 - player_));
    const bool placing = unplaced_[player_] > 0;
    bool flying = true;
    if (placing) {
        if (source >= 0) return "Place remaining pieces.";
    } else {
        if (source < 0) return "You have to make a move.";
        if (cell_[source] != mine) return "You can only move your own pieces.";
        flying = pieces_on_board(mine) <= 3;
    }
    if (target < 0) return "You have to move somewhere.";
    if (cell_[target] != '.' && target != source) return "You have to move to a free place.";
    if (target == source) return "Nope, you can't move to the previous position.";
    if (!placing && !flying && !geometry().adjacent[source][target]) return "Nope, invalid move.";

    char after[24];
    for (int i = 0; i < 24; ++i) after[i] = cell_[i];
    if (source >= 0) after[source] = '.';
    after[target] = mine;

    if (removal >= 0) {
        if (!in_mill(after, target, mine)) return "Nice try, but invalid move.";
        if (after[removal] != theirs) return "You have to kill a piece from your opponent.";
        bool some_unprotected = false;
        for (int p = 0; p < 24; ++p)
            if (after[p] == theirs && !in_mill(after, p, theirs)) some_unprotected = true;
        if (some_unprotected && in_mill(after, removal, theirs))
            return "You may not kill part of a mill.";
    }
    return "";
}

Outcome SimpleMorris::move(const std::string& text) {
    Outcome out;
    if (text.size() != 3) {
        out.status = 1;
        out.message = (text.size() > 3 ? "Move too long: " : "Move too short: ") +
                      std::to_string(text.size());
        return out;
    }
    const int source = place_of(text[0]);
    const int target = place_of(text[1]);
    const int removal = place_of(text[2]);
    out.message = judge(source, target, removal);
    if (!out.message.empty()) {
        out.status = 1;
        return out;
    }

    const int me = player_;
    const int other = 1 - me;
    const char mine = static_cast<char>('0' + me);
    const char theirs = static_cast<char>('0' + other);
    if (unplaced_[me] > 0) --unplaced_[me];
    if (source >= 0) cell_[source] = '.';
    cell_[target] = mine;
    if (removal >= 0) {
        cell_[removal] = '.';
        seen_.clear();
    }

    // Has the game ended? Pieces still to place count as pieces.
    const int total0 = unplaced_[0] + pieces_on_board('0');
    const int total1 = unplaced_[1] + pieces_on_board('1');
    int loser = -1;
    if (total0 == 2)
        loser = 0;
    else if (total1 == 2)
        loser = 1;
    if (loser == me) {
        // The mover had already lost; the move stays made and the turn stays.
        out.threw = true;
        out.error = "Whoups.\n";
        out.message.clear();
        return out;
    }
    // With four or more pieces and nothing to place, the opponent must be
    // able to step; with three or fewer it flies.
    const bool blocked = unplaced_[other] == 0 && pieces_on_board(theirs) > 3 && !can_step(theirs);
    if (loser == other || blocked) {
        out.status = 2;
    } else if (unplaced_[0] != 0 || unplaced_[1] != 0) {
        out.status = 0;
    } else {
        const std::string board(cell_, cell_ + 24);
        bool repeated = false;
        for (const std::string& earlier : seen_)
            if (earlier == board) repeated = true;
        if (repeated) {
            out.status = 3;
        } else {
            seen_.push_back(board);
            out.status = 0;
        }
    }
    player_ = other;
    return out;
}

std::vector<SimpleMorris::Move> SimpleMorris::legal_moves() const {
    std::vector<Move> moves;
    const char mine = static_cast<char>('0' + player_);
    const char theirs = static_cast<char>('0' + (1 - player_));
    std::vector<int> sources;
    if (unplaced_[player_] > 0) {
        sources.push_back(-1);
    } else {
        for (int p = 0; p < 24; ++p)
            if (cell_[p] == mine) sources.push_back(p);
    }
    for (int source : sources) {
        for (int target = 0; target < 24; ++target) {
            if (!judge(source, target, -1).empty()) continue;
            moves.push_back({source, target, -1});
            for (int removal = 0; removal < 24; ++removal)
                if (cell_[removal] == theirs && judge(source, target, removal).empty())
                    moves.push_back({source, target, removal});
        }
    }
    return moves;
}

} // namespace model
