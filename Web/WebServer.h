// The web board's HTTP server: the embedded page, the JSON API of Games and
// its event streams, behind the checks that keep other web pages out.
#pragma once

#include "Games.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace httplib {
class Server;
}

namespace web {

struct ServerConfig {
    // The address to listen on; without it 127.0.0.1 and no token.
    std::optional<std::string> listen;
    int port = 0; // 0: a free port
    std::size_t connection_threads = 64;
    std::size_t max_body_bytes = std::size_t{1024} * 1024;
};

class WebServer {
public:
    WebServer(Games& games, ServerConfig config);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds the address; returns the port. Throws std::runtime_error saying why not.
    int bind();
    // The address to print: with a token when one is needed.
    std::string address() const;
    const std::string& token() const { return token_; }
    // Serves until stop(); call after bind().
    void run();
    // Ends the streams and the server; safe from any thread.
    void stop();

private:
    void set_up();
    // Returns the reason to refuse a request, or nothing.
    std::optional<std::string> refusal(const std::string& host, const std::string& origin,
                                       const std::string& fetch_site,
                                       const std::string& token) const;

    Games& games_;
    ServerConfig config_;
    std::unique_ptr<httplib::Server> server_;
    std::string host_;
    int port_ = 0;
    int socket_ = -1; // the listening socket, once bound
    std::string token_;
    std::atomic<std::size_t> streams_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> in_run_{false};
};

} // namespace web
