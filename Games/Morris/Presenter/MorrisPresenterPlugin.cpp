// The presenter plugin, morris_presenter.so: MorrisPresenter.h behind the
// contract of Interface/Presenter.h, on games made by the module's own
// game_create.

#include "MorrisPresenter.h"
#include "Presenter.h"

#include <stdexcept>

namespace morris_presenter {

namespace {

// Holds only the factory. Each method that needs a game builds it anew from the state text and the
// moves, so calls don't depend on one another or on their order, and the price is a replay of the
// record.
class Plugin final : public Presenter {
public:
    explicit Plugin(GameCreateFunction create) : create_(create) {}

    std::string describeMove(const std::string& state, const std::vector<std::string>& moves,
                             std::int32_t viewer) override {
        if (moves.empty()) return "";
        // Stops one move short, because the sentence and the notes judge the last move from the
        // position it was played in: of three moves two are replayed and the third is passed as
        // moves.back(). The check for an empty record must come first, since size() - 1 is
        // unsigned and would wrap around.
        const std::unique_ptr<Game> game = replay(state, moves, moves.size() - 1);
        const Position before = read_position(game->serialize());
        const Names names = names_of(*game);
        std::string text = describe_move(before, moves.back(), names, viewer) + "\n";
        for (const std::string& note : move_notes(before, moves.back(), names)) text += note + "\n";
        return text;
    }

    std::string endReason(const std::string& state,
                          const std::vector<std::string>& moves) override {
        const std::unique_ptr<Game> game = make(state);
        // The start goes in first, so states[i] is the position after move i and two moves give
        // three entries. end_sentence numbers the moves by this.
        std::vector<std::string> states{game->serialize()};
        std::int32_t status = Continue;
        // With an empty record the loop leaves Continue and -1, and the answer is an empty text
        // without a line end.
        std::int32_t mover = -1;
        for (const std::string& move : moves) {
            // Asked before the move is played, while the mover still has the turn; after the loop
            // it names the player of the last move, who is passed on as the winner.
            mover = game->currentPlayer();
            status = play(*game, move);
            states.push_back(game->serialize());
        }
        const std::string sentence = end_sentence(status, mover, states, names_of(*game));
        return sentence.empty() ? sentence : sentence + "\n";
    }

    PresenterReading read(const std::string& state, const std::vector<std::string>& moves,
                          const std::string& typed) override {
        // The lambda replays the whole record for each copy asked of it, so the repetition history
        // is in every one, and the time grows with the length of the record.
        const std::vector<LegalMove> legal =
            legal_moves([&] { return replay(state, moves, moves.size()); });
        const Reading reading = read_input(typed, legal);
        return {reading.move, reading.status, reading.message};
    }

    std::string help() override { return help_text(); }

    std::string annotateBoard(const std::string& state, const std::vector<std::string>& moves,
                              const std::string& drawing) override {
        if (moves.empty()) return drawing;
        // The whole record, so that a refused move is an error here too.
        replay(state, moves, moves.size());
        // A second game, one move short, because mills_closed_by needs the position in which the
        // mover is still to move.
        const std::unique_ptr<Game> game = replay(state, moves, moves.size() - 1);
        std::optional<MoveMarks> marks = move_marks(moves.back());
        if (!marks) return drawing;
        // A removal letter counts only with a mill, as in the sentence.
        if (mills_closed_by(read_position(game->serialize()), moves.back()).empty())
            marks->removed.reset();
        return mark_move(drawing, *marks);
    }

private:
    // A runtime_error from the module becomes invalid_argument, the type that play throws too. The
    // invalid_argument thrown inside the try is a logic_error, so this handler lets it pass with
    // its own text.
    std::unique_ptr<Game> make(const std::string& state) const {
        try {
            std::unique_ptr<Game> game(create_(2, state));
            if (!game) throw std::invalid_argument("game_create returned no game");
            return game;
        } catch (const std::runtime_error& error) {
            throw std::invalid_argument(std::string("the module refused the state text: ") +
                                        error.what());
        }
    }

    // Changes `game` in place. Only Invalid throws; Continue, Won and Draw go back to the caller.
    static std::int32_t play(Game& game, const std::string& move) {
        const MoveResult result = game.move(move);
        if (result.status == Invalid)
            throw std::invalid_argument("the module refused the move \"" + move +
                                        "\" of the record: " + result.message);
        return result.status;
    }

    // The game after the first `count` moves, its repetition history the
    // module's own.
    std::unique_ptr<Game> replay(const std::string& state, const std::vector<std::string>& moves,
                                 std::size_t count) const {
        std::unique_ptr<Game> game = make(state);
        for (std::size_t i = 0; i < count && i < moves.size(); ++i) play(*game, moves[i]);
        return game;
    }

    static Names names_of(const Game& game) { return {game.playerName(0), game.playerName(1)}; }

    GameCreateFunction create_;
};

} // namespace

} // namespace morris_presenter

// C linkage keeps the name unmangled, so a host can look it up by that name in the loaded library,
// and default visibility exports it even in a build that hides symbols. Nothing here keeps the new
// object, so it is the caller's to delete.
extern "C" __attribute__((visibility("default"))) Presenter*
presenter_create(GameCreateFunction create) {
    return new morris_presenter::Plugin(create);
}
