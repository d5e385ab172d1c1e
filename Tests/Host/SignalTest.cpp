// SIGINT, SIGTERM and SIGHUP end the host cleanly: the record whole, no
// temporary file, a last line that says how to continue, 128 + the signal.
#include "Games.h"
#include "HostProcess.h"
#include "Record.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace host_testing;

bool wait_for_record(const std::string& path, std::size_t moves) {
    for (int i = 0; i < 1000; ++i) {
        try {
            if (host::read_record(read_file(path)).moves.size() >= moves) return true;
        } catch (const host::RecordError&) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string last_line(const std::string& signal, const std::string& saved) {
    std::string line = "morris: ended by " + signal;
    line += "; the game is saved in '" + saved + "'";
    line += "; continue it with --resume '" + saved + "' --save '" + saved + "'\n";
    return line;
}

struct SignalCase {
    int signal;
    const char* name;
    int exit_code;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndingSignals : public testing::TestWithParam<SignalCase> {};

// At moments spread over a game being saved move by move.
TEST_P(EndingSignals, LeaveTheRecordWholeAndNoTemporaryFile) {
    const Moves game = concat(placing, to_win);
    for (int round = 0; round < 12; ++round) {
        const TemporaryDirectory directory;
        const std::string saved = directory.path("game.rec");
        HostProcess host({"--save", saved}, directory);
        ASSERT_TRUE(wait_for_record(saved, 0));
        // The game has begun: the first board is out.
        for (int i = 0;
             i < 1000 && read_file(directory.path("stdout")).find("(X).") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        host.write(lines(game));
        std::this_thread::sleep_for(std::chrono::microseconds(400 * round));
        host.send(GetParam().signal);
        const Outcome outcome = host.wait(true);
        if (outcome.exit_code == 0) continue; // the game was over first
        EXPECT_EQ(outcome.exit_code, GetParam().exit_code);
        EXPECT_EQ(outcome.err, last_line(GetParam().name, saved));
        const host::GameRecord record = host::read_record(read_file(saved));
        EXPECT_EQ(record.moves,
                  Moves(game.begin(), game.begin() + static_cast<long>(record.moves.size())));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.path("")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"game.rec", "stderr", "stdout"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Host, EndingSignals,
                         testing::Values(SignalCase{SIGINT, "SIGINT", 130},
                                         SignalCase{SIGTERM, "SIGTERM", 143},
                                         SignalCase{SIGHUP, "SIGHUP", 129}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(HostSignals, UnsavedGameSaysSo) {
    const TemporaryDirectory directory;
    HostProcess host({}, directory);
    host.write(" A.\n");
    // The move has been played: the host waits for the next one.
    for (int i = 0; i < 2500 && read_file(directory.path("stdout")).find("Player 1's move") ==
                                    std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    host.send(SIGTERM);
    const Outcome outcome = host.wait(true);
    EXPECT_EQ(outcome.exit_code, 143);
    EXPECT_EQ(outcome.err,
              "morris: ended by SIGTERM; the game was not saved (--save FILE keeps it)\n");
}

// The command printed goes on against the computer, at the same level and
// think time, not as a game between two people.
TEST(HostSignals, TheCommandPrintedKeepsTheComputer) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    HostProcess host({"--computer", "O", "--level", "3", "--think", "50", "--save", saved},
                     directory);
    host.write(" A.\n");
    ASSERT_TRUE(wait_for_record(saved, 2));
    host.send(SIGINT);
    const Outcome outcome = host.wait(true);
    EXPECT_EQ(outcome.exit_code, 130);
    EXPECT_EQ(outcome.err, "morris: ended by SIGINT; the game is saved in '" + saved +
                               "'; continue it with --resume '" + saved + "' --save '" + saved +
                               "' --computer O --level 3 --think 50\n");
}

// While the engine thinks the signal ends the host at once.
TEST(HostSignals, EndAComputerThinking) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    HostProcess host({"--computer", "X", "--think", "20000", "--save", saved}, directory);
    ASSERT_TRUE(wait_for_record(saved, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    host.send(SIGINT);
    const Outcome outcome = host.wait(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(outcome.exit_code, 130);
    EXPECT_NE(outcome.err.find("the game is saved in '" + saved + "'"), std::string::npos);
}

TEST(HostSignals, AnInterruptedMatchPrintsItsTallySoFar) {
    const TemporaryDirectory directory;
    HostProcess host({"--games", "1000000", "--level", "1", "--think", "20"}, directory);
    // Long enough for some games even under a sanitizer on a busy machine, so
    // that there is a score to print.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    host.send(SIGINT);
    const Outcome outcome = host.wait(true);
    EXPECT_EQ(outcome.exit_code, 130);
    const std::size_t games = outcome.out.find(" of 1000000 games, level 1 (first) against level 1 "
                                               "(second): ");
    ASSERT_NE(games, std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("\nScore of level 1 (first): "), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err, "morris: ended by SIGINT; the match was not finished\n");
}

} // namespace
