/*
 * Serves the board's files and a JSON API over HTTP, with live events for a game. bind must come
 * before run: it sets the port that the Host check, the cookie name and the address use. Two I/O
 * threads accept connections and give each a Session on its own strand, which reads a request, has
 * refusal check it and passes it to a worker pool. There route makes an Answer from the assets or
 * Games; the Session sends it, or hands an event stream to its own thread. Atomic counters in Impl
 * cap connections, streams and body memory.
 */
#include "WebServer.h"

#include "Assets.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <future>
#include <list>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using Request = http::request<http::string_body>;

bool is_wildcard(const std::string& address) {
    return address == "0.0.0.0" || address == "::" || address == "[::]";
}

bool is_ipv6(const std::string& address) { return address.find(':') != std::string::npos; }

// Gathers the differences over the whole length instead of stopping at the first, so the time
// taken does not tell how many leading characters were right. Only a different length returns
// early.
bool same_secret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Takes eight hex digits from each of four random values, lowest four bits first, so 0x12345678
// gives "87654321". The token has 32 characters, none of which needs escaping in a URL or a
// cookie.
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
std::string cookie_value(std::string_view header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && header[at] == ' ') ++at;
        // Without a further ';' find gives npos, and min turns that into the end of the header;
        // `at` then moves past it and the loop ends.
        const std::size_t end = std::min(header.find(';', at), header.size());
        const std::string_view pair = header.substr(at, end - at);
        // The '=' must follow the name directly: looking for "morris-token-80" does not stop at
        // "morris-token-8080=...".
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        at = end + 1;
    }
    return "";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; in a query, '+' is a space.
std::string decoded(std::string_view text, bool query) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the '%': "%2F" gives 2 * 16 + 15 = 47, a '/'. A cut
        // or bad one, such as "%4" at the end or "%zz", is kept as it was written.
        const int high = i + 2 < text.size() && text[i] == '%' ? hex_digit(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += query && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// The value of `name` in a query string, if it is there.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    std::size_t at = 0;
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string_view pair = query.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        // The pair is split before it is decoded, so an escaped '&' or '=' stays part of a name or
        // value. The first match wins, and a name without '=' counts as there with an empty value:
        // "?token" gives "", not nullopt.
        if (decoded(pair.substr(0, equals), true) == name)
            return equals == std::string_view::npos ? "" : decoded(pair.substr(equals + 1), true);
        at = end + 1;
    }
    return std::nullopt;
}

// A missing field and an empty one both come back as "", and refusal treats them alike.
std::string field(const Request& req, std::string_view name) {
    const auto found = req.find(beast::string_view(name.data(), name.size()));
    return found == req.end() ? "" : std::string(found->value());
}

// What a request gets: an answer, or an event stream.
struct Answer {
    int status = 200;
    std::string type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<Subscriber> stream; // set: the body is this game's events
    // The game's id, kept so that the stream can be unsubscribed from that game when it ends.
    std::string stream_id;
};

Answer json_answer(const Reply& reply) {
    Answer answer;
    answer.status = reply.status;
    answer.body = reply.body;
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

// The body as a JSON object; an empty body is an empty object.
std::optional<Json> body_of(const Request& req, Answer& answer) {
    try {
        // On failure `answer` is filled with a 400 and nothing is returned, so a caller has to
        // return that answer without going on.
        Json body = Json::parse(req.body().empty() ? std::string_view("{}") : req.body());
        if (!body.is_object()) {
            answer = json_answer(error_reply(400, "the body must be a JSON object"));
            return std::nullopt;
        }
        return body;
    } catch (const JsonError& error) {
        answer = json_answer(error_reply(400, error.what()));
        return std::nullopt;
    }
}

// Runs an API call, turning bad fields into 400 and failures into 500.
template <typename Call>
Answer api(Call&& call) {
    // The call runs in a task of the worker pool, where an exception has no caller to catch it, so
    // it is made into an answer here.
    try {
        return json_answer(call());
    } catch (const JsonError& error) {
        return json_answer(error_reply(400, error.what()));
    } catch (const std::exception& error) {
        return json_answer(error_reply(500, std::string("the server failed: ") + error.what()));
    }
}

// Whole mebibytes are shown as MiB, the rest as KiB rounded down: 1048576 gives "1 MiB", 1572864
// gives "1536 KiB".
std::string kib(std::size_t bytes) {
    constexpr std::size_t mib = std::size_t{1024} * 1024;
    return bytes % mib == 0 ? std::to_string(bytes / mib) + " MiB"
                            : std::to_string(bytes / 1024) + " KiB";
}

} // namespace

// The state shared by the I/O threads, the workers and the streams' threads. Members are destroyed
// in reverse order, so what a Session touches in its destructor has to be declared before `io`,
// which may hold the last reference to it.
struct WebServer::Impl {
    Impl(Games& games, ServerConfig config);

    std::optional<std::string> refusal(const Request& req, const std::string& query) const;
    // The answer to an accepted request, on a worker thread.
    Answer route(const Request& req, const std::string& path, const std::string& query);
    void accept();
    // Starts the thread that sends a stream's events; false when stopping.
    bool add_stream(const std::shared_ptr<Subscriber>& subscriber, std::function<void()> pump);
    void stop_streams();

    Games& games;
    ServerConfig config;
    std::string host;
    int port = 0;
    // Empty unless an address to listen on was given; refusal then asks for no token, and no
    // cookie is set.
    std::string token;
    // Set by bind from the configuration and the descriptor limit; while it is 0, accept closes
    // whatever connects.
    std::size_t connection_cap = 0;
    // Before the io_context: the connections it still holds count down as it goes.
    std::atomic<std::size_t> connections{0};
    // A slot is taken in route before subscribing, and given back once: in route when subscribing
    // fails, otherwise by the stream's thread or by start_stream when no thread was started.
    std::atomic<std::size_t> open_streams{0};
    std::atomic<std::size_t> body_bytes{0}; // reserved by the bodies being read
    std::atomic<bool> stopping{false};
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer retry{io}; // accepting again after running out of descriptors
    asio::thread_pool workers;
    std::mutex streams_mutex; // guards streams and streams_closed
    struct Stream {
        std::shared_ptr<Subscriber> subscriber;
        std::thread thread;
        // Set by the thread as its last act, so that add_stream can pick out the threads it can
        // join without a wait. It is shared because both the thread and this entry use it.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Stream> streams;
    // Once true no thread is added, so the list that stop_streams takes is complete.
    bool streams_closed = false;
};

namespace {

// One connection: requests read with deadlines and limits, answered in turn.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The buffer may grow 4096 bytes past the header limit, which leaves the parser room to notice
    // an oversized head itself and have it answered with 431.
    Session(tcp::socket socket, WebServer::Impl& server)
        : stream_(std::move(socket)), server_(server),
          buffer_(server.config.max_header_bytes + 4096) {
        ++server_.connections;
    }
    // Runs when the last pending handler lets go of the session, since each handler holds a shared
    // pointer to it. Whichever way the connection ended, its share of the body budget and its
    // place under the cap come back here.
    ~Session() {
        release_body();
        --server_.connections;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void start() { read_head(); }

private:
    const ServerConfig& config() const { return server_.config; }

    // Begins each request on the connection. The parser is made anew because a Beast parser reads
    // one message, while buffer_ stays: it may already hold the first bytes of the next request.
    // The body of the previous request goes with its parser, and so does its reservation.
    void read_head() {
        release_body();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(config().max_header_bytes));
        parser_->body_limit(config().max_body_bytes);
        stream_.expires_after(config().head_deadline);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
    }

    void on_head(beast::error_code ec) {
        if (ec) return refuse_read(ec);
        const Request& req = parser_->get();
        const std::string_view target(req.target().data(), req.target().size());
        const std::size_t question = target.find('?');
        // The path is decoded whole, before route splits it, so "%2F" separates parts just as '/'
        // does. The query stays encoded, because query_value must find '&' and '=' before
        // decoding.
        path_ = decoded(target.substr(0, question), false);
        query_ = question == std::string_view::npos ? "" : std::string(target.substr(question + 1));
        if (const auto reason = server_.refusal(req, query_)) {
            // Refused before its body is read: the connection ends here.
            Answer answer = json_answer(error_reply(403, *reason));
            return send(std::move(answer), false);
        }
        if (parser_->is_done()) return dispatch();
        // Many bodies read at once could fill the memory, each within its cap.
        const auto length = parser_->content_length();
        // A chunked body does not tell its length, so the largest size allowed is reserved for it.
        const std::size_t wanted =
            length ? static_cast<std::size_t>(*length) : config().max_body_bytes;
        // Reserves the body's share before any of it is read. When another connection changes the
        // total in between, the exchange fails and puts the new total in `held`, so the limit is
        // tested again. With a limit of 100 and 70 held, a body of 30 is let in and one of 40 gets
        // a 503.
        std::size_t held = server_.body_bytes.load();
        do {
            if (held + wanted > config().max_bodies_bytes)
                return send(json_answer(error_reply(
                                503, "too many request bodies at once; try again shortly")),
                            false);
        } while (!server_.body_bytes.compare_exchange_weak(held, held + wanted));
        body_reserved_ = wanted;
        // Such a client holds its body back until it is told to go on, so the interim answer is
        // written first and the body read after it. The text is static because the buffer only
        // points to it while the write is under way.
        if (beast::iequals(field(req, "Expect"), "100-continue")) {
            static const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(config().write_deadline);
            asio::async_write(stream_, asio::buffer(go_on),
                              [self = shared_from_this()](beast::error_code error, std::size_t) {
                                  if (error) return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        stream_.expires_after(config().body_deadline);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->refuse_read(ec);
                             self->dispatch();
                         });
    }

    // A request that could not be read whole: an answer where one helps, and the end.
    void refuse_read(beast::error_code ec) {
        // What was read of the request goes now, and its share of the budget.
        parser_.reset();
        // Resets the count as well, so the destructor's later call gives nothing back twice.
        release_body();
        if (ec == http::error::header_limit)
            return send(json_answer(error_reply(431, "the request head is too large (at most " +
                                                         kib(config().max_header_bytes) + ")")),
                        false);
        if (ec == http::error::body_limit)
            return send(json_answer(error_reply(413, "the request body is too large (at most " +
                                                         kib(config().max_body_bytes) + ")")),
                        false);
        if (ec == http::error::bad_content_length)
            return send(json_answer(error_reply(400, "the request has a bad Content-Length")),
                        false);
        // The client has left, gone quiet for too long or broken off in mid-message, or the
        // operation was cancelled: no answer would help. end_of_stream is also the ordinary end of
        // a kept connection between two requests.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == http::error::partial_message)
            return close();
        send(json_answer(error_reply(400, "the request is malformed")), false);
    }

    void dispatch() {
        // The call may wait for the disk: it runs on a worker, the answer
        // goes back to this connection's strand.
        asio::post(server_.workers, [self = shared_from_this()] {
            // The worker may read the parser without a lock: no read is under way on this
            // connection, and the next one starts only after the answer has been sent.
            const Request& req = self->parser_->get();
            Answer answer = self->server_.route(req, self->path_, self->query_);
            // The page was opened with the token in its address, so the cookie lets its later
            // requests do without it. refusal has passed by this point, so the client has already
            // shown the token. The port is in the name because browsers share cookies between the
            // ports of a host, and two servers would overwrite each other's.
            if (!self->server_.token.empty() && query_value(self->query_, "token"))
                answer.headers.emplace_back(
                    "Set-Cookie", "morris-token-" + std::to_string(self->server_.port) + "=" +
                                      self->server_.token + "; Path=/; HttpOnly; SameSite=Strict");
            answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
            answer.headers.emplace_back("Referrer-Policy", "no-referrer");
            answer.headers.emplace_back("Content-Security-Policy",
                                        "default-src 'self'; frame-ancestors 'none'");
            // Back on the strand, where the stream and the parser may be used again. The lambda is
            // mutable so that the answer can be moved out of it instead of copied.
            asio::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
                if (answer.stream) return self->start_stream(answer);
                const Request& request = self->parser_->get();
                const bool head = request.method() == http::verb::head;
                self->send(std::move(answer), request.keep_alive(), head);
            });
        });
    }

    // Writes one answer and then reads the next request or closes. Answers given before the body
    // was read must pass keep_alive as false, or the unread body would be taken for the next
    // request's head. The response lives in a shared pointer held by the handler, since
    // async_write only refers to it.
    void send(Answer answer, bool keep_alive, bool head = false) {
        auto res = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(answer.status), 11);
        res->set(http::field::content_type, answer.type);
        for (const auto& [name, value] : answer.headers) res->set(name, value);
        res->keep_alive(keep_alive);
        // Set before the body is moved away, so a HEAD request learns the length that GET would
        // send, without the body.
        res->content_length(answer.body.size());
        if (!head) res->body() = std::move(answer.body);
        stream_.expires_after(config().write_deadline);
        http::async_write(
            stream_, *res,
            [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
                if (ec || !keep_alive || self->server_.stopping) return self->close();
                self->read_head();
            });
    }

    // Can be called repeatedly: after the first call the share is 0. Between requests it runs in
    // read_head, so a body counts until its answer has been written.
    void release_body() {
        server_.body_bytes -= body_reserved_;
        body_reserved_ = 0;
    }

    // Ends the sending side, then reads what the client still sends for a
    // moment: closing with unread data would reset the connection and could
    // lose the answer (a 413 to a client still sending its body).
    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // One deadline for the whole drain: it is not renewed with each read, so a client that
        // keeps sending is cut off after half a second.
        stream_.expires_after(std::chrono::milliseconds(500));
        drain();
    }

    void drain() {
        discard_.resize(4096);
        stream_.async_read_some(asio::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    // Loops until the client ends its side, the deadline passes or
                                    // the read fails, and then closes the socket for good.
                                    if (!ec) return self->drain();
                                    self->stream_.close();
                                });
    }

    // The answer's head, then the game's events from a thread of the stream's
    // own (an event waits on the game, not on the I/O), until either side ends.
    void start_stream(const Answer& answer) {
        // Written by hand because the body has no known length: it lasts until the connection
        // closes, as "Connection: close" announces. Cache-Control is already in the text, so the
        // loop leaves it out if the answer carries it.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                           "Cache-Control: no-store\r\nConnection: close\r\n";
        for (const auto& [name, value] : answer.headers)
            if (name != "Cache-Control")
                head.append(name).append(": ").append(value).append("\r\n");
        head += "\r\n";
        const std::shared_ptr<Subscriber> subscriber = answer.stream;
        const std::string id = answer.stream_id;
        auto self = shared_from_this();
        const bool added = server_.add_stream(
            subscriber, [self, subscriber, id, head = std::move(head)]() mutable {
                // The head goes out as if it were the first event, so a client already gone is
                // noticed by the same write.
                std::vector<std::string> events{std::move(head)};
                bool open = true;
                while (open) {
                    std::string out;
                    for (const std::string& event : events) out += event;
                    events.clear();
                    open = self->write_now(std::move(out));
                    // pop waits for events for at most the keep-alive time. False ends the stream;
                    // true without events makes the loop send a comment line, which an
                    // event-stream reader ignores, but which fails if the connection is dead.
                    if (open && !subscriber->pop(self->config().keep_alive, events)) break;
                    if (open && events.empty()) events.emplace_back(": keep-alive\n\n");
                }
                // Gives up the subscription and the slot on this thread, but closes the socket on
                // the strand, where the stream's other operations run.
                self->server_.games.unsubscribe(id, subscriber);
                --self->server_.open_streams;
                asio::post(self->stream_.get_executor(), [self] { self->stream_.close(); });
            });
        // The server is stopping and the thread was never started, so the subscription and the
        // slot it would have given back are released here.
        if (!added) {
            server_.games.unsubscribe(id, subscriber);
            --server_.open_streams;
            return close();
        }
        // The client closing its end ends the stream now, not at the next keep-alive.
        watch_.resize(64);
        // Reads from the socket beneath the stream, so the deadlines set for writes do not apply
        // to a client that rightly sends nothing. Completion for any reason, even bytes arriving,
        // closes the subscriber, which is how the stream's thread learns of it.
        stream_.socket().async_read_some(
            asio::buffer(watch_),
            [subscriber, self](beast::error_code, std::size_t) { subscriber->close(); });
    }

    // Writes from a stream's thread; false when the connection is gone.
    bool write_now(std::string data) {
        // Posts the write to the strand and blocks until it has finished. It must stay off the I/O
        // threads, which have to run that write; the stream's own thread can wait. Text and
        // promise are shared so that they last as long as the handlers that use them.
        auto done = std::make_shared<std::promise<bool>>();
        std::future<bool> written = done->get_future();
        auto text = std::make_shared<std::string>(std::move(data));
        asio::post(stream_.get_executor(), [self = shared_from_this(), done, text] {
            self->stream_.expires_after(self->config().write_deadline);
            asio::async_write(
                self->stream_, asio::buffer(*text),
                [done, text](beast::error_code ec, std::size_t) { done->set_value(!ec); });
        });
        try {
            // A stopped io_context drops the handler, and the promise with it.
            return written.get();
        } catch (const std::future_error&) {
            return false;
        }
    }

    beast::tcp_stream stream_;
    WebServer::Impl& server_;
    // Kept across requests, as it may hold bytes received beyond the end of the current one.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string path_;
    std::string query_;
    std::vector<char> watch_;
    std::vector<char> discard_;
    std::size_t body_reserved_ = 0; // of the server's body_bytes
};

} // namespace

// `config` is declared before `workers`, so it is already filled when the thread count is read
// from it. At least one worker is made, or requests would wait for ever.
WebServer::Impl::Impl(Games& games_, ServerConfig config_)
    : games(games_), config(std::move(config_)),
      workers(std::max<std::size_t>(config.worker_threads, 1)) {
    host = config.listen ? *config.listen : "127.0.0.1";
    // The resolver wants "::1", not "[::1]"; the brackets are put back where a URL or a Host is
    // formed.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (config.listen) token = new_token();
}

// Returns why a request is turned away, or nothing when it may go on. Host, Origin and
// Sec-Fetch-Site come before the token, so a request from a foreign page is refused even with the
// right cookie. The token is taken from the query, else the header, and from the cookie if that
// gave nothing.
std::optional<std::string> WebServer::Impl::refusal(const Request& req,
                                                    const std::string& query) const {
    // The page's own files come without a query: a browser carries the
    // token to them in a strict same-site cookie, set when the page loads.
    std::string given;
    if (const auto in_query = query_value(query, "token"))
        given = *in_query;
    else
        given = field(req, "X-Morris-Token");
    if (given.empty())
        given = cookie_value(field(req, "Cookie"), "morris-token-" + std::to_string(port));

    const std::string own_port = ":" + std::to_string(port);
    std::vector<std::string> hosts;
    if (!config.listen) {
        hosts = {"127.0.0.1" + own_port, "localhost" + own_port};
    } else {
        hosts = {(is_ipv6(host) ? "[" + host + "]" : host) + own_port};
        if (host == "127.0.0.1" || host == "::1") hosts.push_back("localhost" + own_port);
    }
    // A web page whose name has been made to resolve to this machine still sends its own name as
    // Host, and is stopped by this. On a wildcard address the names by which the machine is
    // reached are unknown, so there any Host that is not empty will do.
    const std::string asked = field(req, "Host");
    bool known = is_wildcard(host) && !asked.empty();
    for (const std::string& name : hosts) known = known || asked == name;
    if (!known) return "refused: the Host \"" + asked + "\" is not this server's";
    // Browsers name the page's origin here; it must be the very host and port that were asked.
    // Requests without the field pass, as a plain page load or a command-line client may not send
    // it.
    const std::string origin = field(req, "Origin");
    if (!origin.empty() && origin != "http://" + asked)
        return "refused: a page from \"" + origin + "\" may not use this server";
    // "none" stands for a request the user made directly, such as typing the address or opening a
    // bookmark.
    const std::string fetch_site = field(req, "Sec-Fetch-Site");
    if (!fetch_site.empty() && fetch_site != "same-origin" && fetch_site != "none")
        return "refused: a cross-site request (Sec-Fetch-Site: " + fetch_site + ")";
    if (!token.empty() && !same_secret(given, token))
        return given.empty() ? "refused: this server needs the token of its address"
                             : "refused: wrong token";
    return std::nullopt;
}

Answer WebServer::Impl::route(const Request& req, const std::string& path,
                              const std::string& query) {
    // HEAD is routed as GET and the Session leaves the body out; events, further down, takes GET
    // alone.
    const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
    const bool post = req.method() == http::verb::post;
    if (get)
        for (const assets::Asset& asset : assets::all)
            if (path == asset.path ||
                (path == "/" && std::string_view(asset.path) == "/index.html")) {
                Answer answer;
                answer.type = asset.type;
                answer.body.assign(reinterpret_cast<const char*>(asset.data), asset.size);
                answer.headers.emplace_back("Cache-Control", "no-cache");
                return answer;
            }

    // /api/games[/ID[/WHAT]]
    std::vector<std::string> parts;
    // The prefix must end the path or be followed by '/', so "/api/gamesX" is no such path.
    const std::string prefix = "/api/games";
    if (path.compare(0, prefix.size(), prefix) == 0 &&
        (path.size() == prefix.size() || path[prefix.size()] == '/')) {
        std::size_t at = prefix.size();
        while (at < path.size()) {
            // Each round starts on a '/' and takes the text up to the next one:
            // "/api/games/7/move" gives "7" and "move". "/api/games/" gives one empty part, which
            // is refused below.
            const std::size_t end = std::min(path.find('/', at + 1), path.size());
            parts.push_back(path.substr(at + 1, end - at - 1));
            at = end;
        }
    } else {
        return json_answer(error_reply(404, "no such path"));
    }
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); }) ||
        parts.size() > 2)
        return json_answer(error_reply(404, "no such path"));

    Answer answer;
    if (parts.empty()) {
        if (get) return api([&] { return games.list(); });
        if (post) {
            // When there is no usable body, body_of has put its 400 in `answer`, which is what
            // gets returned.
            if (const auto body = body_of(req, answer))
                return api([&] { return games.create(*body); });
            return answer;
        }
        return json_answer(error_reply(404, "no such path"));
    }
    const std::string& id = parts[0];
    if (parts.size() == 1) {
        if (get) return api([&] { return games.state(id); });
        if (req.method() == http::verb::delete_) return api([&] { return games.remove(id); });
        return json_answer(error_reply(404, "no such path"));
    }
    const std::string& what = parts[1];
    if (get && what == "position") {
        // Without a "ply" in the query, Games gets an empty string for it.
        return api([&] { return games.position(id, query_value(query, "ply").value_or("")); });
    }
    if (get && what == "record") {
        const std::optional<std::string> record = games.record(id);
        if (!record) return json_answer(error_reply(404, "no game with the id \"" + id + "\""));
        answer.type = "text/plain; charset=utf-8";
        answer.body = *record;
        answer.headers.emplace_back("Content-Disposition",
                                    "attachment; filename=\"morris-" + id + ".record\"");
        answer.headers.emplace_back("Cache-Control", "no-store");
        return answer;
    }
    if (req.method() == http::verb::get && what == "events") {
        // fetch_add returns the count before this stream: with a limit of 2, the third sees 2 and
        // is refused. Counting first and testing after keeps two requests at once from both taking
        // the last slot. Each failure below has to give the slot back.
        if (open_streams.fetch_add(1) >= config.max_streams) {
            --open_streams;
            return json_answer(error_reply(503, "too many open event streams (" +
                                                    std::to_string(config.max_streams) + ")"));
        }
        try {
            answer.stream = games.subscribe(id);
        } catch (const std::exception& error) {
            --open_streams;
            return json_answer(error_reply(500, std::string("the server failed: ") + error.what()));
        }
        if (!answer.stream) {
            --open_streams;
            return json_answer(error_reply(404, "no game with the id \"" + id + "\""));
        }
        // From here on the slot and the subscription belong to the Session, which gives both back
        // when the stream ends.
        answer.stream_id = id;
        return answer;
    }
    static const std::vector<std::string> changes = {"move", "undo", "redo",  "settings",
                                                     "hint", "stop", "rename"};
    // The method and the name are settled before the body is parsed, so an unknown path gets a 404
    // whatever its body holds.
    if (!post || std::find(changes.begin(), changes.end(), what) == changes.end())
        return json_answer(error_reply(404, "no such path"));
    const auto body = body_of(req, answer);
    if (!body) return answer;
    // What is left after the tests is "stop", since other names were refused above. A name added
    // to `changes` needs a branch of its own here, or it would stop the game's work instead.
    return api([&] {
        if (what == "move") return games.move(id, *body);
        if (what == "undo") return games.undo(id, *body, false);
        if (what == "redo") return games.undo(id, *body, true);
        if (what == "settings") return games.settings(id, *body);
        if (what == "hint") return games.hint(id, *body);
        if (what == "rename") return games.rename(id, *body);
        return games.stop(id);
    });
}

void WebServer::Impl::accept() {
    // One accept is pending at a time, and its handler starts the next. Each socket gets its own
    // strand, so the handlers of one connection do not run at once on the two I/O threads.
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopping) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly, not in a busy loop.
            retry.expires_after(std::chrono::milliseconds(20));
            retry.async_wait([this](beast::error_code error) {
                if (!error) accept();
            });
            return;
        }
        // Over the cap a connection is accepted and closed without an answer: left in the queue,
        // it would keep its client waiting.
        if (connections >= connection_cap) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            // Nothing here keeps the session: start puts a shared pointer in its first handler,
            // and later handlers carry it on.
            std::make_shared<Session>(std::move(socket), *this)->start();
        }
        accept();
    });
}

bool WebServer::Impl::add_stream(const std::shared_ptr<Subscriber>& subscriber,
                                 std::function<void()> pump) {
    // Held from the test of streams_closed to the push, so stop_streams either finds the new
    // thread in the list or keeps it from being started.
    const std::lock_guard lock(streams_mutex);
    if (streams_closed) return false;
    // The threads of ended streams are joined here, as new ones come.
    for (auto it = streams.begin(); it != streams.end();)
        if (*it->done) {
            // The thread has set `done` and is about to return, so this join hardly waits. A
            // std::thread must be joined before its entry is erased, or the program is terminated.
            it->thread.join();
            it = streams.erase(it);
        } else {
            ++it;
        }
    auto done = std::make_shared<std::atomic<bool>>(false);
    streams.push_back({subscriber, std::thread([pump = std::move(pump), done] {
                           pump();
                           *done = true;
                       }),
                       done});
    return true;
}

void WebServer::Impl::stop_streams() {
    std::list<Stream> ending;
    {
        // Closes the subscribers and takes the list under the lock, but joins after it is
        // released, so an add_stream that is waiting can go on and find the streams closed.
        const std::lock_guard lock(streams_mutex);
        streams_closed = true;
        for (Stream& stream : streams) stream.subscriber->close();
        ending.swap(streams);
    }
    for (Stream& stream : ending) stream.thread.join();
}

WebServer::WebServer(Games& games, ServerConfig config)
    : impl_(std::make_unique<Impl>(games, std::move(config))) {}

// Lets the workers finish what they have begun while Impl is still whole, since their tasks use
// it. run must have returned before this, as its threads use the same io_context.
WebServer::~WebServer() {
    stop();
    impl_->workers.join();
}

const std::string& WebServer::token() const { return impl_->token; }

// Opens the listening socket and returns the port. Only the first address the name resolves to is
// used. Each step is skipped once `ec` is set, so the first error decides, and it is reported as
// one std::runtime_error.
int WebServer::bind() {
    Impl& s = *impl_;
    const auto refuse = [&] {
        return std::runtime_error("cannot listen on " + s.host + " port " +
                                  std::to_string(s.config.port) +
                                  (s.config.port ? " (in use, or not an address of this machine)"
                                                 : " (not an address of this machine?)"));
    };
    beast::error_code ec;
    tcp::resolver resolver(s.io);
    const auto found =
        resolver.resolve(s.host, std::to_string(s.config.port),
                         tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty()) throw refuse();
    const tcp::endpoint endpoint = found.begin()->endpoint();
    s.acceptor.open(endpoint.protocol(), ec);
    // Not SO_REUSEPORT: a second server on the same port must fail, not share
    // the connections of the first.
    if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(1024, ec);
    if (ec) throw refuse();
    // With port 0 the system picks a free one, so the real number is read back from the socket.
    s.port = s.acceptor.local_endpoint().port();
    // Each connection is a descriptor: keep some for records and the engine.
    rlimit files{};
    std::size_t cap = s.config.max_connections;
    // Holds 64 descriptors back: a limit of 1024 leaves at most 960 connections, and one of 128 or
    // less leaves 64, so the subtraction cannot wrap round.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        cap = std::min<std::size_t>(cap, files.rlim_cur > 128 ? files.rlim_cur - 64 : 64);
    s.connection_cap = cap;
    return s.port;
}

// Valid after bind, which sets the port. An IPv6 host gets its brackets back, and the token, if
// there is one, is put in the query, where refusal looks first.
std::string WebServer::address() const {
    const Impl& s = *impl_;
    const std::string shown = is_ipv6(s.host) ? "[" + s.host + "]" : s.host;
    return "http://" + shown + ":" + std::to_string(s.port) + "/" +
           (s.token.empty() ? "" : "?token=" + s.token);
}

void WebServer::run() {
    Impl& s = *impl_;
    if (s.stopping) return;
    // Posted before the threads start, because an io_context without work lets run return at once.
    // From then on the pending accept keeps it busy until stop.
    asio::post(s.io, [&s] { s.accept(); });
    // Two threads for the I/O: a connection's work there is small (parsing, copying).
    std::thread second([&s] { s.io.run(); });
    s.io.run();
    second.join();
}

void WebServer::stop() {
    Impl& s = *impl_;
    // The first call does the work; a later one, such as the destructor's, returns at once.
    if (s.stopping.exchange(true)) return;
    asio::post(s.io, [&s] {
        beast::error_code ignored;
        s.acceptor.close(ignored);
        s.retry.cancel();
    });
    s.games.close_streams();
    // The streams' last writes need the I/O threads, so they end first.
    s.stop_streams();
    // Makes both run calls return without waiting for open connections. Their handlers stay in the
    // io_context and are dropped, with their sessions, when it is destroyed.
    s.io.stop();
}

} // namespace web
