// Random games played on the module and on the plain model of the rules side
// by side; after every call both must agree on the result, the message, the
// player to move and the state text, exceptions included.
//
// A failure names its seed. MORRIS_MODEL_SEED=n replays that game alone;
// MORRIS_MODEL_GAMES=n changes how many games are played.
#include "LoadedModule.h"
#include "Model/SimpleMorris.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using Random = std::mt19937_64;

int below(Random& random, int n) {
    return static_cast<int>(random() % static_cast<std::uint64_t>(n));
}
bool chance(Random& random, int percent) { return below(random, 100) < percent; }

// Characters that name no place, the spelled-out ones among them.
constexpr char no_place[] = {' ', '.', 'Y',  'Z',  'y',    'z',    '0',
                             '9', '-', '\n', '\0', '\x7f', '\xc1', '\xff'};

char spell(Random& random, int place) {
    if (place < 0)
        return chance(random, 80) ? (chance(random, 50) ? ' ' : '.')
                                  : no_place[below(random, sizeof no_place)];
    return static_cast<char>((chance(random, 70) ? 'A' : 'a') + place);
}

std::string spell(Random& random, const model::SimpleMorris::Move& m) {
    return {spell(random, m.source), spell(random, m.target), spell(random, m.removal)};
}

// A move text that is mostly nonsense: wrong lengths and any bytes.
std::string garbage(Random& random) {
    const int length = chance(random, 70) ? 3 : below(random, 6);
    std::string text;
    for (int i = 0; i < length; ++i) {
        const int kind = below(random, 3);
        text += kind == 0   ? static_cast<char>(below(random, 256))
                : kind == 1 ? no_place[below(random, sizeof no_place)]
                            : static_cast<char>('A' + below(random, 26));
    }
    return text;
}

// A random move with the right shape, legal or not.
std::string any_move(Random& random) {
    model::SimpleMorris::Move m{chance(random, 50) ? -1 : below(random, 24), below(random, 25) - 1,
                                chance(random, 60) ? -1 : below(random, 24)};
    return spell(random, m);
}

// A legal move with one of its three parts changed: a near miss, which finds
// each rejection in turn.
std::string near_miss(Random& random, model::SimpleMorris::Move m) {
    const int other = below(random, 25) - 1;
    const int part = below(random, 3);
    (part == 0 ? m.source : part == 1 ? m.target : m.removal) = other;
    return spell(random, m);
}

// A start position: mostly a new game, else some arrangement that the reader
// accepts, including ones that no game reaches and ones already decided.
std::string start_state(Random& random) {
    if (chance(random, 70)) return "";
    std::string text = "0 0 0\n........................\n";
    text[0] = static_cast<char>('0' + below(random, 2));
    if (chance(random, 10)) {
        // Anything at all.
        text[2] = static_cast<char>('0' + below(random, 10));
        text[4] = static_cast<char>('0' + below(random, 10));
        for (int i = 0; i < 24; ++i) text[6 + i] = "01."[below(random, 3)];
        return text;
    }
    for (int p = 0; p < 2; ++p) {
        const int pieces = 3 + below(random, 7);
        const int unplaced = chance(random, 60) ? 0 : below(random, pieces + 1);
        text[2 + 2 * p] = static_cast<char>('0' + unplaced);
        for (int placed = 0; placed < pieces - unplaced;) {
            const int at = 6 + below(random, 24);
            if (text[at] != '.') continue;
            text[at] = static_cast<char>('0' + p);
            ++placed;
        }
    }
    return text;
}

std::string shown(const std::string& text) {
    std::ostringstream out;
    out << '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out << "\\n";
        else if (u < 32 || u > 126 || c == '"' || c == '\\')
            out << "\\x" << std::hex << static_cast<int>(u) << std::dec << "\"\"";
        else
            out << c;
    }
    out << '"';
    return out.str();
}

std::string shown(const model::Outcome& o) {
    if (o.threw) return "throws " + shown(o.error);
    return "status " + std::to_string(o.status) + " message " + shown(o.message);
}

model::Outcome call(Game& game, const std::string& text) {
    model::Outcome out;
    try {
        const MoveResult r = game.move(text);
        out.status = r.status;
        out.message = r.message;
    } catch (const std::runtime_error& e) {
        out.threw = true;
        out.error = e.what();
    }
    return out;
}

// Plays one seeded game on both; returns an empty text or what went wrong.
std::string play(std::uint64_t seed, int& calls) {
    Random random(seed);
    const std::string start = start_state(random);
    model::SimpleMorris expected(start);
    GamePtr game = make_game(start);
    std::ostringstream log;
    log << "seed " << seed << ", start " << shown(start.empty() ? game->serialize() : start)
        << '\n';

    const int length = 20 + below(random, 400);
    for (int i = 0; i < length; ++i) {
        std::string text;
        const int pick = below(random, 100);
        const std::vector<model::SimpleMorris::Move> legal = expected.legal_moves();
        if (legal.empty() && chance(random, 20)) break;
        if (pick < 65 && !legal.empty()) {
            // Captures make games end, so prefer them when there are some.
            std::vector<model::SimpleMorris::Move> captures;
            for (const auto& m : legal)
                if (m.removal >= 0) captures.push_back(m);
            const auto& from = !captures.empty() && chance(random, 70) ? captures : legal;
            text = spell(random, from[below(random, static_cast<int>(from.size()))]);
        } else if (pick < 85 && !legal.empty()) {
            text = near_miss(random, legal[below(random, static_cast<int>(legal.size()))]);
        } else if (pick < 92) {
            text = any_move(random);
        } else {
            text = garbage(random);
        }

        const model::Outcome want = expected.move(text);
        const model::Outcome got = call(*game, text);
        ++calls;
        log << "  move " << shown(text) << ": " << shown(got) << '\n';
        std::string wrong;
        if (!(got == want)) wrong += "  expected " + shown(want) + "\n";
        if (game->currentPlayer() != expected.current_player())
            wrong += "  player to move " + std::to_string(game->currentPlayer()) + ", expected " +
                     std::to_string(expected.current_player()) + "\n";
        if (game->serialize() != expected.serialize())
            wrong += "  state " + shown(game->serialize()) + ", expected " +
                     shown(expected.serialize()) + "\n";
        if (!wrong.empty()) return log.str() + wrong;

        // Now and then a decided game goes on, as a host may let it.
        if ((got.threw || got.status == Won || got.status == Draw) && chance(random, 70)) break;
    }
    return "";
}

std::uint64_t from_environment(const char* name, std::uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value ? std::strtoull(value, nullptr, 10) : otherwise;
}

} // namespace

TEST(Model, PictureGivesTheBoard) {
    // A check of the model itself: 32 lines between neighbours, 16 mills,
    // every place on two mills.
    const model::Geometry& g = model::geometry();
    int lines = 0;
    for (int p = 0; p < 24; ++p)
        for (int q = p + 1; q < 24; ++q) lines += g.adjacent[p][q];
    EXPECT_EQ(lines, 32);
    EXPECT_EQ(g.mill_count, 16);
    for (int p = 0; p < 24; ++p) {
        int on = 0;
        for (int m = 0; m < g.mill_count; ++m)
            for (int k = 0; k < 3; ++k) on += g.mill[m][k] == p;
        EXPECT_EQ(on, 2) << static_cast<char>('A' + p);
    }
    EXPECT_TRUE(g.adjacent['A' - 'A']['J' - 'A']);
    EXPECT_FALSE(g.adjacent['H' - 'A']['Q' - 'A']);
    EXPECT_FALSE(g.adjacent['L' - 'A']['M' - 'A']);
}

TEST(Model, RandomGamesAgreeWithTheModule) {
    const char* only = std::getenv("MORRIS_MODEL_SEED");
    const std::uint64_t first = only ? from_environment("MORRIS_MODEL_SEED", 0) : 1;
    const std::uint64_t games = only ? 1 : from_environment("MORRIS_MODEL_GAMES", 2000);
    int calls = 0;
    int failures = 0;
    for (std::uint64_t seed = first; seed < first + games && failures < 5; ++seed) {
        const std::string wrong = play(seed, calls);
        if (!wrong.empty()) {
            ++failures;
            ADD_FAILURE() << "The module and the model disagree; replay with MORRIS_MODEL_SEED="
                          << seed << "\n"
                          << wrong;
        }
    }
    RecordProperty("calls", calls);
}
