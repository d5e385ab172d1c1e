// A second, tiny game for the host: two players take turns adding 1, 2 or 3
// to a running total that starts at 0, and whoever reaches 21 wins. A move is
// the digit alone. The state text is the player to move and the total, such
// as "0 17".
#include "Game.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

class TwentyOne : public Game {
public:
    TwentyOne(std::int32_t players, const std::string& state) {
        if (!state.empty()) {
            std::istringstream in(state);
            if (!(in >> player_ >> total_) || player_ < 0 || player_ > 1 || total_ < 0 ||
                total_ >= 21)
                throw std::runtime_error(
                    "A state is the player to move (0 or 1) and a total below 21");
        }
        if (players != 2) throw std::runtime_error("Twenty-one is for two players");
    }

    std::string name() const override { return "Twenty-one"; }
    std::int32_t currentPlayer() const override { return player_; }

    MoveResult move(const std::string& move) override {
        if (move != "1" && move != "2" && move != "3") return {"Add 1, 2 or 3.", Invalid};
        total_ += move[0] - '0';
        if (total_ > 21) {
            total_ -= move[0] - '0';
            return {"That goes past 21.", Invalid};
        }
        const std::int32_t status = total_ == 21 ? Won : Continue;
        player_ = 1 - player_;
        return {"", status};
    }

    std::string serialize() const override {
        return std::to_string(player_) + ' ' + std::to_string(total_);
    }
    std::string playerName(std::int32_t player) const override {
        return player == 0 ? "Ann" : "Bob";
    }
    void renderBoard() const override {
        std::cout << "Total " << total_ << ", " << playerName(player_) << " to add.\n";
    }
    void expectedFormat() const override { std::cout << "Type 1, 2 or 3.\n"; }

private:
    std::int32_t player_ = 0;
    std::int32_t total_ = 0;
};

} // namespace

extern "C" __attribute__((visibility("default"))) Game* game_create(std::int32_t players,
                                                                    const std::string& state) {
    return new TwentyOne(players, state);
}
