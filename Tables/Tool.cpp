// morris_tables: generates, checks and describes the endgame tables.
//
//   morris_tables generate --dir DIR --pair A B [--threads N] [--replace]
//   morris_tables check --dir DIR [--threads N]
//   morris_tables info --dir DIR
//   morris_tables sizes [--pieces N]
//
// Exit codes: 0 done, 64 wrong command line, 65 a table is damaged, foreign
// or fails the check, 66 a table or directory that is needed is missing,
// 74 a table cannot be written.

#include "Generator.h"
#include "TableSet.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace morris::tables;

constexpr int exit_usage = 64, exit_data = 65, exit_missing = 66, exit_write = 74;

struct Failure {
    int code;
    std::string message;
};

struct Options {
    std::string command, directory;
    int a = 0, b = 0;
    int threads = 0;
    bool replace = false;
    int pieces = 18;
};

int parse_number(const std::string& option, const char* text, int low, int high) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        throw Failure{exit_usage, option + " wants a number from " + std::to_string(low) + " to " +
                                      std::to_string(high) + ", not '" + text + "'"};
    return static_cast<int>(v);
}

Options parse(int argc, char** argv) {
    if (argc < 2) throw Failure{exit_usage, "no command; try 'morris_tables --help'"};
    Options o;
    o.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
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
            o.pieces = parse_number(a, value(), 2 * min_pieces, 2 * max_pieces);
        } else if (a == "--replace") {
            o.replace = true;
        } else {
            throw Failure{exit_usage, "unknown option '" + a + "'"};
        }
    }
    if (o.directory.empty() && o.command != "sizes")
        throw Failure{exit_usage, "--dir DIR is needed"};
    if (o.command == "generate" && o.a == 0) throw Failure{exit_usage, "generate needs --pair A B"};
    if (o.threads == 0)
        o.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return o;
}

// The set of the directory; a directory that is not there is missing input,
// a table in it that does not open is bad data.
TableSet open_set(const Options& o, const OpenOptions& options = {}) {
    std::error_code error;
    if (!std::filesystem::is_directory(o.directory, error))
        throw Failure{exit_missing, "there is no directory '" + o.directory + "'"};
    return TableSet(o.directory, options);
}

// The tables, in memory, that the pair a against b captures into.
OpenOptions captured_into(int a, int b) {
    OpenOptions options;
    options.in_memory = true;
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

void check(const TableSet& set, int mover, int other, const std::vector<Entry>& values,
           const std::vector<Entry>& partner, int threads) {
    const std::uint64_t wrong = check_table(set, mover, other, values, partner, threads);
    if (wrong)
        throw Failure{exit_data, table_file_name(mover, other) + ": " + std::to_string(wrong) +
                                     " values are not the best of their successors"};
}

int generate(const Options& o) {
    const TableSet smaller = open_set(o, captured_into(o.a, o.b));
    std::error_code error;
    for (const auto& [m, n] : {std::pair{o.a, o.b}, std::pair{o.b, o.a}})
        if (!o.replace && std::filesystem::exists(std::filesystem::symlink_status(
                              std::filesystem::path(o.directory) / table_file_name(m, n), error)))
            throw Failure{exit_write, "'" + o.directory + "/" + table_file_name(m, n) +
                                          "' exists already; --replace replaces it"};
    PairResult r;
    try {
        r = generate_pair(smaller, o.a, o.b, o.threads);
    } catch (const TableError& e) {
        throw Failure{exit_missing, e.what()};
    }
    const std::vector<Entry>& partner = o.a == o.b ? r.values[0] : r.values[1];
    std::printf("%dv%d: %llu positions (orbits) to distance %d in %.2f s (%.2f s of setup) on %d "
                "threads (%.1f M orbits/s)\n",
                o.a, o.b, static_cast<unsigned long long>(r.positions), r.levels, r.seconds,
                r.setup_seconds, o.threads, static_cast<double>(r.positions) / r.seconds / 1e6);
    std::fflush(stdout);
    const auto checking = std::chrono::steady_clock::now();
    check(smaller, o.a, o.b, r.values[0], partner, o.threads);
    if (o.a != o.b) check(smaller, o.b, o.a, r.values[1], r.values[0], o.threads);
    print_counts(o.a, o.b, r.values[0]);
    if (o.a != o.b) print_counts(o.b, o.a, r.values[1]);
    const auto writing = std::chrono::steady_clock::now();
    try {
        if (o.a != o.b) write_table(o.directory, o.b, o.a, r.values[1], o.replace, o.threads);
        write_table(o.directory, o.a, o.b, r.values[0], o.replace, o.threads);
    } catch (const TableError& e) {
        throw Failure{exit_write, e.what()};
    }
    const auto end = std::chrono::steady_clock::now();
    std::printf("checked in %.2f s, written in %.2f s\n",
                std::chrono::duration<double>(writing - checking).count(),
                std::chrono::duration<double>(end - writing).count());
    return 0;
}

// Each table with its partner and the table its captures lead into, in
// memory, the others not opened.
int check_all(const Options& o) {
    const TableSet all = open_set(o);
    int checked = 0;
    for (int a = min_pieces; a <= max_pieces; ++a)
        for (int b = min_pieces; b <= max_pieces; ++b) {
            if (!all.has(a, b)) continue;
            if (!all.has(b, a) || (b > min_pieces && !all.has(b - 1, a)))
                throw Failure{exit_missing, table_file_name(a, b) +
                                                " cannot be checked without its partner and "
                                                "the tables its captures lead to"};
            OpenOptions options;
            options.in_memory = true;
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

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::string(argv[1]) == "--help") {
            std::printf(
                "usage: morris_tables generate --dir DIR --pair A B [--threads N] [--replace]\n"
                "       morris_tables check --dir DIR [--threads N]\n"
                "       morris_tables info --dir DIR\n");
            return 0;
        }
        const Options o = parse(argc, argv);
        if (o.command == "generate") return generate(o);
        if (o.command == "check") return check_all(o);
        if (o.command == "info") return info(o);
        if (o.command == "sizes") return sizes(o);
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
