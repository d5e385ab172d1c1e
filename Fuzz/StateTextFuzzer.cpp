// Any bytes as a state text. game_create either refuses them with exactly the
// reader's message for the first bad field, or gives a game whose state text
// is well formed, keeps every field it was given and reads back to itself.
#include "FuzzSupport.h"
#include "Game.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The reader's refusal of `text`, worked out here field by field; empty when
// the text is accepted.
std::string expected_refusal(const std::string& text) {
    if (text.empty()) return "";
    if (text.size() < 30) return "Initial board state to small: '" + text + "'";
    struct Number {
        std::size_t offset;
        std::uint32_t end;
        const char* name;
    };
    const Number numbers[] = {
        {0, 2, "Initial board current player"},
        {2, 10, "Initial board unplaced pieces of player 0"},
        {4, 10, "Initial board unplaced pieces of player 1"},
    };
    for (const Number& n : numbers) {
        const auto value =
            static_cast<std::uint32_t>(static_cast<signed char>(text[n.offset]) - '0');
        if (value < n.end) continue;
        std::string message = std::string(n.name) + " contained an invalid value: '" +
                              std::to_string(value) + "'\nallowed values: ";
        for (std::uint32_t i = 0; i < n.end; ++i) message += std::to_string(i) + ' ';
        return message + '\n';
    }
    for (std::size_t i = 6; i < 30; ++i) {
        const char c = text[i];
        if (c == '0' || c == '1' || c == '.') continue;
        return std::string("Initial board contained an invalid value: '") + c +
               "'\nallowed values: 1 0 . \n";
    }
    return "";
}

// What a host reads from what() of an error with this message: a NUL byte
// of the text, quoted in the message, ends it there.
std::string as_seen(const std::string& message) { return message.substr(0, message.find('\0')); }

std::unique_ptr<Game> create(std::int32_t players, const std::string& text, std::string& error) {
    try {
        return std::unique_ptr<Game>(game_create(players, text));
    } catch (const std::runtime_error& e) {
        error = e.what();
    } catch (...) {
        fuzz::fail("game_create threw something other than std::runtime_error");
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string refusal = as_seen(expected_refusal(text));

    // With a wrong player count the text is still read first.
    std::string error;
    fuzz::require(!create(3, text, error), "three players accepted");
    fuzz::require(error == (refusal.empty() ? "Only 2 players are supported" : refusal),
                  "wrong refusal with three players: " + error);

    error.clear();
    const std::unique_ptr<Game> game = create(2, text, error);
    if (!refusal.empty()) {
        fuzz::require(!game, "text accepted that the reader must refuse");
        fuzz::require(error == refusal, "wrong refusal: " + error);
        return 0;
    }
    fuzz::require(game != nullptr, "text refused that the reader must accept: " + error);

    const std::string written = game->serialize();
    fuzz::require(fuzz::well_formed_state(written), "malformed state text");
    if (text.empty()) {
        fuzz::require(written == "0 9 9\n........................\n", "a new game is not fresh");
    } else {
        for (std::size_t i : {0, 2, 4})
            fuzz::require(written[i] == text[i], "a number changed on the way");
        fuzz::require(written.compare(6, 24, text, 6, 24) == 0, "the board changed on the way");
    }
    fuzz::require(game->currentPlayer() == written[0] - '0',
                  "currentPlayer differs from the state text");

    error.clear();
    const std::unique_ptr<Game> again = create(2, written, error);
    fuzz::require(again != nullptr, "serialize wrote a text that is refused: " + error);
    fuzz::require(again->serialize() == written, "the state text does not read back to itself");
    return 0;
}
