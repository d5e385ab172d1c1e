// A web board server on a free loopback port in this process, with its own
// state directory, and an HTTP client for it.
#pragma once

#include "Games.h"
#include "Json.h"
#include "Module.h"
#include "WebServer.h"

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace web_testing {

struct Answer {
    int status = 0;
    std::string body;
    web::Json json; // the body read as JSON, null when it is not
};

class RunningBoard {
public:
    // `dir` empty: a fresh temporary directory, removed at the end.
    explicit RunningBoard(const web::ServerConfig& config = {}, bool engine = false,
                          std::string dir = "");
    ~RunningBoard();
    RunningBoard(const RunningBoard&) = delete;
    RunningBoard& operator=(const RunningBoard&) = delete;

    int port() const { return port_; }
    const std::string& dir() const { return dir_; }
    web::WebServer& server() { return *server_; }
    web::Games& games() { return *games_; }

    // Requests with this server's own Host and `extra` headers.
    Answer get(const std::string& path, const httplib::Headers& extra = {});
    Answer post(const std::string& path, const std::string& body,
                const httplib::Headers& extra = {});
    Answer del(const std::string& path);

    // A new game's id; `body` as for POST /api/games.
    std::string new_game(const std::string& body = "{\"mode\":\"people\"}");

private:
    std::string dir_;
    bool own_dir_ = false;
    std::unique_ptr<web::Games> games_;
    std::unique_ptr<web::WebServer> server_;
    std::thread thread_;
    int port_ = 0;
};

const host::Module& morris_module();

} // namespace web_testing
