// The host on a terminal: prompts that name the player, and with libedit the
// history of earlier lines.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The host started on a new pseudo-terminal.
class TerminalHost {
public:
    explicit TerminalHost(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), MORRIS_HOST_EXECUTABLE);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            execv(MORRIS_HOST_EXECUTABLE, argv.data());
            _exit(127);
        }
    }
    ~TerminalHost() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
    }
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    bool started() const { return pid_ > 0; }

    void type(const std::string& keys) {
        if (::write(terminal_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            ADD_FAILURE() << "cannot type";
    }

    // Reads the screen output until `text` appears in what is new since the
    // last wait; false after ten seconds without it.
    bool wait_for(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen_.find(text, from_) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{terminal_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t count = ::read(terminal_, buffer, sizeof buffer);
            if (count <= 0) return false;
            seen_.append(buffer, static_cast<std::size_t>(count));
        }
        from_ = seen_.find(text, from_) + text.size();
        return true;
    }

    void send(int signal) { ::kill(pid_, signal); }

    // Waits for the host to end, reading what it still writes so that it
    // never blocks on a full terminal; -1 after `seconds` or on a signal.
    int exit_code(int seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pollfd ready{terminal_, POLLIN, 0};
            if (poll(&ready, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t count = ::read(terminal_, buffer, sizeof buffer);
                if (count > 0) seen_.append(buffer, static_cast<std::size_t>(count));
            }
        }
        return -1;
    }

    const std::string& seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    int terminal_ = -1;
    std::string seen_;
    std::size_t from_ = 0;
};

TEST(HostTerminal, PromptsNameThePlayerToMove) {
    TerminalHost host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for("Type \"help\" for the host's commands.")) << host.seen();
    ASSERT_TRUE(host.wait_for("Player 0's move (X).")) << host.seen();
    ASSERT_TRUE(host.wait_for("X> ")) << host.seen();
    host.type(" A.\r");
    ASSERT_TRUE(host.wait_for("Player 1's move (O).")) << host.seen();
    ASSERT_TRUE(host.wait_for("O> ")) << host.seen();
#ifdef HOST_HAVE_LIBEDIT
    // The up arrow brings back the last line.
    host.type("\x1b[A\r");
    EXPECT_TRUE(host.wait_for("You have to move to a free place.")) << host.seen();
    ASSERT_TRUE(host.wait_for("O> ")) << host.seen();
#endif
    host.type("quit\r");
    EXPECT_EQ(host.exit_code(), 0) << host.seen();
}

// While the computer thinks, the terminal shows it, and the line is cleared
// before the move is printed.
TEST(HostTerminal, ShowsTheComputerThinking) {
    TerminalHost host({"--computer", "X", "--think", "400"});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for("X is thinking")) << host.seen();
    ASSERT_TRUE(host.wait_for("depth ")) << host.seen();
    // Erased, then the board, then the move just above the prompt.
    ASSERT_TRUE(host.wait_for("\r")) << host.seen();
    ASSERT_TRUE(host.wait_for("Player 1's move (O).")) << host.seen();
    ASSERT_TRUE(host.wait_for("X plays \"")) << host.seen();
    ASSERT_TRUE(host.wait_for("O> ")) << host.seen();
    host.type("quit\r");
    EXPECT_EQ(host.exit_code(), 0) << host.seen();
}

// At a terminal, Ctrl-D leaves the game as quit does.
TEST(HostTerminal, EndOfInputIsAQuit) {
    TerminalHost host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for("X> ")) << host.seen();
    // The prompt is out before the line editor has set up the terminal; a
    // Ctrl-D that comes in between may be taken by the terminal's own line
    // discipline, so give the editor a moment, and type it again if need be.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int code = -1;
    for (int attempt = 0; attempt < 5 && code < 0; ++attempt) {
        host.type("\x04");
        code = host.exit_code(2);
    }
    EXPECT_EQ(code, 0) << host.seen();
}

// A signal while the computer thinks: the thinking line goes, the last line
// says how to go on.
TEST(HostTerminal, SignalErasesTheThinkingLine) {
    TerminalHost host({"--computer", "X", "--think", "20000"});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for("X is thinking")) << host.seen();
    host.send(SIGINT);
    ASSERT_TRUE(host.wait_for("\r             ")) << host.seen();
    ASSERT_TRUE(host.wait_for("morris: ended by SIGINT; the game was not saved")) << host.seen();
    EXPECT_EQ(host.exit_code(), 130) << host.seen();
}

} // namespace
