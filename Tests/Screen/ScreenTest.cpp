// The host as a player sees it: started in tmux on a terminal of 80 columns
// and 24 lines, keys typed, the screen read back.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// A text as one word for sh.
std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// Runs `command` and returns its standard output.
std::string output_of(const std::string& command) {
    std::string out;
    // NOLINTNEXTLINE(cert-env33-c): tmux is driven through sh, with words quoted above
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

bool have_tmux() { return output_of("tmux -V 2>/dev/null").rfind("tmux ", 0) == 0; }

// One terminal of 80 by 24 on a tmux server of its own, in a directory of its
// own; the program's exit code is printed when it ends, and the pane stays.
class Screen {
public:
    Screen()
        : socket_("morris-screen-" + std::to_string(::getpid()) + "-" + std::to_string(count_++)),
          directory_(std::filesystem::temp_directory_path() / socket_) {
        std::filesystem::create_directories(directory_);
    }
    ~Screen() {
        // The pane's processes are killed outright first: hung up by
        // kill-server while it exits, a host built with the leak checker can
        // hang in the checker's stop of its threads and spin on for good.
        const std::string pane = tmux("list-panes -F '#{pane_pid}'");
        const pid_t leader = static_cast<pid_t>(std::strtol(pane.c_str(), nullptr, 10));
        if (leader > 1) ::kill(-leader, SIGKILL);
        tmux("kill-server");
        std::error_code error;
        std::filesystem::remove_all(directory_, error);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    std::string file(const std::string& name) const { return (directory_ / name).string(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name)) << text;
    }

    // Starts the host with `arguments`, words for sh.
    void start(const std::string& arguments) {
        const std::string command = "cd " + shell_word(directory_.string()) + " && " +
                                    shell_word(MORRIS_HOST_EXECUTABLE) + " " + arguments +
                                    "; echo \"[exit $?]\"; sleep 60";
        tmux("new-session -d -x 80 -y 24 " + shell_word(command));
    }

    // Types `text` and Enter.
    void type(const std::string& text) {
        tmux("send-keys -l " + shell_word(text));
        tmux("send-keys Enter");
    }
    void interrupt() { tmux("send-keys C-c"); }

    // The whole screen and what scrolled off it, wrapped lines joined when
    // `joined`.
    std::string text(bool joined = true) {
        return tmux(std::string("capture-pane -p -S -2000") + (joined ? " -J" : ""));
    }
    // What is on the 24 lines now.
    std::string visible() { return tmux("capture-pane -p"); }

    // Waits until `part` is in the text after the `skip`th time it was there
    // (so that a repeated line can be waited for again).
    bool wait_for(const std::string& part, int seen_before = 0) {
        for (int i = 0; i < 1000; ++i) {
            const std::string now = text();
            int found = 0;
            for (std::size_t at = now.find(part); at != std::string::npos;
                 at = now.find(part, at + 1))
                ++found;
            if (found > seen_before) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::string tmux(const std::string& arguments) const {
        return output_of("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null");
    }

    static inline int count_ = 0;
    std::string socket_;
    std::filesystem::path directory_;
};

#define REQUIRE_TMUX()                                                                             \
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed"

// A state text: X's places, O's places, the unplaced counts, X to move.
std::string state(const std::string& xs, const std::string& os, int x_unplaced = 0,
                  int o_unplaced = 0) {
    std::string board(24, '.');
    for (const char p : xs) board[static_cast<std::size_t>(p - 'A')] = '0';
    for (const char p : os) board[static_cast<std::size_t>(p - 'A')] = '1';
    return "0 " + std::to_string(x_unplaced) + " " + std::to_string(o_unplaced) + "\n" + board +
           "\n";
}

TEST(Screen, EveryMoveOfTheComputerIsDescribed) {
    REQUIRE_TMUX();
    Screen screen;
    screen.start("--computer O --level 1 --think 20");
    ASSERT_TRUE(screen.wait_for("X> "));
    for (const char* move : {" A.", " B.", " W."}) {
        const std::string played = std::string("X places on ") + move[1] + ".";
        screen.type(move);
        ASSERT_TRUE(screen.wait_for(played)) << screen.text();
        ASSERT_TRUE(screen.wait_for("O plays \"", static_cast<int>(move[1] == 'A' ? 0 : 1)));
    }
    ASSERT_TRUE(screen.wait_for("X> ", 3));
    // The computer's last move stands in words just above the prompt, in view.
    const std::string visible = screen.visible();
    const std::size_t reply = visible.rfind("O plays \"");
    ASSERT_NE(reply, std::string::npos) << visible;
    EXPECT_NE(visible.find(": places on ", reply), std::string::npos) << visible;
    EXPECT_NE(visible.find("\nX>", reply), std::string::npos) << visible;
}

// On 80 columns the marks of the computer's move stand beside the drawing's
// key, each on the line of its place, none wrapped; O has one move here.
TEST(Screen, TheComputersMoveIsMarkedBesideTheKey) {
    REQUIRE_TMUX();
    Screen screen;
    std::string one_move = state("JEO", "ABCD");
    one_move[0] = '1';
    screen.write("one.state", one_move);
    screen.start("--state one.state --computer O --level 1 --think 20");
    ASSERT_TRUE(screen.wait_for("O plays \"DK.\": moves from D to K.")) << screen.text();
    ASSERT_TRUE(screen.wait_for("X> "));
    const std::string lines = screen.text(false);
    for (const char* line :
         {"\n|    ------X------    |            |   D------E------F   |   D >\n",
          "\nX---O---       --- ---X            J---K---L     M---N---O   > K\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << lines;
}

TEST(Screen, AMillWithoutRemovalSaysSo) {
    REQUIRE_TMUX();
    Screen screen;
    screen.start("");
    ASSERT_TRUE(screen.wait_for("X> "));
    for (const char* move : {" A.", " J.", " B.", " K.", " C."}) screen.type(move);
    ASSERT_TRUE(screen.wait_for("X places on C and closes the mill A-B-C without removing."))
        << screen.text();
    EXPECT_TRUE(screen.wait_for("No piece of O was removed: name one as the third character to "
                                "remove it."));
}

TEST(Screen, WinByTwoPiecesNamesTheReason) {
    REQUIRE_TMUX();
    Screen screen;
    screen.write("two.state", state("AB", "JKL", 1, 0));
    screen.start("--state two.state");
    ASSERT_TRUE(screen.wait_for("X> "));
    screen.type(" CJ");
    ASSERT_TRUE(screen.wait_for("X wins: O is down to two pieces.")) << screen.text();
    EXPECT_TRUE(screen.wait_for("[exit 0]"));
}

TEST(Screen, BlockedWinNamesTheReason) {
    REQUIRE_TMUX();
    Screen screen;
    screen.write("blocked.state", state("EOKW", "ABCJ"));
    screen.start("--state blocked.state");
    ASSERT_TRUE(screen.wait_for("X> "));
    screen.type("WV.");
    ASSERT_TRUE(screen.wait_for("X wins: O cannot move.")) << screen.text();
}

TEST(Screen, RepetitionIsAskedForAndThenADraw) {
    REQUIRE_TMUX();
    Screen screen;
    screen.write("moving.state", state("AMSW", "CKPU"));
    screen.start("--state moving.state");
    ASSERT_TRUE(screen.wait_for("X> "));
    for (const char* move : {"AB.", "CO.", "BA.", "OC.", "AB."}) screen.type(move);
    ASSERT_TRUE(screen.wait_for("Play it anyway? (yes/no) ")) << screen.text();
    EXPECT_TRUE(screen.wait_for("This move repeats an earlier position, so the game ends in a "
                                "draw."));
    screen.type("no");
    ASSERT_TRUE(screen.wait_for("Not played; make another move.")) << screen.text();
    screen.type("AB.");
    ASSERT_TRUE(screen.wait_for("Play it anyway? (yes/no) ", 1));
    screen.type("yes");
    ASSERT_TRUE(screen.wait_for("Draw: the position after move 5 repeats the one after move 1."))
        << screen.text();
}

TEST(Screen, RefusedCoordinateNamesTheMove) {
    REQUIRE_TMUX();
    Screen screen;
    screen.start("");
    ASSERT_TRUE(screen.wait_for("X> "));
    screen.type("a1");
    ASSERT_TRUE(screen.wait_for("Did you mean \".V.\"? (a1 is V)")) << screen.text();
    screen.type(".V.");
    EXPECT_TRUE(screen.wait_for("X places on V.")) << screen.text();
}

TEST(Screen, UndoAndRedoSayWhatTheyDid) {
    REQUIRE_TMUX();
    Screen screen;
    screen.start("");
    ASSERT_TRUE(screen.wait_for("X> "));
    for (const char* line : {" A.", " J.", "undo"}) screen.type(line);
    ASSERT_TRUE(screen.wait_for("Took back: O places on J.")) << screen.text();
    screen.type("redo");
    ASSERT_TRUE(screen.wait_for("Replayed: O places on J.")) << screen.text();
    screen.type("moves");
    ASSERT_TRUE(screen.wait_for("2. \" J.\" O places on J.")) << screen.text();
}

// Help fits the terminal: the host breaks its lines between words, so the
// terminal never has to wrap one.
TEST(Screen, HelpIsWrappedBetweenWords) {
    REQUIRE_TMUX();
    Screen screen;
    screen.start("");
    ASSERT_TRUE(screen.wait_for("X> "));
    screen.type("help");
    ASSERT_TRUE(screen.wait_for("X=g1")) << screen.text();
    ASSERT_TRUE(screen.wait_for("X> ", 1));
    const std::string joined = screen.text(true);
    const std::string lines = screen.text(false);
    EXPECT_EQ(std::count(joined.begin(), joined.end(), '\n'),
              std::count(lines.begin(), lines.end(), '\n'))
        << lines;
    EXPECT_TRUE(screen.wait_for("Examples: \" A.\" places a piece on A;")) << screen.text();
}

// Ctrl-C prints a command; run, it goes on against the computer.
TEST(Screen, InterruptedGameContinuesAgainstTheComputer) {
    REQUIRE_TMUX();
    std::string command;
    Screen screen;
    {
        Screen first;
        first.start("--computer O --level 2 --think 20 --save game.rec");
        ASSERT_TRUE(first.wait_for("X> "));
        first.type(" A.");
        ASSERT_TRUE(first.wait_for("O plays \""));
        ASSERT_TRUE(first.wait_for("X> ", 1));
        first.interrupt();
        ASSERT_TRUE(first.wait_for("[exit 130]")) << first.text();
        const std::string text = first.text();
        const std::string lead = "continue it with ";
        const std::size_t at = text.find(lead);
        ASSERT_NE(at, std::string::npos) << text;
        command = text.substr(at + lead.size(), text.find('\n', at) - at - lead.size());
        EXPECT_NE(command.find("--computer O --level 2 --think 20"), std::string::npos) << command;
        std::filesystem::copy_file(first.file("game.rec"), screen.file("game.rec"));
    }
    screen.start(command);
    ASSERT_TRUE(screen.wait_for("X> ")) << screen.text();
    screen.type(" B.");
    ASSERT_TRUE(screen.wait_for("X places on B.")) << screen.text();
    ASSERT_TRUE(screen.wait_for("O plays \"")) << screen.text();
}

} // namespace
