// morris_tune: fits the evaluation's weights to the perfect values of the
// endgame tables, by logistic regression of win, draw or loss (1, 1/2, 0 for
// the player to move) on the evaluation's features, one set of weights per
// phase (placing, moving, flying), and reports how often the sign of the
// evaluation agrees with the tables on positions kept out of the fit, before
// and after:
//
//   morris_tune --tables DIR [--positions N] [--pieces MIN-MAX] [--games G] [--seed S]
//               [--pull P] [--placing 1]
//
// Two kinds of positions: N drawn at random from the tables of that many
// pieces (by table, then by index; one in five held out), and those of G
// games played by the engine at low fixed depths with a random offset, from
// three plies before the end of placing to twenty plies after it (every
// fifth game held out). A game's position with nothing left to place takes
// the tables' value; one still placing takes the value of a search of the
// remaining placements to the tables, so it is as exact; with --placing 1
// the placing sectors of DIR label every position of placing they hold.
// Besides the free fits: the self-play weights kept and the blockade
// features fitted on top, and every weight fitted with a pull of strength P
// (default 1) towards those, the last also with a piece and mobility held;
// and placing weights tapered by the pieces left to place (two sets, at all
// pieces to place and at none left), fitted freely, pulled, and as blockade
// features on top of the self-play weights.
// Prints the fitted weights, scaled to a piece of 100, as
// Engine/FittedWeights.h holds them.
//
// With --results FILE (written by morris_match --record), the weights are
// fitted to the results of those games instead (the positions of a game
// labelled with its result, as engines of other games tune): every fifth
// game held out whole, the tables (--tables, optional) blended in where they
// know a position with --lambda L (the target L x result + (1 - L) x the
// tables' value; 1, the default, is the results alone). It reports the
// held-out log-loss (each set's evaluation under its own logistic scale,
// fitted on the training games) and sign agreement with the results, before
// and after:
//
//   morris_tune --results FILE [--tables DIR [--placing 1] --lambda L] [--pull P]

#include "Evaluation.h"
#include "FittedWeights.h"
#include "GameRecord.h"
#include "Levels.h"
#include "MoveGeneration.h"
#include "Placing.h"
#include "ResultsFile.h"
#include "Search.h"
#include "TableSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace morris;
using namespace morris::engine;

constexpr int feature_count = 12;
// Tapered placing weights fit each feature twice, once at each end.
constexpr int max_features = 2 * feature_count;
using Vector = std::array<double, max_features>;
const char* const feature_names[feature_count] = {
    "piece",  "closed_mill", "open_mill", "ready_mill", "mobility",    "blocked",
    "flying", "threat",      "shut_in",   "reopen",     "double_mill", "steps_after"};
// The features that the self-play weights have; the others see a blockade coming.
constexpr int old_feature_count = 8;

double& at(Vector& v, int i) { return v[static_cast<std::size_t>(i)]; }
double at(const Vector& v, int i) { return v[static_cast<std::size_t>(i)]; }

// evaluate(p, w) is linear in the weights: the dot product of these with
// weight_vector(w, placing). While placing, mobility and blocked hold the
// placing weights too.
Vector features_of(const Position& p) {
    const auto mine = engine::detail::features<true>(p, p.side);
    const auto theirs = engine::detail::features<true>(p, p.side ^ 1);
    return {static_cast<double>(mine.pieces - theirs.pieces),
            static_cast<double>(mine.closed - theirs.closed),
            static_cast<double>(mine.open - theirs.open),
            static_cast<double>(mine.ready - theirs.ready),
            static_cast<double>(mine.steps - theirs.steps),
            static_cast<double>(theirs.stuck - mine.stuck),
            static_cast<double>(int{mine.flying} - int{theirs.flying}),
            mine.ready ? 1.0 : 0.0,
            static_cast<double>(theirs.shut - mine.shut),
            static_cast<double>(mine.reopen - theirs.reopen),
            static_cast<double>(mine.doubles - theirs.doubles),
            static_cast<double>(mine.after - theirs.after)};
}

Vector weight_vector(const Weights& w, bool placing) {
    return {static_cast<double>(w.piece),
            static_cast<double>(w.closed_mill),
            static_cast<double>(w.open_mill),
            static_cast<double>(w.ready_mill),
            static_cast<double>(w.mobility + (placing ? w.placing_mobility : 0)),
            static_cast<double>(w.blocked + (placing ? w.placing_blocked : 0)),
            static_cast<double>(w.flying),
            static_cast<double>(w.threat),
            static_cast<double>(w.shut_in),
            static_cast<double>(w.reopen),
            static_cast<double>(w.double_mill),
            static_cast<double>(w.steps_after)};
}

Weights weights_of(const Vector& v) {
    Weights w;
    const double scale = 100 / at(v, 0);
    int Weights::*const fields[feature_count] = {
        &Weights::piece,    &Weights::closed_mill, &Weights::open_mill,   &Weights::ready_mill,
        &Weights::mobility, &Weights::blocked,     &Weights::flying,      &Weights::threat,
        &Weights::shut_in,  &Weights::reopen,      &Weights::double_mill, &Weights::steps_after};
    for (int i = 0; i < feature_count; ++i)
        w.*fields[i] = static_cast<int>(std::lround(at(v, i) * scale));
    w.piece = 100;
    w.placing_mobility = w.placing_blocked = 0; // in mobility and blocked
    return w;
}

double dot(const Vector& a, const Vector& b) {
    double s = 0;
    for (int i = 0; i < max_features; ++i) s += at(a, i) * at(b, i);
    return s;
}

// The features of a placing position for weights tapered by the pieces left
// to place: each feature weighed by how near the position is to either end,
// so that the dot product with both ends' weights (start first) is the
// tapered evaluation.
Vector doubled(const Vector& x, const Position& p) {
    const double start = (p.unplaced[0] + p.unplaced[1]) / double{pieces_to_place};
    Vector d{};
    for (int i = 0; i < feature_count; ++i) {
        at(d, i) = at(x, i) * start;
        at(d, feature_count + i) = at(x, i) * (1 - start);
    }
    return d;
}

// Both ends' weights in one vector, as doubled() expects them.
Vector joined(const Vector& start, const Vector& end) {
    Vector v = start;
    for (int i = 0; i < feature_count; ++i) at(v, feature_count + i) = at(end, i);
    return v;
}

// The weights of the end of the taper in a joined vector.
Vector second_half(const Vector& v) {
    Vector h{};
    for (int i = 0; i < feature_count; ++i) at(h, i) = at(v, feature_count + i);
    return h;
}

enum Phase { Placing, Moving, Flying };
constexpr const char* phase_names[] = {"placing", "moving", "flying"};

// The weights of phase f in a set of all three.
Weights& of_phase(PhaseWeights& w, int f) {
    return f == Placing ? w.placing : f == Moving ? w.moving : w.flying;
}

Phase phase_of(const Position& p) {
    if (!p.all_placed()) return Placing;
    return p.flying(0) || p.flying(1) ? Flying : Moving;
}

struct Sample {
    Vector x;
    double target; // 1 won, 0.5 drawn, 0 lost for the player to move
    Position position;
};

// Samples with their features doubled for a tapered fit, and the pointers
// to them that fit() takes.
struct DoubledSamples {
    std::vector<Sample> samples;
    std::vector<const Sample*> pointers;
};

DoubledSamples doubled_samples(const std::vector<const Sample*>& placing) {
    DoubledSamples d;
    d.samples.reserve(placing.size());
    for (const Sample* s : placing) {
        Sample t = *s;
        t.x = doubled(s->x, s->position);
        d.samples.push_back(t);
    }
    for (const Sample& t : d.samples) d.pointers.push_back(&t);
    return d;
}

// Newton's method on the mean cross-entropy of sigmoid(theta . x) against
// the targets, over the first `used` features, with a little ridge so that a
// feature that never varies stays at 0. A `piece` above 0 holds the weight
// of a piece there and fits the others around it.
// With `pull` above 0, a ridge of that strength (per position, times each
// feature's own curvature at the start) pulls the weights towards `prior`
// instead of 0, which then is the start too. The features of the bits of
// `held` keep their start.
Vector fit(const std::vector<const Sample*>& train, int used, double piece = 0,
           const Vector* prior = nullptr, double pull = 0, unsigned held = 0) {
    Vector theta{};
    at(theta, 0) = piece > 0 ? piece : 0.01; // a piece of 100 at the scale of the defaults
    if (prior) theta = *prior;
    if (train.empty()) return theta;
    if (piece > 0) held |= 1;
    const double ridge = 1e-6 * static_cast<double>(train.size());
    Vector pulls{};
    if (prior)
        for (const Sample* s : train) {
            const double p = 1 / (1 + std::exp(-dot(theta, s->x)));
            for (int i = 0; i < used; ++i)
                at(pulls, i) += pull * p * (1 - p) * at(s->x, i) * at(s->x, i);
        }
    for (int iteration = 0; iteration < 30; ++iteration) {
        double h[max_features][max_features + 1] = {};
        for (const Sample* s : train) {
            const double p = 1 / (1 + std::exp(-dot(theta, s->x)));
            for (int i = 0; i < used; ++i) {
                const double xi = at(s->x, i);
                h[i][used] -= (p - s->target) * xi;
                for (int j = 0; j < used; ++j) h[i][j] += p * (1 - p) * xi * at(s->x, j);
            }
        }
        for (int i = 0; i < used; ++i) {
            h[i][i] += ridge + at(pulls, i);
            h[i][used] -=
                ridge * at(theta, i) + at(pulls, i) * (at(theta, i) - (prior ? at(*prior, i) : 0));
        }
        for (int i = 0; i < used; ++i) {
            if ((held >> i & 1) == 0) continue;
            // Row and column i out of the system: that weight stays.
            for (int k = 0; k <= used; ++k) h[i][k] = 0;
            for (int r = 0; r < used; ++r) h[r][i] = 0;
            h[i][i] = 1;
        }
        // Gaussian elimination with partial pivoting.
        for (int c = 0; c < used; ++c) {
            int pivot = c;
            for (int r = c + 1; r < used; ++r)
                if (std::fabs(h[r][c]) > std::fabs(h[pivot][c])) pivot = r;
            for (int k = 0; k <= used; ++k) std::swap(h[c][k], h[pivot][k]);
            for (int r = 0; r < used; ++r) {
                if (r == c) continue;
                const double f = h[r][c] / h[c][c];
                for (int k = c; k <= used; ++k) h[r][k] -= f * h[c][k];
            }
        }
        double change = 0;
        for (int i = 0; i < used; ++i) {
            const double step = h[i][used] / h[i][i];
            at(theta, i) += step;
            change = std::max(change, std::fabs(step));
        }
        if (change < 1e-9) break;
    }
    return theta;
}

// The self-play weights held (their evaluation is one feature, the first)
// and the features that see a blockade coming fitted on top of them; the
// blockade weights come out in hundredths of a piece of that evaluation.
// With `taper` (placing positions only), the blockade features are doubled
// as for tapered weights, the self-play evaluation held at its scale without
// the taper at both ends (the engine's weights keep a piece at 100 at both,
// so the two ends must share a scale), and `end` takes the blockade weights
// of the end of placing.
Weights anchored(const std::vector<const Sample*>& train, double& scale, bool taper = false,
                 Weights* end = nullptr) {
    std::vector<Sample> moved;
    moved.reserve(train.size());
    for (const Sample* s : train) {
        const Vector w = weight_vector(self_play_weights, !s->position.all_placed());
        Sample t = *s;
        t.x = Vector{};
        for (int i = 0; i < old_feature_count; ++i) at(t.x, 0) += at(s->x, i) * at(w, i);
        for (int i = old_feature_count; i < feature_count; ++i) at(t.x, i) = at(s->x, i);
        if (taper) t.x = doubled(t.x, s->position);
        moved.push_back(t);
    }
    std::vector<const Sample*> pointers;
    for (const Sample& t : moved) pointers.push_back(&t);
    Vector start{};
    if (taper) {
        double untapered = 0;
        anchored(train, untapered);
        at(start, 0) = at(start, feature_count) = untapered;
    }
    const Vector theta = taper ? fit(pointers, max_features, 0, &start, 0, 1u | 1u << feature_count)
                               : fit(pointers, feature_count);
    int Weights::*const fields[] = {&Weights::shut_in, &Weights::reopen, &Weights::double_mill,
                                    &Weights::steps_after};
    const auto blockade = [&](const Vector& v) {
        Weights w = self_play_weights;
        for (int i = old_feature_count; i < feature_count; ++i)
            w.*fields[i - old_feature_count] = static_cast<int>(std::lround(at(v, i) / at(v, 0)));
        return w;
    };
    scale = at(theta, 0);
    if (end) *end = blockade(second_half(theta));
    return blockade(theta);
}

struct Agreement {
    int decided = 0, agreeing = 0;
    double percent() const { return decided ? 100.0 * agreeing / decided : 0; }
};

// How often evaluate() with `w` has the sign of the tables' value, over the
// decided positions; 0 counts as a disagreement.
Agreement agreement(const std::vector<const Sample*>& samples, const PhaseWeights& w) {
    Agreement a;
    for (const Sample* s : samples) {
        if (s->target == 0.5) continue;
        ++a.decided;
        const int e = evaluate(s->position, w);
        a.agreeing += s->target == 1 ? e > 0 : e < 0;
    }
    return a;
}

enum class Label { Win, Draw, Loss, Unknown };

Label label_of(const tables::Value& v) {
    return v.kind == tables::Value::Win    ? Label::Win
           : v.kind == tables::Value::Draw ? Label::Draw
                                           : Label::Loss;
}

// The perfect value of `p` for the player to move: the tables' once all is
// placed, else the best over the remaining placements. Unknown when a table
// it needs is missing.
Label exact(const tables::TableSet& set, const Position& p) {
    if (p.all_placed()) {
        const auto v = set.probe(p.board[p.side], p.board[p.side ^ 1]);
        return v ? label_of(*v) : Label::Unknown;
    }
    MoveList list;
    generate(p, list);
    Label best = Label::Loss;
    for (const Move m : list) {
        const Position n = play(p, m);
        if (outcome_before_history(n) == Outcome::Won) return Label::Win;
        const Label reply = exact(set, n);
        if (reply == Label::Unknown) return Label::Unknown;
        if (reply == Label::Loss) return Label::Win;
        if (reply == Label::Draw) best = Label::Draw;
    }
    return best;
}

double target_of(Label l) { return l == Label::Win ? 1 : l == Label::Draw ? 0.5 : 0; }

struct Data {
    std::vector<Sample> train, held_out;
};

void add(Data& data, const Position& p, Label l, bool hold_out) {
    Sample s;
    s.position = p;
    s.x = features_of(p);
    s.target = target_of(l);
    // The self-play weights, and weights where every feature counts.
    static constexpr Weights every = [] {
        Weights w;
        w.closed_mill = 3, w.open_mill = 5, w.ready_mill = 7, w.mobility = 11, w.blocked = 13;
        w.flying = 17, w.threat = 19, w.placing_mobility = 23, w.placing_blocked = 29;
        w.shut_in = 31, w.reopen = 37, w.double_mill = 41, w.steps_after = 43;
        return w;
    }();
    for (const Weights& w : {self_play_weights, every})
        if (std::lround(dot(s.x, weight_vector(w, !p.all_placed()))) != evaluate(p, w))
            throw std::logic_error("the features do not add up to the evaluation");
    // Tapered, the evaluation rounds the mean of the two ends towards 0.
    if (!p.all_placed()) {
        const PhaseWeights w = PhaseWeights::tapered(self_play_weights, every, every, every);
        const double d = dot(doubled(s.x, p), joined(weight_vector(self_play_weights, true),
                                                     weight_vector(every, true)));
        if (std::fabs(d - evaluate(p, w)) >= 1)
            throw std::logic_error("the tapered features do not add up to the evaluation");
    }
    (hold_out ? data.held_out : data.train).push_back(s);
}

void from_tables(const tables::TableSet& set, int positions, int low, int high,
                 std::mt19937_64& random, Data& data) {
    std::vector<std::pair<int, int>> pairs;
    for (int a = tables::min_pieces; a <= tables::max_pieces; ++a)
        for (int b = tables::min_pieces; b <= tables::max_pieces; ++b)
            if (a + b >= low && a + b <= high && set.has(a, b)) pairs.emplace_back(a, b);
    if (pairs.empty()) throw std::runtime_error("no table of that many pieces");
    int made = 0;
    while (made < positions) {
        const auto [a, b] = pairs[random() % pairs.size()];
        const tables::TableIndex& index = set.index(a, b);
        const std::uint64_t i = random() % index.size();
        const std::optional<tables::Entry> entry = set.entry(a, b, i);
        if (!entry || *entry == tables::unused_entry) continue;
        const tables::Value v = tables::decode(*entry);
        // A blocked player to move has lost already: nothing to judge.
        if (v.kind == tables::Value::Loss && v.distance == 0) continue;
        Position p;
        p.board[0] = 0;
        index.position(i, p.board[0], p.board[1]);
        p.unplaced[0] = p.unplaced[1] = 0;
        p.side = 0;
        p.key = p.compute_key();
        add(data, p, label_of(v), random() % 5 == 0);
        ++made;
    }
}

// With `placing`, the placing sectors label every position of placing that
// they hold as well.
void from_games(const tables::TableSet& set, const tables::PlacingTables* placing, int games,
                std::mt19937_64& random, Data& data) {
    Search search(16);
    for (int g = 0; g < games; ++g) {
        const bool hold_out = g % 5 == 0;
        // Levels 3 to 7: depths 2 to 6, the lower two with a random offset.
        EngineLimits asked[2];
        for (auto& a : asked) a.level = 3 + static_cast<int>(random() % 5);
        Position p;
        p.key = p.compute_key();
        History history;
        int after_placing = 0;
        for (int ply = 0; ply < 200 && after_placing < 20; ++ply) {
            const int left = p.unplaced[0] + p.unplaced[1];
            std::optional<tables::Value> sector;
            if (placing && left > 0 && ply >= 2) sector = tables::value_of(*placing, set, p);
            if (sector) {
                add(data, p, label_of(*sector), hold_out);
            } else if (left <= 3 && std::popcount(p.occupied()) + left <= 17) {
                const Label l = exact(set, p);
                if (l != Label::Unknown) add(data, p, l, hold_out);
            }
            MoveList list;
            generate(p, list);
            if (list.size == 0) break;
            Move m;
            if (ply < 2) {
                m = list.moves[random() % static_cast<std::size_t>(list.size)];
            } else {
                SearchLimits limits = limits_for(asked[p.side]);
                limits.seed = static_cast<std::uint32_t>(random());
                m = search.run(p, history, limits).best;
            }
            const Position n = play(p, m);
            if (history.after(n, m) != Outcome::Continue) break;
            p = n;
            after_placing += p.all_placed();
        }
    }
}

int usage() {
    std::fputs("usage: morris_tune --tables DIR [--positions N] [--pieces MIN-MAX] [--games G] "
               "[--seed S]\n"
               "                   [--pull P] [--placing 1]\n"
               "       morris_tune --results FILE [--tables DIR [--placing 1] --lambda L] "
               "[--pull P]\n",
               stderr);
    return 64;
}

void print(const char* name, const Weights& w) {
    std::printf("%s:", name);
    const Vector v = weight_vector(w, false);
    for (int i = 0; i < feature_count; ++i)
        std::printf("%s %s %d", i ? "," : "", feature_names[i], static_cast<int>(at(v, i)));
    if (w.placing_mobility != 0 || w.placing_blocked != 0)
        std::printf(", placing_mobility %d, placing_blocked %d", w.placing_mobility,
                    w.placing_blocked);
    std::printf("\n");
}

// The logistic scale of `w`'s evaluation (sigmoid(scale x value) against
// the targets), by Newton's method in one dimension.
double scale_of(const std::vector<const Sample*>& train, const PhaseWeights& w) {
    std::vector<std::pair<double, double>> values; // value, target
    values.reserve(train.size());
    for (const Sample* s : train) values.emplace_back(evaluate(s->position, w), s->target);
    double k = 0.005;
    for (int iteration = 0; iteration < 50; ++iteration) {
        double g = 0, h = 1e-9;
        for (const auto& [e, t] : values) {
            const double p = 1 / (1 + std::exp(-k * e));
            g += (p - t) * e;
            h += p * (1 - p) * e * e;
        }
        const double step = g / h;
        k = std::clamp(k - step, 1e-6, 1.0);
        if (std::fabs(step) < 1e-10) break;
    }
    return k;
}

struct Judged {
    double log_loss = 0;
    Agreement sign;
};

// The mean cross-entropy of sigmoid(scale x value) against the targets, and
// how often the sign agrees with the decided ones.
Judged judge(const std::vector<const Sample*>& samples, const PhaseWeights& w, double scale) {
    Judged j;
    for (const Sample* s : samples) {
        const int e = evaluate(s->position, w);
        const double p = std::clamp(1 / (1 + std::exp(-scale * e)), 1e-12, 1 - 1e-12);
        j.log_loss -= s->target * std::log(p) + (1 - s->target) * std::log(1 - p);
        if (s->target == 0.5) continue;
        ++j.sign.decided;
        j.sign.agreeing += s->target > 0.5 ? e > 0 : e < 0;
    }
    if (!samples.empty()) j.log_loss /= static_cast<double>(samples.size());
    return j;
}

// Fits the weights to the results of played games (and the tables where
// they know a position, by `lambda`); see the header of this file.
int tune_on_results(const std::string& path, const tables::TableSet* set,
                    const tables::PlacingTables* placing, double lambda, double pull) {
    const std::vector<ResultPosition> read = read_results(path);
    Data data;
    int games = 0, labelled = 0, held_games = 0;
    for (const ResultPosition& r : read) {
        games = std::max(games, r.game + 1);
        const bool hold_out = r.game % 5 == 0;
        // The tables' value, where they know the position.
        std::optional<tables::Value> exact_value;
        if (set && lambda < 1) {
            const Position& p = r.position;
            if (p.all_placed())
                exact_value = set->probe(p.board[p.side], p.board[p.side ^ 1]);
            else if (placing)
                exact_value = tables::value_of(*placing, *set, p);
        }
        add(data, r.position, Label::Draw, hold_out);
        Sample& s = (hold_out ? data.held_out : data.train).back();
        s.target = r.result;
        if (exact_value) {
            s.target = lambda * r.result + (1 - lambda) * target_of(label_of(*exact_value));
            ++labelled;
        }
    }
    for (int g = 0; g < games; g += 5) ++held_games;
    std::printf("%zu positions of %d games read (%d games, %zu positions held out); %d labelled "
                "by the tables too\n",
                read.size(), games, held_games, data.held_out.size(), labelled);
    if (data.train.empty() || data.held_out.empty())
        throw std::runtime_error(path + ": too few games to fit and hold out");

    std::vector<const Sample*> train[3], all_train;
    for (const Sample& s : data.train) {
        train[phase_of(s.position)].push_back(&s);
        all_train.push_back(&s);
    }
    // Each phase starts from the self-play weights at their fitted scale and
    // is pulled towards them (a phase with too few positions keeps them).
    // The positions are quiet, so the threat (a mill to close at once) never
    // shows: it keeps the self-play weight (held in the fit, and set again
    // against the fitted piece).
    constexpr std::size_t too_few = 2000;
    constexpr unsigned threat = 1u << 7;
    const double k = scale_of(all_train, PhaseWeights{});
    std::printf("the self-play evaluation's logistic scale %.5f a hundredth\n", k);
    const auto self_play = [k](bool placing_phase) {
        Vector v = weight_vector(self_play_weights, placing_phase);
        for (double& x : v) x *= k;
        return v;
    };
    const auto weights = [](const Vector& v) {
        Weights w = weights_of(v);
        w.threat = self_play_weights.threat;
        return w;
    };
    PhaseWeights pulled, free, on_top, steady;
    double moving_piece = 0;
    for (int f : {Moving, Placing, Flying}) {
        std::printf("%s: %zu positions fitted\n", phase_names[f], train[f].size());
        if (train[f].size() < too_few) continue;
        const Vector prior = self_play(f == Placing);
        of_phase(pulled, f) = weights(fit(train[f], feature_count, 0, &prior, pull, threat));
        // The same with a piece, mobility and blocked pieces held at the
        // self-play weights' (what keeps a side out of blockades).
        of_phase(steady, f) =
            weights(fit(train[f], feature_count, 0, &prior, pull, threat | 1u | 1u << 4 | 1u << 5));
        // Free, a piece held at the moving phase's while placing (mills
        // stand in for pieces otherwise).
        Vector start = prior;
        if (f == Placing && moving_piece > 0) at(start, 0) = moving_piece;
        const Vector v = fit(train[f], feature_count, 0, &start, 0,
                             threat | (f == Placing && moving_piece > 0 ? 1u : 0u));
        if (f == Moving) moving_piece = at(v, 0);
        of_phase(free, f) = weights(v);
        double unused = 0;
        if (f != Flying) of_phase(on_top, f) = anchored(train[f], unused);
    }
    // Tapered placing, both ends pulled towards the self-play weights, a
    // piece held at their scale at both ends; moving and flying pulled.
    PhaseWeights tapered = pulled;
    if (train[Placing].size() >= too_few) {
        const DoubledSamples twice = doubled_samples(train[Placing]);
        const Vector prior = joined(self_play(true), self_play(true));
        const Vector near = fit(twice.pointers, max_features, 0, &prior, pull,
                                1u | 1u << feature_count | threat | threat << feature_count);
        tapered = PhaseWeights::tapered(weights(near), weights(second_half(near)), pulled.moving,
                                        pulled.flying);
    }
    // The pulled sets with the self-play weights once a side flies.
    PhaseWeights pulled_not_flying = pulled;
    pulled_not_flying.flying = self_play_weights;

    const std::pair<const char*, PhaseWeights> candidates[] = {
        {"self_play_weights", PhaseWeights{}},
        {"FittedWeights.h (fitted=1)", engine::fitted_weights},
        {"FittedWeights.h, tapered (fitted=2)", engine::tapered_weights},
        {"FittedWeights.h, results (fitted=3)", engine::results_weights},
        {"results, free", free},
        {"results, blockade on self-play", on_top},
        {"results, pulled", pulled},
        {"results, pulled, self-play flying", pulled_not_flying},
        {"results, pulled, mobility held", steady},
        {"results, pulled, tapered placing", tapered}};
    std::vector<const Sample*> held[3], all_held;
    for (const Sample& s : data.held_out) {
        held[phase_of(s.position)].push_back(&s);
        all_held.push_back(&s);
    }
    std::printf("held out: log-loss under each set's own scale (one for all phases, and one a "
                "phase) / sign agrees with the decided results\n");
    std::printf("  %-37s %-22s", "", "all");
    for (int f = 0; f < 3; ++f)
        std::printf(
            " %-22s",
            (std::string(phase_names[f]) + " (" + std::to_string(held[f].size()) + ")").c_str());
    std::printf("\n");
    for (const auto& [name, w] : candidates) {
        const double scale = scale_of(all_train, w);
        const Judged all = judge(all_held, w, scale);
        std::printf("  %-37s %.5f / %5.1f %%     ", name, all.log_loss, all.sign.percent());
        for (int f = 0; f < 3; ++f) {
            const Judged j = judge(held[f], w, scale_of(train[f], w));
            std::printf(" %.5f / %5.1f %%     ", j.log_loss, j.sign.percent());
        }
        std::printf("\n");
    }
    print("results free placing", free.placing);
    print("results free moving", free.moving);
    print("results free flying", free.flying);
    print("results on self-play placing", on_top.placing);
    print("results on self-play moving", on_top.moving);
    print("results pulled placing", pulled.placing);
    print("results pulled moving", pulled.moving);
    print("results pulled flying", pulled.flying);
    print("results held placing", steady.placing);
    print("results held moving", steady.moving);
    print("results held flying", steady.flying);
    print("results tapered placing start", tapered.placing);
    print("results tapered placing end", tapered.placing_end);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string directory, results;
    double lambda = 1;
    int positions = 200000, low = 6, high = 18, games = 0;
    double pull = 1;
    bool use_placing = false;
    std::uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        try {
            if (option == "--tables")
                directory = value;
            else if (option == "--positions")
                positions = std::stoi(value);
            else if (option == "--pieces") {
                const auto dash = value.find('-');
                low = std::stoi(value.substr(0, dash));
                high = dash == std::string::npos ? low : std::stoi(value.substr(dash + 1));
            } else if (option == "--games")
                games = std::stoi(value);
            else if (option == "--placing" && (value == "0" || value == "1"))
                use_placing = value == "1";
            else if (option == "--pull")
                pull = std::stod(value);
            else if (option == "--seed")
                seed = std::stoull(value);
            else if (option == "--results" && !value.empty())
                results = value;
            else if (option == "--lambda")
                lambda = std::stod(value);
            else
                return usage();
        } catch (const std::exception&) {
            return usage();
        }
    }
    if (!results.empty()) {
        if (argc % 2 == 0 || !(lambda >= 0 && lambda <= 1) || !(pull >= 0) ||
            (lambda < 1 && directory.empty()))
            return usage();
        try {
            std::optional<tables::TableSet> set;
            std::optional<tables::PlacingTables> placing;
            if (!directory.empty()) set.emplace(directory);
            if (set && use_placing) placing.emplace(directory);
            return tune_on_results(results, set ? &*set : nullptr, placing ? &*placing : nullptr,
                                   lambda, pull);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "morris_tune: %s\n", e.what());
            return 1;
        }
    }
    if (directory.empty() || argc % 2 == 0 || positions < 0 || games < 0 || !(pull >= 0) ||
        positions + games == 0)
        return usage();
    try {
        const tables::TableSet set(directory);
        std::mt19937_64 random(seed);
        Data tables_data, games_data;
        if (positions > 0) from_tables(set, positions, low, high, random, tables_data);
        std::optional<tables::PlacingTables> placing;
        if (use_placing) placing.emplace(directory);
        if (games > 0) from_games(set, placing ? &*placing : nullptr, games, random, games_data);

        // The training positions of each phase, from both sources.
        std::vector<const Sample*> train[3], moving_train, all_train;
        for (const Data* d : {&tables_data, &games_data})
            for (const Sample& s : d->train) {
                train[phase_of(s.position)].push_back(&s);
                if (s.position.all_placed()) moving_train.push_back(&s);
                all_train.push_back(&s);
            }
        PhaseWeights fitted, fitted_old, one_set, single;
        // Placing has to value a piece as the moving phase does (its own fit
        // lets mills stand in for pieces and turns the piece's weight
        // negative); the other weights are its own.
        const Vector moving = fit(train[Moving], feature_count),
                     moving_old = fit(train[Moving], old_feature_count);
        for (int f = 0; f < 3; ++f) {
            const bool own = f != Placing;
            const Vector v = f == Moving ? moving
                             : own       ? fit(train[f], feature_count)
                                         : fit(train[f], feature_count, at(moving, 0));
            const Vector old = f == Moving ? moving_old
                               : own       ? fit(train[f], old_feature_count)
                                           : fit(train[f], old_feature_count, at(moving_old, 0));
            // With no position of a phase to fit, that phase keeps its defaults.
            Weights& slot = of_phase(fitted, f);
            Weights& old_slot = of_phase(fitted_old, f);
            if (!train[f].empty()) slot = weights_of(v), old_slot = weights_of(old);
            int decided = 0;
            for (const Sample* s : train[f]) decided += s->target != 0.5;
            std::printf("%s: %zu positions fitted (%d decided)\n", phase_names[f], train[f].size(),
                        decided);
        }
        // The self-play weights kept and the blockade features fitted on top;
        // and every weight fitted with a pull towards those.
        PhaseWeights on_top, pulled, steady;
        double scales[3] = {};
        for (int f = 0; f < 3; ++f) {
            Weights& slot = of_phase(on_top, f);
            Weights& near = of_phase(pulled, f);
            // Flying keeps the self-play weights: the self-play evaluation
            // separates those positions so well that its scale runs away.
            if (f == Flying || train[f].empty()) continue;
            double scale = 0;
            slot = anchored(train[f], scale);
            scales[f] = scale;
            std::printf("%s: the self-play evaluation's logistic scale %.5f a hundredth\n",
                        phase_names[f], scale);
            Vector prior = weight_vector(slot, f == Placing);
            for (double& v : prior) v *= scale;
            near = weights_of(fit(train[f], feature_count, 0, &prior, pull));
            // The same with a piece and mobility held at the self-play weights'.
            Weights& held = f == Placing ? steady.placing : steady.moving;
            held = weights_of(fit(train[f], feature_count, 0, &prior, pull, 1u << 0 | 1u << 4));
        }
        // The placing weights tapered by the pieces left to place (the other
        // phases the self-play weights'): both ends fitted freely, a piece
        // held at the moving phase's as above, and both ends pulled towards
        // the blockade features on self-play, a piece held at theirs.
        PhaseWeights taper_free, taper_pulled, taper_on_top;
        if (!train[Placing].empty()) {
            double scale = 0;
            Weights last;
            const Weights first = anchored(train[Placing], scale, true, &last);
            taper_on_top = PhaseWeights::tapered(first, last, self_play_weights, self_play_weights);
            const DoubledSamples twice = doubled_samples(train[Placing]);
            const std::vector<const Sample*>& pointers = twice.pointers;
            constexpr unsigned pieces_held = 1u | 1u << feature_count;
            Vector start{};
            at(start, 0) = at(start, feature_count) = at(moving, 0);
            const Vector free = fit(pointers, max_features, 0, &start, 0, pieces_held);
            taper_free = PhaseWeights::tapered(weights_of(free), weights_of(second_half(free)),
                                               self_play_weights, self_play_weights);
            Vector prior = weight_vector(on_top.placing, true);
            for (double& v : prior) v *= scales[Placing];
            prior = joined(prior, prior);
            const Vector near = fit(pointers, max_features, 0, &prior, pull, pieces_held);
            taper_pulled = PhaseWeights::tapered(weights_of(near), weights_of(second_half(near)),
                                                 self_play_weights, self_play_weights);
        }
        one_set.placing = fitted.placing;
        if (!moving_train.empty())
            one_set.moving = one_set.flying = weights_of(fit(moving_train, feature_count));
        single = PhaseWeights(weights_of(fit(all_train, feature_count)));

        const PhaseWeights candidates[] = {PhaseWeights{},
                                           fitted_old,
                                           single,
                                           one_set,
                                           fitted,
                                           on_top,
                                           pulled,
                                           steady,
                                           taper_free,
                                           taper_pulled,
                                           taper_on_top,
                                           engine::fitted_weights,
                                           engine::tapered_weights};
        const char* const candidate_names[] = {"self_play_weights",
                                               "fitted, self-play features",
                                               "fitted, one set for all",
                                               "fitted, one set once placed",
                                               "fitted per phase",
                                               "blockade on self-play",
                                               "pulled to self-play",
                                               "pulled, mobility held",
                                               "tapered placing, free",
                                               "tapered placing, pulled",
                                               "tapered, blockade on self-play",
                                               "FittedWeights.h",
                                               "FittedWeights.h, tapered"};
        constexpr int candidate_count = static_cast<int>(std::size(candidates));
        std::printf("sign agrees with the tables on decided held-out positions:\n");
        for (const auto& [name, d] : {std::pair{"random table positions", &tables_data},
                                      std::pair{"game positions", &games_data}}) {
            if (d->held_out.empty()) continue;
            std::vector<const Sample*> phases[3];
            for (const Sample& s : d->held_out) phases[phase_of(s.position)].push_back(&s);
            for (int f = 0; f < 3; ++f) {
                if (phases[f].empty()) continue;
                std::printf("  %s, %s (%d decided of %zu):\n", name, phase_names[f],
                            agreement(phases[f], PhaseWeights{}).decided, phases[f].size());
                for (int c = 0; c < candidate_count; ++c)
                    std::printf("    %-31s %.1f %%\n", candidate_names[c],
                                agreement(phases[f], candidates[c]).percent());
            }
        }
        print("fitted placing", fitted.placing);
        print("fitted moving", fitted.moving);
        print("fitted flying", fitted.flying);
        print("on self-play placing", on_top.placing);
        print("on self-play moving", on_top.moving);
        print("on self-play flying", on_top.flying);
        print("pulled placing", pulled.placing);
        print("pulled moving", pulled.moving);
        print("pulled flying", pulled.flying);
        print("mobility held placing", steady.placing);
        print("mobility held moving", steady.moving);
        print("tapered free placing start", taper_free.placing);
        print("tapered free placing end", taper_free.placing_end);
        print("tapered pulled placing start", taper_pulled.placing);
        print("tapered pulled placing end", taper_pulled.placing_end);
        print("tapered on self-play placing start", taper_on_top.placing);
        print("tapered on self-play placing end", taper_on_top.placing_end);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morris_tune: %s\n", e.what());
        return 1;
    }
}
