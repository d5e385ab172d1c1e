// The constant tables against the board the module draws: every line of the
// drawn key is an edge, and every straight run of three joined places a mill.
#include "Board.h"
#include "LoadedModule.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

using namespace testing_support;
using morris::Bitboard;

namespace {

// The key half of the drawing, 13 rows of 23 characters.
std::vector<std::string> drawn_key() {
    const std::string out = capture_stdout([](const Game& g) { g.renderBoard(); }, *make_game());
    std::istringstream lines(out);
    std::vector<std::string> key;
    for (std::string line; std::getline(lines, line);)
        if (line.size() == 58) key.push_back(line.substr(35));
    return key;
}

bool is_place(char c) { return c >= 'A' && c <= 'X'; }

// Walks from each place right and down along '-' and '|', collecting edges,
// and the runs of places joined in one straight line.
void trace(const std::vector<std::string>& key, std::set<Bitboard>& edges,
           std::set<Bitboard>& lines) {
    const int rows = static_cast<int>(key.size()), cols = static_cast<int>(key[0].size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (!is_place(key[r][c])) continue;
            for (auto [dr, dc, link] : {std::tuple{0, 1, '-'}, std::tuple{1, 0, '|'}}) {
                // Only start a run at its first place.
                const int pr = r - dr, pc = c - dc;
                if (pr >= 0 && pc >= 0 && key[pr][pc] == link) continue;
                Bitboard run = morris::place(key[r][c]);
                char last = key[r][c];
                int y = r + dr, x = c + dc;
                while (y < rows && x < cols && key[y][x] == link) {
                    while (y < rows && x < cols && key[y][x] == link) y += dr, x += dc;
                    if (y >= rows || x >= cols || !is_place(key[y][x])) break;
                    edges.insert(morris::places(last, key[y][x]));
                    run |= morris::place(key[y][x]);
                    last = key[y][x];
                    y += dr, x += dc;
                }
                if (std::popcount(run) > 1) lines.insert(run);
            }
        }
}

} // namespace

TEST(Board, TablesMatchTheDrawing) {
    const std::vector<std::string> key = drawn_key();
    ASSERT_EQ(key.size(), 13u);
    std::set<Bitboard> edges, lines;
    trace(key, edges, lines);
    EXPECT_EQ(edges, std::set<Bitboard>(morris::edges.begin(), morris::edges.end()));
    EXPECT_EQ(lines, std::set<Bitboard>(morris::mills.begin(), morris::mills.end()));
    EXPECT_EQ(morris::edges.size(), 32u);
    EXPECT_EQ(morris::mills.size(), 16u);
}

TEST(Board, Degrees) {
    // Corners have two neighbours, side midpoints three, and the middle
    // square's midpoints four.
    const std::string degrees = "232242232343343232242232";
    for (int i = 0; i < morris::place_count; ++i)
        EXPECT_EQ(std::popcount(morris::neighbours(Bitboard{1} << i)), degrees[i] - '0')
            << static_cast<char>('A' + i);
}

TEST(Board, CountPlacesCountsEverySet) {
    // Every set of places, then words with bits beyond the board.
    std::uint64_t wrong = 0;
    Bitboard first_wrong = 0;
    for (Bitboard b = 0; b <= morris::all_places; ++b)
        if (morris::count_places(b) != std::popcount(b) && wrong++ == 0) first_wrong = b;
    EXPECT_EQ(wrong, 0u) << "first at " << first_wrong;
    for (Bitboard b :
         {~Bitboard{0}, Bitboard{1} << 63, ~morris::all_places, Bitboard{0x8000000000FF0001}})
        EXPECT_EQ(morris::count_places(b), std::popcount(b)) << b;
}
