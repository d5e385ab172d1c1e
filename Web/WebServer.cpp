#include "WebServer.h"

#include "Assets.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace web {

namespace {

bool is_wildcard(const std::string& address) {
    return address == "0.0.0.0" || address == "::" || address == "[::]";
}

bool is_ipv6(const std::string& address) { return address.find(':') != std::string::npos; }

bool same_secret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string new_token() {
    std::random_device device;
    static const char* const hex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        unsigned value = device();
        for (int k = 0; k < 8; ++k, value >>= 4) token += hex[value & 15];
    }
    return token;
}

// The value of the cookie `name` in a Cookie header, or empty.
std::string cookie_value(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && header[at] == ' ') ++at;
        const std::size_t end = std::min(header.find(';', at), header.size());
        const std::string pair = header.substr(at, end - at);
        if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 &&
            pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        at = end + 1;
    }
    return "";
}

void answer(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(reply.body, "application/json");
}

// The body as a JSON object; an empty body is an empty object.
std::optional<Json> body_of(const httplib::Request& req, httplib::Response& res) {
    try {
        Json body = Json::parse(req.body.empty() ? std::string_view("{}") : req.body);
        if (!body.is_object()) {
            answer(res, error_reply(400, "the body must be a JSON object"));
            return std::nullopt;
        }
        return body;
    } catch (const JsonError& error) {
        answer(res, error_reply(400, error.what()));
        return std::nullopt;
    }
}

// Runs an API call, turning bad fields into 400 and failures into 500.
template <typename Call>
void api(httplib::Response& res, Call&& call) {
    try {
        answer(res, call());
    } catch (const JsonError& error) {
        answer(res, error_reply(400, error.what()));
    } catch (const std::exception& error) {
        answer(res, error_reply(500, std::string("the server failed: ") + error.what()));
    }
}

} // namespace

WebServer::WebServer(Games& games, ServerConfig config)
    : games_(games), config_(std::move(config)), server_(std::make_unique<httplib::Server>()) {
    host_ = config_.listen ? *config_.listen : "127.0.0.1";
    if (host_.size() > 2 && host_.front() == '[' && host_.back() == ']')
        host_ = host_.substr(1, host_.size() - 2);
    if (config_.listen) token_ = new_token();
    set_up();
}

WebServer::~WebServer() { stop(); }

int WebServer::bind() {
    const int port = config_.port == 0
                         ? server_->bind_to_any_port(host_)
                         : (server_->bind_to_port(host_, config_.port) ? config_.port : -1);
    if (port <= 0)
        throw std::runtime_error("cannot listen on " + host_ + " port " +
                                 std::to_string(config_.port) +
                                 (config_.port ? " (in use, or not an address of this machine)"
                                               : " (not an address of this machine?)"));
    port_ = port;
    // httplib listens with a backlog of 5, too few for a burst of
    // connections; listening again only raises it.
    if (socket_ >= 0) ::listen(socket_, 1024);
    return port;
}

std::string WebServer::address() const {
    const std::string shown = is_ipv6(host_) ? "[" + host_ + "]" : host_;
    return "http://" + shown + ":" + std::to_string(port_) + "/" +
           (token_.empty() ? "" : "?token=" + token_);
}

void WebServer::run() {
    in_run_ = true;
    if (!stopping_) server_->listen_after_bind();
    in_run_ = false;
}

void WebServer::stop() {
    stopping_ = true;
    games_.close_streams();
    // A stop that comes as run() starts waits until httplib can take it.
    while (in_run_ && !server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
}

std::optional<std::string> WebServer::refusal(const std::string& host, const std::string& origin,
                                              const std::string& fetch_site,
                                              const std::string& token) const {
    const std::string port = ":" + std::to_string(port_);
    std::vector<std::string> hosts;
    if (!config_.listen) {
        hosts = {"127.0.0.1" + port, "localhost" + port};
    } else {
        hosts = {(is_ipv6(host_) ? "[" + host_ + "]" : host_) + port};
        if (host_ == "127.0.0.1" || host_ == "::1") hosts.push_back("localhost" + port);
    }
    bool known = is_wildcard(host_) && !host.empty();
    for (const std::string& name : hosts) known = known || host == name;
    if (!known) return "refused: the Host \"" + host + "\" is not this server's";
    if (!origin.empty() && origin != "http://" + host)
        return "refused: a page from \"" + origin + "\" may not use this server";
    if (!fetch_site.empty() && fetch_site != "same-origin" && fetch_site != "none")
        return "refused: a cross-site request (Sec-Fetch-Site: " + fetch_site + ")";
    if (!token_.empty() && !same_secret(token, token_))
        return token.empty() ? "refused: this server needs the token of its address"
                             : "refused: wrong token";
    return std::nullopt;
}

void WebServer::set_up() {
    httplib::Server& s = *server_;
    const std::size_t threads = std::max<std::size_t>(config_.connection_threads, 4);
    s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Not httplib's default SO_REUSEPORT: a second server on the same port
    // must fail, not share the connections of the first.
    s.set_socket_options([this](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        socket_ = sock;
    });
    // Headers and body go out in separate writes: without this, Nagle's
    // algorithm and delayed acknowledgements hold each answer for 40 ms.
    s.set_tcp_nodelay(true);
    s.set_payload_max_length(config_.max_body_bytes);
    // One request per connection: a thread then serves the next waiting
    // connection at once instead of idling on a kept-alive one, which keeps
    // the wait fair when there are more clients than threads (see the
    // benchmark). Connecting again costs little on loopback.
    s.set_keep_alive_max_count(1);
    s.set_read_timeout(10);
    s.set_write_timeout(10);

    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // The page's own files come without a query: a browser carries the
        // token to them in a strict same-site cookie, set when the page loads.
        const std::string cookie = "morris-token-" + std::to_string(port_);
        std::string token = req.has_param("token") ? req.get_param_value("token")
                                                   : req.get_header_value("X-Morris-Token");
        if (token.empty()) token = cookie_value(req.get_header_value("Cookie"), cookie);
        if (const auto reason =
                refusal(req.get_header_value("Host"), req.get_header_value("Origin"),
                        req.get_header_value("Sec-Fetch-Site"), token)) {
            answer(res, error_reply(403, *reason));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!token_.empty() && req.has_param("token"))
            res.set_header("Set-Cookie",
                           cookie + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        std::string message = "the request was refused";
        if (res.status == 404) message = "no such path";
        if (res.status == 413) message = "the request body is too large (at most 1 MiB)";
        if (res.status == 400) message = "the request is malformed";
        answer(res, error_reply(res.status, message));
    });
    s.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr& error) {
            std::string what = "an unknown exception";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) { // NOLINT(bugprone-empty-catch)
            }
            answer(res, error_reply(500, "the server failed: " + what));
        });

    for (const assets::Asset& asset : assets::all) {
        const std::string path = asset.path;
        const auto serve = [asset](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(reinterpret_cast<const char*>(asset.data), asset.size, asset.type);
        };
        s.Get(path, serve);
        if (path == "/index.html") s.Get("/", serve);
    }

    s.Get("/api/games", [this](const httplib::Request&, httplib::Response& res) {
        api(res, [&] { return games_.list(); });
    });
    s.Post("/api/games", [this](const httplib::Request& req, httplib::Response& res) {
        if (const auto body = body_of(req, res)) api(res, [&] { return games_.create(*body); });
    });
    s.Get("/api/games/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
        api(res, [&] { return games_.state(req.matches[1]); });
    });
    s.Get("/api/games/([^/]+)/position",
          [this](const httplib::Request& req, httplib::Response& res) {
              api(res, [&] { return games_.position(req.matches[1], req.get_param_value("ply")); });
          });
    s.Get("/api/games/([^/]+)/record", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        const std::optional<std::string> record = games_.record(id);
        if (!record) return answer(res, error_reply(404, "no game with the id \"" + id + "\""));
        res.set_header("Content-Disposition", "attachment; filename=\"morris-" + id + ".record\"");
        res.set_header("Cache-Control", "no-store");
        res.set_content(*record, "text/plain; charset=utf-8");
    });
    const auto post = [this](const std::string& what, auto call) {
        server_->Post("/api/games/([^/]+)/" + what,
                      [call](const httplib::Request& req, httplib::Response& res) {
                          if (const auto body = body_of(req, res))
                              api(res, [&] { return call(req.matches[1].str(), *body); });
                      });
    };
    post("move", [this](const std::string& id, const Json& b) { return games_.move(id, b); });
    post("undo",
         [this](const std::string& id, const Json& b) { return games_.undo(id, b, false); });
    post("redo", [this](const std::string& id, const Json& b) { return games_.undo(id, b, true); });
    post("settings",
         [this](const std::string& id, const Json& b) { return games_.settings(id, b); });
    post("hint", [this](const std::string& id, const Json& b) { return games_.hint(id, b); });
    post("stop", [this](const std::string& id, const Json&) { return games_.stop(id); });
    post("rename", [this](const std::string& id, const Json& b) { return games_.rename(id, b); });
    s.Delete("/api/games/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
        api(res, [&] { return games_.remove(req.matches[1]); });
    });

    s.Get("/api/games/([^/]+)/events", [this](const httplib::Request& req, httplib::Response& res) {
        // Each stream holds a connection thread: half of them stay for the rest.
        const std::size_t cap = std::max<std::size_t>(config_.connection_threads / 2, 1);
        if (streams_.fetch_add(1) >= cap) {
            --streams_;
            return answer(
                res, error_reply(503, "too many open event streams (" + std::to_string(cap) + ")"));
        }
        const std::string id = req.matches[1];
        std::shared_ptr<Subscriber> subscriber;
        try {
            subscriber = games_.subscribe(id);
        } catch (const std::exception& error) {
            --streams_;
            return answer(res, error_reply(500, std::string("the server failed: ") + error.what()));
        }
        if (!subscriber) {
            --streams_;
            return answer(res, error_reply(404, "no game with the id \"" + id + "\""));
        }
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [subscriber](std::size_t, httplib::DataSink& sink) {
                std::vector<std::string> events;
                if (!subscriber->pop(std::chrono::seconds(15), events)) {
                    sink.done();
                    return true;
                }
                if (events.empty()) events.emplace_back(": keep-alive\n\n");
                for (const std::string& event : events)
                    if (!sink.write(event.data(), event.size())) return false;
                return true;
            },
            [this, id, subscriber](bool) {
                games_.unsubscribe(id, subscriber);
                --streams_;
            });
    });
}

} // namespace web
