// morris_tables: generates, checks and describes the endgame tables.
//
//   morris_tables generate --dir DIR --pair A B [--threads N] [--replace]
//   morris_tables check --dir DIR [--threads N]
//   morris_tables info --dir DIR
//   morris_tables sizes [--pieces N]
//   morris_tables place --dir DIR --sector L A B [--threads N] [--replace]
//   morris_tables place --dir DIR --start N [--pieces N] [--threads N]
//   morris_tables check-placing --dir DIR [--threads N]
//   morris_tables placing-sectors [--start N] [--pieces N]
//   morris_tables reach [--start N] [--pieces N] [--down-to L] [--threads N]
//                       [--save DIR]
//   morris_tables line --dir DIR [--state FILE]
//   morris_tables line --dir DIR --states FILE
//
// Exit codes: 0 done, 64 wrong command line, 65 a table is damaged, foreign
// or fails the check, 66 a table or directory that is needed is missing,
// 74 a table cannot be written.

#include "GameRecord.h"
#include "Generator.h"
#include "Placing.h"
#include "ReachCheckpoint.h"
#include "TableSet.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace morris::tables;

constexpr int exit_usage = 64, exit_data = 65, exit_missing = 66, exit_write = 74;

// Thrown from anywhere below main() to end the run: main() prints the message and returns the
// code. It does not derive from std::exception, so a handler for TableError or std::exception on
// the way lets it pass.
struct Failure {
    int code;
    std::string message;
};

// What the command line said, with defaults for the rest. Zero in `a`, `threads` and
// `sector.layer` stands for "not given", which works because parse() accepts no zero for these.
struct Options {
    std::string command, directory;
    int a = 0, b = 0;
    int threads = 0;
    bool replace = false;
    int pieces = 18;
    Sector sector{};
    int start = 9;
    bool start_given = false;
    int last_layer = 1;
    std::string state;  // a file holding a state text
    std::string states; // a file holding one state text a line
    std::string save;   // where reach keeps its layers
};

// Takes the whole text or nothing: an empty text, trailing characters as in "3x" and a value
// outside low..high are all refused. A number too long for a long is clamped by strtol to the end
// of its range, so the test against `high` or `low` still refuses it.
int parse_number(const std::string& option, const char* text, int low, int high) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        throw Failure{exit_usage, option + " wants a number from " + std::to_string(low) + " to " +
                                      std::to_string(high) + ", not '" + text + "'"};
    return static_cast<int>(v);
}

// Reads every option before main() looks at the command's name, so a bad option or an absent --dir
// is reported ahead of an unknown command. Options that a command does not use are accepted
// without a word.
Options parse(int argc, char** argv) {
    if (argc < 2) throw Failure{exit_usage, "no command; try 'morris_tables --help'"};
    Options o;
    o.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves `i` onto the argument it returns, so the loop does not take that argument for an
        // option. --pair calls it twice and --sector three times, in separate statements, which
        // keeps the numbers in the order they were typed.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) throw Failure{exit_usage, a + " needs a value"};
            return argv[++i];
        };
        if (a == "--dir") {
            o.directory = value();
        } else if (a == "--pair") {
            o.a = parse_number(a, value(), min_pieces, max_pieces);
            o.b = parse_number(a, value(), min_pieces, max_pieces);
        } else if (a == "--threads") {
            o.threads = parse_number(a, value(), 1, 1024);
        } else if (a == "--pieces") {
            o.pieces = parse_number(a, value(), 1, 2 * max_pieces);
        } else if (a == "--sector") {
            o.sector.layer = parse_number(a, value(), 1, max_layer);
            o.sector.mover = parse_number(a, value(), 0, max_pieces);
            o.sector.other = parse_number(a, value(), 0, max_pieces);
        } else if (a == "--start") {
            o.start = parse_number(a, value(), 1, max_pieces);
            o.start_given = true;
        } else if (a == "--state") {
            o.state = value();
        } else if (a == "--states") {
            o.states = value();
        } else if (a == "--down-to") {
            o.last_layer = parse_number(a, value(), 1, max_layer);
        } else if (a == "--save") {
            o.save = value();
        } else if (a == "--replace") {
            o.replace = true;
        } else {
            throw Failure{exit_usage, "unknown option '" + a + "'"};
        }
    }
    // These three read no set of tables; reach names its own directory with --save.
    if (o.directory.empty() && o.command != "sizes" && o.command != "placing-sectors" &&
        o.command != "reach")
        throw Failure{exit_usage, "--dir DIR is needed"};
    if (o.command == "generate" && o.a == 0) throw Failure{exit_usage, "generate needs --pair A B"};
    if (o.command == "place" && o.sector.layer == 0 && !o.start_given)
        throw Failure{exit_usage, "place needs --sector L A B or --start N"};
    // hardware_concurrency() returns 0 when the number is not known, hence the floor of one
    // thread.
    if (o.threads == 0)
        o.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return o;
}

// The set of the directory; a directory that is not there is missing input,
// a table in it that does not open is bad data.
TableSet open_set(const Options& o, const OpenOptions& options = {}) {
    // With an error code the test returns false instead of throwing, so a directory that cannot be
    // examined also ends as missing (66). Without this step TableSet would throw a TableError for
    // it, which main() turns into 65.
    std::error_code error;
    if (!std::filesystem::is_directory(o.directory, error))
        throw Failure{exit_missing, "there is no directory '" + o.directory + "'"};
    return TableSet(o.directory, options);
}

// The tables, in memory, that the pair a against b captures into.
OpenOptions captured_into(int a, int b, int threads) {
    OpenOptions options;
    options.in_memory = true;
    options.threads = threads;
    // A capture takes a piece from the opponent, who then is the one to move. For the pair 5 and
    // 4, captures from 5v4 lead to 3v5 and captures from 4v5 lead to 4v4. With b = 3 the first
    // entry is 2va, which matches no table: a player left with two pieces has lost, so none is
    // needed.
    options.only = {{b - 1, a}, {a - 1, b}};
    return options;
}

void print_counts(int mover, int other, const std::vector<Entry>& values) {
    const TableCounts c = count_values(values);
    std::printf("%s: %llu wins (longest %d plies), %llu losses (longest %d), %llu draws\n",
                table_file_name(mover, other).c_str(), static_cast<unsigned long long>(c.wins),
                c.longest_win, static_cast<unsigned long long>(c.losses), c.longest_loss,
                static_cast<unsigned long long>(c.draws));
}

// `partner` is the table with the two sides exchanged, where moves without a capture lead; `set`
// has to hold the one that captures lead to. A single wrong value is enough to end the run with
// 65.
void check(const TableSet& set, int mover, int other, const std::vector<Entry>& values,
           const std::vector<Entry>& partner, int threads) {
    const std::uint64_t wrong = check_table(set, mover, other, values, partner, threads);
    if (wrong)
        throw Failure{exit_data, table_file_name(mover, other) + ": " + std::to_string(wrong) +
                                     " values are not the best of their successors"};
}

// Writes through `write` (its TableError a failure to write), then says how
// long the check before it and the writing took.
template <typename Write>
int write_timed(std::chrono::steady_clock::time_point checking, Write&& write) {
    // One reading of the clock ends the check and starts the writing, so whatever the caller did
    // since `checking`, such as printing the counts, is included in the time of the check.
    const auto writing = std::chrono::steady_clock::now();
    try {
        write();
    } catch (const TableError& e) {
        // Left as a TableError, this would reach main() and come out as 65, damaged data, instead
        // of 74.
        throw Failure{exit_write, e.what()};
    }
    const auto end = std::chrono::steady_clock::now();
    std::printf("checked in %.2f s, written in %.2f s\n",
                std::chrono::duration<double>(writing - checking).count(),
                std::chrono::duration<double>(end - writing).count());
    return 0;
}

// Solves a against b and b against a together, since moves without a capture lead from each into
// the other. Both tables are checked before either is written, so a failed check leaves the
// directory as it was.
int generate(const Options& o) {
    const TableSet smaller = open_set(o, captured_into(o.a, o.b, o.threads));
    std::error_code error;
    // write_table() refuses an existing file too, but only after all the solving; asking here
    // fails at once. For a pair such as 4 and 4 the same name is simply looked up twice.
    for (const auto& [m, n] : {std::pair{o.a, o.b}, std::pair{o.b, o.a}})
        if (!o.replace && std::filesystem::exists(std::filesystem::symlink_status(
                              std::filesystem::path(o.directory) / table_file_name(m, n), error)))
            throw Failure{exit_write, "'" + o.directory + "/" + table_file_name(m, n) +
                                          "' exists already; --replace replaces it"};
    PairResult r;
    try {
        r = generate_pair(smaller, o.a, o.b, o.threads);
    } catch (const TableError& e) {
        // What generate_pair() throws is reported as a table that is needed and missing (66),
        // where main() would return 65 for it.
        throw Failure{exit_missing, e.what()};
    }
    // values[0] is a against b and values[1] is b against a. With equal numbers only values[0] is
    // used, and the table is its own partner.
    const std::vector<Entry>& partner = o.a == o.b ? r.values[0] : r.values[1];
    std::printf("%dv%d: %llu positions (orbits) to distance %d in %.2f s (%.2f s of setup) on %d "
                "threads (%.1f M orbits/s)\n",
                o.a, o.b, static_cast<unsigned long long>(r.positions), r.levels, r.seconds,
                r.setup_seconds, o.threads, static_cast<double>(r.positions) / r.seconds / 1e6);
    // Output to a pipe or file is buffered, so without this the line would not show until well
    // into the check that follows, or later.
    std::fflush(stdout);
    const auto checking = std::chrono::steady_clock::now();
    check(smaller, o.a, o.b, r.values[0], partner, o.threads);
    if (o.a != o.b) check(smaller, o.b, o.a, r.values[1], r.values[0], o.threads);
    print_counts(o.a, o.b, r.values[0]);
    if (o.a != o.b) print_counts(o.b, o.a, r.values[1]);
    return write_timed(checking, [&] {
        // The table of a against b goes last: when writing its partner throws, it is not written
        // either.
        if (o.a != o.b) write_table(o.directory, o.b, o.a, r.values[1], o.replace, o.threads);
        write_table(o.directory, o.a, o.b, r.values[0], o.replace, o.threads);
    });
}

// Each table with its partner and the table its captures lead into, in
// memory, the others not opened.
int check_all(const Options& o) {
    // Opened without loading values, to learn which tables exist. Opening also checks each file,
    // so a damaged table ends the run here, before the first comparison.
    const TableSet all = open_set(o);
    int checked = 0;
    for (int a = min_pieces; a <= max_pieces; ++a)
        for (int b = min_pieces; b <= max_pieces; ++b) {
            if (!all.has(a, b)) continue;
            // For 5v4 this asks for 4v5, the partner, and 3v5, where captures lead. With b = 3 a
            // capture ends the game and no smaller table is wanted.
            if (!all.has(b, a) || (b > min_pieces && !all.has(b - 1, a)))
                throw Failure{exit_missing, table_file_name(a, b) +
                                                " cannot be checked without its partner and "
                                                "the tables its captures lead to"};
            // A new set for each table, gone at the end of the round, so that memory holds what
            // one check needs and not every table at once. values() returns copies, so the table
            // and its partner are in memory twice during the check.
            OpenOptions options;
            options.in_memory = true;
            options.threads = o.threads;
            options.only = {{a, b}, {b, a}, {b - 1, a}};
            const TableSet set = open_set(o, options);
            check(set, a, b, set.values(a, b), set.values(b, a), o.threads);
            std::printf("%s: every value is the best of its successors\n",
                        table_file_name(a, b).c_str());
            ++checked;
        }
    std::printf("%d tables checked\n", checked);
    return 0;
}

// The set is opened with the default options, so values() reads each table whole from its file,
// checking every block on the way. The vector is released after each table's counts, which keeps
// one table's values in memory at a time.
int info(const Options& o) {
    const TableSet set = open_set(o);
    std::printf("%s: %s\n", o.directory.c_str(), set.describe().c_str());
    for (int a = min_pieces; a <= max_pieces; ++a)
        for (int b = min_pieces; b <= max_pieces; ++b)
            if (set.has(a, b)) {
                print_counts(a, b, set.values(a, b));
                std::printf("  %llu bytes on disk\n",
                            static_cast<unsigned long long>(set.file(a, b).bytes_on_disk()));
            }
    return 0;
}

// The size of every table of up to o.pieces pieces on the board, one byte a
// position, and their sum.
int sizes(const Options& o) {
    // `n` is the number of pieces on the board. For n = 7 the inner loop keeps 3v4 and 4v3, and
    // skips a = 5 because b would be 2. `total` runs on over all n, while `of_n` starts again for
    // each. With --pieces below 6 nothing is printed. G means 1e9 positions, not a power of two.
    std::uint64_t total = 0;
    for (int n = 2 * min_pieces; n <= o.pieces; ++n) {
        std::uint64_t of_n = 0;
        for (int a = min_pieces; a <= max_pieces; ++a) {
            const int b = n - a;
            if (b < min_pieces || b > max_pieces) continue;
            const std::uint64_t size = TableIndex(a, b).size();
            std::printf("%s %llu\n", table_file_name(a, b).c_str(),
                        static_cast<unsigned long long>(size));
            of_n += size;
        }
        total += of_n;
        std::printf("%d pieces: %.3f G, up to %d: %.3f G\n", n, static_cast<double>(of_n) / 1e9, n,
                    static_cast<double>(total) / 1e9);
    }
    return 0;
}

// A kind that is neither Draw nor Win reads as a loss. The text is from the side of the player to
// move, so callers add who that is.
std::string describe(Value v) {
    if (v.kind == Value::Draw) return "draw";
    return std::string(v.kind == Value::Win ? "win" : "loss") + " in " +
           std::to_string(v.distance) + " plies";
}

std::string sector_text(const Sector& s) {
    return std::string(placing_directory) + "/" + sector_file_name(s);
}

// The layer counts the pieces both players still have to place. An empty board in layer 18 is thus
// the start with nine each, and its one position is entry 0. An empty board in an odd layer would
// leave the players unequal numbers, so it is not announced as a start.
void print_sector_counts(const Sector& s, const std::vector<Entry>& values) {
    const TableCounts c = count_values(values);
    std::printf("%s: %llu wins (longest %d plies), %llu losses (longest %d), %llu draws\n",
                sector_text(s).c_str(), static_cast<unsigned long long>(c.wins), c.longest_win,
                static_cast<unsigned long long>(c.losses), c.longest_loss,
                static_cast<unsigned long long>(c.draws));
    // The sector of an empty board is a start of its own.
    if (s.mover == 0 && s.other == 0 && s.layer % 2 == 0)
        std::printf("the start with %d pieces each to place: %s for X\n", s.layer / 2,
                    describe(decode(values[0])).c_str());
}

// Opens the values that the moves of sector `s` lead into. Only MissingTable becomes 66 here; any
// other exception goes on to main() as it is.
NextLayer next_layer(const Options& o, const Sector& s) {
    std::error_code error;
    if (!std::filesystem::is_directory(o.directory, error))
        throw Failure{exit_missing, "there is no directory '" + o.directory + "'"};
    try {
        return NextLayer(o.directory, s);
    } catch (const MissingTable& e) {
        throw Failure{exit_missing, sector_text(s) + ": " + e.what()};
    }
}

// The counterpart of check() for placing. It takes no partner table because placing a piece leaves
// the layer, so the successors are all found through `next`.
void check_placing_sector(const Sector& s, const std::vector<Entry>& values, const NextLayer& next,
                          int threads) {
    const std::uint64_t wrong = check_sector(s, values, next, threads);
    if (wrong)
        throw Failure{exit_data, sector_text(s) + ": " + std::to_string(wrong) +
                                     " values are not the best of their successors"};
}

// The cheap refusals come first, then solving, checking and writing, in that order: a sector that
// fails its check is never written. The same `next` serves the solving and the check. Failures are
// thrown, so the value returned is 0 whenever there is one.
int place_sector(const Options& o, const Sector& s) {
    if (!s.valid())
        throw Failure{exit_usage, "there is no placing sector " + sector_file_name(s) +
                                      ": a player would have more than nine pieces or two"};
    const NextLayer next = next_layer(o, s);
    std::error_code error;
    if (!o.replace && std::filesystem::exists(
                          std::filesystem::symlink_status(sector_path(o.directory, s), error)))
        throw Failure{exit_write, "'" + sector_path(o.directory, s).string() +
                                      "' exists already; --replace replaces it"};
    const SectorResult r = solve_sector(s, next, o.threads);
    // A small sector can finish in no measurable time; the floor of 1e-9 s keeps the rate finite.
    std::printf("%s: %llu positions (orbits), %llu in all, in %.2f s on %d threads (%.1f M "
                "orbits/s)\n",
                sector_text(s).c_str(), static_cast<unsigned long long>(r.positions),
                static_cast<unsigned long long>(r.all), r.seconds, o.threads,
                static_cast<double>(r.positions) / std::max(r.seconds, 1e-9) / 1e6);
    std::fflush(stdout);
    const auto checking = std::chrono::steady_clock::now();
    check_placing_sector(s, r.values, next, o.threads);
    print_sector_counts(s, r.values);
    return write_timed(checking,
                       [&] { write_sector(o.directory, s, r.values, o.replace, o.threads); });
}

// One sector, or every sector of a start that is not made yet, in order.
int place(const Options& o) {
    // --sector takes precedence when --start is given as well.
    if (o.sector.layer != 0) return place_sector(o, o.sector);
    // The order of the list matters, since a sector needs the values its moves lead into.
    // place_sector() opens them anew from the directory each time and so finds what earlier rounds
    // have just written.
    for (const Sector& s : placing_sectors(o.start, o.pieces)) {
        std::error_code error;
        // A sector already there is passed over here, where place_sector() would refuse it. A run
        // that was broken off can therefore be started again and continues with the sectors still
        // to be made; with --replace each one is made again.
        if (!o.replace && std::filesystem::exists(
                              std::filesystem::symlink_status(sector_path(o.directory, s), error)))
            continue;
        place_sector(o, s);
    }
    return 0;
}

// Every sector of the directory's placing/, each from its file against the
// tables it reads.
int check_placing(const Options& o) {
    std::error_code error;
    if (!std::filesystem::is_directory(o.directory, error))
        throw Failure{exit_missing, "there is no directory '" + o.directory + "'"};
    // The values are read back from the files, so this tests what is on disk and not what a solver
    // has in memory. The first sector that fails ends the run; with no sectors at all it reports 0
    // and succeeds.
    const std::vector<Sector> sectors = sectors_on_disk(o.directory);
    for (const Sector& s : sectors) {
        const NextLayer next = next_layer(o, s);
        const std::vector<Entry> values = read_sector(o.directory, s);
        check_placing_sector(s, values, next, o.threads);
        std::printf("%s: every value is the best of its successors\n", sector_text(s).c_str());
        print_sector_counts(s, values);
    }
    std::printf("%zu sectors checked\n", sectors.size());
    return 0;
}

// The sectors of a start, layer by layer, with their sizes: what the
// workflow makes.
int list_sectors(const Options& o) {
    const std::vector<Sector> sectors = placing_sectors(o.start, o.pieces);
    std::uint64_t entries = 0, bound = 0;
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        const Sector& s = sectors[k];
        const std::uint64_t size = TableIndex(s.mover, s.other).size();
        // Layer, mover and opponent come in the order that --sector takes them, so a line's first
        // three numbers can be passed straight to place.
        std::printf("%d %d %d %llu\n", s.layer, s.mover, s.other,
                    static_cast<unsigned long long>(size));
        entries += size;
        bound += positions_before_symmetry(s);
        // Sectors of one layer stand next to each other in the list, so a layer ends where the
        // next sector's layer differs or the list stops. The test for the last sector must come
        // first, as it keeps sectors[k + 1] within bounds. The sums then start again for the next
        // layer.
        if (k + 1 == sectors.size() || sectors[k + 1].layer != s.layer) {
            std::printf("layer %d: %.4g entries, %.4g positions before symmetry by the bound\n",
                        s.layer, static_cast<double>(entries), static_cast<double>(bound));
            entries = bound = 0;
        }
    }
    return 0;
}

int reach(const Options& o) {
    const auto start = std::chrono::steady_clock::now();
    // Handed to reachable(), which calls it with the figures of a layer. The seconds count from
    // the start of the command, so they grow from line to line and are not the time of one layer.
    // The flush lets a long run be followed through a pipe.
    auto report = [&](const LayerReach& r) {
        std::printf("layer %d: %llu positions (orbits), %llu in all, in %d sectors, %.1f s%s\n",
                    r.layer, static_cast<unsigned long long>(r.orbits),
                    static_cast<unsigned long long>(r.all), r.sectors,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    r.saved ? " (from the checkpoint)" : "");
        std::fflush(stdout);
    };
    try {
        reachable(o.start, o.pieces, o.threads, o.last_layer, report, o.save);
    } catch (const CheckpointWriteError& e) {
        // Only a checkpoint that cannot be written becomes 74; other exceptions go on to main().
        throw Failure{exit_write, e.what()};
    }
    return 0;
}

// The first `limit` bytes of the regular file `path`; with `whole`, a longer
// file is refused.
std::string read_bounded(const std::string& path, std::size_t limit, bool whole) {
    std::error_code error;
    // Also refuses directories and pipes, so the read below cannot be left waiting for a writer.
    if (!std::filesystem::is_regular_file(path, error))
        throw Failure{exit_missing, "there is no state file '" + path + "'"};
    std::ifstream in(path);
    // One byte more than the limit is asked for, to tell a file that just fits from a longer one.
    // With a limit of 64 and a file of 100 bytes, 65 are read: with `whole` all 65 are kept and
    // the size test refuses them, without it the text is cut to 64.
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(std::min(limit + (whole ? 1 : 0), static_cast<std::size_t>(in.gcount())));
    if (text.size() > limit)
        throw Failure{exit_usage, path + ": longer than " + std::to_string(limit) + " bytes"};
    return text;
}

// `where` names the source in the message, a file or "file:line". Untranslated, the
// invalid_argument would reach main() as an unforeseen error (70) instead of a wrong command line
// (64).
morris::engine::Position parse_state(const std::string& text, const std::string& where) {
    try {
        return morris::engine::read_state(text);
    } catch (const std::invalid_argument& e) {
        throw Failure{exit_usage, where + ": " + e.what()};
    }
}

// The tables' value of `p` for the player to move, with a principal line
// that the tables must hold whole.
struct Answer {
    // For the player to move, so its meaning depends on the side of the position asked about.
    Value value;
    std::vector<morris::engine::Move> line;
};

Answer value_and_line(const PlacingTables& placing, const TableSet& moving, const Options& o,
                      const morris::engine::Position& p) {
    // The value is asked first so that the two failures stay apart: no value means the position's
    // table is missing (66). Once there is a value, a line that cannot be completed means the
    // tables do not fit together (65).
    const std::optional<Value> value = value_of(placing, moving, p);
    if (!value)
        throw Failure{exit_missing, "the tables of '" + o.directory + "' lack that position"};
    auto moves = principal_line(placing, moving, p);
    if (!moves)
        throw Failure{exit_data, "the tables of '" + o.directory +
                                     "' lack a position of the line, or disagree with each other"};
    return {*value, std::move(*moves)};
}

// The tables' value of a position of either phase and a principal line
// from it, in the module's move texts; with --states, the value of each
// state of a file, one a line.
int line(const Options& o) {
    // --states takes precedence when --state is given as well.
    if (!o.states.empty()) {
        std::istringstream in(read_bounded(o.states, std::size_t{16} << 20, true));
        const PlacingTables placing(o.directory);
        const TableSet moving = open_set(o);
        std::string text;
        // The count goes up for empty lines too, as `continue` still runs ++number, so the number
        // in a message is the line in the file. The first state that fails ends the run; the
        // answers printed before it stand.
        for (int number = 1; std::getline(in, text); ++number) {
            if (text.empty()) continue;
            const auto p = parse_state(text, o.states + ":" + std::to_string(number));
            // Only the value is printed, but the line is built all the same, so a state whose line
            // the tables cannot complete fails the run.
            const Answer a = value_and_line(placing, moving, o, p);
            std::printf("%s: %s for %s\n", text.c_str(), describe(a.value).c_str(),
                        p.side == 0 ? "X" : "O");
        }
        return 0;
    }
    morris::engine::Position p;
    // Only the first 64 bytes of the file are read, and a longer file is cut there, not refused.
    // Without --state the default-constructed position is the one valued.
    if (!o.state.empty()) p = parse_state(read_bounded(o.state, 64, false), o.state);
    const PlacingTables placing(o.directory);
    const TableSet moving = open_set(o);
    const Answer a = value_and_line(placing, moving, o, p);
    std::printf("%s for %s\n", describe(a.value).c_str(), p.side == 0 ? "X" : "O");
    // Each move text is put in quotes with a blank between them, so two moves come out as "m1"
    // "m2". The text stays empty when the line has no moves.
    std::string text;
    for (const morris::engine::Move m : a.line)
        text += (text.empty() ? "\"" : " \"") + morris::engine::move_text(m) + "\"";
    std::printf("%s\n", text.empty() ? "(a draw: no line)" : text.c_str());
    return 0;
}

} // namespace

// Every failure ends here as one message on standard error and an exit code. The handler for
// TableError has to stand before the one for std::exception, its base, or damaged tables would
// return 70 instead of 65. --help is recognised only as the sole argument.
int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::string(argv[1]) == "--help") {
            std::printf(
                "usage: morris_tables generate --dir DIR --pair A B [--threads N] [--replace]\n"
                "       morris_tables check --dir DIR [--threads N]\n"
                "       morris_tables info --dir DIR\n"
                "       morris_tables place --dir DIR --sector L A B [--threads N] [--replace]\n"
                "       morris_tables place --dir DIR --start N [--pieces N] [--threads N]\n"
                "       morris_tables check-placing --dir DIR [--threads N]\n"
                "       morris_tables placing-sectors [--start N] [--pieces N]\n"
                "       morris_tables reach [--start N] [--pieces N] [--down-to L] [--threads "
                "N]\n"
                "                           [--save DIR]\n"
                "       morris_tables sizes [--pieces N]\n"
                "       morris_tables line --dir DIR [--state FILE]\n"
                "       morris_tables line --dir DIR --states FILE\n");
            return 0;
        }
        const Options o = parse(argc, argv);
        if (o.command == "generate") return generate(o);
        if (o.command == "check") return check_all(o);
        if (o.command == "info") return info(o);
        if (o.command == "sizes") return sizes(o);
        if (o.command == "place") return place(o);
        if (o.command == "check-placing") return check_placing(o);
        if (o.command == "placing-sectors") return list_sectors(o);
        if (o.command == "reach") return reach(o);
        if (o.command == "line") return line(o);
        // Thrown inside the try block, so it takes the same way out as any other Failure, through
        // the handler just below.
        throw Failure{exit_usage, "unknown command '" + o.command + "'"};
    } catch (const Failure& f) {
        std::fprintf(stderr, "morris_tables: %s\n", f.message.c_str());
        return f.code;
    } catch (const TableError& e) {
        std::fprintf(stderr, "morris_tables: %s\n", e.what());
        return exit_data;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morris_tables: %s\n", e.what());
        return 70;
    }
}
