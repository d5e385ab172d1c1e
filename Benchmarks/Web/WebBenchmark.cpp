// Move requests per second and their latency on loopback, with one client
// thread per game playing it through the API as a front end does, and the
// memory one game takes on the server.
#include "Games.h"
#include "Json.h"
#include "Module.h"
#include "WebServer.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const host::Module& morris_module() {
    static const host::Module module(MORRIS_MODULE_FILE);
    return module;
}

std::string temporary_dir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morris-web-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory");
    return pattern;
}

// A server on a free loopback port for the length of one benchmark.
class Board {
public:
    Board() : dir_(temporary_dir()) {
        games_ = std::make_unique<web::Games>(morris_module(), nullptr, dir_, web::Settings{},
                                              web::Limits{});
        server_ = std::make_unique<web::WebServer>(*games_, web::ServerConfig{});
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
    }
    ~Board() {
        server_->stop();
        thread_.join();
        server_.reset();
        games_.reset();
        std::filesystem::remove_all(dir_);
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
    int port() const { return port_; }
    web::Games& games() { return *games_; }

private:
    std::string dir_;
    std::unique_ptr<web::Games> games_;
    std::unique_ptr<web::WebServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// One player's client: its own connection and game; plays the first legal
// move each time and starts a new game when one ends.
class Player {
public:
    explicit Player(int port) : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
        client_->set_keep_alive(true);
        client_->set_tcp_nodelay(true);
        client_->set_read_timeout(60);
        new_game();
    }

    // Makes one move request and returns its latency.
    Clock::duration move() {
        const std::string body =
            "{\"move\":" + web::json_string(next_) + ",\"seq\":" + std::to_string(seq_) + "}";
        const Clock::time_point start = Clock::now();
        const auto result = client_->Post("/api/games/" + id_ + "/move", body, "application/json");
        const Clock::duration took = Clock::now() - start;
        if (!result || result->status != 200)
            throw std::runtime_error("a move request failed: " +
                                     (result ? result->body : httplib::to_string(result.error())));
        take(web::Json::parse(result->body).find("state"));
        return took;
    }

private:
    void new_game() {
        const auto result =
            client_->Post("/api/games", "{\"mode\":\"people\"}", "application/json");
        if (!result || result->status != 201) throw std::runtime_error("no new game");
        const web::Json state = web::Json::parse(result->body);
        id_ = state.find("id")->string_value();
        take(&state);
    }

    void take(const web::Json* state) {
        seq_ = static_cast<std::int64_t>(state->find("seq")->number_value());
        const auto& legal = state->find("legal")->items();
        if (legal.empty() || ++plies_ > 60) {
            plies_ = 0;
            new_game();
            return;
        }
        next_ = legal.front().find("move")->string_value();
    }

    std::unique_ptr<httplib::Client> client_;
    std::string id_;
    std::string next_;
    std::int64_t seq_ = 0;
    int plies_ = 0;
};

// `count` connections that send their request head one byte every two
// seconds, as an attacker does; one the server closes is opened again, so
// that `count` stay open for as long as this lives.
class SlowClients {
public:
    SlowClients(int port, std::size_t count) : port_(port), fds_(count, -1) {
        for (int& fd : fds_) fd = open_one();
        thread_ = std::thread([this] { trickle(); });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (const int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

private:
    int open_one() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        const std::string head =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Slow: ";
        (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        return fd;
    }

    void trickle() {
        while (!stop_) {
            for (int& fd : fds_) {
                pollfd closed{fd, POLLIN, 0};
                const bool gone =
                    fd < 0 || ::poll(&closed, 1, 0) > 0 || ::send(fd, "a", 1, MSG_NOSIGNAL) != 1;
                if (gone) {
                    if (fd >= 0) ::close(fd);
                    fd = open_one();
                }
            }
            for (int i = 0; i < 20 && !stop_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    int port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each iteration: every game's client makes `per_round` move requests, all
// clients at once, while `slow` slow connections stay open.
void BM_MoveRequests(benchmark::State& state) {
    const auto games = static_cast<std::size_t>(state.range(0));
    const auto slow_count = static_cast<std::size_t>(state.range(1));
    constexpr int per_round = 8;
    Board board;
    const SlowClients slow(board.port(), slow_count);
    const double cpu_before = process_cpu_seconds();
    std::vector<std::unique_ptr<Player>> players;
    for (std::size_t i = 0; i < games; ++i)
        players.push_back(std::make_unique<Player>(board.port()));
    std::vector<double> latencies_us;
    std::int64_t requests = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> taken(games);
        std::barrier start(static_cast<std::ptrdiff_t>(games) + 1);
        std::vector<std::thread> threads;
        std::atomic<bool> failed{false};
        for (std::size_t i = 0; i < games; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    for (int k = 0; k < per_round; ++k)
                        taken[i].push_back(
                            std::chrono::duration<double, std::micro>(players[i]->move()).count());
                } catch (const std::exception&) {
                    failed = true;
                }
            });
        const Clock::time_point begin = Clock::now();
        start.arrive_and_wait();
        for (std::thread& t : threads) t.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        if (failed) {
            state.SkipWithError("a move request failed");
            break;
        }
        for (const auto& list : taken)
            latencies_us.insert(latencies_us.end(), list.begin(), list.end());
        requests += static_cast<std::int64_t>(games) * per_round;
    }
    if (latencies_us.empty()) return;
    std::sort(latencies_us.begin(), latencies_us.end());
    const auto at = [&](double q) {
        return latencies_us[std::min(
            latencies_us.size() - 1,
            static_cast<std::size_t>(q * static_cast<double>(latencies_us.size())))];
    };
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    // The clients run in this process too: their share is small beside the
    // server's legal list of each new position.
    state.counters["cpu_us/request"] =
        (process_cpu_seconds() - cpu_before) * 1e6 / static_cast<double>(requests);
}
BENCHMARK(BM_MoveRequests)
    ->ArgNames({"games", "slow"})
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({256, 0})
    ->Args({1, 1000})
    ->Args({16, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Heap bytes the server holds per game after a dozen moves each (record,
// replayed game, cached state with its legal list).
void BM_MemoryPerGame(benchmark::State& state) {
    constexpr int games = 50;
    for (auto _ : state) {
        Board board;
        Player warm(board.port());
        warm.move();
        const std::size_t before = mallinfo2().uordblks;
        std::vector<std::unique_ptr<Player>> players;
        for (int i = 0; i < games; ++i) {
            players.push_back(std::make_unique<Player>(board.port()));
            for (int k = 0; k < 12; ++k) players.back()->move();
        }
        players.clear(); // the clients' own memory goes; the server keeps the games
        const std::size_t after = mallinfo2().uordblks;
        state.counters["bytes_per_game"] =
            static_cast<double>(after > before ? after - before : 0) / games;
    }
}
BENCHMARK(BM_MemoryPerGame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
