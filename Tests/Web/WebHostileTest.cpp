// The web board against clients that break HTTP's manners: oversized heads
// and bodies in any framing, absurd lengths, slow or idle connections, and
// streams left behind. Raw sockets over loopback, with short deadlines.
#include "WebServerFixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using web_testing::RunningBoard;

// A connection that sends exactly what a test writes.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address),
                                           sizeof address) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    // False once the server has closed its end.
    bool send(const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // What arrives until the server closes, or nothing more comes for
    // `quiet`, or `until` has arrived.
    std::string receive(std::chrono::milliseconds quiet = std::chrono::seconds(5),
                        const std::string& until = "") {
        std::string out;
        closed_ = false;
        while (until.empty() || out.find(until) == std::string::npos) {
            pollfd wait{fd_, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(quiet.count())) <= 0) return out;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    // Whether the last receive() ended because the server closed the connection.
    bool closed() const { return closed_; }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
};

int status_of(const std::string& answer) {
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) return 0;
    return std::stoi(answer.substr(9, 3));
}

// A request head with this server's Host; the connection ends after the answer.
std::string head(int port, const std::string& request_line, const std::string& fields = "") {
    return request_line + "\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\n" + fields;
}

std::string chunked(const std::string& body, std::size_t chunk) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        const std::string part = body.substr(at, chunk);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

TEST(WebLimits, HeadsAndBodiesAreCappedWhateverTheFraming) {
    RunningBoard board;
    const int port = board.port();
    const std::string big(std::size_t{2} * 1024 * 1024 + 100, ' ');
    const std::string small = "{\"mode\":\"people\"}";
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"head over 16 KiB",
         head(port, "GET /api/games HTTP/1.1",
              "X-Big: " + std::string(std::size_t{17} * 1024, 'a') + "\r\n\r\n"),
         431},
        {"Content-Length of 10^20, refused before any body",
         head(port, "POST /api/games HTTP/1.1", "Content-Length: 100000000000000000000\r\n\r\n"),
         400},
        {"Content-Length of -1",
         head(port, "POST /api/games HTTP/1.1", "Content-Length: -1\r\n\r\n"), 400},
        {"Content-Length over the cap, refused before any body",
         head(port, "POST /api/games HTTP/1.1", "Content-Length: 2000000\r\n\r\n"), 413},
        {"chunked body over the cap",
         head(port, "POST /api/games HTTP/1.1", "Transfer-Encoding: chunked\r\n\r\n") +
             chunked(big, std::size_t{64} * 1024),
         413},
        {"chunked body within the cap",
         head(port, "POST /api/games HTTP/1.1", "Transfer-Encoding: chunked\r\n\r\n") +
             chunked(small, 5),
         201},
        {"malformed request line", "GET\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        client.send(c.request); // the server may close before all is sent
        const std::string answer = client.receive();
        EXPECT_EQ(status_of(answer), c.status) << answer.substr(0, 300);
        if (c.status >= 400) {
            EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << answer.substr(0, 300);
        }
    }
    // Only the one game within the cap was made.
    EXPECT_EQ(board.get("/api/games").json.find("games")->items().size(), 1U);
}

TEST(WebLimits, WithoutTheTokenABodyIsRefusedBeforeItIsRead) {
    web::ServerConfig config;
    config.listen = "127.0.0.1";
    RunningBoard board(config);
    RawClient client(board.port());
    // The head alone, its body never sent: the answer may not wait for it.
    client.send(
        head(board.port(), "POST /api/games HTTP/1.1", "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string answer = client.receive();
    EXPECT_EQ(status_of(answer), 403) << answer;
    EXPECT_TRUE(client.closed());
}

TEST(WebLimits, ExpectContinueGetsItsGoAhead) {
    RunningBoard board;
    RawClient client(board.port());
    const std::string body = "{\"mode\":\"people\"}";
    client.send(head(board.port(), "POST /api/games HTTP/1.1",
                     "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n"));
    const std::string go_ahead = client.receive(std::chrono::seconds(5), "\r\n\r\n");
    EXPECT_EQ(status_of(go_ahead), 100) << go_ahead;
    client.send(body);
    EXPECT_EQ(status_of(client.receive()), 201);
}

TEST(WebLimits, BodiesReadAtOnceShareOneBudget) {
    web::ServerConfig config;
    config.max_bodies_bytes = std::size_t{2} * 1000 * 1000 + 100;
    RunningBoard board(config);
    const std::string started =
        head(board.port(), "POST /api/games HTTP/1.1", "Content-Length: 1000000\r\n\r\n{");
    // Two bodies on their way take the budget: a third is refused at once,
    // a small one still fits.
    RawClient first(board.port());
    RawClient second(board.port());
    first.send(started);
    second.send(started);
    EXPECT_EQ(first.receive(std::chrono::milliseconds(200)), "");
    EXPECT_EQ(second.receive(std::chrono::milliseconds(200)), "");
    RawClient third(board.port());
    third.send(started);
    const std::string refused = third.receive();
    EXPECT_EQ(status_of(refused), 503) << refused;
    const std::string body = "{\"mode\":\"people\"}";
    const std::string small =
        head(board.port(), "POST /api/games HTTP/1.1",
             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    {
        RawClient fits(board.port());
        fits.send(small);
        EXPECT_EQ(status_of(fits.receive()), 201);
    }
    // A body refused gives its share back.
    first.send(std::string(999999, ' '));
    EXPECT_EQ(status_of(first.receive()), 400); // a body of spaces is not JSON
    int status = 0;
    for (int attempt = 0; attempt < 100 && status != 201; ++attempt) {
        if (attempt) ::usleep(20000);
        RawClient later(board.port());
        later.send(head(board.port(), "POST /api/games HTTP/1.1",
                        "Content-Length: 1000000\r\n\r\n" + body +
                            std::string(1000000 - body.size(), ' ')));
        status = status_of(later.receive());
    }
    EXPECT_EQ(status, 201);
}

web::ServerConfig short_deadlines() {
    web::ServerConfig config;
    config.head_deadline = std::chrono::milliseconds(200);
    config.body_deadline = std::chrono::milliseconds(200);
    return config;
}

TEST(WebDeadlines, ARequestHeadTricklingInIsClosedAtItsDeadline) {
    RunningBoard board(short_deadlines());
    RawClient slow(board.port());
    const std::string request =
        head(board.port(), "GET /api/games HTTP/1.1", "X-Slow: " + std::string(500, 'a'));
    // A byte every 10 ms keeps any idle timeout from firing; only a deadline
    // for the whole head ends it, long before the 5 s the head would take.
    bool closed = false;
    for (std::size_t i = 0; i < request.size() && !closed; ++i) {
        closed = !slow.send(request.substr(i, 1));
        if (!closed) {
            slow.receive(std::chrono::milliseconds(10));
            closed = slow.closed();
        }
    }
    EXPECT_TRUE(closed);
    // Meanwhile and after, others are served.
    EXPECT_EQ(board.get("/api/games").status, 200);
}

TEST(WebDeadlines, IdleConnectionsGoAtTheirDeadlineAndBeyondTheCapAtOnce) {
    web::ServerConfig config = short_deadlines();
    config.max_connections = 20;
    RunningBoard board(config);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<RawClient>(board.port()));
    // One beyond the cap is closed without an answer.
    RawClient extra(board.port());
    extra.send(head(board.port(), "GET /api/games HTTP/1.1", "\r\n"));
    EXPECT_EQ(extra.receive(), "");
    EXPECT_TRUE(extra.closed());
    // Every idle one is closed at its deadline, without an answer.
    for (const auto& client : idle) {
        EXPECT_EQ(client->receive(), "");
        EXPECT_TRUE(client->closed());
    }
    EXPECT_EQ(board.get("/api/games").status, 200);
}

TEST(WebDeadlines, ABodyTooSlowIsClosedAtItsDeadline) {
    RunningBoard board(short_deadlines());
    RawClient slow(board.port());
    slow.send(head(board.port(), "POST /api/games HTTP/1.1", "Content-Length: 100\r\n\r\n{"));
    EXPECT_EQ(slow.receive(), "");
    EXPECT_TRUE(slow.closed());
    EXPECT_TRUE(board.get("/api/games").json.find("games")->items().empty());
}

TEST(WebEvents, AStreamClosedByItsClientGivesBackItsSlot) {
    web::ServerConfig config;
    config.max_streams = 1;
    RunningBoard board(config);
    const std::string id = board.new_game();
    const std::string request =
        head(board.port(), "GET /api/games/" + id + "/events HTTP/1.1", "\r\n");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The slot of the stream closed in the round before may take a moment.
        std::string answer;
        for (int attempt = 0; attempt < 100 && status_of(answer) != 200; ++attempt) {
            RawClient client(board.port());
            client.send(request);
            answer = client.receive(std::chrono::seconds(5), "event: state");
            if (status_of(answer) == 200) {
                EXPECT_NE(answer.find("event: state"), std::string::npos);
                // A second stream at once is over the cap.
                RawClient second(board.port());
                second.send(request);
                EXPECT_EQ(status_of(second.receive()), 503);
            } else {
                ::usleep(20000);
            }
        }
        EXPECT_EQ(status_of(answer), 200) << answer;
    }
}

} // namespace
