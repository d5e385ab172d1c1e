/*
 * Keeps the server's games in memory and on disk and answers requests on them. A change runs
 * through locked() and change(): the seq is checked, a Draft altered, its file written, and only
 * then does the room take it, restart the engine and publish the new state to subscribers. Engine
 * answers arrive on pool threads and count only while their ticket is current. Locks go in one
 * order: request_mutex, the room's mutex, then mutex_ or subscribers_mutex; no room's mutex is
 * locked while mutex_ is held. The cached state is renewed only when seq moves, so a change that
 * readers must see needs publish().
 */
#include "Games.h"

#include "Failure.h"
#include "Files.h"
#include "MorrisPresenter.h"
#include "Record.h"
#include "StateFiles.h"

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
    // The empty line at the end closes the event in the server-sent events format. Only the best
    // move is text that needs escaping; the other fields are numbers and booleans.
    return "event: thinking\ndata: {\"seq\":" + std::to_string(seq) +
           ",\"depth\":" + std::to_string(info.depth) + ",\"score\":" + std::to_string(info.score) +
           ",\"mateIn\":" + std::to_string(info.mate_in) + ",\"best\":" + json_string(info.best) +
           ",\"nodes\":" + std::to_string(info.nodes) +
           ",\"elapsedMs\":" + std::to_string(info.elapsed_ms) +
           ",\"hint\":" + (hint ? "true" : "false") +
           ",\"tables\":" + (info.tables ? "true" : "false") + "}\n\n";
}

// The highest level accepted in requests when there is no engine to ask, and in every case the
// highest taken from a kept settings file.
constexpr std::int32_t default_top_level = 10;
// Both bounds are inclusive and hold for requests and for kept settings files alike.
constexpr std::int64_t least_think_ms = 50;
constexpr std::int64_t most_think_ms = 60000;
// The read limit for a settings file, which holds a few short lines; a file that cannot be read
// within it leaves the game on the defaults.
constexpr std::size_t max_settings_bytes = 4096;

// Wall-clock time, not a steady clock: the values are compared with file times from earlier runs
// of the server.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each value of the device gives up to 8 digits, the lowest four bits first: 0x2A starts with "a",
// then "2", then zeros. An id of 16 digits therefore draws two values. The lock is there because
// requests and engine threads share the one device.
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

// Accepts exactly the form that random_hex(16) makes. Upper-case digits are refused, so a game has
// one spelling of its id, and no separator or dot can get into a file name by way of an id.
bool valid_id(const std::string& id) {
    if (id.size() != 16) return false;
    for (const char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Used for the outcome of a legal move; whatever is neither won nor drawn counts as going on.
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

// Index 0 is X and index 1 is O. The four texts also stand in made_title(), which must go on
// matching the titles already on disk even if the wording here changes.
std::string describe(const std::array<bool, 2>& computer) {
    if (computer[0] && computer[1]) return "Computer against computer";
    if (computer[0]) return "Computer (X) against you";
    if (computer[1]) return "You against the computer (O)";
    return "Two players";
}

std::string date_text(std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

// A title that the server made, "DESCRIPTION, DATE", as kept before titles
// could be chosen: its date is the start, the description follows the players.
const std::regex& made_title() {
    // Group 1 is the description and group 2 the date. load_saved() uses only the date, because
    // title() makes the description anew from the current settings.
    static const std::regex title("^(Two players|Computer against computer|Computer \\(X\\) "
                                  "against you|You against the computer \\(O\\)), (.+)$");
    return title;
}

// Counted in bytes, not letters: 60 letters of two bytes each in UTF-8 fill it.
constexpr std::size_t max_title_bytes = 120;

// The move in its canonical text (place letters in upper case, '.' for no
// place), judged by the module exactly as the text sent; other texts as they are.
std::string canonical_move(const std::string& text) {
    const std::optional<MoveMarks> marks = move_marks(text);
    if (!marks) return text;
    // Always three characters: from, to, removed. A piece placed on D without a capture has
    // neither from nor removed and becomes ".D.".
    return {marks->from.value_or('.'), marks->to, marks->removed.value_or('.')};
}

// Why a game that is not over cannot go on, or nothing: the module fails on
// its position ("Whoups."), or the player to move has no move. Asked of a
// record from outside, as --resume does with the engine; the legal list
// is exactly what the module accepts.
std::optional<std::string> cannot_go_on(const host::GameSession& session) {
    // A finished game has no moves left by right, so it must pass before the legal list is asked
    // for.
    if (session.finished()) return std::nullopt;
    try {
        static_cast<void>(read_position(session.game().serialize()));
        const std::size_t total = session.record().moves.size();
        // The list is worked out on games built anew at the last position, so the session's own
        // game is not touched by the trial.
        if (!legal_moves([&session, total] { return session.game_at(total); }).empty())
            return std::nullopt;
    } catch (const std::exception& failure) {
        std::string what = failure.what();
        while (!what.empty() && what.back() == '\n') what.pop_back();
        return "the module fails on its position: " + what;
    }
    const Game& game = session.game();
    return game.playerName(game.currentPlayer()) +
           " is to move and has no move, so the game cannot go on";
}

// The file clock may count from another epoch than the system clock, so the file's age is carried
// over: a file written 5000 ms ago gives the system time less 5000. A missing or unreadable file
// gives 0, which loses against any real time in std::max.
std::int64_t file_time_ms(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               written - std::filesystem::file_time_type::clock::now() +
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

Reply error_reply(int status, const std::string& message) {
    return {status, "{\"error\":" + json_string(message) + "}"};
}

// The size is tested before the new event goes in, so up to 257 can wait. What is dropped is the
// oldest; a reader that comes back still finds the latest state, since each state event is
// complete in itself.
void Subscriber::push(std::string event) {
    {
        const std::lock_guard lock(mutex_);
        // A reader that stopped reading must not make the server hoard events.
        if (events_.size() > 256) events_.pop_front();
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

// Waits until there is an event, the stream is closed or the time is up, then appends all that
// waits to `events`. True with nothing added means a mere timeout. False means closed, but events
// queued before that are still handed over, so the caller should send them before it ends.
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

// One game with its files, settings and listeners. It is held by shared_ptr: a request that found
// it can finish its work even when another has taken it out of the map.
struct Games::Room {
    std::string id;
    std::string record_path;
    std::string settings_path;
    // Held by the one request that changes the game; a second gets 409.
    std::mutex request_mutex;
    // Guards everything below but seq and the subscribers; held briefly by
    // requests and by the engine's answers alike.
    std::mutex mutex;
    std::unique_ptr<host::GameSession> session;
    Settings settings;
    std::string custom_title; // empty: the title follows the players
    std::string started;      // the date the game began
    // Goes up by one with each published state and lets a client say which state it saw. It starts
    // at 1 so that it differs from cached_seq, whose 0 means that nothing is cached. Atomic
    // because progress events read it without the room's mutex.
    std::atomic<std::uint64_t> seq{1};
    bool thinking = false;
    bool hinting = false;
    // A job answers only while its ticket is the current one.
    std::uint64_t ticket = 0;
    // Counted apart from the move's ticket, so that dropping a hint does not make the computer's
    // own answer stale.
    std::uint64_t hint_ticket = 0;
    // Atomic because list() reads it for sorting before it locks any room.
    std::atomic<std::int64_t> updated_ms{0};
    // The JSON of the current state, valid only while cached_seq equals seq. Past positions are
    // not kept here.
    std::string cached_state;
    std::uint64_t cached_seq = 0;
    std::mutex subscribers_mutex;
    std::vector<std::shared_ptr<Subscriber>> subscribers;

    // The move and the hint of one game have different keys in the pool, so each can be stopped or
    // cancelled without the other.
    std::string move_key() const { return id + ":move"; }
    std::string hint_key() const { return id + ":hint"; }
    std::string title() const {
        return custom_title.empty() ? describe(settings.computer) + ", " + started : custom_title;
    }
};

// A change in the making: a copy of what it changes. The room takes it only
// once its file is written.
struct Games::Draft {
    // The room as it is now, for checks. Being const, it cannot be changed by a draft before the
    // file is written.
    const Room& room;
    Settings settings;
    std::string custom_title;
    std::unique_ptr<host::GameSession> copy; // made on first use

    explicit Draft(const Room& r) : room(r), settings(r.settings), custom_title(r.custom_title) {}
    // The first call copies the session. change() takes the mere presence of the copy as a sign
    // that the record must be written, so code that only reads should use room.session.
    host::GameSession& session() {
        if (!copy) copy = room.session->copy();
        return *copy;
    }
    // Compares each value that settings_text() takes from the draft; a new setting must be added
    // here too, or a change of it alone would not reach the disk.
    bool settings_changed() const {
        const Settings& s = room.settings;
        return settings.computer != s.computer || settings.level != s.level ||
               settings.think_ms != s.think_ms || settings.paused != s.paused ||
               custom_title != room.custom_title;
    }
};

Games::Games(const host::Module& module, std::unique_ptr<EnginePool> engine, std::string state_dir,
             const Settings& defaults, const Limits& limits)
    : module_(module), dir_(std::move(state_dir)), defaults_(defaults), limits_(limits),
      writer_(write_state_file), engine_(std::move(engine)) {
    // The directory is prepared before it is read. One that cannot be written does not stop the
    // loading, so its games can still be looked at.
    writable_ = prepare_state_dir(dir_);
    load_saved();
    if (!writable_)
        host::report("the directory for games '" + dir_ +
                     "' cannot be written: its games are shown, but new moves are not saved");
}

Games::~Games() {
    // Readers waiting in pop() wake and get false.
    close_streams();
    // The workers answer into the rooms: they stop before the rooms go.
    engine_.reset();
}

void Games::set_file_writer(FileWriter writer) {
    const std::lock_guard lock(writer_mutex_);
    writer_ = std::move(writer);
}

void Games::write(const std::string& path, std::string_view content) {
    FileWriter writer;
    {
        const std::lock_guard lock(writer_mutex_);
        // The writer is copied and called outside the lock, so a slow disk does not hold up
        // set_file_writer() or the writing of other games.
        writer = writer_;
    }
    try {
        writer(path, content);
    } catch (...) {
        // A failed write need not mean a bad directory, so the directory is tested by itself
        // before the flag is set. The failure still goes to the caller, which must then leave the
        // room as it was.
        writable_ = state_dir_writable(dir_);
        throw;
    }
    writable_ = true;
}

// An id of the wrong form never reaches the map. The lock covers only the lookup; the shared_ptr
// returned keeps the room alive after it.
std::shared_ptr<Games::Room> Games::find(const std::string& id) const {
    if (!valid_id(id)) return nullptr;
    const std::lock_guard lock(mutex_);
    const auto it = rooms_.find(id);
    return it == rooms_.end() ? nullptr : it->second;
}

void Games::load_saved() {
    struct Kept {
        std::string id;
        std::string path;
        std::int64_t updated_ms;
    };
    std::vector<Kept> kept;
    std::error_code error;
    // Only records make a game. A settings file without one is passed over, which is what remove()
    // relies on.
    static const std::regex name("^[0-9a-f]{16}\\.record$");
    for (const auto& entry : std::filesystem::directory_iterator(dir_, error)) {
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, name)) continue;
        const std::string id = file.substr(0, 16);
        // A change writes either the record or the settings, so the later of the two times is the
        // game's last change. Without a settings file the record's time counts.
        const std::int64_t updated =
            std::max(file_time_ms(entry.path()), file_time_ms(dir_ + "/" + id + ".settings"));
        kept.push_back({id, entry.path().string(), updated});
    }
    if (error) host::report("cannot list the kept games in '" + dir_ + "': " + error.message());
    // The newest first: when there are more than the server holds, the oldest wait.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.updated_ms != b.updated_ms ? a.updated_ms > b.updated_ms : a.id < b.id;
    });
    if (kept.size() > limits_.max_games) {
        host::report("there are " + std::to_string(kept.size()) + " kept games in '" + dir_ +
                     "'; the newest " + std::to_string(limits_.max_games) +
                     " are served, the rest wait for room");
        // The files of the games cut off here stay on disk; create() must keep clear of their ids.
        kept.resize(limits_.max_games);
    }
    for (const Kept& game : kept) {
        const auto leave_out = [&](const std::string& why) {
            host::report("leaving out the kept game '" + game.path + "': " + why);
        };
        std::string problem;
        const std::optional<std::string> bytes =
            read_state_file(game.path, limits_.max_record_bytes, problem);
        if (!bytes) {
            // A game that cannot be read is reported and skipped with its file left alone, so one
            // bad record does not keep the others from being served.
            leave_out("it " + problem);
            continue;
        }
        try {
            auto room = std::make_shared<Room>();
            room->id = game.id;
            room->record_path = game.path;
            room->settings_path = dir_ + "/" + game.id + ".settings";
            room->settings = defaults_;
            host::GameRecord record = host::read_record(*bytes);
            // From the usual start the module has judged every move; a start
            // state from elsewhere may not let the game go on.
            const bool own_start = record.start_state.empty();
            // The record is moved away here, so whether it had a start state of its own had to be
            // read first. The moves are replayed by the session, and a failure lands in the catch
            // below.
            room->session =
                std::make_unique<host::GameSession>(module_, 2, std::move(record), std::nullopt);
            if (!own_start)
                if (const auto why = cannot_go_on(*room->session)) {
                    leave_out(*why);
                    continue;
                }
            std::string title;
            bool has_title = false;
            // Why the settings could not be read is of no interest: without them the game is
            // served with the server's defaults.
            std::string ignored;
            if (const auto text =
                    read_state_file(room->settings_path, max_settings_bytes, ignored)) {
                Settings& settings = room->settings;
                std::istringstream lines(*text);
                std::string key;
                // Each line is a key and its value, in any order. An unknown key has the rest of
                // its line skipped, while a value that does not parse ends the loop and keeps what
                // was read so far. Numbers go straight into the settings, so their ranges are
                // checked after the loop.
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
                    } else if (key == "started") {
                        std::getline(lines >> std::ws, room->started);
                    } else if (key == "title") {
                        has_title = true;
                        // The rest of the line, which may be empty.
                        std::getline(lines, title);
                        // Drops just the one space that settings_text() puts after the key. For an
                        // unnamed game the line is "title " and the result is empty, which makes
                        // the title follow the players.
                        if (!title.empty() && title.front() == ' ') title.erase(0, 1);
                    } else {
                        std::getline(lines, key);
                    }
                    if (!lines) break;
                }
                // Catches values out of range and those that failed to parse: "level x" leaves 0,
                // and both 0 and 11 turn into the default level.
                if (settings.level < 1 || settings.level > default_top_level)
                    settings.level = defaults_.level;
                if (settings.think_ms < least_think_ms || settings.think_ms > most_think_ms)
                    settings.think_ms = defaults_.think_ms;
            }
            // A file with a title but no start date may hold a title made by the server. Then only
            // its date is taken and custom_title stays empty, so the description can follow later
            // changes of the players. Any other title counts as chosen and is cut to 120 bytes.
            std::smatch made;
            if (room->started.empty() && has_title && std::regex_match(title, made, made_title()))
                room->started = made[2];
            else if (has_title)
                room->custom_title = title.substr(0, max_title_bytes);
            if (room->started.empty()) room->started = date_text(game.updated_ms / 1000);
            // Computers playing each other wait for a person to look again.
            if (room->settings.computer[0] && room->settings.computer[1])
                room->settings.paused = true;
            // A time of 0 means that neither file's time could be read.
            room->updated_ms = game.updated_ms ? game.updated_ms : now_ms();
            const std::lock_guard lock(mutex_);
            rooms_[game.id] = std::move(room);
        } catch (const std::exception& failure) {
            leave_out(failure.what());
        }
    }
}

Reply Games::list() const {
    // The pointers are copied so that mutex_ is free before a room is locked. remove() takes the
    // two the other way round, the room first, and holding both here could deadlock.
    std::vector<std::shared_ptr<Room>> rooms;
    {
        const std::lock_guard lock(mutex_);
        rooms.reserve(rooms_.size());
        for (const auto& [id, room] : rooms_) rooms.push_back(room);
    }
    // The times are read once and sorted as copies: a game changed during the sort would otherwise
    // alter the order under the comparison. The plain pointers stay valid because `rooms` holds
    // the owners.
    std::vector<std::pair<std::int64_t, Room*>> order;
    order.reserve(rooms.size());
    for (const auto& room : rooms) order.emplace_back(room->updated_ms.load(), room.get());
    // Ties go by id, so that the order does not change from one call to the next.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second->id < b.second->id;
    });
    std::string out = "{\"games\":[";
    for (std::size_t i = 0; i < order.size(); ++i) {
        Room& room = *order[i].second;
        const std::lock_guard lock(room.mutex);
        if (i) out += ',';
        out += "{\"id\":" + json_string(room.id) + ",\"title\":" + json_string(room.title()) +
               ",\"updated\":" + std::to_string(order[i].first) +
               ",\"finished\":" + (room.session->finished() ? "true" : "false") +
               ",\"seq\":" + std::to_string(room.seq) + "}";
    }
    // The game changed last is offered as the current one, or null when there is none.
    out +=
        "],\"current\":" + (order.empty() ? std::string("null") : json_string(order[0].second->id));
    out += std::string(",\"writable\":") + (writable_ ? "true" : "false");
    if (!writable_)
        out += ",\"notice\":" + json_string("The directory for games (" + dir_ +
                                            ") cannot be written: new moves are not saved.");
    return {200, out + "}"};
}

// Says only whose turn it is by the settings. It does not look at whether the game is over or
// paused, so callers test that themselves. A player number other than 0 or 1 counts as no
// computer.
bool Games::computer_to_move(const Room& room) const {
    const std::int32_t player = room.session->game().currentPlayer();
    return player >= 0 && player < 2 && room.settings.computer.at(static_cast<std::size_t>(player));
}

// Builds the whole state a client needs, for the current position or for the one after `ply`
// moves. The caller holds the room's mutex and has checked that ply is not above the number of
// moves. A ply equal to that number is the current position.
std::string Games::state_json(Room& room, std::optional<std::size_t> ply) const {
    const host::GameSession& session = *room.session;
    const std::size_t total = session.record().moves.size();
    const bool current = !ply || *ply == total;
    // Whoever changes something shown must raise seq first, or the old text is returned here. With
    // the first seq at 1 and cached_seq at 0, a new room is always worked out once.
    if (current && room.cached_seq == room.seq) return room.cached_state;
    const std::size_t at = current ? total : *ply;

    std::unique_ptr<Game> past;
    if (!current) past = session.game_at(at);
    const Game& game = current ? session.game() : *past;
    const std::string text = game.serialize();
    const Position position = read_position(text);
    // A past position was played on from, so it is shown as still in play, without winner or
    // reason, even when the game has since been won.
    const std::int32_t status = current ? session.status() : Continue;
    const std::int32_t winner = status == Won ? session.last_mover() : -1;

    // Only the moves that led to the position shown, so for a past one the last of them is also
    // the move to mark.
    std::vector<std::string> moves(session.record().moves.begin(),
                                   session.record().moves.begin() + static_cast<long>(at));
    std::vector<std::string> redo;
    // Sent in the reverse of the order in which the session holds them. A past position has an
    // empty list.
    if (current) redo.assign(session.redo_moves().rbegin(), session.redo_moves().rend());

    std::string out =
        "{\"id\":" + json_string(room.id) + ",\"seq\":" + std::to_string(room.seq) +
        ",\"name\":" + json_string(game.name()) + ",\"title\":" + json_string(room.title()) +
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
    // With two players numbered 0 and 1, the loser is 1 less the winner: winner 0 gives 1.
    const std::string loser = winner >= 0 ? game.playerName(1 - winner) : "";
    out += ",\"reason\":" + json_string(end_reason(status, winner, position, loser));

    out += ",\"legal\":[";
    // Listed only when a person may move right now. For a past position, a finished game or the
    // computer's turn the list stays empty, which also saves trying out the moves.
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
    // Read off the board shown, so a past position gets its own mills.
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

// Needs no room mutex, and progress events come without it. Each push only appends to a
// subscriber's queue, so a slow reader does not hold up the game.
void Games::broadcast(Room& room, const std::string& event) {
    const std::lock_guard lock(room.subscribers_mutex);
    for (const auto& subscriber : room.subscribers) subscriber->push(event);
}

// Called with the room's mutex held, after the change is in place. seq goes up first, because
// state_json() would otherwise return the cached old state. A hint being worked out is dropped
// unless keep_hint is set, as the hint's own start and end do.
void Games::publish(Room& room, bool keep_hint) {
    ++room.seq;
    room.updated_ms = now_ms();
    if (room.hinting && !keep_hint) {
        room.hinting = false;
        // The ticket moves as well as the job being cancelled, for an answer that has already left
        // the pool and is waiting for the room's mutex.
        ++room.hint_ticket;
        if (engine_) engine_->cancel(room.hint_key());
    }
    broadcast(room, "event: state\ndata: " + state_json(room, std::nullopt) + "\n\n");
}

std::string Games::settings_text(const Settings& s, const std::string& custom_title,
                                 const std::string& started) const {
    std::string text = "computer " + std::to_string(int{s.computer[0]}) + " " +
                       std::to_string(int{s.computer[1]}) + "\nlevel " + std::to_string(s.level) +
                       "\nthink " + std::to_string(s.think_ms) + "\npaused " +
                       std::to_string(int{s.paused}) + "\nstarted " + started + "\ntitle ";
    // Line breaks in the title become spaces. The file is read line by line, so the part after a
    // break would otherwise be taken for a key, such as "level".
    for (const char c : custom_title) text += c == '\n' || c == '\r' ? ' ' : c;
    return text + "\n";
}

// Starts the computer's think when it is due and otherwise does nothing, so it can be called after
// any change. The caller holds the room's mutex and publishes afterwards, so that `thinking` shows
// in the state. At most one move job per room is current at a time.
void Games::start_engine(const std::shared_ptr<Room>& room) {
    if (!engine_ || room->thinking || room->settings.paused || room->session->finished() ||
        !computer_to_move(*room))
        return;
    room->thinking = true;
    const std::uint64_t ticket = ++room->ticket;
    EngineJob job;
    job.key = room->move_key();
    // The job gets a record of its own and thinks on it without the room's lock.
    job.record = room->session->record();
    job.limits.level = room->settings.level;
    job.limits.time_ms = room->settings.think_ms;
    // Eight hex digits are 32 bits, so any value fits the seed: "ffffffff" gives 4294967295. A new
    // one is drawn for each think.
    job.limits.seed = static_cast<std::uint32_t>(std::stoul(random_hex(8), nullptr, 16));
    // A weak pointer, so that a waiting job does not keep a deleted game alive; its answer then
    // simply finds no room.
    const std::weak_ptr<Room> weak = room;
    // Runs on the pool's thread without the room's mutex, so it may touch only seq, which is
    // atomic, and the subscribers, which have their own lock.
    job.progress = [this, weak](const EngineInfo& info) {
        if (const auto r = weak.lock()) broadcast(*r, thinking_event(r->seq, info, false));
    };
    job.done = [this, weak, ticket](const std::string& move, const std::string& error) {
        if (const auto r = weak.lock()) engine_done(r, ticket, move, error);
    };
    engine_->submit(std::move(job));
}

// The pool can only drop a job it still has. One whose done is already called and waits for the
// room's mutex is turned away by the raised ticket. Clearing `thinking` lets start_engine() begin
// anew.
void Games::cancel_engine(Room& room) {
    if (!room.thinking) return;
    room.thinking = false;
    ++room.ticket;
    if (engine_) engine_->cancel(room.move_key());
}

// Takes the computer's move on a pool thread. It locks the room but not request_mutex, so no
// request is refused with 409 because of it. A stale ticket means that the position or settings
// have changed since, and the answer is dropped without a trace.
void Games::engine_done(const std::shared_ptr<Room>& room, std::uint64_t ticket,
                        const std::string& move, const std::string& error) {
    const std::lock_guard lock(room->mutex);
    if (ticket != room->ticket || !room->thinking) return;
    room->thinking = false;
    std::string problem = error;
    if (problem.empty()) {
        try {
            // The move is played on a copy and written before the room takes it. If the play or
            // the write throws, the room still has the position that is on disk.
            std::unique_ptr<host::GameSession> copy = room->session->copy();
            const host::MoveOutcome outcome = copy->play(move);
            if (!outcome.accepted) {
                problem =
                    "the module refused the engine's move \"" + move + "\": " + outcome.message;
            } else {
                write(room->record_path, host::write_record(copy->record()));
                room->session = std::move(copy);
            }
        } catch (const std::exception& failure) {
            problem = failure.what();
        }
    }
    if (!problem.empty()) {
        // Paused here even when that cannot be saved: the failure would come again.
        room->settings.paused = true;
        try {
            write(room->settings_path,
                  settings_text(room->settings, room->custom_title, room->started));
        } catch (const std::exception& failure) {
            host::report(failure.what());
        }
        // publish() below raises seq by one, so the event already names that number: at seq 7 the
        // problem says 8, and the state that follows is 8.
        broadcast(*room, "event: problem\ndata: {\"seq\":" + std::to_string(room->seq + 1) +
                             ",\"error\":" + json_string(problem) + "}\n\n");
    }
    // When both sides are computers this begins the next move, so a game plays itself as a chain
    // of answers. After a problem the room is paused and nothing starts. It comes before publish()
    // so that one state shows both the move and the new think.
    start_engine(room);
    publish(*room);
}

// Finds the game and runs `act` with both of its locks held. request_mutex is only tried, not
// waited for, so a second request is told to try again instead of tying up its thread. The room's
// mutex is waited for, because an engine answer may have it for a moment.
template <typename Act>
Reply Games::locked(const std::string& id, Act&& act) {
    // Declared before the locks and so released after them. When remove() has taken the room out
    // of the map, this pointer keeps the mutexes alive until they are unlocked.
    const std::shared_ptr<Room> room = find(id);
    if (!room) return error_reply(404, "no game with the id \"" + id + "\"");
    const std::unique_lock request(room->request_mutex, std::try_to_lock);
    if (!request.owns_lock())
        return error_reply(409, "another request on this game is in progress; try again");
    const std::lock_guard lock(room->mutex);
    return act(room);
}

// The way of every request that alters a game. `change` edits the draft and returns status 0 to go
// on, or a finished reply to refuse; a refusal throws the draft away and leaves room, disk and
// engine untouched. need_seq false lets a request leave out seq, but one that is sent must still
// match.
template <typename Change>
Reply Games::change(const std::string& id, const Json& body, Change&& change, bool need_seq) {
    return locked(id, [&](const std::shared_ptr<Room>& room) -> Reply {
        const std::optional<std::int64_t> seq =
            body.integer("seq", 0, std::numeric_limits<std::int32_t>::max());
        if (!seq && need_seq)
            return error_reply(400, "\"seq\" is missing: send the seq of the state you see");
        // Checked under the room's lock, so the state cannot move between this test and the
        // change. A client that saw seq 5 is refused once the computer's answer has made it 6.
        if (seq && static_cast<std::uint64_t>(*seq) != room->seq)
            return error_reply(409, "the game has changed (seq " + std::to_string(*seq) + ", now " +
                                        std::to_string(room->seq) + "); look at its state again");
        Draft draft(*room);
        Reply refused = change(draft);
        if (refused.status != 0) return refused;
        // On the disk first; no change touches both files.
        try {
            if (draft.copy) write(room->record_path, host::write_record(draft.copy->record()));
            if (draft.settings_changed())
                write(room->settings_path,
                      settings_text(draft.settings, draft.custom_title, room->started));
        } catch (const host::Failure& failure) {
            return error_reply(507, std::string("the game is not saved, so nothing changed: ") +
                                        failure.what());
        }
        // A think about the old position or settings goes.
        cancel_engine(*room);
        // From here nothing is refused. The old think has to be cancelled before the swap, and
        // start_engine() has to come after it, because it copies the record and settings of the
        // new state.
        if (draft.copy) room->session = std::move(draft.copy);
        room->settings = draft.settings;
        room->custom_title = draft.custom_title;
        start_engine(room);
        publish(*room);
        return {200, "{\"seq\":" + std::to_string(room->seq) +
                         ",\"state\":" + state_json(*room, std::nullopt) + "}"};
    });
}

// The checks run inside change(), under the lock, since whose turn it is can change until then. An
// illegal move gives 422 with the module's own message, and the draft it was tried on is dropped.
Reply Games::move(const std::string& id, const Json& body) {
    const std::optional<std::string> text = body.text("move");
    if (!text) return error_reply(400, "\"move\" is missing");
    return change(id, body, [&](Draft& draft) -> Reply {
        const Room& room = draft.room;
        if (room.session->finished()) return error_reply(409, "The game is over.");
        if (room.thinking || computer_to_move(room))
            return error_reply(409, "the computer is to move");
        const host::MoveOutcome outcome = draft.session().play(canonical_move(*text));
        if (!outcome.accepted) return error_reply(422, outcome.message);
        return {0, ""};
    });
}

// Takes moves back, or plays them again when `forward` is set. The step is made on the draft's
// session, so the shortened or lengthened record goes to disk like a move does.
Reply Games::undo(const std::string& id, const Json& body, bool forward) {
    return change(id, body, [&](Draft& draft) -> Reply {
        const Room& room = draft.room;
        // Numbers other than 0 and 1 count as human, which also keeps them out of at().
        const auto is_human = [&](std::int32_t player) {
            return player < 0 || player > 1 ||
                   !room.settings.computer.at(static_cast<std::size_t>(player));
        };
        // True when a person plays the computer. A single step back would then often leave the
        // computer to move, and start_engine() would at once play again; so the session is asked
        // to go by the person's moves. With two people or two computers it is one move at a time.
        const bool mixed = room.settings.computer[0] != room.settings.computer[1];
        const host::GameSession& now = *room.session;
        if (!(forward ? now.can_redo() : now.can_undo()))
            return error_reply(409,
                               forward ? "there is no move to redo" : "there is no move to undo");
        // If the computer is X and has just opened, can_undo() is true but no mover is a person.
        // The request is refused here, before the session is copied.
        if (!forward && mixed && std::none_of(now.movers().begin(), now.movers().end(), is_human))
            return error_reply(409, "you have made no move to take back");
        host::GameSession& session = draft.session();
        const bool done = mixed ? (forward ? session.redo_to(is_human) : session.undo_to(is_human))
                                : (forward ? session.redo() : session.undo());
        if (!done)
            return error_reply(409, forward ? "there is no move to redo"
                                            : "you have made no move to take back");
        return {0, ""};
    });
}

// Values left out of the body stay as they are. They are read before the game is locked, and the
// lambda only copies them into the draft. No seat can be given to a computer without an engine,
// though level, time and pause can still be set.
Reply Games::settings(const std::string& id, const Json& body) {
    const std::int32_t top = engine_ ? engine_->max_level() : default_top_level;
    const auto computer = body.booleans("computer", 2);
    const auto level = body.integer("level", 1, top);
    const auto think = body.integer("thinkMs", least_think_ms, most_think_ms);
    const auto paused = body.boolean("paused");
    if (computer && ((*computer)[0] || (*computer)[1]) && !engine_)
        return error_reply(503, "there is no engine to play the computer's moves");
    return change(id, body, [&](Draft& draft) -> Reply {
        Settings& s = draft.settings;
        if (computer) s.computer = {(*computer)[0], (*computer)[1]};
        if (level) s.level = static_cast<std::int32_t>(*level);
        // The narrowing loses nothing, as the value was asked for within 50 to 60000.
        if (think) s.think_ms = static_cast<std::int32_t>(*think);
        if (paused) s.paused = *paused;
        return {0, ""};
    });
}

// The length is measured before the outer spaces are cut off, so a title of 118 letters with 3
// spaces around it is refused.
Reply Games::rename(const std::string& id, const Json& body) {
    const std::optional<std::string> title = body.text("title");
    if (!title) return error_reply(400, "\"title\" is missing");
    if (title->size() > max_title_bytes)
        return error_reply(400, "the title is longer than " + std::to_string(max_title_bytes) +
                                    " bytes");
    // The cast matters where char is signed: the bytes of UTF-8 letters are 128 and above and
    // would come out negative, thus below 32. The test refuses 0 to 31 and 127 and lets them pass.
    for (const char c : *title)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return error_reply(400, "the title has a control character in it");
    // The title does not depend on the position: a seq is checked only when sent.
    return change(
        id, body,
        [&](Draft& draft) -> Reply {
            std::string trimmed = *title;
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
            // An empty result, also from a title of spaces alone, brings back the title made from
            // the players and the date.
            draft.custom_title = trimmed;
            return {0, ""};
        },
        false);
}

// The record goes first, and only its failure calls the whole thing off. After that the game will
// not be loaded again, so a settings file that resists is merely reported.
Reply Games::remove(const std::string& id) {
    return locked(id, [&](const std::shared_ptr<Room>& room) -> Reply {
        std::string problem;
        // Without its record a game is gone; a settings file left alone is never read.
        if (!remove_state_file(room->record_path, problem)) {
            writable_ = state_dir_writable(dir_);
            return error_reply(507, "cannot delete the game's record '" + room->record_path +
                                        "', so nothing changed: " + problem);
        }
        if (!remove_state_file(room->settings_path, problem))
            host::report("the game " + id + " is deleted, but not its file '" +
                         room->settings_path + "': " + problem);
        cancel_engine(*room);
        if (room->hinting && engine_) engine_->cancel(room->hint_key());
        room->hinting = false;
        // Turns away a hint whose done was already called and waits for the room's mutex, which
        // this request holds.
        ++room->hint_ticket;
        {
            const std::lock_guard rooms_lock(mutex_);
            // New requests no longer find the game. Those that already have the room keep it alive
            // through their own pointers.
            rooms_.erase(id);
        }
        {
            const std::lock_guard subscribers_lock(room->subscribers_mutex);
            for (const auto& subscriber : room->subscribers) subscriber->close();
        }
        return {200, "{\"deleted\":" + json_string(id) + "}"};
    });
}

// Makes a game from the usual start or from an uploaded record. Cheap checks of the body come
// first, then the replay, then the files, and the room enters the map last, so a failure on the
// way leaves no half-made game to be found.
Reply Games::create(const Json& body) {
    if (!body.is_object()) return error_reply(400, "the body must be a JSON object");
    const std::int32_t top = engine_ ? engine_->max_level() : default_top_level;
    Settings settings = defaults_;
    // A new game runs at once, whatever the server's defaults say about pausing.
    settings.paused = false;
    const std::optional<std::string> mode = body.text("mode");
    const auto computer = body.booleans("computer", 2);
    if (mode && *mode != "people" && *mode != "computer" && *mode != "watch")
        return error_reply(400, "\"mode\" must be \"people\", \"computer\" or \"watch\"");
    // "computer" in the body counts only without a mode or with mode "computer". Without a mode
    // the defaults fill in; mode "computer" makes sure that at least one side is a computer when
    // the body names none. "people" gives none and "watch" both.
    if (!mode || *mode == "computer") {
        if (computer)
            settings.computer = {(*computer)[0], (*computer)[1]};
        else if (mode && !settings.computer[0] && !settings.computer[1])
            settings.computer = {false, true}; // O, unless the server's defaults name a side
    } else {
        settings.computer = {*mode == "watch", *mode == "watch"};
    }
    if (const auto level = body.integer("level", 1, top))
        settings.level = static_cast<std::int32_t>(*level);
    if (const auto think = body.integer("thinkMs", least_think_ms, most_think_ms))
        settings.think_ms = static_cast<std::int32_t>(*think);
    if ((settings.computer[0] || settings.computer[1]) && !engine_)
        return error_reply(503, "there is no engine to play the computer's moves");

    // Left empty without an upload, which is a new game from the usual start.
    host::GameRecord record;
    const std::optional<std::string> upload = body.text("record");
    if (upload) {
        if (upload->size() > limits_.max_record_bytes)
            return error_reply(413, "the record is larger than " +
                                        std::to_string(limits_.max_record_bytes / 1024) + " KiB");
        try {
            record = host::read_record(*upload);
        } catch (const host::RecordError& error) {
            return error_reply(422, std::string("cannot read the record: ") + error.what());
        }
    }
    const auto full = [&] {
        return error_reply(503, "too many games on this server (" +
                                    std::to_string(limits_.max_games) + ")");
    };
    {
        // An early test that spares the replay and the disk when the server is full. The lock is
        // let go afterwards, so the count is tested again before the room goes in.
        const std::lock_guard lock(mutex_);
        if (rooms_.size() >= limits_.max_games) return full();
    }
    auto room = std::make_shared<Room>();
    try {
        room->session =
            std::make_unique<host::GameSession>(module_, 2, std::move(record), std::nullopt);
    } catch (const host::CreateError& failure) {
        return error_reply(422, std::string("the module refused the record's start state: ") +
                                    failure.what());
    } catch (const host::ReplayError& failure) {
        return error_reply(422, std::string("the record does not replay: ") + failure.what());
    }
    if (upload)
        if (const auto why = cannot_go_on(*room->session))
            return error_reply(422, "the record cannot be played on: " + *why);

    std::error_code error;
    // The disk is asked as well as the map: games left out at the start, being too many or
    // unreadable, have files but no room, and a new game under the same id would overwrite them.
    do room->id = random_hex(16);
    while (find(room->id) || std::filesystem::exists(dir_ + "/" + room->id + ".record", error) ||
           std::filesystem::exists(dir_ + "/" + room->id + ".settings", error));
    room->record_path = dir_ + "/" + room->id + ".record";
    room->settings_path = dir_ + "/" + room->id + ".settings";
    room->settings = settings;
    room->started = date_text(std::time(nullptr));
    room->updated_ms = now_ms();
    try {
        write(room->record_path, host::write_record(room->session->record()));
        try {
            write(room->settings_path, settings_text(settings, "", room->started));
        } catch (const host::Failure&) {
            // A record left behind alone would come back as a game at the next start, although
            // this reply says it was not kept.
            std::string ignored;
            remove_state_file(room->record_path, ignored);
            throw;
        }
    } catch (const host::Failure& failure) {
        return error_reply(507, std::string("the new game cannot be saved, so it is not kept: ") +
                                    failure.what());
    }
    {
        const std::lock_guard lock(mutex_);
        // Other games may have been created while this one was replayed and written. The loser
        // takes its two files away again.
        if (rooms_.size() >= limits_.max_games) {
            std::string ignored;
            remove_state_file(room->record_path, ignored);
            remove_state_file(room->settings_path, ignored);
            return full();
        }
        rooms_[room->id] = room;
    }
    // The game can be found by others from here on, so it is locked before the engine starts. The
    // state is built after that and already shows the computer thinking.
    const std::lock_guard lock(room->mutex);
    start_engine(room);
    return {201, state_json(*room, std::nullopt)};
}

// Besides answering, it sets the computer going when its turn is open and nothing thinks. Loading
// starts no engine, so a kept game with the computer to move waits until somebody looks at it. The
// new state is published for those already listening.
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
    // The whole text has to be a number: "12x" stops before the end, while "-1", "+3" and " 3" do
    // not start with a digit and fail, as does a number too large for size_t. In a game of 7
    // moves, 0 is the start, 7 the current position, and 8 is refused.
    const auto [stop, error] = std::from_chars(ply_text.data(), end, ply);
    if (ply_text.empty() || error != std::errc() || stop != end || ply > total)
        return error_reply(400,
                           "\"ply\" must be a whole number from 0 to " + std::to_string(total));
    return {200, state_json(*room, ply)};
}

// Asks the engine for a move on behalf of the person to move, without playing it. The reply 202
// only confirms the start; the answer comes later through the event stream. A seq is checked only
// when sent, and one hint at a time is allowed per game.
Reply Games::hint(const std::string& id, const Json& body) {
    return locked(id, [&](const std::shared_ptr<Room>& room) -> Reply {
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
        // Shows the state as `hinting` and raises seq, so `at` must be read after it. The job is
        // submitted later still, so no progress event for `at` can overtake the state that
        // announces it.
        publish(*room, true);
        const std::uint64_t at = room->seq;
        EngineJob job;
        job.key = room->hint_key();
        job.record = room->session->record();
        // The level set for the computer as an opponent does not weaken its advice; only the
        // thinking time is shared.
        job.limits.level = engine_->max_level();
        job.limits.time_ms = room->settings.think_ms;
        const std::weak_ptr<Room> weak = room;
        job.progress = [this, weak, at](const EngineInfo& info) {
            if (const auto r = weak.lock()) broadcast(*r, thinking_event(at, info, true));
        };
        // The events carry `at`, the state the hint was asked for: any change of
        // the game since drops the hint, so an answer is only ever for that state.
        job.done = [this, weak, ticket, at](const std::string& move, const std::string& error) {
            const auto r = weak.lock();
            if (!r) return;
            const std::lock_guard done_lock(r->mutex);
            // The ticket tells this hint from a later one, and the flag tells whether any is still
            // wanted. Both are read under the room's lock, as publish() and remove() change them
            // there.
            if (ticket != r->hint_ticket || !r->hinting) return;
            r->hinting = false;
            if (!error.empty())
                broadcast(*r, "event: problem\ndata: {\"seq\":" + std::to_string(at) +
                                  ",\"error\":" + json_string(error) + "}\n\n");
            // Sent after a problem too, then with the empty move the engine gave, so a client sees
            // an end to its request either way.
            broadcast(*r, "event: hint\ndata: {\"seq\":" + std::to_string(at) +
                              ",\"move\":" + json_string(move) + "}\n\n");
            publish(*r, true); // hinting is over
        };
        engine_->submit(std::move(job));
        return {202, "{\"seq\":" + std::to_string(at) + "}"};
    });
}

// Makes the engine answer early with what it has; the move or hint still arrives through the usual
// done. request_mutex is not taken, as the game itself is not changed here. With nothing to stop,
// the reply is still 200, with false.
Reply Games::stop(const std::string& id) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return error_reply(404, "no game with the id \"" + id + "\"");
    const std::lock_guard lock(room->mutex);
    bool stopped = false;
    // The call stands before `|| stopped`, so that each job is asked to stop whatever the other
    // one returned.
    if (engine_ && room->thinking) stopped = engine_->stop(room->move_key()) || stopped;
    if (engine_ && room->hinting) stopped = engine_->stop(room->hint_key()) || stopped;
    return {200, std::string("{\"stopped\":") + (stopped ? "true" : "false") + "}"};
}

// Written from the session in memory, so it works when the file cannot be read. Nothing is
// returned for an unknown game.
std::optional<std::string> Games::record(const std::string& id) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return std::nullopt;
    const std::lock_guard lock(room->mutex);
    return host::write_record(room->session->record());
}

std::shared_ptr<Subscriber> Games::subscribe(const std::string& id) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return nullptr;
    // Held to the end, so that no new state can be published between building the first event and
    // joining the list; a reader would miss it without noticing.
    const std::lock_guard lock(room->mutex);
    if (!room->thinking && !room->settings.paused && computer_to_move(*room) &&
        !room->session->finished()) {
        start_engine(room);
        publish(*room);
    }
    auto subscriber = std::make_shared<Subscriber>();
    // Queued before the subscriber is in the list, so the full state is the first thing it reads.
    // A publish just above does not reach it, which avoids sending that state twice.
    subscriber->push("event: state\ndata: " + state_json(*room, std::nullopt) + "\n\n");
    const std::lock_guard subscribers_lock(room->subscribers_mutex);
    room->subscribers.push_back(subscriber);
    return subscriber;
}

// Takes only the list's lock, so a reader that leaves does not wait for a change being written. A
// game deleted in the meantime needs nothing, for remove() has closed its subscribers.
void Games::unsubscribe(const std::string& id, const std::shared_ptr<Subscriber>& subscriber) {
    const std::shared_ptr<Room> room = find(id);
    if (!room) return;
    const std::lock_guard lock(room->subscribers_mutex);
    std::erase(room->subscribers, subscriber);
}

// Wakes every reader so that its thread can end. The games themselves stay in the map and can
// still be used; the subscribers leave the lists through unsubscribe().
void Games::close_streams() {
    const std::lock_guard lock(mutex_);
    for (const auto& [id, room] : rooms_) {
        const std::lock_guard subscribers_lock(room->subscribers_mutex);
        for (const auto& subscriber : room->subscribers) subscriber->close();
    }
}

// Only absolute paths are taken, as a relative one would depend on where the server was started.
// With XDG_STATE_HOME set to /data the result is /data/morris; if it is unset, empty or relative,
// HOME is tried in the same way. Nothing is created here.
std::string default_state_dir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/morris";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/morris";
    throw std::runtime_error("neither XDG_STATE_HOME nor HOME names a directory for the games");
}

} // namespace web
