#include "Games.h"

#include "Failure.h"
#include "Files.h"
#include "MorrisPresenter.h"
#include "Record.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <utility>

namespace web {

using morris_presenter::closed_mills;
using morris_presenter::end_reason;
using morris_presenter::legal_moves;
using morris_presenter::LegalMove;
using morris_presenter::move_marks;
using morris_presenter::MoveMarks;
using morris_presenter::Position;
using morris_presenter::read_position;

namespace {

// The stream's event for what the engine has found so far, for the state
// `seq`; `hint` tells a hint's thinking from the computer's own.
std::string thinking_event(std::uint64_t seq, const EngineInfo& info, bool hint) {
    return "event: thinking\ndata: {\"seq\":" + std::to_string(seq) +
           ",\"depth\":" + std::to_string(info.depth) + ",\"score\":" + std::to_string(info.score) +
           ",\"mateIn\":" + std::to_string(info.mate_in) + ",\"best\":" + json_string(info.best) +
           ",\"nodes\":" + std::to_string(info.nodes) +
           ",\"elapsedMs\":" + std::to_string(info.elapsed_ms) +
           ",\"hint\":" + (hint ? "true" : "false") + "}\n\n";
}

constexpr std::int32_t default_top_level = 10;
constexpr std::int64_t least_think_ms = 50;
constexpr std::int64_t most_think_ms = 60000;
constexpr std::size_t max_settings_bytes = 4096;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string random_hex(std::size_t digits) {
    static std::mutex mutex;
    static std::random_device device;
    const std::lock_guard lock(mutex);
    static const char* const hex = "0123456789abcdef";
    std::string text;
    while (text.size() < digits) {
        unsigned value = device();
        for (int i = 0; i < 8 && text.size() < digits; ++i, value >>= 4) text += hex[value & 15];
    }
    return text;
}

bool valid_id(const std::string& id) {
    if (id.size() != 16) return false;
    for (const char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

const char* status_name(std::int32_t status) {
    switch (status) {
    case Won: return "won";
    case Draw: return "draw";
    default: return "continue";
    }
}

std::string list_json(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Appended, not added up: g++ 12 at -O3 reports a false -Wrestrict
        // for "," + std::string.
        if (i) out += ',';
        out += json_string(texts[i]);
    }
    return out + "]";
}

std::string place_json(std::optional<char> place) {
    return place ? json_string(std::string(1, *place)) : "null";
}

std::string bools_json(const std::array<bool, 2>& values) {
    return std::string("[") + (values[0] ? "true" : "false") + "," +
           (values[1] ? "true" : "false") + "]";
}

std::string describe(const std::array<bool, 2>& computer) {
    if (computer[0] && computer[1]) return "Computer against computer";
    if (computer[0]) return "Computer (X) against you";
    if (computer[1]) return "You against the computer (O)";
    return "Two players";
}

std::string started_text() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

// Reads a file of at most `limit` bytes; refuses links and other non-regular files.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit,
                                           std::string& problem) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        problem = "cannot be read";
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = "is not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::size_t>(info.st_size) > limit) {
        problem = "is larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    try {
        std::string content = host::read_file(path);
        if (content.size() > limit) {
            problem = "is larger than " + std::to_string(limit) + " bytes";
            return std::nullopt;
        }
        return content;
    } catch (const host::Failure& failure) {
        problem = failure.what();
        return std::nullopt;
    }
}

} // namespace

Reply error_reply(int status, const std::string& message) {
    return {status, "{\"error\":" + json_string(message) + "}"};
}

void Subscriber::push(std::string event) {
    {
        const std::lock_guard lock(mutex_);
        // A reader that stopped reading must not make the server hoard events.
        if (events_.size() > 256) events_.pop_front();
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

bool Subscriber::pop(std::chrono::milliseconds timeout, std::vector<std::string>& events) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return closed_ || !events_.empty(); });
    while (!events_.empty()) {
        events.push_back(std::move(events_.front()));
        events_.pop_front();
    }
    return !closed_;
}

void Subscriber::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

struct Games::Room {
    std::string id;
    std::string record_path;
    // Held by the one request that changes the game; a second gets 409.
    std::mutex request_mutex;
    // Guards everything below but seq and the subscribers; held briefly by
    // requests and by the engine's answers alike.
    std::mutex mutex;
    std::unique_ptr<host::GameSession> session;
    Settings settings;
    std::string title;
    std::atomic<std::uint64_t> seq{1};
    bool thinking = false;
    bool hinting = false;
    // A job answers only while its ticket is the current one.
    std::uint64_t ticket = 0;
    std::uint64_t hint_ticket = 0;
    std::atomic<std::int64_t> updated_ms{0};
    std::string cached_state;
    std::uint64_t cached_seq = 0;
    std::mutex subscribers_mutex;
    std::vector<std::shared_ptr<Subscriber>> subscribers;

    std::string move_key() const { return id + ":move"; }
    std::string hint_key() const { return id + ":hint"; }
};

Games::Games(const host::Module& module, std::unique_ptr<EnginePool> engine, std::string state_dir,
             const Settings& defaults, const Limits& limits)
    : module_(module), dir_(std::move(state_dir)), defaults_(defaults), limits_(limits),
      engine_(std::move(engine)) {
    std::error_code error;
    if (!std::filesystem::is_directory(dir_, error)) {
        std::filesystem::create_directories(dir_, error);
        if (error)
            throw host::Failure(host::ExitCode::write_failure,
                                "cannot make the directory for games '" + dir_ +
                                    "': " + error.message());
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, error);
    }
    load_saved();
}

Games::~Games() {
    close_streams();
    // The workers answer into the rooms: they stop before the rooms go.
    engine_.reset();
}

std::shared_ptr<Games::Room> Games::find(const std::string& id) const {
    if (!valid_id(id)) return nullptr;
    const std::lock_guard lock(mutex_);
    const auto it = rooms_.find(id);
    return it == rooms_.end() ? nullptr : it->second;
}

void Games::load_saved() {
    std::error_code error;
    static const std::regex name("^[0-9a-f]{16}\\.record$");
    for (const auto& entry : std::filesystem::directory_iterator(dir_, error)) {
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, name)) continue;
        if (rooms_.size() >= limits_.max_games) {
            host::report("too many kept games in '" + dir_ + "'; the rest wait for room");
            break;
        }
        const std::string path = entry.path().string();
        const std::string id = file.substr(0, 16);
        std::string problem;
        const std::optional<std::string> bytes =
            read_small_file(path, limits_.max_record_bytes, problem);
        if (!bytes) {
            std::string message = "leaving out the kept game '" + path + "': it ";
            message += problem;
            host::report(message);
            continue;
        }
        try {
            host::GameRecord record = host::read_record(*bytes);
            Settings settings = defaults_;
            std::string title;
            std::string ignored;
            if (const auto text =
                    read_small_file(dir_ + "/" + id + ".settings", max_settings_bytes, ignored)) {
                std::istringstream lines(*text);
                std::string key;
                while (lines >> key) {
                    if (key == "computer") {
                        int a = 0;
                        int b = 0;
                        lines >> a >> b;
                        settings.computer = {a != 0, b != 0};
                    } else if (key == "level") {
                        lines >> settings.level;
                    } else if (key == "think") {
                        lines >> settings.think_ms;
                    } else if (key == "paused") {
                        int paused = 0;
                        lines >> paused;
                        settings.paused = paused != 0;
                    } else if (key == "title") {
                        std::getline(lines >> std::ws, title);
                    } else {
                        std::getline(lines, key);
                    }
                    if (!lines) break;
                }
                if (settings.level < 1 || settings.level > default_top_level)
                    settings.level = defaults_.level;
                if (settings.think_ms < least_think_ms || settings.think_ms > most_think_ms)
                    settings.think_ms = defaults_.think_ms;
            }
            // Computers playing each other wait for a person to look again.
            if (settings.computer[0] && settings.computer[1]) settings.paused = true;
            const auto updated = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::filesystem::last_write_time(entry.path(), error) -
                std::filesystem::file_time_type::clock::now() +
                std::chrono::system_clock::now().time_since_epoch());
            auto room = add(std::move(record), settings, id, error ? now_ms() : updated.count());
            if (!title.empty()) room->title = title;
        } catch (const std::exception& failure) {
            host::report("leaving out the kept game '" + path + "': " + failure.what());
        }
    }
}

std::shared_ptr<Games::Room> Games::add(host::GameRecord record, Settings settings,
                                        const std::string& id, std::int64_t updated_ms) {
    auto room = std::make_shared<Room>();
    room->id = id;
    room->record_path = dir_ + "/" + id + ".record";
    room->session =
        std::make_unique<host::GameSession>(module_, 2, std::move(record), room->record_path);
    room->settings = settings;
    room->title = describe(settings.computer) + ", " + started_text();
    room->updated_ms = updated_ms;
    const std::lock_guard lock(mutex_);
    rooms_[id] = room;
    return room;
}

Reply Games::list() const {
    std::vector<std::shared_ptr<Room>> rooms;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [id, room] : rooms_) rooms.push_back(room);
    }
    std::sort(rooms.begin(), rooms.end(),
              [](const auto& a, const auto& b) { return a->updated_ms > b->updated_ms; });
    std::string out = "{\"games\":[";
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        Room& room = *rooms[i];
        const std::lock_guard lock(room.mutex);
        out += std::string(i ? "," : "") + "{\"id\":" + json_string(room.id) +
               ",\"title\":" + json_string(room.title) +
               ",\"updated\":" + std::to_string(room.updated_ms) +
               ",\"finished\":" + (room.session->finished() ? "true" : "false") +
               ",\"seq\":" + std::to_string(room.seq) + "}";
    }
    out +=
        "],\"current\":" + (rooms.empty() ? std::string("null") : json_string(rooms[0]->id)) + "}";
    return {200, out};
}

bool Games::computer_to_move(const Room& room) const {
    const std::int32_t player = room.session->game().currentPlayer();
    return player >= 0 && player < 2 && room.settings.computer.at(static_cast<std::size_t>(player));
}

std::string Games::state_json(Room& room, std::optional<std::size_t> ply) const {
    const host::GameSession& session = *room.session;
    const std::size_t total = session.record().moves.size();
    const bool current = !ply || *ply == total;
    if (current && room.cached_seq == room.seq) return room.cached_state;
    const std::size_t at = current ? total : *ply;

    std::unique_ptr<Game> past;
    if (!current) past = session.game_at(at);
    const Game& game = current ? session.game() : *past;
    const std::string text = game.serialize();
    const Position position = read_position(text);
    const std::int32_t status = current ? session.status() : Continue;
    const std::int32_t winner = status == Won ? session.last_mover() : -1;

    std::vector<std::string> moves(session.record().moves.begin(),
                                   session.record().moves.begin() + static_cast<long>(at));
    std::vector<std::string> redo;
    if (current) redo.assign(session.redo_moves().rbegin(), session.redo_moves().rend());

    std::string out =
        "{\"id\":" + json_string(room.id) + ",\"seq\":" + std::to_string(room.seq) +
        ",\"name\":" + json_string(game.name()) + ",\"title\":" + json_string(room.title) +
        ",\"stateText\":" + json_string(text) + ",\"board\":" + json_string(position.board) +
        ",\"toMove\":" + std::to_string(position.to_move) +
        ",\"players\":" + list_json({game.playerName(0), game.playerName(1)}) + ",\"unplaced\":[" +
        std::to_string(position.unplaced[0]) + "," + std::to_string(position.unplaced[1]) +
        "],\"onBoard\":[" + std::to_string(position.on_board[0]) + "," +
        std::to_string(position.on_board[1]) + "],\"moves\":" + list_json(moves) +
        ",\"redo\":" + list_json(redo) + ",\"ply\":" + std::to_string(at);
    out += ",\"status\":";
    out += status == Won ? "\"won\"" : status == Draw ? "\"draw\"" : "\"playing\"";
    out += ",\"winner\":" + (winner >= 0 ? std::to_string(winner) : std::string("null"));
    const std::string loser = winner >= 0 ? game.playerName(1 - winner) : "";
    out += ",\"reason\":" + json_string(end_reason(status, winner, position, loser));

    out += ",\"legal\":[";
    if (current && !session.finished() && !computer_to_move(room)) {
        const std::vector<LegalMove> legal =
            legal_moves([&session, total] { return session.game_at(total); });
        for (std::size_t i = 0; i < legal.size(); ++i)
            out += std::string(i ? "," : "") + "{\"move\":" + json_string(legal[i].text) +
                   ",\"status\":\"" + status_name(legal[i].status) +
                   "\",\"repeats\":" + (legal[i].status == Draw ? "true" : "false") + "}";
    }
    out += "],\"last\":";
    const std::optional<MoveMarks> last = moves.empty() ? std::nullopt : move_marks(moves.back());
    if (last)
        out += "{\"from\":" + place_json(last->from) + ",\"to\":" + place_json(last->to) +
               ",\"removed\":" + place_json(last->removed) + "}";
    else
        out += "null";
    out += ",\"mills\":[";
    const auto mills = closed_mills(position.board);
    for (std::size_t i = 0; i < mills.size(); ++i) {
        out += i ? ",[" : "[";
        for (std::size_t k = 0; k < 3; ++k)
            out += std::string(k ? "," : "") + json_string(std::string(1, mills[i].at(k)));
        out += "]";
    }
    out += "],\"computer\":" + bools_json(room.settings.computer) +
           ",\"level\":" + std::to_string(room.settings.level) +
           ",\"thinkMs\":" + std::to_string(room.settings.think_ms) +
           ",\"paused\":" + (room.settings.paused ? "true" : "false") +
           ",\"thinking\":" + (room.thinking ? "true" : "false") +
           ",\"hinting\":" + (room.hinting ? "true" : "false") + "}";
    if (current) {
        room.cached_state = out;
        room.cached_seq = room.seq;
    }
    return out;
}

void Games::broadcast(Room& room, const std::string& event) {
    const std::lock_guard lock(room.subscribers_mutex);
    for (const auto& subscriber : room.subscribers) subscriber->push(event);
}

void Games::publish(Room& room, bool keep_hint) {
    ++room.seq;
    room.updated_ms = now_ms();
    if (room.hinting && !keep_hint) {
        room.hinting = false;
        ++room.hint_ticket;
        if (engine_) engine_->cancel(room.hint_key());
    }
    broadcast(room, "event: state\ndata: " + state_json(room, std::nullopt) + "\n\n");
}

void Games::save_settings(const Room& room) const {
    const Settings& s = room.settings;
    std::string text = "computer " + std::to_string(int{s.computer[0]}) + " " +
                       std::to_string(int{s.computer[1]}) + "\nlevel " + std::to_string(s.level) +
                       "\nthink " + std::to_string(s.think_ms) + "\npaused " +
                       std::to_string(int{s.paused}) + "\ntitle ";
    for (const char c : room.title) text += c == '\n' || c == '\r' ? ' ' : c;
    text += "\n";
    host::write_file_atomically(dir_ + "/" + room.id + ".settings", text);
}

void Games::start_engine(const std::shared_ptr<Room>& room) {
    if (!engine_ || room->thinking || room->settings.paused || room->session->finished() ||
        !computer_to_move(*room))
        return;
    room->thinking = true;
    const std::uint64_t ticket = ++room->ticket;
    EngineJob job;
    job.key = room->move_key();
    job.record = room->session->record();
    job.limits.level = room->settings.level;
    job.limits.time_ms = room->settings.think_ms;
    job.limits.seed = static_cast<std::uint32_t>(std::stoul(random_hex(8), nullptr, 16));
    const std::weak_ptr<Room> weak = room;
    job.progress = [this, weak](const EngineInfo& info) {
        if (const auto r = weak.lock()) broadcast(*r, thinking_event(r->seq, info, false));
    };
    job.done = [this, weak, ticket](const std::string& move, const std::string& error) {
        if (const auto r = weak.lock()) engine_done(r, ticket, move, error);
    };
    engine_->submit(std::move(job));
}

void Games::cancel_engine(Room& room) {
    if (!room.thinking) return;
    room.thinking = false;
    ++room.ticket;
    if (engine_) engine_->cancel(room.move_key());
}

void Games::engine_done(const std::shared_ptr<Room>& room, std::uint64_t ticket,
                        const std::string& move, const std::string& error) {
    const std::lock_guard lock(room->mutex);
    if (ticket != room->ticket || !room->thinking) return;
    room->thinking = false;
    std::string problem = error;
    if (problem.empty()) {
        try {
            const host::MoveOutcome outcome = room->session->play(move);
            if (!outcome.accepted)
                problem =
                    "the module refused the engine's move \"" + move + "\": " + outcome.message;
        } catch (const std::exception& failure) {
            problem = failure.what();
        }
    }
    if (!problem.empty()) {
        room->settings.paused = true;
        try {
            save_settings(*room);
        } catch (const std::exception& failure) {
            host::report(failure.what());
        }
        broadcast(*room, "event: problem\ndata: {\"seq\":" + std::to_string(room->seq + 1) +
                             ",\"error\":" + json_string(problem) + "}\n\n");
    }
    start_engine(room);
    publish(*room);
}

template <typename Change>
Reply Games::change(const std::string& id, const Json& body, Change&& change) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return error_reply(404, "no game with the id \"" + id + "\"");
    const std::unique_lock request(room->request_mutex, std::try_to_lock);
    if (!request.owns_lock())
        return error_reply(409, "another request on this game is in progress; try again");
    const std::lock_guard lock(room->mutex);
    const std::optional<std::int64_t> seq =
        body.integer("seq", 0, std::numeric_limits<std::int32_t>::max());
    if (!seq) return error_reply(400, "\"seq\" is missing: send the seq of the state you see");
    if (static_cast<std::uint64_t>(*seq) != room->seq)
        return error_reply(409, "the game has changed (seq " + std::to_string(*seq) + ", now " +
                                    std::to_string(room->seq) + "); look at its state again");
    Reply refused = change(*room);
    if (refused.status != 0) return refused;
    start_engine(room);
    publish(*room);
    return {200, "{\"seq\":" + std::to_string(room->seq) +
                     ",\"state\":" + state_json(*room, std::nullopt) + "}"};
}

Reply Games::move(const std::string& id, const Json& body) {
    const std::optional<std::string> text = body.text("move");
    if (!text) return error_reply(400, "\"move\" is missing");
    return change(id, body, [&](Room& room) -> Reply {
        if (room.session->finished()) return error_reply(409, "The game is over.");
        if (room.thinking || computer_to_move(room))
            return error_reply(409, "the computer is to move");
        const host::MoveOutcome outcome = room.session->play(*text);
        if (!outcome.accepted) return error_reply(422, outcome.message);
        return {0, ""};
    });
}

Reply Games::undo(const std::string& id, const Json& body, bool forward) {
    return change(id, body, [&](Room& room) -> Reply {
        const auto is_human = [&](std::int32_t player) {
            return player < 0 || player > 1 ||
                   !room.settings.computer.at(static_cast<std::size_t>(player));
        };
        const bool mixed = room.settings.computer[0] != room.settings.computer[1];
        host::GameSession& session = *room.session;
        if (!(forward ? session.can_redo() : session.can_undo()))
            return error_reply(409,
                               forward ? "there is no move to redo" : "there is no move to undo");
        if (!forward && mixed &&
            std::none_of(session.movers().begin(), session.movers().end(), is_human))
            return error_reply(409, "you have made no move to take back");
        // From here the change happens: a think about the old position goes.
        cancel_engine(room);
        const bool done = mixed ? (forward ? session.redo_to(is_human) : session.undo_to(is_human))
                                : (forward ? session.redo() : session.undo());
        if (!done)
            return error_reply(409, forward ? "there is no move to redo"
                                            : "you have made no move to take back");
        return {0, ""};
    });
}

Reply Games::settings(const std::string& id, const Json& body) {
    const std::int32_t top = engine_ ? engine_->max_level() : default_top_level;
    const auto computer = body.booleans("computer", 2);
    const auto level = body.integer("level", 1, top);
    const auto think = body.integer("thinkMs", least_think_ms, most_think_ms);
    const auto paused = body.boolean("paused");
    if (computer && ((*computer)[0] || (*computer)[1]) && !engine_)
        return error_reply(503, "there is no engine to play the computer's moves");
    return change(id, body, [&](Room& room) -> Reply {
        cancel_engine(room);
        if (computer) room.settings.computer = {(*computer)[0], (*computer)[1]};
        if (level) room.settings.level = static_cast<std::int32_t>(*level);
        if (think) room.settings.think_ms = static_cast<std::int32_t>(*think);
        if (paused) room.settings.paused = *paused;
        save_settings(room);
        return {0, ""};
    });
}

Reply Games::create(const Json& body) {
    if (!body.is_object()) return error_reply(400, "the body must be a JSON object");
    const std::int32_t top = engine_ ? engine_->max_level() : default_top_level;
    Settings settings = defaults_;
    settings.paused = false;
    const std::optional<std::string> mode = body.text("mode");
    const auto computer = body.booleans("computer", 2);
    if (mode && *mode != "people" && *mode != "computer" && *mode != "watch")
        return error_reply(400, "\"mode\" must be \"people\", \"computer\" or \"watch\"");
    if (!mode || *mode == "computer") {
        if (computer)
            settings.computer = {(*computer)[0], (*computer)[1]};
        else if (mode)
            settings.computer = {false, true};
    } else {
        settings.computer = {*mode == "watch", *mode == "watch"};
    }
    if (const auto level = body.integer("level", 1, top))
        settings.level = static_cast<std::int32_t>(*level);
    if (const auto think = body.integer("thinkMs", least_think_ms, most_think_ms))
        settings.think_ms = static_cast<std::int32_t>(*think);
    if ((settings.computer[0] || settings.computer[1]) && !engine_)
        return error_reply(503, "there is no engine to play the computer's moves");

    host::GameRecord record;
    if (const std::optional<std::string> text = body.text("record")) {
        if (text->size() > limits_.max_record_bytes)
            return error_reply(413, "the record is larger than " +
                                        std::to_string(limits_.max_record_bytes / 1024) + " KiB");
        try {
            record = host::read_record(*text);
        } catch (const host::RecordError& error) {
            return error_reply(422, std::string("cannot read the record: ") + error.what());
        }
    }
    {
        const std::lock_guard lock(mutex_);
        if (rooms_.size() >= limits_.max_games)
            return error_reply(503, "too many games on this server (" +
                                        std::to_string(limits_.max_games) + ")");
    }
    std::string id;
    std::error_code error;
    do id = random_hex(16);
    while (find(id) || std::filesystem::exists(dir_ + "/" + id + ".record", error) ||
           std::filesystem::exists(dir_ + "/" + id + ".settings", error));

    std::shared_ptr<Room> room;
    try {
        room = add(std::move(record), settings, id, now_ms());
    } catch (const host::CreateError& failure) {
        return error_reply(422, std::string("the module refused the record's start state: ") +
                                    failure.what());
    } catch (const host::ReplayError& failure) {
        return error_reply(422, std::string("the record does not replay: ") + failure.what());
    }
    const std::lock_guard lock(room->mutex);
    save_settings(*room);
    start_engine(room);
    return {201, state_json(*room, std::nullopt)};
}

Reply Games::state(const std::string& id) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return error_reply(404, "no game with the id \"" + id + "\"");
    const std::lock_guard lock(room->mutex);
    if (!room->thinking && !room->settings.paused && computer_to_move(*room) &&
        !room->session->finished()) {
        start_engine(room);
        publish(*room);
    }
    return {200, state_json(*room, std::nullopt)};
}

Reply Games::position(const std::string& id, const std::string& ply_text) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return error_reply(404, "no game with the id \"" + id + "\"");
    const std::lock_guard lock(room->mutex);
    const std::size_t total = room->session->record().moves.size();
    std::size_t ply = 0;
    const char* end = ply_text.data() + ply_text.size();
    const auto [stop, error] = std::from_chars(ply_text.data(), end, ply);
    if (ply_text.empty() || error != std::errc() || stop != end || ply > total)
        return error_reply(400,
                           "\"ply\" must be a whole number from 0 to " + std::to_string(total));
    return {200, state_json(*room, ply)};
}

Reply Games::hint(const std::string& id, const Json& body) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return error_reply(404, "no game with the id \"" + id + "\"");
    const std::unique_lock request(room->request_mutex, std::try_to_lock);
    if (!request.owns_lock())
        return error_reply(409, "another request on this game is in progress; try again");
    const std::lock_guard lock(room->mutex);
    const auto seq = body.integer("seq", 0, std::numeric_limits<std::int32_t>::max());
    if (seq && static_cast<std::uint64_t>(*seq) != room->seq)
        return error_reply(409, "the game has changed; look at its state again");
    if (!engine_) return error_reply(503, "there is no engine to give a hint");
    if (room->session->finished()) return error_reply(409, "The game is over.");
    if (room->thinking || computer_to_move(*room))
        return error_reply(409, "the computer is to move");
    if (room->hinting) return error_reply(409, "a hint is already being worked out");
    room->hinting = true;
    const std::uint64_t ticket = ++room->hint_ticket;
    publish(*room, true);
    const std::uint64_t at = room->seq;
    EngineJob job;
    job.key = room->hint_key();
    job.record = room->session->record();
    job.limits.level = engine_->max_level();
    job.limits.time_ms = room->settings.think_ms;
    const std::weak_ptr<Room> weak = room;
    job.progress = [this, weak, at](const EngineInfo& info) {
        if (const auto r = weak.lock()) broadcast(*r, thinking_event(at, info, true));
    };
    job.done = [this, weak, ticket](const std::string& move, const std::string& error) {
        const auto r = weak.lock();
        if (!r) return;
        const std::lock_guard done_lock(r->mutex);
        if (ticket != r->hint_ticket || !r->hinting) return;
        r->hinting = false;
        const std::uint64_t now = r->seq;
        if (!error.empty())
            broadcast(*r, "event: problem\ndata: {\"seq\":" + std::to_string(now) +
                              ",\"error\":" + json_string(error) + "}\n\n");
        broadcast(*r, "event: hint\ndata: {\"seq\":" + std::to_string(now) +
                          ",\"move\":" + json_string(move) + "}\n\n");
        publish(*r, true); // hinting is over
    };
    engine_->submit(std::move(job));
    return {202, "{\"seq\":" + std::to_string(at) + "}"};
}

Reply Games::stop(const std::string& id) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return error_reply(404, "no game with the id \"" + id + "\"");
    const std::lock_guard lock(room->mutex);
    bool stopped = false;
    if (engine_ && room->thinking) stopped = engine_->stop(room->move_key()) || stopped;
    if (engine_ && room->hinting) stopped = engine_->stop(room->hint_key()) || stopped;
    return {200, std::string("{\"stopped\":") + (stopped ? "true" : "false") + "}"};
}

std::optional<std::string> Games::record(const std::string& id) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return std::nullopt;
    const std::lock_guard lock(room->mutex);
    return host::write_record(room->session->record());
}

std::shared_ptr<Subscriber> Games::subscribe(const std::string& id) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return nullptr;
    const std::lock_guard lock(room->mutex);
    if (!room->thinking && !room->settings.paused && computer_to_move(*room) &&
        !room->session->finished()) {
        start_engine(room);
        publish(*room);
    }
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->push("event: state\ndata: " + state_json(*room, std::nullopt) + "\n\n");
    const std::lock_guard subscribers_lock(room->subscribers_mutex);
    room->subscribers.push_back(subscriber);
    return subscriber;
}

void Games::unsubscribe(const std::string& id, const std::shared_ptr<Subscriber>& subscriber) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return;
    const std::lock_guard lock(room->subscribers_mutex);
    std::erase(room->subscribers, subscriber);
}

void Games::close_streams() {
    const std::lock_guard lock(mutex_);
    for (const auto& [id, room] : rooms_) {
        const std::lock_guard subscribers_lock(room->subscribers_mutex);
        for (const auto& subscriber : room->subscribers) subscriber->close();
    }
}

std::string default_state_dir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/morris";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/morris";
    throw std::runtime_error("neither XDG_STATE_HOME nor HOME names a directory for the games");
}

} // namespace web
