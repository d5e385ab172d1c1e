/*
 * Creates a game and feeds it the recorded moves one at a time, noting the latest status and who
 * made each move. The first move that cannot be applied throws, so no partly replayed game is
 * returned.
 */
#include "Replay.h"

#include "Quote.h"

#include <string>

namespace host {

ReplayedGame replay(const Module& module, std::int32_t players, const GameRecord& record) {
    ReplayedGame replayed;
    replayed.game = module.create(players, record.start_state);
    Game& game = *replayed.game;
    for (std::size_t i = 0; i < record.moves.size(); ++i) {
        const std::string& text = record.moves[i];
        const std::string which = "move " + std::to_string(i + 1) + ", " + quote_prefix(text);
        // Tested before the move is passed on, so the last move may end the game but nothing may
        // follow it. At i = 2 the message names move 2, the one that ended it.
        if (replayed.status != Continue)
            throw ReplayError("the game ended with move " + std::to_string(i) +
                              ", yet the record goes on");
        // Read before the move, which may pass the turn on.
        replayed.last_mover = game.currentPlayer();
        MoveResult result;
        try {
            result = game.move(text);
        } catch (const std::exception& error) {
            throw ReplayError(which + ", made the module fail: " + error.what());
        } catch (...) {
            throw ReplayError(which + ", made the module fail with a non-standard exception");
        }
        if (result.status == Invalid) throw ReplayError(which + ", is refused: " + result.message);
        if (result.status != Continue && result.status != Won && result.status != Draw)
            throw ReplayError(which + ", gave the unknown status " + std::to_string(result.status));
        replayed.status = result.status;
        replayed.movers.push_back(replayed.last_mover);
    }
    return replayed;
}

} // namespace host
