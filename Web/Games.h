// The games a web server holds: each with its own lock, sequence number,
// event subscribers and record file, and the requests the API makes of them.
// Nothing here knows HTTP; WebServer.cpp maps requests to these calls.
#pragma once

#include "EnginePool.h"
#include "GameSession.h"
#include "Json.h"
#include "Module.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// An answer: the HTTP status and its JSON body.
struct Reply {
    int status = 200;
    std::string body;
};
Reply error_reply(int status, const std::string& message);

// One open event stream: events wait here until its connection thread sends them.
class Subscriber {
public:
    void push(std::string event);
    // Waits up to `timeout` for events; returns them (none on a timeout)
    // and whether the stream is to go on.
    bool pop(std::chrono::milliseconds timeout, std::vector<std::string>& events);
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> events_;
    bool closed_ = false;
};

struct Settings {
    std::array<bool, 2> computer{false, false};
    std::int32_t level = 10;
    std::int32_t think_ms = 1000;
    bool paused = false;
};

struct Limits {
    std::size_t max_games = 16384;
    std::size_t max_record_bytes = std::size_t{256} * 1024;
};

// Writes one file of the state directory whole, or throws host::Failure
// leaving it as it was.
using FileWriter = std::function<void(const std::string& path, std::string_view content)>;

class Games {
public:
    // Keeps games in `state_dir` (created when missing) and loads those found
    // there, rewriting none. `engine` may be null: then computer play and
    // hints are refused. A change is answered with success only once its
    // file is on the disk; a request answered with an error changes nothing.
    Games(const host::Module& module, std::unique_ptr<EnginePool> engine, std::string state_dir,
          const Settings& defaults, const Limits& limits);
    ~Games();
    Games(const Games&) = delete;
    Games& operator=(const Games&) = delete;

    Reply list() const;
    Reply create(const Json& body);
    Reply state(const std::string& id);
    Reply position(const std::string& id, const std::string& ply);
    Reply move(const std::string& id, const Json& body);
    Reply undo(const std::string& id, const Json& body, bool forward);
    Reply settings(const std::string& id, const Json& body);
    Reply hint(const std::string& id, const Json& body);
    Reply stop(const std::string& id);
    // Deletes the game and its files; its streams end.
    Reply remove(const std::string& id);
    // Gives the game the title in the body ("" for the one that follows its players).
    Reply rename(const std::string& id, const Json& body);
    // The record text, or nullopt for an unknown id.
    std::optional<std::string> record(const std::string& id);

    // Adds a subscriber to the game, its first event the current state;
    // null for an unknown id.
    std::shared_ptr<Subscriber> subscribe(const std::string& id);
    void unsubscribe(const std::string& id, const std::shared_ptr<Subscriber>& subscriber);
    // Ends every stream, for shutting down.
    void close_streams();

    const std::string& dir() const { return dir_; }
    // Whether the state directory took the last write (or, before any, can be written).
    bool writable() const { return writable_; }
    // Replaces the writer of the state files, for tests that make writes fail.
    void set_file_writer(FileWriter writer);

private:
    struct Room;
    struct Draft;
    std::shared_ptr<Room> find(const std::string& id) const;
    void load_saved();
    // Writes a state file through the writer; a failure is kept for writable().
    void write(const std::string& path, std::string_view content);
    std::string settings_text(const Settings& settings, const std::string& custom_title,
                              const std::string& started) const;
    std::string state_json(Room& room, std::optional<std::size_t> ply) const;
    // A new state: seq grows, the subscribers hear it. A hint in progress
    // goes unless `keep_hint` (the change is the hint's own).
    void publish(Room& room, bool keep_hint = false);
    void start_engine(const std::shared_ptr<Room>& room);
    void cancel_engine(Room& room);
    void engine_done(const std::shared_ptr<Room>& room, std::uint64_t ticket,
                     const std::string& move, const std::string& error);
    void broadcast(Room& room, const std::string& event);
    bool computer_to_move(const Room& room) const;
    // Makes the change on a draft; the room takes it once it is on the disk.
    // `need_seq`: the body must carry the seq of the current state.
    // Runs `act` on the game `id` with its request and state locks held; 404
    // when there is no such game, 409 while another request has it.
    template <typename Act>
    Reply locked(const std::string& id, Act&& act);
    template <typename Change>
    Reply change(const std::string& id, const Json& body, Change&& change, bool need_seq = true);

    const host::Module& module_;
    std::string dir_;
    Settings defaults_;
    Limits limits_;
    std::atomic<bool> writable_{true};
    mutable std::mutex writer_mutex_; // guards writer_
    FileWriter writer_;
    mutable std::mutex mutex_; // guards rooms_
    std::map<std::string, std::shared_ptr<Room>> rooms_;
    // Last: its workers answer into the rooms, so it goes first.
    std::unique_ptr<EnginePool> engine_;
};

// The directory for kept games: $XDG_STATE_HOME/morris when that is an
// absolute path, else $HOME/.local/state/morris. Throws std::runtime_error
// when neither is set.
std::string default_state_dir();

} // namespace web
