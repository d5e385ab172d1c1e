// morris_solve: the exact value of a position with pieces still to place, by
// alpha-beta search over the placing phase with the moving-phase tables at
// its leaves.
//
//   morris_solve --state TEXT | --state-file FILE | --states FILE [--tables DIR]
//                [--table-mb N]
//                [--cache-mb N] [--hold AvB]... [--threads N] [--value-only]
//                [--nodes N] [--seconds S] [--progress S]
//
// --states FILE solves every line of FILE (a state text on one line) and
// prints one line for each. morris_solve --sample N [--plies A-B] [--seed S]
// prints N positions reached from the start by random legal moves after A to
// B plies (with pieces still to place and the game on), one a line, for
// --states.
//
// Exit codes: 0 solved (the value, and its distance unless --value-only),
// 3 the budget ran out first (what was found is printed), 64 wrong command
// line or state text, or a game that is over, 65 a table is damaged or
// foreign, 66 the table directory or a table that a leaf needs is missing,
// 70 anything else.

#include "GameRecord.h"
#include "Solver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace morris;

// Turns the command line into positions, hands them to the solver and prints what comes back, or
// prints randomly played positions instead. Control goes from main through parse to run, which
// reads and checks the positions before it opens a table, then calls solve_single or solve_batch
// with one Solver that is reused for the whole file. Anything that ends the run early is thrown as
// a Failure with its exit code and turned into a message and a status in main alone. A spent
// budget is not thrown: it comes back as an incomplete result, which complete() recognises.
constexpr int exit_budget = 3, exit_usage = 64, exit_data = 65, exit_missing = 66;

// Has no std::exception base, so the general handler in main does not see it and it needs a
// handler of its own. The place that throws picks the exit code.
struct Failure {
    int code;
    std::string message;
};

// The defaults are what a run gets without options. A sample above 0 selects sampling, so 0 means
// solve. The held pairs keep the digits of --hold in the order given: 9v8 becomes (9, 8).
struct Options {
    std::string state, state_file, states_file, tables;
    int sample = 0, first_ply = 1, last_ply = 17;
    std::uint64_t seed = 1;
    bool have_state = false;
    solve::SolveOptions solve;
    std::size_t cache_bytes = std::size_t{64} << 20;
    std::vector<std::pair<int, int>> held;
};

// Accepts the whole text or nothing. The result is a double, and callers that want an integer cast
// it, which drops a fraction: --threads 2.7 gives 2.
double parse_number(const std::string& option, const char* text, double low, double high) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // The tests refuse, in turn, an empty text, leftover characters such as the x in 12x, a value
    // strtod reports as out of range such as 1e999, and a number outside the limits. The range
    // test is negated so that nan, which compares false with everything, is refused too.
    if (!*text || *end || errno || !(v >= low && v <= high)) {
        char range[96];
        std::snprintf(range, sizeof range, "%.15g to %.15g", low, high);
        throw Failure{exit_usage,
                      option + " wants a number from " + range + ", not '" + text + "'"};
    }
    return v;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i onto the value, so the loop's own ++i then lands on the next option. It must be
        // called once per option, since a second call would consume another argument.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) throw Failure{exit_usage, a + " needs a value"};
            return argv[++i];
        };
        if (a == "--state") {
            o.state = value();
            o.have_state = true;
        } else if (a == "--state-file") {
            o.state_file = value();
        } else if (a == "--states") {
            o.states_file = value();
        } else if (a == "--tables") {
            o.tables = value();
        } else if (a == "--table-mb") {
            // The shift turns megabytes into bytes: 64 becomes 67108864. The upper limit of 1 <<
            // 20 megabytes gives 2^40 bytes, which fits a 64-bit size_t.
            o.solve.table_bytes = static_cast<std::size_t>(parse_number(a, value(), 1, 1 << 20))
                                  << 20;
        } else if (a == "--cache-mb") {
            o.cache_bytes = static_cast<std::size_t>(parse_number(a, value(), 1, 1 << 20)) << 20;
        } else if (a == "--hold") {
            const std::string t = value();
            if (t.size() != 3 || t[1] != 'v' || t[0] < '3' || t[0] > '9' || t[2] < '3' ||
                t[2] > '9')
                throw Failure{exit_usage, "--hold wants a table such as 9v9, not '" + t + "'"};
            o.held.emplace_back(t[0] - '0', t[2] - '0');
        } else if (a == "--sample") {
            o.sample = static_cast<int>(parse_number(a, value(), 1, 1e7));
        } else if (a == "--plies") {
            const std::string t = value();
            // A single number stands for both ends: 5 means 5 to 5, since substr with npos takes
            // the whole text. In 3-8 the dash is at 1, giving 3 and 8. A leading dash leaves the
            // low end empty, which parse_number refuses.
            const std::size_t dash = t.find('-');
            const std::string low = t.substr(0, dash);
            const std::string high = dash == std::string::npos ? low : t.substr(dash + 1);
            o.first_ply = static_cast<int>(parse_number(a, low.c_str(), 0, 17));
            // The low end, already parsed, is the lower limit here, so 8-3 is refused.
            // print_sample relies on this order for a range of at least one.
            o.last_ply = static_cast<int>(parse_number(a, high.c_str(), o.first_ply, 17));
        } else if (a == "--seed") {
            o.seed = static_cast<std::uint64_t>(parse_number(a, value(), 0, 1e15));
        } else if (a == "--threads") {
            o.solve.threads = static_cast<int>(parse_number(a, value(), 1, 256));
        } else if (a == "--value-only") {
            o.solve.distance = false;
        } else if (a == "--nodes") {
            o.solve.node_limit = static_cast<std::uint64_t>(parse_number(a, value(), 1, 1e18));
        } else if (a == "--seconds") {
            o.solve.seconds_limit = parse_number(a, value(), 0.001, 1e9);
        } else if (a == "--progress") {
            o.solve.progress_seconds = parse_number(a, value(), 0, 1e9);
        } else {
            throw Failure{exit_usage, "unknown option '" + a + "'"};
        }
    }
    // Sampling leaves before the checks below because it needs neither a position nor a table
    // directory.
    if (o.sample > 0) return o;
    // Exactly one source must be given. The flag lets an empty --state count as given, to be
    // refused later as a bad state text, whereas an empty file name counts as absent.
    if (int{o.have_state} + int{!o.state_file.empty()} + int{!o.states_file.empty()} != 1)
        throw Failure{exit_usage, "give the position with --state TEXT or --state-file FILE, or "
                                  "positions with --states FILE"};
    if (o.tables.empty()) o.tables = tables::default_directory().string();
    if (o.tables.empty())
        throw Failure{exit_usage, "no table directory: give --tables DIR (neither XDG_DATA_HOME "
                                  "nor HOME is set)"};
    return o;
}

// A state file is small: more than this is not one.
constexpr std::size_t state_file_limit = 4096;
// A file of states, one a line.
constexpr std::size_t states_file_limit = std::size_t{16} << 20;

// Returns the whole content of a regular file of at most limit bytes.
std::string read_file(const std::string& name, std::size_t limit) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one. Both matter because the file type is
    // checked only after opening.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw Failure{errno == ENOENT ? exit_missing : exit_usage,
                      "cannot open '" + name + "': " + std::strerror(errno)};
    struct stat st {};
    std::string text;
    // Asked of the open descriptor, not of the name, so the file that is checked is the file that
    // is read.
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
        // One byte more than the limit makes an oversized file show: with a limit of 4096, reading
        // 4097 bytes proves it too large without reading the rest.
        std::string buffer(limit + 1, '\0');
        std::size_t got = 0;
        while (got < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        buffer.resize(got);
        text = std::move(buffer);
    }
    ::close(fd);
    // Both refusals wait until the descriptor is closed, so neither throw leaves it open.
    if (!regular) throw Failure{exit_usage, "'" + name + "' is not a regular file"};
    if (text.size() > limit)
        throw Failure{exit_usage,
                      "'" + name + "' is larger than " + std::to_string(limit) + " bytes"};
    return text;
}

// The state text as the module writes it; "P U0 U1" alone is an empty
// board, and a space may stand for the line break.
engine::Position read_position(std::string text) {
    // Trailing line ends and blanks go first, since the length tests below are exact. This lets in
    // a file that ends in a newline and lines that end in a carriage return.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    // Five characters such as "0 9 9" get a line break and 24 dots, 5 + 1 + 24 = 30, the one
    // length accepted next.
    if (text.size() == 5) text += "\n........................";
    if (text.size() != 30 || (text[5] != '\n' && text[5] != ' ') || text[1] != ' ' ||
        text[3] != ' ')
        throw Failure{exit_usage, "a state text is 'P U0 U1' and 24 places ('0', '1' or '.'), "
                                  "not '" +
                                      text + "'"};
    engine::Position p;
    try {
        // Only the length and the separators were tested above. What read_state rejects in the
        // rest is reported as a usage error instead of reaching the general handler.
        p = engine::read_state(text);
    } catch (const std::invalid_argument& e) {
        throw Failure{exit_usage, e.what()};
    }
    // Solver::solve does not make this test itself, so a position must pass here before it is
    // searched.
    if (!solve::playable(p))
        throw Failure{exit_usage, "the game is over in this state: a player has fewer than three "
                                  "pieces"};
    return p;
}

const char* kind_name(tables::Value::Kind k) {
    return k == tables::Value::Win ? "win" : k == tables::Value::Loss ? "loss" : "draw";
}

// Puts a space where the line break after the counts stands and drops the last character, which
// gives the one-line form that read_position takes back.
std::string one_line(const engine::Position& p) {
    std::string state = engine::write_state(p);
    state[5] = ' ';
    state.pop_back();
    return state;
}

// The value is seen from the player to move, so side must be the root's side: a loss with O to
// move reads "loss for O".
std::string value_text(const solve::SolveResult& r, int side) {
    if (!r.value) return "not found within the budget";
    std::string text = std::string(kind_name(r.value->kind)) + " for " + (side == 0 ? "X" : "O");
    // Without a known distance the stored number means nothing: the solver then converts a bare
    // win score of 30000 to 30000 - 30000 = 0 plies. It must not be printed.
    if (r.value->kind != tables::Value::Draw && r.distance_known) {
        text += " in ";
        text += std::to_string(r.value->distance);
        text += " plies";
    } else if (r.value->kind != tables::Value::Draw) {
        text += " (distance not found)";
    }
    return text;
}

// A draw passes in either mode because the solver marks its distance as known. A win or loss
// without a distance is enough only under --value-only.
bool complete(const Options& o, const solve::SolveResult& r) {
    return r.value && (r.distance_known || !o.solve.distance);
}

// Gives a missing leaf table its own exit code; main has no separate handler for MissingTable.
solve::SolveResult solve_one(solve::Solver& solver, const engine::Position& root) {
    try {
        return solver.solve(root);
    } catch (const solve::MissingTable& e) {
        throw Failure{exit_missing, e.what()};
    }
}

int solve_single(const Options& o, solve::Solver& solver, const engine::Position& root) {
    std::printf("position: %s, %s to move\n", one_line(root).c_str(), root.side == 0 ? "X" : "O");
    // Flushed so that the position can be seen while a long search runs, even when the output goes
    // to a pipe.
    std::fflush(stdout);
    const solve::SolveResult r = solve_one(solver, root);
    std::printf("value: %s\n", value_text(r, root.side).c_str());
    std::string line;
    for (const engine::Move m : r.line) {
        if (!line.empty()) line += ' ';
        line += engine::move_text(m);
    }
    std::printf("line: %s\n", line.empty() ? "-" : line.c_str());
    // The total can exceed the sum of the two parts, because following the line of play searches
    // further nodes after both were counted.
    std::printf("nodes: %llu (value %llu, distance %llu), %llu leaves probed\n",
                static_cast<unsigned long long>(r.nodes),
                static_cast<unsigned long long>(r.nodes_value),
                static_cast<unsigned long long>(r.nodes_distance),
                static_cast<unsigned long long>(r.probes));
    std::printf("time: %.2f s (%.2f M nodes/s)\n", r.seconds,
                r.seconds > 0 ? static_cast<double>(r.nodes) / r.seconds / 1e6 : 0.0);
    std::printf("transposition table: %llu of %llu entries used\n",
                static_cast<unsigned long long>(r.table_used),
                static_cast<unsigned long long>(r.table_entries));
    return complete(o, r) ? 0 : exit_budget;
}

// Every line of the file, checked before the first is solved.
std::vector<engine::Position> read_positions(const std::string& name) {
    const std::string text = read_file(name, states_file_limit);
    std::vector<engine::Position> positions;
    std::size_t at = 0;
    // The number goes up on blank lines too, since continue still runs the increment, so messages
    // agree with the numbering in an editor. A last line without a newline ends at the end of the
    // text.
    for (int number = 1; at < text.size(); ++number) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of(" \r") == std::string::npos) continue;
        try {
            positions.push_back(read_position(line));
        } catch (const Failure& f) {
            throw Failure{f.code, name + ", line " + std::to_string(number) + ": " + f.message};
        }
    }
    return positions;
}

// The solver restarts its clock and node count for each root, so --nodes and --seconds apply to
// each position, not to the file. A position that runs out does not stop the rest, but the exit
// code stays 3 from then on. A Failure, such as a missing table, does end the batch.
int solve_batch(const Options& o, solve::Solver& solver,
                const std::vector<engine::Position>& positions) {
    int code = 0;
    for (const engine::Position& p : positions) {
        const solve::SolveResult r = solve_one(solver, p);
        std::printf("%s: %s, %llu nodes, %.2f s\n", one_line(p).c_str(),
                    value_text(r, p.side).c_str(), static_cast<unsigned long long>(r.nodes),
                    r.seconds);
        // Results already found stay in the output if a later position ends the run.
        std::fflush(stdout);
        if (!complete(o, r)) code = exit_budget;
    }
    return code;
}

// Positions of the placing phase by random play from the start: each move
// drawn uniformly among the legal ones; a game that ends is started again.
int print_sample(const Options& o) {
    // The standard fixes this generator's output, and taking remainders avoids library-dependent
    // distributions, so the draws for a seed do not vary with the standard library.
    std::mt19937_64 random(o.seed);
    // Counts lines printed, not games tried. Nothing filters duplicates, so a position can appear
    // more than once.
    for (int printed = 0; printed < o.sample;) {
        // With 1 to 17 the remainder is taken by 17, giving 0 to 16, and adding 1 gives 1 to 17.
        const int plies =
            o.first_ply +
            static_cast<int>(random() % static_cast<std::uint64_t>(o.last_ply - o.first_ply + 1));
        engine::Position p = engine::read_state("");
        bool on = true;
        for (int i = 0; i < plies && on; ++i) {
            engine::MoveList list;
            engine::generate(p, list);
            const engine::Move m = list.moves[random() % static_cast<std::uint64_t>(list.size)];
            p = engine::play(p, m);
            on = engine::outcome_before_history(p) == engine::Outcome::Continue;
        }
        // A game that ended or has nothing left to place is dropped without being counted, and a
        // new length is drawn for the next try.
        if (!on || p.all_placed()) continue;
        std::printf("%s\n", one_line(p).c_str());
        ++printed;
    }
    return 0;
}

int run(const Options& o) {
    if (o.sample > 0) return print_sample(o);
    std::vector<engine::Position> positions;
    if (!o.states_file.empty())
        positions = read_positions(o.states_file);
    else
        positions.push_back(
            read_position(o.have_state ? o.state : read_file(o.state_file, state_file_limit)));
    // With an error code is_directory returns false instead of throwing, so an unreadable path
    // ends in the same message as a missing one.
    std::error_code error;
    if (!std::filesystem::is_directory(o.tables, error))
        throw Failure{exit_missing, "there is no table directory '" + o.tables + "'"};
    tables::OpenOptions open;
    open.cache_bytes = o.cache_bytes;
    // The solver keeps a reference to this set and a pointer to the held one. Both are declared
    // before the solver and so are destroyed after it; that order must stay.
    const tables::TableSet set(o.tables, open);
    tables::OpenOptions whole;
    whole.in_memory = true;
    whole.only = o.held;
    std::optional<tables::TableSet> held;
    if (!o.held.empty()) {
        held.emplace(o.tables, whole);
        // Without this test a misspelt table would go unnoticed, because the solver falls back to
        // the ordinary set for any table the held set lacks.
        for (const auto& [a, b] : o.held)
            if (!held->has(a, b))
                throw Failure{exit_missing, "--hold " + std::to_string(a) + "v" +
                                                std::to_string(b) + ": the set has no such table"};
    }

    solve::SolveOptions options = o.solve;
    if (held) options.held = &*held;
    // An empty callback is what keeps the solver silent. Only its first thread calls it, so the
    // lines do not interleave, and stderr keeps them apart from the results.
    if (options.progress_seconds > 0)
        options.progress = [](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        };
    std::printf("tables: %s in '%s'\n", set.describe().c_str(), o.tables.c_str());
    solve::Solver solver(set, options);
    return o.states_file.empty() ? solve_single(o, solver, positions[0])
                                 : solve_batch(o, solver, positions);
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Recognised only as the sole argument; beside others, parse refuses it as an unknown
        // option.
        if (argc == 2 && std::string(argv[1]) == "--help") {
            std::printf("usage: morris_solve --state TEXT | --state-file FILE | --states FILE\n"
                        "         [--tables DIR]\n"
                        "         [--table-mb N] [--cache-mb N] [--hold AvB]... [--threads N]\n"
                        "         [--value-only] [--nodes N] [--seconds S] [--progress S]\n"
                        "       morris_solve --sample N [--plies A-B] [--seed S]\n");
            return 0;
        }
        // Both calls stand inside the try, so errors in the options and errors in the work reach
        // the same handlers.
        return run(parse(argc, argv));
    } catch (const Failure& f) {
        std::fprintf(stderr, "morris_solve: %s\n", f.message.c_str());
        return f.code;
    } catch (const tables::TableError& e) {
        // Handlers are tried in order, so this one must stay ahead of the general one to keep its
        // own exit code.
        std::fprintf(stderr, "morris_solve: %s\n", e.what());
        return exit_data;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morris_solve: %s\n", e.what());
        return 70;
    }
}
