// The web board's API as a front end uses it: HTTP on loopback, JSON bodies,
// the module loaded with dlopen behind it.
#include "LoadedModule.h"
#include "Record.h"
#include "WebServerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using web::Json;
using web_testing::Answer;
using web_testing::RunningBoard;

// The pointer from find is used unchecked, so the object must have a numeric seq at its top level.
// Tests pass whole states, but also move and settings answers, which carry seq beside or in place
// of a nested state.
std::int64_t seq_of(const Json& state) {
    return static_cast<std::int64_t>(state.find("seq")->number_value());
}

std::vector<std::string> texts(const Json& array) {
    std::vector<std::string> out;
    for (const Json& item : array.items()) out.push_back(item.string_value());
    return out;
}

std::vector<std::string> moves_of(const Json& state) { return texts(*state.find("moves")); }

// Keys the legal list by move text, so its order in the answer does not matter and two maps
// compare directly. A move listed twice would collapse into one entry with the later status.
std::map<std::string, std::string> legal_of(const Json& state) {
    std::map<std::string, std::string> legal;
    for (const Json& item : state.find("legal")->items())
        legal[item.find("move")->string_value()] = item.find("status")->string_value();
    return legal;
}

// The seq names the state the move was chosen for. A current seq lets a move be judged by the
// rules, while an outdated one is answered with 409. The move text goes through json_string, so it
// may hold characters that need escaping.
std::string move_body(const std::string& move, std::int64_t seq) {
    return "{\"move\":" + web::json_string(move) + ",\"seq\":" + std::to_string(seq) + "}";
}

// A file that cannot be opened gives an empty string rather than an error, so callers notice it
// through the comparison or parse that follows.
std::string read_whole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Reads the event stream of `id` until `enough` says so or 20 seconds pass;
// `on_first` runs once the first event has arrived.
std::string read_events(RunningBoard& board, const std::string& id,
                        const std::function<bool(const std::string&)>& enough,
                        const std::function<void()>& on_first = {}) {
    std::string received;
    bool first = true;
    httplib::Client client("127.0.0.1", board.port());
    // Bounds a silent stream. The clock test in the receiver below runs when data arrives, so
    // without this timeout a server that sends nothing would not be caught by it.
    client.set_read_timeout(20);
    const auto start = std::chrono::steady_clock::now();
    // Data may arrive cut at any point, so the pieces are joined and both tests look at the whole
    // text so far. Returning false from the receiver makes httplib drop the connection, which is
    // how an otherwise endless stream is ended.
    client.Get("/api/games/" + id + "/events", [&](const char* data, std::size_t size) {
        received.append(data, size);
        // A blank line ends an event in the event-stream format. Waiting for it means the stream
        // is known to be open before on_first changes the game, so the change cannot slip past
        // unseen. The callback runs inside the receiver, so its own request has to use another
        // connection.
        if (first && received.find("\n\n") != std::string::npos) {
            first = false;
            if (on_first) on_first();
        }
        return !enough(received) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(20);
    });
    return received;
}

// The search resumes one character after each match, so overlapping matches would count
// separately. The event names counted here cannot overlap themselves.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// A record from a state text and moves, as Host/Record.h writes it.
std::string record_text(const std::string& state, const std::vector<std::string>& moves = {}) {
    return host::write_record({state, moves});
}

TEST(WebSecurity, RefusesForeignHostOriginAndCrossSiteFetches) {
    RunningBoard board;
    const std::string own = "127.0.0.1:" + std::to_string(board.port());
    struct Case {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    // The rows vary one part at a time. A foreign name with the right port and the right name with
    // port 1 are both refused, so name and port both count. The https origin has the right host
    // and port, so the scheme counts too. The row without headers shows that a client that sends
    // no Origin or Sec-Fetch-Site is served.
    const std::vector<Case> cases = {
        {"own host", {}, 200},
        {"localhost", {{"Host", "localhost:" + std::to_string(board.port())}}, 200},
        {"foreign host", {{"Host", "evil.example"}}, 403},
        {"rebound name with our port",
         {{"Host", "evil.example:" + std::to_string(board.port())}},
         403},
        {"other port", {{"Host", "127.0.0.1:1"}}, 403},
        {"own origin", {{"Origin", "http://" + own}}, 200},
        {"foreign origin", {{"Origin", "http://evil.example"}}, 403},
        {"null origin", {{"Origin", "null"}}, 403},
        {"https origin", {{"Origin", "https://" + own}}, 403},
        {"cross-site", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"same-site", {{"Sec-Fetch-Site", "same-site"}}, 403},
        {"same-origin", {{"Sec-Fetch-Site", "same-origin"}}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new game for each row keeps an accepted move from spilling into the next one: seq 1 is
        // current again and the expected move count starts from zero. It is created without the
        // row's headers, so it exists even where the row is refused.
        const std::string id = board.new_game();
        for (const std::string& path :
             std::vector<std::string>{"/", "/api/games", "/api/games/" + id}) {
            const Answer answer = board.get(path, c.headers);
            EXPECT_EQ(answer.status, c.status) << path;
            if (c.status == 403) {
                EXPECT_NE(answer.body.find("refused"), std::string::npos);
            }
        }
        const Answer moved =
            board.post("/api/games/" + id + "/move", move_body(".A.", 1), c.headers);
        EXPECT_EQ(moved.status, c.status);
        // Read back without the row's headers, so a refused row can be inspected too. The status
        // alone would not show whether a refused move had still been played.
        EXPECT_EQ(moves_of(board.get("/api/games/" + id).json).size(), c.status == 200 ? 1U : 0U);
    }
}

TEST(WebSecurity, WithListenEveryRequestNeedsTheToken) {
    web::ServerConfig config;
    config.listen = "127.0.0.1";
    RunningBoard board(config);
    const std::string token = board.server().token();
    ASSERT_EQ(token.size(), 32U);
    EXPECT_EQ(board.server().address(),
              "http://127.0.0.1:" + std::to_string(board.port()) + "/?token=" + token);
    // Changes the first digit to one that surely differs and keeps the length at 32, so the
    // refusals below depend on the content of the token and not on its size.
    std::string wrong = token;
    wrong[0] = wrong[0] == '0' ? '1' : '0';

    EXPECT_EQ(board.get("/").status, 403);
    EXPECT_EQ(board.get("/api/games").status, 403);
    EXPECT_EQ(board.post("/api/games", "{}").status, 403);
    EXPECT_EQ(board.get("/api/games?token=" + wrong).status, 403);
    EXPECT_EQ(board.get("/api/games", {{"X-Morris-Token", wrong}}).status, 403);
    EXPECT_EQ(board.get("/api/games?token=").status, 403);
    EXPECT_EQ(board.get("/?token=" + token).status, 200);
    EXPECT_EQ(board.get("/api/games?token=" + token).status, 200);
    EXPECT_EQ(board.get("/api/games", {{"X-Morris-Token", token}}).status, 200);
    // The page's files load with the cookie that the page's address set.
    httplib::Client client("127.0.0.1", board.port());
    // A plain client is used here because the response header is needed. The part before the first
    // semicolon is what a browser sends back; the rest are attributes for the browser itself.
    const auto page = client.Get("/?token=" + token);
    ASSERT_TRUE(page);
    const std::string set = page->get_header_value("Set-Cookie");
    const std::string cookie = set.substr(0, set.find(';'));
    // Browsers do not keep cookies apart by port. With the port in the name, two boards on one
    // host do not overwrite each other's cookie, and the right token under the name for port 1 is
    // refused below.
    EXPECT_EQ(cookie, "morris-token-" + std::to_string(board.port()) + "=" + token);
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos);
    // The leading a=b shows that the cookie is found among others. Two lines down, one extra digit
    // at the end of the value is enough for a refusal.
    EXPECT_EQ(board.get("/index.html", {{"Cookie", "a=b; " + cookie}}).status, 200);
    EXPECT_EQ(board.get("/index.html", {{"Cookie", "morris-token-1=" + token}}).status, 403);
    EXPECT_EQ(board.get("/index.html", {{"Cookie", cookie + "0"}}).status, 403);
    // A refused creation made nothing.
    const Answer list = board.get("/api/games?token=" + token);
    EXPECT_TRUE(list.json.find("games")->items().empty());
}

// Only the whole token opens the server, whichever way it comes.
TEST(WebSecurity, WithListenOnlyTheWholeTokenIsAccepted) {
    web::ServerConfig config;
    config.listen = "127.0.0.1";
    RunningBoard board(config);
    const std::string token = board.server().token();
    std::string changed = token;
    // Differs from the real token in its last digit alone, so a comparison that stopped early
    // would let it through.
    changed.back() = changed.back() == '0' ? '1' : '0';
    const std::string cookie = "morris-token-" + std::to_string(board.port()) + "=";
    // The lengths are 16, 31, 32, 33 and 0, which covers a prefix, a full-length mismatch, a token
    // with something after it, and none at all.
    const struct {
        const char* name;
        std::string token;
    } refused[] = {
        {"first half", token.substr(0, 16)},
        {"all but the last digit", token.substr(0, 31)},
        {"last digit changed", changed},
        {"one digit longer", token + "0"},
        {"empty", ""},
    };
    // Each text is tried in the query, the header and the cookie, and once with a request that
    // would create a game. The empty list at the end shows that none of those posts took effect.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(board.get("/api/games?token=" + c.token).status, 403);
        EXPECT_EQ(board.get("/api/games", {{"X-Morris-Token", c.token}}).status, 403);
        EXPECT_EQ(board.get("/index.html", {{"Cookie", cookie + c.token}}).status, 403);
        EXPECT_EQ(board.post("/api/games?token=" + c.token, "{}").status, 403);
    }
    // The same hand-built cookie name works with the real token, so the cookie refusals above come
    // from the value and not from a misspelt name.
    EXPECT_EQ(board.get("/index.html", {{"Cookie", cookie + token}}).status, 200);
    EXPECT_TRUE(board.get("/api/games?token=" + token).json.find("games")->items().empty());
}

TEST(WebLimits, OversizeBodiesAndRecordsAreRefusedWithAMessage) {
    RunningBoard board;
    // One byte over 1 MiB, that is 1048577 spaces. The body is not JSON either, so the 413 shows
    // that the size is judged before the content.
    const Answer huge = board.post("/api/games", std::string(1024 * 1024 + 1, ' '));
    EXPECT_EQ(huge.status, 413);
    EXPECT_NE(huge.json.find("error"), nullptr) << huge.body;

    std::vector<std::string> moves(40000, " A.");
    const std::string record = record_text("", moves);
    // These two bounds hold the premise of the second case: the record is over 256 KiB, yet below
    // the whole-body size tried above. If the record format changes its length per move, they fail
    // here instead of letting the 413 come from the other limit. The word "record" in the message
    // tells the two apart as well.
    ASSERT_GT(record.size(), 256U * 1024);
    ASSERT_LT(record.size(), 1000U * 1024);
    const Answer big = board.post("/api/games", "{\"record\":" + web::json_string(record) + "}");
    EXPECT_EQ(big.status, 413);
    EXPECT_NE(big.json.find("error")->string_value().find("record"), std::string::npos);
    EXPECT_TRUE(board.get("/api/games").json.find("games")->items().empty());
}

TEST(WebErrors, MalformedBodiesChangeNothing) {
    RunningBoard board;
    const std::string id = board.new_game();
    // Each body breaks one thing: unfinished text, a top level that is no object, a missing or
    // wrongly typed field, a fractional or repeated seq, text after the end, a bad escape, half of
    // a surrogate pair, NaN, nesting 200 deep, and a raw control character inside a string. The
    // rest of each body is kept plausible, so the 400 can be traced to that fault.
    const std::vector<std::string> bodies = {
        "{",
        "[1,2]",
        "\"move\"",
        "{\"move\":\" A.\"}",
        "{\"seq\":1}",
        "{\"move\":5,\"seq\":1}",
        "{\"move\":\" A.\",\"seq\":\"1\"}",
        "{\"move\":\" A.\",\"seq\":1.5}",
        "{\"move\":\" A.\",\"seq\":1,\"seq\":1}",
        "{\"move\":\" A.\",\"seq\":1} trailing",
        "{\"move\":\"\\q\",\"seq\":1}",
        "{\"move\":\"\\ud800\",\"seq\":1}",
        "{\"move\":\" A.\",\"seq\":NaN}",
        std::string(200, '[') + std::string(200, ']'),
        std::string("{\"move\":\"\x01\",\"seq\":1}"),
    };
    for (const std::string& body : bodies) {
        const Answer answer = board.post("/api/games/" + id + "/move", body);
        EXPECT_EQ(answer.status, 400) << body;
        ASSERT_NE(answer.json.find("error"), nullptr) << body;
        EXPECT_FALSE(answer.json.find("error")->string_value().empty());
    }
    // The same for creation, where the values are well-formed JSON but of the wrong type or out of
    // range. The game count below stays at 1, so no half-made game is left behind.
    for (const std::string body : {"{\"computer\":[true]}", "{\"level\":0}", "{\"level\":11}",
                                   "{\"thinkMs\":1}", "{\"mode\":\"chess\"}", "{\"record\":7}"}) {
        EXPECT_EQ(board.post("/api/games", body).status, 400) << body;
    }
    const Answer state = board.get("/api/games/" + id);
    // A new game starts at seq 1 and an accepted change raises it, so an unchanged seq together
    // with an empty move list shows that none of the bodies got through.
    EXPECT_EQ(seq_of(state.json), 1);
    EXPECT_TRUE(moves_of(state.json).empty());
    EXPECT_EQ(board.get("/api/games").json.find("games")->items().size(), 1U);
}

TEST(WebErrors, UnknownIdsAndPathsAreNotFound) {
    RunningBoard board;
    board.new_game();
    // The first id has the right form but names no game. The others are upper case, too short, and
    // a path that climbs out of the directory once %2F is decoded. All must look alike to the
    // caller: a 404, with an error object for the posts.
    for (const std::string& id : std::vector<std::string>{"0123456789abcdef", "0123456789ABCDEF",
                                                          "short", "..%2F..%2Fetc"}) {
        SCOPED_TRACE(id);
        const std::string base = "/api/games/" + id;
        for (const std::string& get :
             std::vector<std::string>{"", "/events", "/record", "/position?ply=0"})
            EXPECT_EQ(board.get(base + get).status, 404) << get;
        for (const std::string& post :
             std::vector<std::string>{"/move", "/undo", "/redo", "/settings", "/hint", "/stop"}) {
            // The body would be a valid move for a new game, so the 404 is about the id and not
            // about the content.
            const Answer answer = board.post(base + post, "{\"move\":\" A.\",\"seq\":1}");
            EXPECT_EQ(answer.status, 404) << post;
            EXPECT_NE(answer.json.find("error"), nullptr) << post;
        }
    }
    EXPECT_EQ(board.get("/no-such-file.js").status, 404);
}

TEST(WebMoves, RefusedMoveGivesTheModulesMessageAndChangesNothing) {
    RunningBoard board;
    const std::string id = board.new_game();
    ASSERT_EQ(board.post("/api/games/" + id + "/move", move_body(" A.", 1)).status, 200);
    // The expected text is taken from the module itself by playing the same two moves, so the test
    // does not have to change when the wording does.
    const auto game = testing_support::make_game();
    ASSERT_EQ(game->move(" A.").status, Continue);
    const MoveResult refused = game->move(" A.");
    ASSERT_EQ(refused.status, Invalid);

    // Seq 2 is current after the first move. The answer is therefore 422, for a move against the
    // rules, and not the 409 that an outdated seq gets.
    const Answer answer = board.post("/api/games/" + id + "/move", move_body(" A.", 2));
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.json.find("error")->string_value(), refused.message);
    const Answer state = board.get("/api/games/" + id);
    EXPECT_EQ(seq_of(state.json), 2);
    // Kept in its canonical text.
    EXPECT_EQ(moves_of(state.json), std::vector<std::string>{".A."});
}

TEST(WebMoves, TheEndNamesTheWinnerAndWhyAndLaterMovesAreRefused) {
    RunningBoard board;
    // X to move closes a mill on a board where O has three pieces left.
    const std::string id = board.new_game(
        "{\"record\":" + web::json_string(record_text("0 0 0\n00........0...0...1..11.\n")) + "}");
    const Answer start = board.get("/api/games/" + id);
    // X stands on A, B, K and O, and O on S, V and W. Stepping from O to C closes A-B-C, and
    // taking any of the three pieces wins, so OCS, OCV and OCW are marked "won". The loop keeps
    // the last in map order, OCW, and the later check on the removed piece reads its third letter.
    std::string winning;
    for (const auto& [move, status] : legal_of(start.json))
        if (status == "won") winning = move;
    ASSERT_FALSE(winning.empty()) << start.body;
    const Answer won = board.post("/api/games/" + id + "/move", move_body(winning, 1));
    ASSERT_EQ(won.status, 200);
    const Json& state = *won.json.find("state");
    EXPECT_EQ(state.find("status")->string_value(), "won");
    EXPECT_EQ(state.find("winner")->number_value(), 0);
    EXPECT_EQ(state.find("reason")->string_value(), "O is down to two pieces.");
    EXPECT_TRUE(state.find("legal")->items().empty());
    ASSERT_NE(state.find("last")->find("removed"), nullptr);
    EXPECT_EQ(state.find("last")->find("removed")->string_value(), std::string(1, winning[2]));

    // Sent with the current seq 2, so the 409 is for the finished game and not for an outdated
    // state, as the message confirms.
    const Answer late = board.post("/api/games/" + id + "/move", move_body(winning, 2));
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.json.find("error")->string_value(), "The game is over.");
    EXPECT_EQ(seq_of(board.get("/api/games/" + id).json), 2);
}

TEST(WebMoves, ARepeatedPositionIsFlaggedBeforeAndNamedAfter) {
    RunningBoard board;
    // X on B D F H, O on Q S U W: no mills, and each side steps back and forth.
    const std::string id = board.new_game(
        "{\"record\":" + web::json_string(record_text("0 0 0\n.0.0.0.0........1.1.1.1.\n")) + "}");
    // Four steps bring back the same board with the same side to move. The loop allows two rounds,
    // 8 plies, and stops at the first move flagged as repeating.
    const std::vector<std::string> cycle = {"BA.", "WX.", "AB.", "XW."};
    bool flagged = false;
    for (std::size_t i = 0; i < 2 * cycle.size() && !flagged; ++i) {
        const Answer before = board.get("/api/games/" + id);
        const std::string& move = cycle[i % cycle.size()];
        for (const Json& item : before.json.find("legal")->items())
            if (item.find("move")->string_value() == move)
                flagged = item.find("repeats")->boolean_value();
        // The flag read from the list decides what is expected, first of the status listed with
        // the move and then of the state after playing it. So three reports of the same fact must
        // agree. A move missing from the list makes at() throw, which fails the test.
        EXPECT_EQ(legal_of(before.json).at(move), flagged ? "draw" : "continue");
        const Answer after =
            board.post("/api/games/" + id + "/move", move_body(move, seq_of(before.json)));
        ASSERT_EQ(after.status, 200) << after.body;
        const Json& state = *after.json.find("state");
        EXPECT_EQ(state.find("status")->string_value(), flagged ? "draw" : "playing");
        if (flagged) {
            EXPECT_EQ(state.find("reason")->string_value(),
                      "A position repeated since the last capture.");
        }
    }
    // Without this the test would also pass if no repetition were ever reported.
    EXPECT_TRUE(flagged);
}

TEST(WebConcurrency, RacingMovesOnOneGameLetOneWinAndKeepTheRecord) {
    RunningBoard board;
    const std::string id = board.new_game();
    constexpr int racers = 8;
    for (int round = 0; round < 12; ++round) {
        const Answer state = board.get("/api/games/" + id);
        // All racers send this one seq. The first accepted move raises it, which leaves the other
        // seven outdated whichever order the server takes them in.
        const std::int64_t seq = seq_of(state.json);
        std::vector<std::string> legal;
        for (const auto& [move, status] : legal_of(state.json)) legal.push_back(move);
        ASSERT_FALSE(legal.empty());
        std::atomic<int> won{0};
        std::atomic<int> conflicts{0};
        std::atomic<int> other{0};
        // Clients and bodies are built before the wait, so the posts leave as close together as
        // possible. The count must equal the number of threads, or the threads would wait for
        // ever.
        std::barrier start(racers);
        std::vector<std::thread> threads;
        for (int r = 0; r < racers; ++r)
            threads.emplace_back([&, r] {
                httplib::Client client("127.0.0.1", board.port());
                // Racers take different moves as long as there are enough legal ones, so a move
                // played twice by mistake could not hide as a harmless repeat.
                const std::string body =
                    move_body(legal[static_cast<std::size_t>(r) % legal.size()], seq);
                start.arrive_and_wait();
                const auto result =
                    client.Post("/api/games/" + id + "/move", body, "application/json");
                if (result && result->status == 200)
                    ++won;
                else if (result && result->status == 409)
                    ++conflicts;
                else
                    ++other;
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(won, 1) << "round " << round;
        EXPECT_EQ(conflicts, racers - 1) << "round " << round;
        EXPECT_EQ(other, 0);
    }
    const Answer state = board.get("/api/games/" + id);
    const std::vector<std::string> moves = moves_of(state.json);
    // One move per round gives 12, and seq goes from 1 to 13. A lost update or a refused move that
    // still counted would break one of the two numbers.
    EXPECT_EQ(moves.size(), 12U);
    EXPECT_EQ(seq_of(state.json), 13);
    // The kept record holds exactly these moves, and replays.
    const host::GameRecord kept = host::read_record(read_whole(board.dir() + "/" + id + ".record"));
    // The file on disk is compared with what the API shows, since a race could leave the two in
    // different orders. Replaying it then shows that the order is a legal one.
    EXPECT_EQ(kept.moves, moves);
    auto game = testing_support::make_game();
    for (const std::string& move : kept.moves) EXPECT_NE(game->move(move).status, Invalid);
}

// Every canonical text the module accepts after `moves`, with its status,
// found by trying all of them on a game replayed through the module.
std::map<std::string, std::string> brute_force_legal(const std::string& start,
                                                     const std::vector<std::string>& moves) {
    // An accepted text changes the game, so the next trial needs the position built anew. The
    // whole move list is replayed, not just the board set up, because a draw by repetition depends
    // on the history.
    const auto replayed = [&] {
        auto game = testing_support::make_game(start);
        for (const std::string& move : moves) game->move(move);
        return game;
    };
    auto game = replayed();
    std::map<std::string, std::string> legal;
    // The dot stands for no piece to move or none to remove. A destination is required, so the
    // middle loop skips it. That makes 25 × 24 × 25 = 15000 texts for each position.
    const std::string sources = ".ABCDEFGHIJKLMNOPQRSTUVWX";
    std::string text(3, '.');
    for (const char from : sources)
        for (const char to : sources.substr(1))
            for (const char removed : sources) {
                text = {from, to, removed};
                const MoveResult result = game->move(text);
                // A refused text leaves the game as it was, so the same object serves for the next
                // trial. Replaying only after accepted texts keeps the search fast enough for
                // hundreds of positions.
                if (result.status == Invalid) continue;
                legal[text] = result.status == Won    ? "won"
                              : result.status == Draw ? "draw"
                                                      : "continue";
                game = replayed();
            }
    return legal;
}

TEST(WebLegalMoves, EqualTheModulesByBruteForceOnRandomGames) {
    RunningBoard board;
    // A fixed seed makes a failure repeatable; the game and ply in the message then lead back to
    // the position.
    std::mt19937 random(20261218);
    std::size_t positions = 0;
    std::set<std::string> statuses;
    for (int g = 0; g < 6; ++g) {
        const std::string id = board.new_game();
        Answer state = board.get("/api/games/" + id);
        for (int ply = 0; ply < 140; ++ply) {
            const std::map<std::string, std::string> served = legal_of(state.json);
            ASSERT_EQ(served, brute_force_legal("", moves_of(state.json)))
                << "game " << g << " ply " << ply;
            ++positions;
            // This has to come before the pick: with an empty map the remainder would divide by
            // zero and there would be no entry to read.
            if (served.empty()) break;
            auto pick = served.begin();
            std::advance(pick, static_cast<long>(random() % served.size()));
            statuses.insert(pick->second);
            const Answer moved = board.post("/api/games/" + id + "/move",
                                            move_body(pick->first, seq_of(state.json)));
            ASSERT_EQ(moved.status, 200) << moved.body;
            // The next round checks the state inside the move's answer instead of fetching it
            // again, so that copy of the legal list is compared with the module too.
            state.json = *moved.json.find("state");
            if (state.json.find("status")->string_value() != "playing") break;
        }
    }
    // Six games of up to 140 plies give at most 840 positions. The lower bound catches games that
    // end so early that little was compared.
    EXPECT_GT(positions, 300U);
}

TEST(WebKeeping, ARestartResumesTheGamesAndLeavesBrokenFilesAlone) {
    std::string dir;
    std::string id;
    {
        RunningBoard board;
        // The directory is made here under a name derived from a board's own, so that it belongs
        // to the test, is shared by the two boards below and is removed at the end.
        dir = board.dir() + "-kept";
        std::filesystem::create_directory(dir);
    }
    const std::string broken = dir + "/0123456789abcdef.record";
    {
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the server starts and looks through the directory.
        std::ofstream(broken) << "not a record\n";
        RunningBoard board({}, false, dir);
        id = board.new_game("{\"mode\":\"people\",\"level\":3}");
        ASSERT_EQ(board.post("/api/games/" + id + "/move", move_body(" A.", 1)).status, 200);
        ASSERT_EQ(board.post("/api/games/" + id + "/move", move_body(" B.", 2)).status, 200);
        // Two moves took seq from 1 to 3, and the undo leaves A alone. The restart must therefore
        // bring back the position after the undo, not the longest line that was played.
        ASSERT_EQ(board.post("/api/games/" + id + "/undo", "{\"seq\":3}").status, 200);
    }
    {
        RunningBoard board({}, false, dir);
        const Answer list = board.get("/api/games");
        EXPECT_EQ(list.json.find("current")->string_value(), id);
        // The broken file does not appear as a game, and its content is compared below to show
        // that it was neither rewritten nor removed.
        EXPECT_EQ(list.json.find("games")->items().size(), 1U);
        const Answer state = board.get("/api/games/" + id);
        EXPECT_EQ(moves_of(state.json), std::vector<std::string>{".A."});
        EXPECT_EQ(state.json.find("level")->number_value(), 3);
        EXPECT_EQ(read_whole(broken), "not a record\n");
    }
    std::filesystem::remove_all(dir);
}

TEST(WebKeeping, SettingsChangedThroughTheApiComeBackAfterARestart) {
    std::string dir;
    std::string id;
    {
        RunningBoard board;
        dir = board.dir() + "-settings";
        std::filesystem::create_directory(dir);
    }
    {
        RunningBoard board({}, true, dir);
        id = board.new_game();
        // The computer gets the second side while the first is to move, so it has nothing to play
        // and seq stays predictable. The next post uses seq 2, which also shows that a settings
        // change raises it.
        ASSERT_EQ(
            board.post("/api/games/" + id + "/settings", "{\"seq\":1,\"computer\":[false,true]}")
                .status,
            200);
        ASSERT_EQ(board
                      .post("/api/games/" + id + "/settings",
                            "{\"seq\":2,\"level\":4,\"thinkMs\":300,\"paused\":true}")
                      .status,
                  200);
    }
    {
        RunningBoard board({}, true, dir);
        const Answer state = board.get("/api/games/" + id);
        ASSERT_EQ(state.status, 200) << state.body;
        EXPECT_EQ(state.json.find("computer")->items().at(0).boolean_value(), false);
        EXPECT_EQ(state.json.find("computer")->items().at(1).boolean_value(), true);
        EXPECT_EQ(state.json.find("level")->number_value(), 4);
        EXPECT_EQ(state.json.find("thinkMs")->number_value(), 300);
        EXPECT_TRUE(state.json.find("paused")->boolean_value());
    }
    std::filesystem::remove_all(dir);
}

TEST(WebRecords, UploadReplaysExactlyAndRefusesBadRecords) {
    RunningBoard board;
    const std::string id = board.new_game();
    std::int64_t seq = 1;
    for (const std::string move : {" A.", " J.", " B.", " K."}) {
        const Answer answer = board.post("/api/games/" + id + "/move", move_body(move, seq));
        ASSERT_EQ(answer.status, 200);
        seq = seq_of(answer.json);
    }
    // A plain client gives access to the response header and to the exact bytes, which go back
    // unaltered in the upload.
    httplib::Client client("127.0.0.1", board.port());
    const auto download = client.Get("/api/games/" + id + "/record");
    ASSERT_TRUE(download);
    EXPECT_EQ(download->status, 200);
    EXPECT_NE(download->get_header_value("Content-Disposition").find("attachment"),
              std::string::npos);
    const Answer uploaded =
        board.post("/api/games", "{\"record\":" + web::json_string(download->body) + "}");
    ASSERT_EQ(uploaded.status, 201) << uploaded.body;
    EXPECT_EQ(moves_of(uploaded.json), moves_of(board.get("/api/games/" + id).json));
    EXPECT_EQ(uploaded.json.find("stateText")->string_value(),
              board.get("/api/games/" + id).json.find("stateText")->string_value());

    // The second record puts two pieces on the same place, and the third has a state text without
    // its board line. They arrive as proper JSON strings, hence 422, whereas a record that is not
    // a string gets 400.
    const std::vector<std::string> bad = {
        "game-record 1\nstate \"\"\n", record_text("", {" A.", " A."}), record_text("0 9 9\n", {})};
    for (const std::string& record : bad) {
        const Answer answer =
            board.post("/api/games", "{\"record\":" + web::json_string(record) + "}");
        EXPECT_EQ(answer.status, 422) << record;
        EXPECT_FALSE(answer.json.find("error")->string_value().empty());
    }
    // The original and the good upload make two; the three bad records added nothing.
    EXPECT_EQ(board.get("/api/games").json.find("games")->items().size(), 2U);
}

TEST(WebEvents, TheStreamStartsWithTheStateAndCarriesEachChange) {
    RunningBoard board;
    const std::string id = board.new_game();
    const std::string events = read_events(
        board, id, [](const std::string& text) { return count(text, "event: state") >= 2; },
        [&] { board.post("/api/games/" + id + "/move", move_body(" A.", 1)); });
    ASSERT_EQ(count(events, "event: state"), 2U) << events;
    // The comma after the number keeps seq 1 from matching 10 or 12.
    const std::size_t first = events.find("\"seq\":1,");
    const std::size_t second = events.find("\"seq\":2,");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST(WebComputer, AnswersAMoveGivesHintsAndUndoesToThePersonsMove) {
    RunningBoard board({}, true);
    const std::string id = board.new_game("{\"mode\":\"computer\",\"level\":1,\"thinkMs\":50}");
    // Three states are enough for the opening one, the person's move and the computer's answer.
    // The move count of 2 checked below confirms that the answer had come.
    const std::string events = read_events(
        board, id, [](const std::string& text) { return count(text, "event: state") >= 3; },
        [&] { board.post("/api/games/" + id + "/move", move_body(" A.", 1)); });
    EXPECT_NE(events.find("event: thinking"), std::string::npos) << events;
    const Answer state = board.get("/api/games/" + id);
    ASSERT_EQ(moves_of(state.json).size(), 2U) << state.body;
    EXPECT_FALSE(state.json.find("thinking")->boolean_value());

    const std::string hinted = read_events(
        board, id,
        [](const std::string& text) { return text.find("event: hint") != std::string::npos; },
        [&] { EXPECT_EQ(board.post("/api/games/" + id + "/hint", "{}").status, 202); });
    const std::size_t hint = hinted.find("event: hint\ndata: ");
    ASSERT_NE(hint, std::string::npos) << hinted;
    // The marker "event: hint", a line break and "data: " are 11 + 1 + 6 = 18 characters, so the
    // JSON starts 18 after the match and runs to the end of that line.
    const Json answer =
        Json::parse(hinted.substr(hint + 18, hinted.find('\n', hint + 18) - hint - 18));
    EXPECT_EQ(legal_of(state.json).count(answer.find("move")->string_value()), 1U);
    EXPECT_NE(hinted.find("\"hinting\":true"), std::string::npos);
    // The hint came for the state that said it was being worked out, and the
    // next one says it is over.
    const Answer after = board.get("/api/games/" + id);
    EXPECT_EQ(seq_of(answer) + 1, seq_of(after.json));
    EXPECT_FALSE(after.json.find("hinting")->boolean_value());
    EXPECT_EQ(moves_of(after.json), moves_of(state.json));

    // One undo takes back both the computer's answer and the person's move, which empties the
    // list. The second one finds no move of the person's left and gets 409, although its seq is
    // current.
    const Answer undone = board.post("/api/games/" + id + "/undo",
                                     "{\"seq\":" + std::to_string(seq_of(after.json)) + "}");
    ASSERT_EQ(undone.status, 200) << undone.body;
    EXPECT_TRUE(moves_of(*undone.json.find("state")).empty());
    EXPECT_EQ(board
                  .post("/api/games/" + id + "/undo",
                        "{\"seq\":" + std::to_string(seq_of(undone.json)) + "}")
                  .status,
              409);
}

} // namespace

namespace {

TEST(WebComputer, UndoBeforeThePersonsFirstMoveIsRefusedAndChangesNothing) {
    RunningBoard board({}, true);
    const std::string id = board.new_game(
        "{\"mode\":\"computer\",\"computer\":[true,false],\"level\":1,\"thinkMs\":50}");
    // The computer's first move shows in the first state or a later one.
    read_events(board, id, [](const std::string& text) {
        // The quote after the bracket matches a list with at least one move; an empty list would
        // read as a bracket pair.
        return text.find("\"moves\":[\"") != std::string::npos;
    });
    const Answer state = board.get("/api/games/" + id);
    ASSERT_EQ(moves_of(state.json).size(), 1U) << state.body;
    // The single move on the board is the computer's, so there is no earlier turn of the person's
    // to return to. The seq is current, which rules out an outdated state as the cause of the 409.
    const Answer undone = board.post("/api/games/" + id + "/undo",
                                     "{\"seq\":" + std::to_string(seq_of(state.json)) + "}");
    EXPECT_EQ(undone.status, 409);
    const Answer after = board.get("/api/games/" + id);
    EXPECT_EQ(seq_of(after.json), seq_of(state.json));
    EXPECT_EQ(moves_of(after.json).size(), 1U);
}

// A computer paused or just switched on, not thinking, still has the move:
// the person's move and hint are refused and change nothing.
TEST(WebComputer, APersonCannotMoveOrAskForAHintWhenTheComputerIsToMove) {
    RunningBoard board({}, true);
    // Two ways to the same situation: pause and switch in one request, or pause first and switch
    // the first side on afterwards. In both the pause is in force by the time the computer has the
    // move, so it does not start to think.
    const std::vector<std::vector<std::string>> changes = {
        {"\"paused\":true,\"computer\":[true,true]"},
        {"\"paused\":true", "\"computer\":[true,false]"},
    };
    for (const std::vector<std::string>& steps : changes) {
        SCOPED_TRACE(steps.back());
        const std::string id = board.new_game();
        std::int64_t seq = 1;
        for (const std::string& step : steps) {
            const Answer changed = board.post("/api/games/" + id + "/settings",
                                              "{\"seq\":" + std::to_string(seq) + "," + step + "}");
            ASSERT_EQ(changed.status, 200) << changed.body;
            seq = seq_of(changed.json);
        }
        // Rules out that the refusals below come from a search in progress; they must follow from
        // whose turn it is.
        ASSERT_FALSE(board.get("/api/games/" + id).json.find("thinking")->boolean_value());
        const Answer moved = board.post("/api/games/" + id + "/move", move_body(" A.", seq));
        EXPECT_EQ(moved.status, 409);
        // The quotes are part of the search, so the message has to be this whole JSON string and
        // not a longer text that contains it.
        EXPECT_NE(moved.body.find("\"the computer is to move\""), std::string::npos);
        const Answer hinted =
            board.post("/api/games/" + id + "/hint", "{\"seq\":" + std::to_string(seq) + "}");
        EXPECT_EQ(hinted.status, 409);
        EXPECT_NE(hinted.body.find("\"the computer is to move\""), std::string::npos);
        const Answer state = board.get("/api/games/" + id);
        EXPECT_EQ(seq_of(state.json), seq);
        EXPECT_TRUE(moves_of(state.json).empty());
    }
}

TEST(WebComputer, AHintForAStateNoLongerShownIsRefused) {
    RunningBoard board({}, true);
    const std::string id = board.new_game();
    ASSERT_EQ(board.post("/api/games/" + id + "/move", move_body(" A.", 1)).status, 200);
    // The move raised seq to 2, so this asks about a position that has passed. A hint request may
    // leave seq out, as the empty body in the earlier hint test does, but one that is given must
    // match.
    const Answer hinted = board.post("/api/games/" + id + "/hint", "{\"seq\":1}");
    EXPECT_EQ(hinted.status, 409);
    EXPECT_NE(hinted.json.find("error"), nullptr);
    const Answer state = board.get("/api/games/" + id);
    EXPECT_EQ(seq_of(state.json), 2);
    EXPECT_FALSE(state.json.find("hinting")->boolean_value());
}

} // namespace
