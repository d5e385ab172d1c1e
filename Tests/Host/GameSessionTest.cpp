// The game core without a terminal, on the small game of adding to 21: the
// record, undo and redo, the saved file after each change.
#include "GameSession.h"

#include "Failure.h"
#include "Module.h"
#include "Record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace host;

// The module is loaded on the first call and then shared by all tests here. As a function-local
// static it lives until the program ends, so it outlasts the sessions, which are locals of the
// tests.
const Module& twenty_one() {
    static const Module module(TWENTY_ONE_MODULE);
    return module;
}

// Reads the file anew, so a test sees what has reached the disk and not what the session holds in
// memory. A missing file is not reported here: the stream then yields empty text, and read_record
// decides what that means.
std::vector<std::string> saved_moves(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return read_record(text).moves;
}

class SessionFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morris-session-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and
        // it is copied to directory_ only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        path_ = directory_ + "/game.rec";
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::string directory_;
    std::string path_;
};

TEST_F(SessionFile, EveryChangeIsSavedAsTheRecordStands) {
    GameSession session(twenty_one(), 2, {}, path_);
    // Checked before any move is made: the constructor alone has to leave a record with an empty
    // move list.
    EXPECT_EQ(saved_moves(path_), std::vector<std::string>{});
    EXPECT_TRUE(session.play("3").accepted);
    EXPECT_TRUE(session.play("2").accepted);
    EXPECT_TRUE(session.play("1").accepted);
    EXPECT_EQ(saved_moves(path_), (std::vector<std::string>{"3", "2", "1"}));
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(saved_moves(path_), (std::vector<std::string>{"3", "2"}));
    EXPECT_EQ(session.record().moves, (std::vector<std::string>{"3", "2"}));
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(saved_moves(path_), (std::vector<std::string>{"3", "2", "1"}));
    // 3 + 2 + 1 = 6, and three moves pass the turn 0, 1, 0, 1, so player 1 is next.
    EXPECT_EQ(session.game().serialize(), "1 6");
}

TEST(GameSession, RefusedMovesChangeNothing) {
    GameSession session(twenty_one(), 2, {}, std::nullopt);
    // The module turns "4" down before it touches the total or the turn, so the mover reported is
    // still player 0.
    const MoveOutcome refused = session.play("4");
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.message, "Add 1, 2 or 3.");
    EXPECT_EQ(refused.mover, 0);
    EXPECT_TRUE(session.record().moves.empty());
    EXPECT_FALSE(session.can_undo());
    EXPECT_FALSE(session.undo());
}

TEST(GameSession, RedoUntilAnotherMoveIsMade) {
    GameSession session(twenty_one(), 2, {}, std::nullopt);
    for (const char* move : {"1", "2", "3"}) ASSERT_TRUE(session.play(move).accepted);
    ASSERT_TRUE(session.undo());
    ASSERT_TRUE(session.undo());
    // The next redo is last.
    EXPECT_EQ(session.redo_moves(), (std::vector<std::string>{"3", "2"}));
    // This brings back "2" and leaves "3" to be redone, until the different move below drops it.
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(session.record().moves, (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(session.play("1").accepted);
    EXPECT_FALSE(session.can_redo());
    EXPECT_FALSE(session.redo());
    EXPECT_EQ(session.game().serialize(), "1 4");
}

TEST(GameSession, UndoToTheHumansOwnMove) {
    const auto ann_is_human = [](std::int32_t player) { return player == 0; };
    GameRecord bob_starts;
    // Player 1 is to move at total 0, so the first move of this record is Bob's and not Ann's.
    bob_starts.start_state = "1 0";
    GameSession session(twenty_one(), 2, bob_starts, std::nullopt);
    // Bob (the computer here) has moved alone: nothing of Ann's to take back.
    ASSERT_TRUE(session.play("2").accepted);
    // No position with Ann to move lies before Bob's "2", so the call has to fail and leave the
    // record as it was.
    EXPECT_FALSE(session.undo_to(ann_is_human));
    EXPECT_EQ(session.record().moves.size(), 1u);
    for (const char* move : {"3", "1"}) ASSERT_TRUE(session.play(move).accepted);
    ASSERT_TRUE(session.undo_to(ann_is_human)); // Ann's "3" and Bob's "1" go
    EXPECT_EQ(session.record().moves, std::vector<std::string>{"2"});
    EXPECT_EQ(session.game().currentPlayer(), 0);
    EXPECT_EQ(session.movers(), std::vector<std::int32_t>{1});
    // Stopping after "3" would leave Bob to move, so the redo goes on through "1" until it is
    // Ann's turn again.
    ASSERT_TRUE(session.redo_to(ann_is_human)); // both come back
    EXPECT_EQ(session.record().moves, (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_EQ(session.movers(), (std::vector<std::int32_t>{1, 0, 1}));
}

TEST(GameSession, EndsWithTheWinningMove) {
    GameRecord record;
    // With the total at 18, Bob's "3" makes 21 and ends the game in one move.
    record.start_state = "1 18";
    GameSession session(twenty_one(), 2, record, std::nullopt);
    const MoveOutcome won = session.play("3");
    EXPECT_TRUE(won.accepted);
    EXPECT_EQ(won.status, Won);
    // The module passes the turn even on the winning move, so the mover has to be the player from
    // before the move, not the current one after it.
    EXPECT_EQ(won.mover, 1);
    EXPECT_TRUE(session.finished());
    EXPECT_EQ(session.last_mover(), 1);
    EXPECT_FALSE(session.play("1").accepted);
    // Earlier positions come back by replay.
    EXPECT_EQ(session.game_at(0)->serialize(), "1 18");
    EXPECT_THROW(session.game_at(2), std::out_of_range);
}

TEST(GameSession, ReplaysTheRecordItIsGiven) {
    GameRecord record;
    // The two 3s are legal and the module refuses "9", so the replay fails on the third move.
    record.moves = {"3", "3", "9"};
    EXPECT_THROW(GameSession(twenty_one(), 2, record, std::nullopt), ReplayError);
    // The bad move is still in the record, yet CreateError is expected: the game is made from its
    // start state before any move is replayed.
    record.start_state = "nonsense";
    EXPECT_THROW(GameSession(twenty_one(), 2, record, std::nullopt), CreateError);
}

} // namespace
