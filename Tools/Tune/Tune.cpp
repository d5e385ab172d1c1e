// morris_tune: fits the evaluation's weights to the perfect values of the
// endgame tables, by logistic regression of win, draw or loss (1, 1/2, 0 for
// the player to move) on the evaluation's features, and reports how often
// the sign of the evaluation agrees with the tables on positions kept out of
// the fit, before and after:
//
//   morris_tune --tables DIR [--positions N] [--pieces MIN-MAX] [--seed S]
//
// The positions are drawn at random from the tables of that many pieces (by
// table, then by index); one in five is held out. Prints the fitted weights,
// scaled to a piece of 100, as the initializer that Engine/FittedWeights.h
// holds. Only the moving phase is in the tables, so the weights of placing
// are not fitted.

#include "Evaluation.h"
#include "GameRecord.h"
#include "TableSet.h"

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

constexpr int feature_count = 8;
using Features = std::array<double, feature_count>;

// The moving-phase evaluation is linear in the weights: evaluate(p, w) is
// the dot product of these with (piece, closed_mill, open_mill, ready_mill,
// mobility, blocked, flying, threat).
Features features_of(const Position& p) {
    const auto mine = engine::detail::features(p, p.side);
    const auto theirs = engine::detail::features(p, p.side ^ 1);
    return {static_cast<double>(mine.pieces - theirs.pieces),
            static_cast<double>(mine.closed - theirs.closed),
            static_cast<double>(mine.open - theirs.open),
            static_cast<double>(mine.ready - theirs.ready),
            static_cast<double>(mine.steps - theirs.steps),
            static_cast<double>(theirs.stuck - mine.stuck),
            static_cast<double>(int{mine.flying} - int{theirs.flying}),
            mine.ready ? 1.0 : 0.0};
}

Features weight_vector(const Weights& w) {
    return {static_cast<double>(w.piece),     static_cast<double>(w.closed_mill),
            static_cast<double>(w.open_mill), static_cast<double>(w.ready_mill),
            static_cast<double>(w.mobility),  static_cast<double>(w.blocked),
            static_cast<double>(w.flying),    static_cast<double>(w.threat)};
}

Weights weights_of(const Features& v) {
    Weights w = default_weights;
    const double scale = 100 / v[0];
    auto at = [&](int i) {
        return static_cast<int>(std::lround(v[static_cast<std::size_t>(i)] * scale));
    };
    w.piece = 100;
    w.closed_mill = at(1);
    w.open_mill = at(2);
    w.ready_mill = at(3);
    w.mobility = at(4);
    w.blocked = at(5);
    w.flying = at(6);
    w.threat = at(7);
    return w;
}

double dot(const Features& a, const Features& b) {
    double s = 0;
    for (int i = 0; i < feature_count; ++i)
        s += a[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i)];
    return s;
}

struct Sample {
    Features x;
    double target; // 1 won, 0.5 drawn, 0 lost for the player to move
    Position position;
};

// Newton's method on the mean cross-entropy of sigmoid(theta . x) against
// the targets, with a little ridge so that a feature that never varies stays
// at 0.
Features fit(const std::vector<Sample>& train) {
    Features theta{};
    theta[0] = 0.01; // a piece of 100 at the scale of the defaults
    for (int iteration = 0; iteration < 25; ++iteration) {
        double h[feature_count][feature_count + 1] = {};
        for (const Sample& s : train) {
            const double p = 1 / (1 + std::exp(-dot(theta, s.x)));
            for (int i = 0; i < feature_count; ++i) {
                const double xi = s.x[static_cast<std::size_t>(i)];
                h[i][feature_count] -= (p - s.target) * xi;
                for (int j = 0; j < feature_count; ++j)
                    h[i][j] += p * (1 - p) * xi * s.x[static_cast<std::size_t>(j)];
            }
        }
        for (int i = 0; i < feature_count; ++i) {
            h[i][i] += 1e-6 * static_cast<double>(train.size());
            h[i][feature_count] -=
                1e-6 * static_cast<double>(train.size()) * theta[static_cast<std::size_t>(i)];
        }
        // Gaussian elimination with partial pivoting.
        for (int c = 0; c < feature_count; ++c) {
            int pivot = c;
            for (int r = c + 1; r < feature_count; ++r)
                if (std::fabs(h[r][c]) > std::fabs(h[pivot][c])) pivot = r;
            for (int k = 0; k <= feature_count; ++k) std::swap(h[c][k], h[pivot][k]);
            for (int r = 0; r < feature_count; ++r) {
                if (r == c) continue;
                const double f = h[r][c] / h[c][c];
                for (int k = c; k <= feature_count; ++k) h[r][k] -= f * h[c][k];
            }
        }
        double change = 0;
        for (int i = 0; i < feature_count; ++i) {
            const double step = h[i][feature_count] / h[i][i];
            theta[static_cast<std::size_t>(i)] += step;
            change = std::max(change, std::fabs(step));
        }
        if (change < 1e-9) break;
    }
    return theta;
}

struct Agreement {
    int decided = 0, agreeing = 0;
    double percent() const { return decided ? 100.0 * agreeing / decided : 0; }
};

// How often evaluate() with `w` has the sign of the tables' value, over the
// decided positions; 0 counts as a disagreement.
Agreement agreement(const std::vector<Sample>& samples, const Weights& w) {
    Agreement a;
    for (const Sample& s : samples) {
        if (s.target == 0.5) continue;
        ++a.decided;
        const int e = evaluate(s.position, w);
        a.agreeing += s.target == 1 ? e > 0 : e < 0;
    }
    return a;
}

int usage() {
    std::fputs("usage: morris_tune --tables DIR [--positions N] [--pieces MIN-MAX] [--seed S]\n",
               stderr);
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    std::string directory;
    int positions = 200000, low = 6, high = 18;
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
            } else if (option == "--seed")
                seed = std::stoull(value);
            else
                return usage();
        } catch (const std::exception&) {
            return usage();
        }
    }
    if (directory.empty() || argc % 2 == 0 || positions < 10) return usage();
    try {
        const tables::TableSet set(directory);
        std::vector<std::pair<int, int>> pairs;
        for (int a = tables::min_pieces; a <= tables::max_pieces; ++a)
            for (int b = tables::min_pieces; b <= tables::max_pieces; ++b)
                if (a + b >= low && a + b <= high && set.has(a, b)) pairs.emplace_back(a, b);
        if (pairs.empty()) throw std::runtime_error("no table of that many pieces in " + directory);

        std::mt19937_64 random(seed);
        std::vector<Sample> train, held_out;
        while (static_cast<int>(train.size() + held_out.size()) < positions) {
            const auto [a, b] = pairs[random() % pairs.size()];
            const tables::TableIndex& index = set.index(a, b);
            const std::uint64_t i = random() % index.size();
            const std::optional<tables::Entry> entry = set.entry(a, b, i);
            if (!entry || *entry == tables::unused_entry) continue;
            const tables::Value v = tables::decode(*entry);
            Sample s;
            s.position.board[0] = 0;
            index.position(i, s.position.board[0], s.position.board[1]);
            s.position.unplaced[0] = s.position.unplaced[1] = 0;
            s.position.side = 0;
            s.position.key = s.position.compute_key();
            // A blocked player to move has lost already: nothing to judge.
            if (v.kind == tables::Value::Loss && v.distance == 0) continue;
            s.x = features_of(s.position);
            s.target = v.kind == tables::Value::Win ? 1 : v.kind == tables::Value::Draw ? 0.5 : 0;
            if (std::lround(dot(s.x, weight_vector(default_weights))) !=
                evaluate(s.position, default_weights))
                throw std::logic_error("the features do not add up to the evaluation");
            (random() % 5 == 0 ? held_out : train).push_back(s);
        }

        const Weights fitted = weights_of(fit(train));
        int decided = 0;
        for (const Sample& s : train) decided += s.target != 0.5;
        std::printf("%zu positions of %d to %d pieces to fit (%d decided), %zu held out\n",
                    train.size(), low, high, decided, held_out.size());
        const Agreement before = agreement(held_out, default_weights),
                        after = agreement(held_out, fitted);
        std::printf("sign agrees with the tables on %d decided held-out positions: "
                    "%.1f %% before, %.1f %% after\n",
                    before.decided, before.percent(), after.percent());
        std::printf("fitted: piece %d, closed_mill %d, open_mill %d, ready_mill %d, mobility %d, "
                    "blocked %d, flying %d, threat %d\n",
                    fitted.piece, fitted.closed_mill, fitted.open_mill, fitted.ready_mill,
                    fitted.mobility, fitted.blocked, fitted.flying, fitted.threat);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morris_tune: %s\n", e.what());
        return 1;
    }
}
