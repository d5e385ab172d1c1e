// `morris --web` as a user starts it: one line with the address, the board
// served there, and Ctrl-C ending it as it ends the terminal host.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The built host with `arguments`, XDG_STATE_HOME in a fresh directory (or
// in `home`, which stays), XDG_DATA_HOME in its "data" and standard output on
// a pipe.
class WebProcess {
public:
    // An empty `home` makes the object create its directory and delete it at the end. A given
    // `home` is used as it is and left in place, so several processes can run one after another on
    // the same state.
    explicit WebProcess(const std::vector<std::string>& arguments, const std::string& home = "")
        : own_dir_(home.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morris-web-cmd-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so `pattern` must be writable, and afterwards it
        // holds the real path. With a given `home` the call is skipped and `pattern` goes unused.
        if (own_dir_ && !::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a directory");
        dir_ = own_dir_ ? pattern : home;
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("no pipe");
        pid_ = ::fork();
        // If the exec fails, the child leaves by _exit with 127, so it never returns into the test
        // runner's code as a second copy of it; wait() then reports 127.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            ::setenv("XDG_STATE_HOME", dir_.c_str(), 1);
            // The tables of the user running the tests stay out.
            ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
            std::vector<char*> argv;
            std::string program = MORRIS_HOST_EXECUTABLE;
            argv.push_back(program.data());
            // execv takes pointers to writable characters, which the const `arguments` cannot
            // give. `copies` and `program` own the text and must live until the exec; a null
            // pointer ends the list.
            std::vector<std::string> copies = arguments;
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent has closed its write ends by now. Were they still open, a read in drain()
        // would wait forever instead of meeting end of file once the child is gone.
        out_ = out[0];
        err_ = err[0];
    }
    ~WebProcess() {
        // A child already reaped must not be signalled, since its process id may belong to another
        // process by then. After a wait() that timed out `waited_` is still false, so the child is
        // killed and reaped here.
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
        if (own_dir_) std::filesystem::remove_all(dir_);
    }
    WebProcess(const WebProcess&) = delete;
    WebProcess& operator=(const WebProcess&) = delete;

    const std::string& dir() const { return dir_; }

    // Standard output up to its first line end, waiting at most 10 seconds.
    std::string first_line() {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (text.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd ready{out_, POLLIN, 0};
            // Polling in slices of 100 ms lets the loop look at the deadline again while the child
            // stays silent.
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        // One read may bring more than a line, and the surplus is kept for wait(). Without a line
        // end, find() gives npos and npos + 1 wraps to 0: the caller gets an empty string and
        // `rest_` all the text.
        rest_ = text.substr(std::min(text.size(), text.find('\n') + 1));
        return text.substr(0, text.find('\n') + 1);
    }

    void signal(int number) const { ::kill(pid_, number); }

    // The exit code, or -1 after 10 seconds; what is left of both outputs.
    int wait(std::string& out, std::string& err) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        waited_ = true;
        // Both pipes are read only after the child has ended, and what first_line() read too far
        // comes first, so `out` begins right after the first line.
        out = rest_ + drain(out_);
        err = drain(err_);
        // Death by a signal also gives -1, so a test expecting 130 or 143 proves that the host
        // caught the signal and exited by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static std::string drain(int fd) {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

    bool own_dir_;
    std::string dir_;
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool waited_ = false;
    std::string rest_;
};

TEST(WebCommand, PrintsOneLineServesTheBoardAndEndsOnCtrlC) {
    WebProcess web({"--web"});
    // The matches in `found` point into this string, so it has to be a named variable that
    // outlives them.
    const std::string line = web.first_line();
    std::smatch found;
    ASSERT_TRUE(std::regex_match(
        line, found, std::regex(R"(Board at http://127\.0\.0\.1:(\d+)/ \(Ctrl-C to stop\)\n)")))
        << line;
    httplib::Client client("127.0.0.1", std::stoi(found[1]));
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    const auto created = client.Post("/api/games", "{\"mode\":\"people\"}", "application/json");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, 201);

    web.signal(SIGINT);
    std::string out;
    std::string err;
    // 130 is 128 + 2, the number of SIGINT.
    EXPECT_EQ(web.wait(out, err), 130) << err;
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("ended by SIGINT"), std::string::npos) << err;
    // The game is kept as a record in the state directory.
    std::size_t records = 0;
    for (const auto& entry : std::filesystem::directory_iterator(web.dir() + "/morris"))
        records += entry.path().extension() == ".record";
    EXPECT_EQ(records, 1U);
}

TEST(WebCommand, WithListenTheAddressCarriesTheToken) {
    WebProcess web({"--web", "--listen", "127.0.0.1"});
    const std::string line = web.first_line();
    std::smatch found;
    ASSERT_TRUE(std::regex_match(
        line, found,
        std::regex(
            R"(Board at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}) \(Ctrl-C to stop\)\n)")))
        << line;
    httplib::Client client("127.0.0.1", std::stoi(found[1]));
    EXPECT_EQ(client.Get("/api/games")->status, 403);
    EXPECT_EQ(client.Get("/api/games?token=" + found[2].str())->status, 200);
    web.signal(SIGTERM);
    std::string out;
    std::string err;
    // 143 is 128 + 15, the number of SIGTERM.
    EXPECT_EQ(web.wait(out, err), 143) << err;
}

TEST(WebCommand, APortInUseStopsWithItsExitCode) {
    WebProcess first({"--web"});
    std::smatch found;
    const std::string line = first.first_line();
    ASSERT_TRUE(std::regex_search(line, found, std::regex(R"(:(\d+)/)")));
    // `first` still holds the port here. A port asked for by `--port` is not exchanged for another
    // one: the host stops.
    WebProcess second({"--web", "--port", found[1]});
    std::string out;
    std::string err;
    EXPECT_EQ(second.wait(out, err), 71);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("cannot listen"), std::string::npos) << err;
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(out, err), 130);
}

// The port in the address line, or -1.
int port_of(const std::string& line) {
    std::smatch found;
    if (!std::regex_search(line, found, std::regex(R"(:(\d+)/)"))) return -1;
    return std::stoi(found[1]);
}

TEST(WebCommand, ARestartKeepsTheAddressOrSaysWhyNot) {
    WebProcess first({"--web"});
    const int port = port_of(first.first_line());
    ASSERT_GT(port, 0);
    first.signal(SIGINT);
    std::string out;
    std::string err;
    ASSERT_EQ(first.wait(out, err), 130) << err;

    // `first` owns this directory and is destroyed last, after the processes borrowing it. It has
    // already exited, so its port can be taken again.
    WebProcess again({"--web"}, first.dir());
    EXPECT_EQ(port_of(again.first_line()), port);
    // Another state directory remembering the same port, now busy.
    const std::string home = first.dir() + "/other";
    std::filesystem::create_directories(home + "/morris");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the host starts.
    std::ofstream(home + "/morris/port") << port << "\n";
    WebProcess busy({"--web"}, home);
    const int moved = port_of(busy.first_line());
    EXPECT_GT(moved, 0);
    EXPECT_NE(moved, port);
    busy.signal(SIGINT);
    EXPECT_EQ(busy.wait(out, err), 130);
    // This check must come before the next wait(), which overwrites `err`.
    EXPECT_NE(err.find("the last port, " + std::to_string(port) + ", is in use"), std::string::npos)
        << err;
    again.signal(SIGINT);
    EXPECT_EQ(again.wait(out, err), 130);
}

TEST(WebCommand, ComputerAndLevelSetTheDefaultsOfNewGames) {
    WebProcess web({"--web", "--computer", "o", "--level", "3", "--think", "200"});
    const int port = port_of(web.first_line());
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    // The empty object names no settings, so those in the answer come from the command line.
    const auto created = client.Post("/api/games", "{}", "application/json");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201) << created->body;
    EXPECT_NE(created->body.find("\"computer\":[false,true],\"level\":3,\"thinkMs\":200"),
              std::string::npos)
        << created->body;
    web.signal(SIGINT);
    std::string out;
    std::string err;
    EXPECT_EQ(web.wait(out, err), 130) << err;

    WebProcess wrong({"--web", "--computer", "Z"});
    // No signal is needed, as the host refuses the value and exits by itself.
    EXPECT_EQ(wrong.wait(out, err), 64);
    EXPECT_NE(err.find("--computer Z"), std::string::npos) << err;
}

TEST(WebCommand, SaysAtStartWhichEndgameTablesItOpened) {
    // The three hosts below share this directory in turn, each ended before the next starts: first
    // without a tables directory, then with an empty one, then with a file that is no table.
    std::string home = (std::filesystem::temp_directory_path() / "morris-web-cmd-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(home.data()));
    const std::string tables = home + "/data/morris/tables";
    std::string out;
    std::string err;
    {
        WebProcess none({"--web"}, home);
        EXPECT_EQ(none.first_line().rfind("Board at ", 0), 0U);
        none.signal(SIGINT);
        EXPECT_EQ(none.wait(out, err), 130);
        EXPECT_NE(err.find("no endgame tables in '" + tables + "'"), std::string::npos) << err;
    }
    std::filesystem::create_directories(tables);
    {
        WebProcess empty({"--web"}, home);
        EXPECT_EQ(empty.first_line(), "Engine: endgame tables in '" + tables + "': no tables\n");
        empty.signal(SIGINT);
        EXPECT_EQ(empty.wait(out, err), 130);
        // The engine's line was the first one here, so the address is found in what wait()
        // returns.
        EXPECT_EQ(out.rfind("Board at ", 0), 0U) << out;
    }
    std::ofstream(tables + "/3v3.mtb") << "not a table\n";
    {
        WebProcess broken({"--web"}, home);
        EXPECT_EQ(broken.first_line(), "Engine: no endgame tables\n");
        broken.signal(SIGINT);
        EXPECT_EQ(broken.wait(out, err), 130);
        EXPECT_EQ(out.rfind("Board at ", 0), 0U) << out;
        EXPECT_NE(err.find("the endgame tables in '" + tables + "' cannot be used"),
                  std::string::npos)
            << err;
    }
    std::filesystem::remove_all(home);
}

} // namespace
