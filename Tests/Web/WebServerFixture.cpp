/*
 * Runs the web board inside the test process: the constructor builds the games on a state
 * directory, binds a port and serves from a second thread, and the destructor takes this down
 * again. The request helpers open a client per call on that port and pass the result through
 * answer_of, so tests compare plain values and a request that got no response reads as status 0.
 */
#include "WebServerFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace web_testing {

const host::Module& morris_module() {
    static const host::Module module(MORRIS_MODULE_FILE);
    return module;
}

RunningBoard::RunningBoard(const web::ServerConfig& config, bool engine, std::string dir)
    : dir_(std::move(dir)) {
    if (dir_.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morris-web-test-XXXXXX").string();
        // mkdtemp puts the real name into `pattern` in place, which is why it is copied to dir_
        // only afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory");
        dir_ = pattern;
        own_dir_ = true;
    }
    web::Settings defaults;
    defaults.level = 1;
    defaults.think_ms = 50;
    games_ = std::make_unique<web::Games>(
        morris_module(),
        engine ? std::make_unique<web::EnginePool>(MORRIS_ENGINE_FILE, 2) : nullptr, dir_, defaults,
        web::Limits{});
    server_ = std::make_unique<web::WebServer>(*games_, config);
    // Binding comes before the thread starts, so port_ is set once the constructor returns.
    port_ = server_->bind();
    thread_ = std::thread([this] { server_->run(); });
}

RunningBoard::~RunningBoard() {
    // join waits for run() to return, so the stop must come first. The server was given a
    // reference to the games and is therefore destroyed before them.
    server_->stop();
    thread_.join();
    server_.reset();
    games_.reset();
    if (own_dir_) std::filesystem::remove_all(dir_);
}

namespace {

Answer answer_of(const httplib::Result& result) {
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.body = result->body;
    try {
        answer.json = web::Json::parse(answer.body);
    } catch (const web::JsonError&) {}
    return answer;
}

} // namespace

Answer RunningBoard::get(const std::string& path, const httplib::Headers& extra) {
    httplib::Client client("127.0.0.1", port_);
    return answer_of(client.Get(path, extra));
}

Answer RunningBoard::post(const std::string& path, const std::string& body,
                          const httplib::Headers& extra) {
    httplib::Client client("127.0.0.1", port_);
    return answer_of(client.Post(path, extra, body, "application/json"));
}

Answer RunningBoard::del(const std::string& path) {
    httplib::Client client("127.0.0.1", port_);
    return answer_of(client.Delete(path));
}

std::string RunningBoard::new_game(const std::string& body) {
    const Answer created = post("/api/games", body);
    if (created.status != 201) throw std::runtime_error("no new game: " + created.body);
    return created.json.find("id")->string_value();
}

} // namespace web_testing
