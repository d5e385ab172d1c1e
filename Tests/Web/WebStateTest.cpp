// The web board's state directory: a change answered with success is on the
// disk, one answered with an error changed nothing, in memory or on disk; no
// write goes through a planted link; many kept games load without a write;
// games can be renamed and deleted.
#include "Failure.h"
#include "Record.h"
#include "StateFiles.h"
#include "WebServerFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using web::Json;
using web_testing::Answer;
using web_testing::RunningBoard;

// The field must be there: the result of find is dereferenced unchecked, here and in the two
// readers below.
std::int64_t seq_of(const Json& state) {
    return static_cast<std::int64_t>(state.find("seq")->number_value());
}

std::vector<std::string> moves_of(const Json& state) {
    std::vector<std::string> out;
    for (const Json& item : state.find("moves")->items()) out.push_back(item.string_value());
    return out;
}

std::string text_of(const Json& object, const std::string& name) {
    return object.find(name)->string_value();
}

// json_string supplies the quotes around the move, so move_body(" A.", 1) gives {"move":"
// A.","seq":1}. The seq is the one the sender believes the game to be at.
std::string move_body(const std::string& move, std::int64_t seq) {
    return "{\"move\":" + web::json_string(move) + ",\"seq\":" + std::to_string(seq) + "}";
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_whole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Every file of `dir` with its content: what a restart would find.
std::map<std::string, std::string> files_of(const std::string& dir) {
    std::map<std::string, std::string> files;
    // A link is noted by its target and not followed, so a link in place of a file shows up as a
    // difference even when both have the same content. The map sorts by name, which makes two
    // results comparable whatever order the directory is read in.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] =
            entry.is_symlink() ? "link to " + std::filesystem::read_symlink(entry).string()
                               : read_whole(entry.path().string());
    return files;
}

// Counts through the HTTP list, so it sees what a client sees and not the files on the disk.
std::size_t games_in(RunningBoard& board) {
    return board.get("/api/games").json.find("games")->items().size();
}

// A fresh directory, removed at the end.
class TemporaryDir {
public:
    TemporaryDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morris-web-state-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory");
        path_ = pattern;
    }
    ~TemporaryDir() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDir(const TemporaryDir&) = delete;
    TemporaryDir& operator=(const TemporaryDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A game with moves to undo and to redo: A, J played, B taken back (seq 5).
std::string game_with_redo(RunningBoard& board) {
    std::string id = board.new_game();
    // A new game starts at seq 1 and an accepted change moves it on by one: the three moves are
    // sent with 1, 2 and 3, the undo with 4, and the game is left at 5. The requests below rely on
    // that 5.
    std::int64_t seq = 1;
    for (const char* move : {" A.", " J.", " B."}) {
        const Answer played = board.post("/api/games/" + id + "/move", move_body(move, seq));
        if (played.status != 200) throw std::runtime_error("move refused: " + played.body);
        seq = seq_of(played.json);
    }
    if (board.post("/api/games/" + id + "/undo", "{\"seq\":4}").status != 200)
        throw std::runtime_error("undo refused");
    return id;
}

// One kind of change, with the status it gives when it succeeds. `send` expects a game prepared by
// game_with_redo and may be called again after a refusal, as its seq is fixed.
struct Request {
    const char* name;
    std::function<Answer(RunningBoard&, const std::string& id)> send;
    int success;
};

// The changes that must be saved before they are answered. Those on the given game carry seq 5, so
// at most one of them can succeed per prepared game; the last two make another game and ignore the
// id.
const std::vector<Request>& requests() {
    static const std::vector<Request> all = {
        {"move",
         [](RunningBoard& b, const std::string& id) {
             // A move other than the B taken back, so it starts a new line of play from A, J and
             // does not merely repeat the redo.
             return b.post("/api/games/" + id + "/move", move_body(" D.", 5));
         },
         200},
        {"undo",
         [](RunningBoard& b, const std::string& id) {
             return b.post("/api/games/" + id + "/undo", "{\"seq\":5}");
         },
         200},
        {"redo",
         [](RunningBoard& b, const std::string& id) {
             return b.post("/api/games/" + id + "/redo", "{\"seq\":5}");
         },
         200},
        {"settings",
         [](RunningBoard& b, const std::string& id) {
             return b.post("/api/games/" + id + "/settings",
                           "{\"level\":3,\"thinkMs\":700,\"seq\":5}");
         },
         200},
        {"rename",
         [](RunningBoard& b, const std::string& id) {
             return b.post("/api/games/" + id + "/rename",
                           "{\"title\":\"Evening game\",\"seq\":5}");
         },
         200},
        {"new game",
         [](RunningBoard& b, const std::string&) {
             return b.post("/api/games", "{\"mode\":\"people\"}");
         },
         201},
        {"upload",
         [](RunningBoard& b, const std::string&) {
             const std::string record = host::write_record({"", {" A.", " B."}});
             return b.post("/api/games", "{\"record\":" + web::json_string(record) + "}");
         },
         201},
    };
    return all;
}

// What the board holds, as a restart would find it and as the page sees it.
struct Snapshot {
    std::string state;
    std::string list;
    std::map<std::string, std::string> files;
    // Compares the two response bodies as text and the files by name and content, so even a
    // changed seq in a body counts as a difference.
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(RunningBoard& board, const std::string& id) {
    return {board.get("/api/games/" + id).body, board.get("/api/games").body,
            files_of(board.dir())};
}

// Each request gets a fresh directory and goes through three stages: refused while writes fail,
// repeated once they work, then checked against a second server started on the same directory.
TEST(WebSaving, AWriteThatFailsAnswersAnErrorAndChangesNothing) {
    for (const Request& request : requests()) {
        SCOPED_TRACE(request.name);
        TemporaryDir dir;
        std::string id;
        std::string state_after;
        std::size_t games_after = 0;
        {
            RunningBoard board({}, false, dir.path());
            id = game_with_redo(board);
            // Atomic because the test thread changes it while the server's threads may read it in
            // the writer.
            std::atomic<bool> failing{true};
            // Stands in for the disk: while `failing` is set a write throws the failure a full
            // disk would give, and afterwards it goes to the real write_state_file. This needs
            // neither root nor a real full disk, unlike the SmallDisk test.
            board.games().set_file_writer([&](const std::string& path, std::string_view content) {
                if (failing)
                    throw host::Failure(host::ExitCode::write_failure,
                                        "cannot write '" + path + "': No space left on device");
                web::write_state_file(path, content);
            });
            const Snapshot before = snapshot(board, id);
            const Answer refused = request.send(board, id);
            EXPECT_EQ(refused.status, 507) << refused.body;
            EXPECT_NE(text_of(refused.json, "error").find("No space left"), std::string::npos);
            // Covers memory and disk together: the bodies come from the running server, the files
            // from its directory.
            EXPECT_TRUE(snapshot(board, id) == before);

            // Once there is room the same request, on the same seq, goes through.
            failing = false;
            // Seq 5 is still accepted only because the refusal did not advance the game. Had
            // memory changed before the write failed, this repeat would be out of date.
            const Answer done = request.send(board, id);
            ASSERT_EQ(done.status, request.success) << done.body;
            // Taken from the prepared game even for "new game" and "upload", where it shows that
            // the older game is unharmed. The count tells the rest: 2 games after those two
            // requests, 1 after the others.
            state_after = board.get("/api/games/" + id).body;
            games_after = games_in(board);
        }
        // The first server ended with the block above, so this one knows the games only from the
        // files.
        RunningBoard restarted({}, false, dir.path());
        const Json before = Json::parse(state_after);
        const Answer state = restarted.get("/api/games/" + id);
        EXPECT_EQ(moves_of(state.json), moves_of(before));
        EXPECT_EQ(text_of(state.json, "title"), text_of(before, "title"));
        EXPECT_EQ(state.json.find("level")->number_value(), before.find("level")->number_value());
        EXPECT_EQ(games_in(restarted), games_after);
    }
}

// A tmpfs of 256 KiB for the state directory, mounted where the test may
// (as root, with the right to mount); elsewhere the test is skipped.
class SmallDisk {
public:
    SmallDisk() {
        // Both early returns leave mounted_ false, which the test reads as a reason to skip and
        // the destructor as nothing to unmount.
        if (::geteuid() != 0) return;
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) return;
        mounted_ = true;
    }
    ~SmallDisk() {
        // A detached unmount works even if something in the mount is still open. It runs before
        // dir_ is destroyed, so the directory removed after it is the plain mount point.
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // A subdirectory, so that the filler file beside it takes room on the same disk without
    // appearing in files_of for the board.
    std::string games_dir() const { return dir_.path() + "/morris"; }

    // Takes all the room that is left.
    void fill() {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int error = 0;
        if (fd >= 0) {
            const std::string block(4096, 'x');
            // Writes 4096 bytes at a time until a write fails; a short write simply leads to
            // another try. errno is saved before close, which could overwrite it.
            while (::write(fd, block.data(), block.size()) > 0) {}
            error = errno;
            ::close(fd);
        }
        EXPECT_GE(fd, 0);
        EXPECT_EQ(error, ENOSPC);
    }
    // Removing the filler gives its room back at once, as fill has already closed the file.
    void make_room() { std::filesystem::remove(filler()); }
    // Changes the flags of the existing mount and keeps its files. The kernel refuses this while a
    // file there is open for writing, so it also depends on the server having closed its files.
    bool make_read_only() {
        return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                       "size=256k") == 0;
    }

private:
    std::string filler() const { return dir_.path() + "/filler"; }
    TemporaryDir dir_;
    bool mounted_ = false;
};

// The same promise as above, on a real file system: refused when full, accepted when there is
// room, refused again when read-only, and readable by a second server. It checks the real writer
// and the system's own error texts.
TEST(WebSaving, AFullAndThenReadOnlyDiskKeepsTheGameAsItWasSaved) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and the right)";
    std::string id;
    {
        RunningBoard board({}, false, disk.games_dir());
        id = game_with_redo(board);
        // Filled only after the game is saved, since preparing it needs room. The snapshot that
        // follows only reads.
        disk.fill();
        const Snapshot before = snapshot(board, id);
        // All requests can go to one game here, because none of them takes effect and the game
        // stays at seq 5.
        for (const Request& request : requests()) {
            const Answer refused = request.send(board, id);
            EXPECT_EQ(refused.status, 507) << request.name << ": " << refused.body;
        }
        EXPECT_TRUE(snapshot(board, id) == before);
        disk.make_room();
        const Answer moved = board.post("/api/games/" + id + "/move", move_body(" D.", 5));
        ASSERT_EQ(moved.status, 200) << moved.body;
        // Moves are sent as " A." and listed as ".A.", so the expected list uses the second form.
        // J is followed by D because B had been taken back.
        EXPECT_EQ(moves_of(*moved.json.find("state")),
                  (std::vector<std::string>{".A.", ".J.", ".D."}));

        ASSERT_TRUE(disk.make_read_only());
        // Seq 6 is current after the accepted move, so the refusal comes from the disk and not
        // from an outdated seq.
        const Answer refused = board.post("/api/games/" + id + "/move", move_body(" E.", 6));
        EXPECT_EQ(refused.status, 507) << refused.body;
        EXPECT_NE(text_of(refused.json, "error").find("Read-only"), std::string::npos);
        // Deleting changes the directory too and must fail in the same way, or the game would come
        // back at the next start.
        EXPECT_EQ(board.del("/api/games/" + id).status, 507);
        const Answer list = board.get("/api/games");
        // The list tells the page that changes cannot be saved, both as a flag and as a text for
        // the user.
        EXPECT_FALSE(list.json.find("writable")->boolean_value());
        EXPECT_NE(text_of(list.json, "notice").find("not saved"), std::string::npos);
    }
    // A start on the read-only directory shows the games as they were saved.
    RunningBoard board({}, false, disk.games_dir());
    const Answer list = board.get("/api/games");
    ASSERT_EQ(list.status, 200);
    EXPECT_FALSE(list.json.find("writable")->boolean_value());
    EXPECT_EQ(text_of(list.json, "current"), id);
    // D was saved before the remount and is there; E was refused and is not.
    EXPECT_EQ(moves_of(board.get("/api/games/" + id).json),
              (std::vector<std::string>{".A.", ".J.", ".D."}));
    EXPECT_EQ(board.post("/api/games", "{}").status, 507);
}

TEST(WebStateDir, AFileReplacedByALinkIsNotWrittenThrough) {
    TemporaryDir outside;
    const std::string victim = outside.path() + "/victim";
    RunningBoard board;
    // The two files of a game are written by different requests, so each gets its own round with a
    // new game, and the link planted in the first round does not affect the second.
    for (const char* file : {".settings", ".record"}) {
        SCOPED_TRACE(file);
        const std::string id = board.new_game();
        // An accepted move brings the game to seq 2, which the requests below send.
        ASSERT_EQ(board.post("/api/games/" + id + "/move", move_body(" A.", 1)).status, 200);
        std::ofstream(victim) << "precious\n";
        const std::string planted = board.dir() + "/" + id + file;
        // Creating a link fails if the name exists, so the file has to go first. Removing a name
        // that is not there is no error.
        std::filesystem::remove(planted);
        std::filesystem::create_symlink(victim, planted);
        const std::string before = board.get("/api/games/" + id).body;

        // The change that writes the planted name.
        const bool record = std::string(file) == ".record";
        // A move is written to .record and a level to .settings. The other pairing would not touch
        // the planted link and would prove nothing.
        const Answer refused =
            record ? board.post("/api/games/" + id + "/move", move_body(" B.", 2))
                   : board.post("/api/games/" + id + "/settings", "{\"level\":2,\"seq\":2}");
        EXPECT_EQ(refused.status, 507) << refused.body;
        EXPECT_NE(text_of(refused.json, "error").find("symbolic link"), std::string::npos);
        // The target keeps its text and the link is still a link: the write neither followed it
        // nor replaced it. The game in memory must also be as before.
        EXPECT_EQ(read_whole(victim), "precious\n");
        EXPECT_TRUE(std::filesystem::is_symlink(planted));
        EXPECT_EQ(board.get("/api/games/" + id).body, before);
    }
}

TEST(WebStateDir, ADirectoryOthersMayWriteIsMadeTheOwnersAlone) {
    TemporaryDir dir;
    // Needed because mkdtemp makes the directory with mode 0700, which would pass without the
    // server doing anything. Unlike a mode given at creation, chmod is not cut down by the umask.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    RunningBoard board({}, false, dir.path());
    struct stat info {};
    ASSERT_EQ(::stat(dir.path().c_str(), &info), 0);
    // The mask drops the file type bits from st_mode, leaving the nine permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
}

TEST(WebStateDir, ManyKeptGamesLoadNewestFirstAndNoneIsRewritten) {
    TemporaryDir dir;
    constexpr int count = 5000;
    const std::string record = host::write_record({"", {" A.", " B."}});
    std::vector<std::string> ids;
    char id[17];
    // 10000 seconds ago. The newest file is dated 4999 seconds later, still well in the past, so a
    // rewrite during the test would give a clearly different time.
    const std::time_t base = std::time(nullptr) - std::time_t{2} * count;
    for (int i = 0; i < count; ++i) {
        // 7919 has no factor in common with 5000, so the ids are all different, yet their order is
        // not the order of play: i = 0, 1, 2 give 1, 2920 and 839. Sorting by name or reading
        // order therefore cannot pass for newest first. The buffer holds 16 hex digits and the
        // final zero.
        std::snprintf(id, sizeof id, "%016x", (i * 7919) % count + 1);
        ids.emplace_back(id);
        const std::string path = dir.path() + "/" + id + ".record";
        std::ofstream(path) << record;
        // Game i was played i seconds after game 0.
        const timespec times[2] = {{base + i, 0}, {base + i, 0}};
        // Set after the temporary stream has closed the file, as a later write would replace the
        // time.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // The inode changes when a file is replaced by a new one, the time when it is written in
    // place, so the pair notices both ways of rewriting.
    const auto written = [&](const std::string& game) {
        struct stat info {};
        ::stat((dir.path() + "/" + game + ".record").c_str(), &info);
        return std::make_pair(info.st_ino, info.st_mtim.tv_sec);
    };
    const auto first = written(ids.front());
    const auto last = written(ids.back());

    RunningBoard board({}, false, dir.path());
    const Answer list = board.get("/api/games");
    const std::vector<Json>& games = list.json.find("games")->items();
    ASSERT_EQ(games.size(), static_cast<std::size_t>(count));
    // With no other sign of which game was open last, the most recently played one is current.
    EXPECT_EQ(text_of(list.json, "current"), ids.back());
    // ids runs from oldest to newest and the list the other way: entry 0 must be ids[4999] and
    // entry 4999 must be ids[0].
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(text_of(games[static_cast<std::size_t>(i)], "id"),
                  ids[static_cast<std::size_t>(count - 1 - i)])
            << i;
    EXPECT_EQ(written(ids.front()), first);
    EXPECT_EQ(written(ids.back()), last);
    // The count shows that loading added no files either, such as settings for games that had
    // none.
    EXPECT_EQ(files_of(dir.path()).size(), static_cast<std::size_t>(count));
}

TEST(WebRecords, AnUploadThatCannotGoOnIsRefusedAndNothingIsKept) {
    RunningBoard board;
    const std::string id = board.new_game();
    const auto before = files_of(board.dir());
    // `state` is the position the uploaded record starts from, with no moves after it; `error` is
    // a part of the text the refusal must contain.
    const struct {
        const char* name;
        std::string state;
        const char* error;
    } cases[] = {
        // X to move with two pieces: the module throws on any move.
        {"two pieces", "0 0 0\n00...................11.\n", "Whoups."},
        // X to move with four pieces that have no free neighbour.
        {"blocked", "0 0 0\n010......1....1......010\n", "X is to move and has no move"},
    };
    for (const auto& c : cases) {
        const Answer answer =
            board.post("/api/games",
                       "{\"record\":" + web::json_string(host::write_record({c.state, {}})) + "}");
        // 422 says that the record itself is not usable, where 507 would say that it could not be
        // saved.
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.body;
        EXPECT_NE(text_of(answer.json, "error").find(c.error), std::string::npos) << answer.body;
    }
    // The game made at the start is the only one, and the files are the same by name and content,
    // so a refused upload leaves nothing behind.
    EXPECT_EQ(games_in(board), 1U);
    EXPECT_EQ(files_of(board.dir()), before);

    // Refused streams give their slot back: more than the cap of them, then one that opens.
    ASSERT_EQ(board.del("/api/games/" + id).status, 200);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(board.get("/api/games/" + id + "/events").status, 404) << i;
    const std::string live = board.new_game();
    httplib::Client client("127.0.0.1", board.port());
    std::string received;
    // A blank line ends an event. Returning false then makes the client break off, as the stream
    // would otherwise stay open and Get would not return.
    client.Get("/api/games/" + live + "/events", [&](const char* data, std::size_t size) {
        received.append(data, size);
        return received.find("\n\n") == std::string::npos;
    });
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(received.rfind("event: state\n", 0), 0U) << received;
}

// The start-up counterpart of the refused upload: the same two-piece position lies in the
// directory already. The game is not offered, but its file is neither deleted nor rewritten.
TEST(WebRecords, AKeptGameThatCannotGoOnIsLeftOutAndLeftAlone) {
    TemporaryDir dir;
    const std::string path = dir.path() + "/00000000000000aa.record";
    const std::string record = host::write_record({"0 0 0\n00...................11.\n", {}});
    std::ofstream(path) << record;
    RunningBoard board({}, false, dir.path());
    EXPECT_EQ(games_in(board), 0U);
    EXPECT_EQ(read_whole(path), record);
}

TEST(WebTitles, RenamedTitlesStayAndMadeOnesFollowThePlayersWithOneDate) {
    TemporaryDir dir;
    std::string id;
    // Matches a title made by the server and captures the part before the date: "Two players,
    // 2025-03-01 10:00 UTC" gives "Two players". The captures point into the matched string, so
    // that string must outlive their use.
    const std::regex made("^(.*), \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC$");
    std::smatch parts;
    {
        // This server has an engine because the settings below give a side to the computer.
        RunningBoard board({}, true, dir.path());
        id = board.new_game();
        const std::string title = text_of(board.get("/api/games/" + id).json, "title");
        ASSERT_TRUE(std::regex_match(title, parts, made)) << title;
        EXPECT_EQ(parts[1], "Two players");
        // Keeps the comma and the date, so the next title can be checked for exactly the same date
        // after new players have changed its first part.
        const std::string date = title.substr(title.find(", "));
        const Answer set = board.post("/api/games/" + id + "/settings",
                                      "{\"computer\":[false,true],\"paused\":true,\"seq\":1}");
        ASSERT_EQ(set.status, 200) << set.body;
        EXPECT_EQ(text_of(*set.json.find("state"), "title"), "You against the computer (O)" + date);

        // Sent without a seq, which a rename accepts. The spaces around the name are dropped.
        const Answer renamed =
            board.post("/api/games/" + id + "/rename", "{\"title\":\"  Club night  \"}");
        ASSERT_EQ(renamed.status, 200) << renamed.body;
        EXPECT_EQ(text_of(*renamed.json.find("state"), "title"), "Club night");
        // The same kind of change that altered the made title above must leave a chosen one alone.
        // It also returns both sides to people, which the second half relies on.
        ASSERT_EQ(board
                      .post("/api/games/" + id + "/settings",
                            "{\"computer\":[false,false],\"seq\":" +
                                std::to_string(seq_of(renamed.json)) + "}")
                      .status,
                  200);
        EXPECT_EQ(text_of(board.get("/api/games").json.find("games")->items()[0], "title"),
                  "Club night");
        // Refused in turn: a line break inside the title, a missing title, and a seq that the
        // changes above have left behind.
        for (const char* bad : {"{\"title\":\"a\\nb\"}", "{}", "{\"title\":\"x\",\"seq\":1}"})
            EXPECT_NE(board.post("/api/games/" + id + "/rename", bad).status, 200) << bad;
    }
    {
        RunningBoard board({}, false, dir.path());
        EXPECT_EQ(text_of(board.get("/api/games/" + id).json, "title"), "Club night");
        // This rename drops the chosen title, so the server makes one again from the players, here
        // two people.
        ASSERT_EQ(board.post("/api/games/" + id + "/rename", "{\"title\":\"\"}").status, 200);
        const std::string title = text_of(board.get("/api/games/" + id).json, "title");
        ASSERT_TRUE(std::regex_match(title, parts, made)) << title;
        EXPECT_EQ(parts[1], "Two players");
    }
}

TEST(WebTitles, ATitleKeptByAnEarlierServerKeepsItsDateAndFollowsThePlayers) {
    TemporaryDir dir;
    const std::string id = "00000000000000ab";
    // The files are written by hand before the server starts, so the game is met as one kept from
    // before. The temporary streams close at the end of their statements, which puts the text on
    // the disk in time.
    std::ofstream(dir.path() + "/" + id + ".record") << host::write_record({"", {" A."}});
    std::ofstream(dir.path() + "/" + id + ".settings")
        << "computer 0 0\nlevel 4\nthink 500\npaused 0\ntitle Two players, 2025-03-01 10:00 UTC\n";
    RunningBoard board({}, true, dir.path());
    const Answer state = board.get("/api/games/" + id);
    EXPECT_EQ(text_of(state.json, "title"), "Two players, 2025-03-01 10:00 UTC");
    // The seq is read from the loaded state because the test does not assume what number a kept
    // game starts with.
    const Answer set = board.post("/api/games/" + id + "/settings",
                                  "{\"computer\":[true,false],\"paused\":true,\"seq\":" +
                                      std::to_string(seq_of(state.json)) + "}");
    ASSERT_EQ(set.status, 200) << set.body;
    // The stored title has the form of a made one, so it follows the new players; the date comes
    // from the title and not from the time of this run.
    EXPECT_EQ(text_of(*set.json.find("state"), "title"),
              "Computer (X) against you, 2025-03-01 10:00 UTC");
}

TEST(WebTitles, ADeletedGameGoesWithItsFilesAndItsStreams) {
    TemporaryDir dir;
    std::string kept;
    {
        RunningBoard board({}, false, dir.path());
        // Made first, so that the game deleted below is the newer one and this one has to become
        // current in its place.
        kept = board.new_game();
        const std::string id = board.new_game();
        // Lets the test wait until the stream has delivered its first event, so the deletion meets
        // a stream that is really open.
        std::promise<void> opened;
        std::thread stream([&] {
            httplib::Client client("127.0.0.1", board.port());
            // Limits the wait to 20 seconds without data, should the stream not be ended by the
            // deletion.
            client.set_read_timeout(20);
            std::string received;
            bool first = true;
            client.Get("/api/games/" + id + "/events", [&](const char* data, std::size_t size) {
                received.append(data, size);
                // `first` makes sure the promise is set once; setting it a second time would
                // throw.
                if (first && received.find("\n\n") != std::string::npos) {
                    first = false;
                    opened.set_value();
                }
                // Reading goes on until the server closes the stream, which is what the join below
                // waits for.
                return true;
            });
            // If the stream ends without a whole event, the waiting test is released here and does
            // not hang.
            if (first) opened.set_value();
        });
        opened.get_future().wait();
        const Answer deleted = board.del("/api/games/" + id);
        ASSERT_EQ(deleted.status, 200) << deleted.body;
        stream.join(); // the stream has ended
        EXPECT_EQ(board.get("/api/games/" + id).status, 404);
        EXPECT_EQ(board.del("/api/games/" + id).status, 404);
        EXPECT_EQ(games_in(board), 1U);
        // File names begin with the id of their game, so any remaining file of the deleted game
        // would fail this check.
        for (const auto& [name, content] : files_of(dir.path()))
            EXPECT_EQ(name.rfind(kept, 0), 0U) << name;
    }
    RunningBoard board({}, false, dir.path());
    EXPECT_EQ(games_in(board), 1U);
    // A restart finds the remaining game and makes it current, with no trace of the deleted one.
    EXPECT_EQ(text_of(board.get("/api/games").json, "current"), kept);
}

} // namespace
