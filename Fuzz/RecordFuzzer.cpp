// Any bytes as a game record file. read_record either refuses them with a
// RecordError that names the line, or gives a record that write_record writes
// and read_record reads back unchanged. A record that is read is replayed on
// the module as the host does: game_create may refuse the start state and a
// move may be refused or end the game, but nothing crashes.
#include "FuzzSupport.h"
#include "Game.h"
#include "Host/Record.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

host::GameRecord read(std::string_view bytes, bool& refused) {
    refused = false;
    try {
        return host::read_record(bytes);
    } catch (const host::RecordError& e) {
        const std::string message = e.what();
        fuzz::require(message.rfind("line ", 0) == 0 || message == "the record is empty",
                      "a refusal that names no line: " + message);
        refused = true;
    } catch (...) {
        fuzz::fail("read_record threw something other than RecordError");
    }
    return {};
}

void replay(const host::GameRecord& record) {
    std::unique_ptr<Game> game;
    try {
        game.reset(game_create(2, record.start_state));
    } catch (const std::runtime_error&) {
        return;
    }
    for (const std::string& move : record.moves) {
        try {
            const MoveResult result = game->move(move);
            if (result.status == Won || result.status == Draw) return;
        } catch (const std::runtime_error& e) {
            fuzz::require(std::string(e.what()) == "Whoups.\n",
                          std::string("unexpected error: ") + e.what());
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool refused = false;
    const host::GameRecord record = read({reinterpret_cast<const char*>(data), size}, refused);
    if (refused) return 0;

    const std::string written = host::write_record(record);
    const host::GameRecord again = read(written, refused);
    fuzz::require(!refused, "read_record refuses what write_record wrote");
    fuzz::require(again.start_state == record.start_state, "the start state changed on the way");
    fuzz::require(again.moves == record.moves, "the moves changed on the way");
    fuzz::require(again.host_options == record.host_options, "the host options changed on the way");

    replay(record);
    return 0;
}
