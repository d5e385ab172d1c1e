// The web board's HTTP server: the embedded page, the JSON API of Games and
// its event streams, behind the checks that keep other web pages out.
#pragma once

#include "Games.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace web {

struct ServerConfig {
    // The address to listen on; without it 127.0.0.1 and no token.
    std::optional<std::string> listen;
    int port = 0; // 0: a free port
    // Connections wait on asynchronous I/O, not on threads: these threads
    // run the API calls (a move may wait for its record to reach the disk).
    std::size_t worker_threads = 16;
    std::size_t max_connections = 4096; // beyond: closed at once
    std::size_t max_streams = 32;       // open event streams; beyond: 503
    std::size_t max_header_bytes = std::size_t{16} * 1024;
    std::size_t max_body_bytes = std::size_t{1024} * 1024;
    // The bodies being read at once, each counted at its Content-Length (a
    // chunked one at max_body_bytes); beyond: 503 before the body is read.
    std::size_t max_bodies_bytes = std::size_t{16} * 1024 * 1024;
    // From the connection (or the previous answer) to the end of the request
    // head, however slowly it trickles in; then for the body, and for each answer.
    std::chrono::milliseconds head_deadline{10000};
    std::chrono::milliseconds body_deadline{10000};
    std::chrono::milliseconds write_deadline{10000};
    // An event stream says something this often, to find closed connections.
    std::chrono::milliseconds keep_alive{15000};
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
    const std::string& token() const;
    // Serves until stop(); call after bind().
    void run();
    // Ends the streams and the server; safe from any thread.
    void stop();

    struct Impl; // defined in WebServer.cpp only: the header knows nothing of Boost

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace web
