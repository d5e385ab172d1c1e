/*
 * Puts a Morris game into words and marks for a person, working from the module's state texts and
 * three-character moves. Which moves are legal is found by trying them on copies of the game; that
 * list then lets a typed text be split into places and matched to the moves it could mean.
 * Sentences about a move start from the position before it: the move is split into its places,
 * applied to the board text, and the mills through the target are looked up. A drawing is marked
 * by finding the line whose printed key holds each place. Nothing is kept between calls, so the
 * caller must pass the position, names and list that belong together.
 */
#include "MorrisPresenter.h"

#include "Board.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace morris_presenter {

namespace {

// Takes 0 to 23 for a place. The value 24 gives 'Y', which the range tests here use as the
// exclusive end.
char letter(int place) { return static_cast<char>('A' + place); }
// Expects an upper-case place letter, as place_of returns it. A character below 'A' would wrap to
// a huge index.
std::size_t index_of(char place) { return static_cast<std::size_t>(place - 'A'); }

// A place letter in either case, by ASCII alone (the module's C locale).
std::optional<char> place_of(char c) {
    // Folding by hand keeps the result independent of the host's locale, which toupper would
    // follow.
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper >= 'A' && upper < letter(morris::place_count)) return upper;
    return std::nullopt;
}

// The coordinates of the places A to X, file and rank.
// clang-format off
constexpr std::array<const char*, morris::place_count> coordinates = {
    "a7", "d7", "g7", "b6", "d6", "f6", "c5", "d5", "e5",
    "a4", "b4", "c4", "e4", "f4", "g4",
    "c3", "d3", "e3", "b2", "d2", "f2", "a1", "d1", "g1",
};
// clang-format on

std::string mill_text(const Mill& mill) { return std::string{mill[0], '-', mill[1], '-', mill[2]}; }

std::string quoted(const std::string& move) { return "\"" + move + "\""; }

// "the mill A-B-C" or "the mills A-B-C and C-O-X".
std::string mills_text(const std::vector<Mill>& mills) {
    // Expects at least one mill. Since two mills run through each place, a single move closes at
    // most two.
    std::string text = mills.size() > 1 ? "the mills " : "the mill ";
    for (std::size_t i = 0; i < mills.size(); ++i) text += (i ? " and " : "") + mill_text(mills[i]);
    return text;
}

// The position after `move` on the board alone: the source empty, the target
// the mover's, the removed place empty.
std::string board_after(const Position& before, const MoveMarks& marks) {
    // Does not test whether the move is legal. The target is written after the source is emptied,
    // so it holds the mover's digit even if both are the same place.
    std::string board = before.board;
    const char mine = static_cast<char>('0' + before.to_move);
    if (marks.from) board.at(index_of(*marks.from)) = '.';
    board.at(index_of(marks.to)) = mine;
    if (marks.removed) board.at(index_of(*marks.removed)) = '.';
    return board;
}

// One place of a typed text: a letter, a coordinate, or "." for none.
struct Token {
    // Empty for a typed dot, which asks for "none" and is not the same as a place left out.
    std::optional<char> place;
    // One character for a letter or a dot, two for a coordinate; coordinate_note tells them apart
    // by this length.
    std::string written;
};

// Splits `typed` into places; nullopt when something in it is neither a
// place nor a separator. A coordinate that is no place is kept in `unknown`.
std::optional<std::vector<Token>> tokens_of(const std::string& typed, std::string& unknown) {
    // Both failures return nullopt, and only a coordinate off the board also fills `unknown`. So
    // "d4", the empty centre, can be named in the answer, while "h1" just fails at the '1',
    // because 'h' alone is the place H.
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const char c = typed[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        // A space only separates here, although the module reads it as "none" in a move. So " A."
        // becomes two tokens, A and none, and only a dot can stand for none.
        if (c == ' ' || c == '-' || c == ',' || c == '\t') continue;
        if (c == '.') {
            tokens.push_back({std::nullopt, "."});
            continue;
        }
        // This test must come before the one for letters, because a to g are place letters too.
        // "a4" is one token, the place J, while "ab" is two, A and B.
        if (lower >= 'a' && lower <= 'g' && i + 1 < typed.size() && typed[i + 1] >= '1' &&
            typed[i + 1] <= '7') {
            // Kept in lower case to compare with the table, so "A7" is found and later shown as
            // "a7".
            const std::string written{lower, typed[i + 1]};
            ++i;
            const auto* found = std::find_if(coordinates.begin(), coordinates.end(),
                                             [&](const char* c2) { return written == c2; });
            if (found == coordinates.end()) {
                unknown = written;
                return std::nullopt;
            }
            // The table is in the order A to X, so the position of the match is the place: "a1" is
            // entry 21, which is V.
            tokens.push_back({letter(static_cast<int>(found - coordinates.begin())), written});
            continue;
        }
        const std::optional<char> place = place_of(c);
        if (!place) return std::nullopt;
        tokens.push_back({place, std::string(1, c)});
    }
    return tokens;
}

// A typed none matches only the dot in the move text; it is not a wildcard.
bool matches(const std::optional<char>& wanted, char actual) {
    return wanted ? *wanted == actual : actual == '.';
}

// The legal moves that the places of `tokens` can mean.
std::vector<LegalMove> candidates(const std::vector<Token>& tokens,
                                  const std::vector<LegalMove>& legal) {
    // Keeps the order of `legal` and takes each move text once. No tokens, or more than three,
    // match nothing.
    std::vector<LegalMove> found;
    const auto add = [&](const LegalMove& move) {
        for (const LegalMove& known : found)
            if (known.text == move.text) return;
        found.push_back(move);
    };
    for (const LegalMove& move : legal) {
        const std::string& t = move.text;
        switch (tokens.size()) {
        case 1: // a place to go to, from anywhere
            if (matches(tokens[0].place, t[1])) add(move);
            break;
        // With "AB" a moving player means "AB." or "AB" with any removal, while a placing player
        // means ".AB": place on A, remove B. The dot in t[0] tells the second reading from the
        // first.
        case 2: // from and to, or (placing) to and the removal
            if (matches(tokens[0].place, t[0]) && matches(tokens[1].place, t[1])) add(move);
            if (t[0] == '.' && matches(tokens[0].place, t[1]) && matches(tokens[1].place, t[2]))
                add(move);
            break;
        case 3:
            if (matches(tokens[0].place, t[0]) && matches(tokens[1].place, t[1]) &&
                matches(tokens[2].place, t[2]))
                add(move);
            break;
        default: break;
        }
    }
    return found;
}

// The places named by coordinates, such as "(a1 is V)".
std::string coordinate_note(const std::vector<Token>& tokens) {
    // Gives an empty text when no coordinate was typed, which read_input uses to tell whether the
    // module could have read the text as it stands.
    std::string note;
    for (const Token& token : tokens)
        if (token.place && token.written.size() == 2)
            note += (note.empty() ? "" : ", ") + token.written + " is " + *token.place;
    return note.empty() ? note : " (" + note + ")";
}

// Quotes the first `count` moves and adds ", ..." if there are more.
std::string examples(const std::vector<LegalMove>& legal, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < legal.size() && i < count; ++i)
        text += (i ? ", " : "") + quoted(legal[i].text);
    if (legal.size() > count) text += ", ...";
    return text;
}

// The symbols X and O are themselves place letters, so key_of asks this of the key on the right
// and not of the picture.
bool is_place_letter(char c) { return c >= 'A' && c < letter(morris::place_count); }

// The key of a line that shows a picture of the board and its key side by
// side, "X---------- ----------O            A----------B----------C": the
// picture is the key with each place letter replaced by what stands there,
// spaces between the two. Empty for any other line. The widest reading
// wins; a narrower one would have to match the picture shifted.
std::string_view key_of(std::string_view line) {
    // Tries each width from the largest that leaves a gap of at least one character. On an empty
    // line size() - 1 wraps around, but the size test ends the loop before the width is used.
    for (std::size_t width = (line.size() - 1) / 2; line.size() > 2 && width > 0; --width) {
        const std::string_view gap = line.substr(width, line.size() - 2 * width);
        if (gap.find_first_not_of(' ') != std::string_view::npos) continue;
        const std::string_view key = line.substr(line.size() - width);
        // Rows made of bars alone are the same on both sides yet name no place, so they must not
        // count as a key.
        bool letters = false;
        bool same = true;
        for (std::size_t i = 0; i < width && same; ++i) {
            if (is_place_letter(key[i]))
                letters = true;
            else
                same = line[i] == key[i];
        }
        if (same && letters) return key;
    }
    return {};
}

} // namespace

// The spaces in the format also match the newline before the board, so "0 9 9", a newline and 24
// dots give player 0 to move with nine pieces unplaced each. %24s and the terminator fill the 25
// characters of the buffer exactly, and a shorter board is refused by its length. Throws
// std::runtime_error on a refusal.
Position read_position(const std::string& state_text) {
    Position position;
    int player = 0;
    int first = 0;
    int second = 0;
    char board[morris::place_count + 1] = {};
    // NOLINTNEXTLINE(cert-err34-c): the fields are checked below
    if (std::sscanf(state_text.c_str(), "%d %d %d %24s", &player, &first, &second, board) != 4 ||
        std::char_traits<char>::length(board) != morris::place_count || player < 0 || player > 1)
        throw std::runtime_error("the module's state text is not in the expected format");
    position.to_move = player;
    position.unplaced = {first, second};
    position.board = board;
    for (const char c : position.board) {
        if (c == '0') ++position.on_board[0];
        if (c == '1') ++position.on_board[1];
    }
    return position;
}

// Tries every source, target and removal, 25 * 24 * 25 = 15000 texts, so the rules stay in the
// module alone. `copy` must give a new game in the same position at each call. A move that closes
// a mill is listed without a removal as well as with each permitted one, and the dot comes first
// in both loops. What move throws passes through to the caller.
std::vector<LegalMove> legal_moves(const GameCopy& copy) {
    std::unique_ptr<Game> game = copy();
    std::vector<LegalMove> legal;
    std::string text(3, '.');
    for (int source = -1; source < morris::place_count; ++source) {
        text[0] = source < 0 ? '.' : letter(source);
        for (int target = 0; target < morris::place_count; ++target) {
            text[1] = letter(target);
            for (int removal = -1; removal < morris::place_count; ++removal) {
                text[2] = removal < 0 ? '.' : letter(removal);
                const MoveResult result = game->move(text);
                // A rejected move returns before the module changes anything, so the same copy
                // serves for the next text.
                if (result.status == Invalid) continue;
                legal.push_back({text, result.status});
                // The copy has moved on; the next text needs the position again.
                game = copy();
            }
        }
    }
    return legal;
}

// Only the target is required. Any other character as source or removal counts as none, so " A."
// gives the target A alone. Whether the move is legal is not tested.
std::optional<MoveMarks> move_marks(const std::string& text) {
    if (text.size() != 3) return std::nullopt;
    const std::optional<char> to = place_of(text[1]);
    if (!to) return std::nullopt;
    return MoveMarks{place_of(text[0]), *to, place_of(text[2])};
}

// Reads the state text's board, where '0' and '1' are the owners. Lists the filled mills of both
// players in the order of the mills table.
std::vector<Mill> closed_mills(const std::string& board) {
    std::vector<Mill> closed;
    for (const morris::Bitboard mill : morris::mills) {
        Mill places{};
        std::size_t found = 0;
        // Going up through the bits puts the places in letter order, such as C-O-X. A mill has
        // exactly three bits, so `found` stays within the array.
        for (int p = 0; p < morris::place_count; ++p)
            if (mill >> p & 1) places.at(found++) = letter(p);
        const char owner = board.at(index_of(places[0]));
        if (owner == '.') continue;
        bool same = true;
        for (const char p : places) same = same && board.at(index_of(p)) == owner;
        if (same) closed.push_back(places);
    }
    return closed;
}

// The target of a legal move was free or just left by the mover, so a full mill through it is one
// that this move closed. Mills elsewhere on the board are dropped. A text without a target closes
// none.
std::vector<Mill> mills_closed_by(const Position& before, const std::string& move) {
    const std::optional<MoveMarks> marks = move_marks(move);
    if (!marks) return {};
    const std::string after = board_after(before, *marks);
    std::vector<Mill> closed;
    for (const Mill& mill : closed_mills(after))
        if (std::find(mill.begin(), mill.end(), marks->to) != mill.end()) closed.push_back(mill);
    return closed;
}

// Accepts either case, so 'v' gives "a1"; anything that is no place gives an empty text.
std::string coordinate(char place) {
    const std::optional<char> p = place_of(place);
    return p ? coordinates.at(index_of(*p)) : "";
}

// `position` must be the one after the last move. Unplaced pieces count, as in the module, and the
// piece count is tested first, so a loser with more than two pieces must have been blocked. A game
// that is not over gives an empty text.
std::string end_reason(std::int32_t status, std::int32_t winner, const Position& position,
                       const std::string& loser_name) {
    if (status == Draw) return "A position repeated since the last capture.";
    if (status != Won || winner < 0 || winner > 1) return "";
    const auto loser = static_cast<std::size_t>(1 - winner);
    if (position.on_board.at(loser) + position.unplaced.at(loser) <= 2)
        return loser_name + " is down to two pieces.";
    return loser_name + " cannot move.";
}

// `before` must be the position before the move, since it supplies the mover and the board on
// which mills are closed. With pieces on A and B, "OCS" reads "moves from O to C, closes the mill
// A-B-C and removes your piece on S" if `viewer` is the owner of S. A viewer who is not the owner
// gets the owner's name instead.
std::string describe_move(const Position& before, const std::string& move, const Names& names,
                          std::int32_t viewer) {
    const std::optional<MoveMarks> marks = move_marks(move);
    const auto mover = static_cast<std::size_t>(before.to_move);
    if (!marks) return names.at(mover) + " plays " + quoted(move) + ".";
    std::string text = names.at(mover);
    if (!marks->from) {
        text += " places on ";
    } else {
        const auto from = static_cast<int>(index_of(*marks->from));
        // A target next to the source is a step, any other a flight: A to B "moves", A to D
        // "flies".
        const bool step =
            (morris::neighbour_table.at(static_cast<std::size_t>(from)) >> index_of(marks->to) &
             1) != 0;
        text += std::string(step ? " moves" : " flies") + " from " + *marks->from + " to ";
    }
    text += marks->to;
    const std::vector<Mill> mills = mills_closed_by(before, move);
    if (!mills.empty() && marks->removed) {
        const std::size_t owner = 1 - mover;
        const std::string whose =
            static_cast<std::int32_t>(owner) == viewer ? "your" : names.at(owner) + "'s";
        text += ", closes " + mills_text(mills) + " and removes " + whose + " piece on " +
                *marks->removed;
    } else if (!mills.empty()) {
        text += " and closes " + mills_text(mills) + " without removing";
    }
    return text + ".";
}

// Tells the player what the module accepted without a word: a character that is no place, or a
// closed mill with nothing removed. Space and dot are the proper ways to say none and get no note.
// One move can earn several notes, as "AB?" does when it closes a mill.
std::vector<std::string> move_notes(const Position& before, const std::string& move,
                                    const Names& names) {
    std::vector<std::string> notes;
    if (move.size() != 3) return notes;
    const auto none = [](char c) { return c == ' ' || c == '.'; };
    if (!none(move[0]) && !place_of(move[0]))
        notes.push_back(quoted(std::string(1, move[0])) +
                        " is not a place, so the first character was read as none.");
    const std::vector<Mill> mills = mills_closed_by(before, move);
    if (!none(move[2]) && !place_of(move[2]))
        notes.push_back(quoted(std::string(1, move[2])) + " is not a place, so " +
                        (mills.empty() ? "it was read as no removal." : "no piece was removed."));
    const std::size_t opponent = 1 - static_cast<std::size_t>(before.to_move);
    // With no opposing piece on the board there is nothing to remove, so the hint would be
    // pointless.
    if (!mills.empty() && !place_of(move[2]) && before.on_board.at(opponent) > 0)
        notes.push_back("No piece of " + names.at(opponent) +
                        " was removed: name one as the third character to remove it.");
    return notes;
}

// `states` must hold the start position at index 0 and then one text per move, because the indices
// are printed as move numbers. The last entry decides the reason for a win.
std::string end_sentence(std::int32_t status, std::int32_t winner,
                         const std::vector<std::string>& states, const Names& names) {
    if (states.empty()) return "";
    if (status == Won && (winner == 0 || winner == 1)) {
        const Position final = read_position(states.back());
        const auto loser = static_cast<std::size_t>(1 - winner);
        return names.at(static_cast<std::size_t>(winner)) + " wins: " + names.at(loser) +
               (final.on_board.at(loser) + final.unplaced.at(loser) <= 2 ? " is down to two pieces."
                                                                         : " cannot move.");
    }
    if (status != Draw) return "";
    // The module compares the pieces alone, since the last capture.
    const std::size_t last = states.size() - 1;
    const Position now = read_position(states[last]);
    // Runs from the state before the last down to 0 without wrapping below zero, and does nothing
    // if there is only one state. The nearest repetition is the one named.
    for (std::size_t ply = last; ply-- > 0;) {
        const Position seen = read_position(states[ply]);
        // A changed count means a capture or a placement. The module forgets its positions at a
        // capture and records none before all pieces are placed, so no earlier state can be the
        // repeated one.
        if (seen.on_board != now.on_board || seen.unplaced != now.unplaced) break;
        if (seen.board == now.board)
            return "Draw: the position after move " + std::to_string(last) +
                   " repeats the one after move " + std::to_string(ply) + ".";
    }
    return "Draw: the position repeats an earlier one.";
}

// Matches the typed places to the legal moves and words a suggestion. `move` and `status` are
// filled only when a single move is offered; with several, only the message is. A reading returned
// without a message means there is nothing to add to the module's answer.
Reading read_input(const std::string& typed, const std::vector<LegalMove>& legal) {
    Reading reading;
    if (legal.empty()) return reading;
    std::string unknown;
    const std::optional<std::vector<Token>> tokens = tokens_of(typed, unknown);
    // Tested before the tokens, which are missing in this case too, so that a coordinate off the
    // board gets its own message.
    if (!unknown.empty()) {
        reading.message = unknown + " is no place of the board (type \"help\" for the places).";
        return reading;
    }
    // Nothing to suggest: the module's own message says enough.
    if (!tokens || tokens->empty() || tokens->size() > 3) return reading;
    std::vector<LegalMove> found = candidates(*tokens, legal);
    // A place alone, or two, name no removal: the move without one is meant,
    // and the ones with a removal are named as well.
    std::vector<LegalMove> plain;
    for (const LegalMove& move : found)
        if (move.text[2] == '.') plain.push_back(move);
    // Two places name a removal only if they fit one single move and it places a piece, as "AB"
    // does for ".AB". For a moving player "AB" is source and target, and the removal is still
    // open.
    const bool removal_named = tokens->size() == 3 || (tokens->size() == 2 && found.size() == 1 &&
                                                       found[0].text[0] == '.');
    const std::vector<LegalMove>& offered = !removal_named && !plain.empty() ? plain : found;
    const std::string where = coordinate_note(*tokens);
    // A text such as "a1." is three characters but names a coordinate, which the module cannot
    // read, so it still gets a message.
    if (offered.empty()) {
        // Three characters are a move of their own, which the module judged.
        if (where.empty() && typed.size() == 3) return reading;
        const std::string some = examples(legal, 6);
        // A shortened list already ends in dots, so the full stop is added only when all the moves
        // are shown.
        reading.message = "No legal move matches " + quoted(typed) + where +
                          "; legal now: " + some + (legal.size() > 6 ? "" : ".");
        return reading;
    }
    if (offered.size() == 1) {
        reading.move = offered[0].text;
        reading.status = offered[0].status;
        reading.message = "Did you mean " + quoted(reading.move) + "?" + where;
        // For "A-B" that closes a mill, `found` may hold "AB.", "ABS" and "ABT": "AB." is offered,
        // and "ABT", the last, shows how to name a removal.
        if (found.size() > plain.size() && !removal_named)
            reading.message += " It closes a mill: add the piece to remove as the third "
                               "character, such as " +
                               quoted(found.back().text) + ".";
        return reading;
    }
    reading.message = "Did you mean one of " + examples(offered, 6) + "?" + where;
    return reading;
}

// Adds notes at the right of the lines where the places of the move stand: "< A" for a placement,
// "A > B" for a move within a line, "x S" for a removal. Lines without a note come back unchanged,
// and a place that cannot be located gets none.
std::string mark_move(const std::string& drawing, const MoveMarks& marks, std::size_t width) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < drawing.size();) {
        // The last line may lack a newline; find then returns npos, which min turns into the end
        // of the drawing.
        const std::size_t end = std::min(drawing.find('\n', at), drawing.size());
        lines.push_back(std::string_view(drawing).substr(at, end - at));
        at = end + 1;
    }
    // The one line whose key holds `place`.
    const auto line_of = [&](std::optional<char> place) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        if (!place) return found;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (key_of(lines[i]).find(*place) == std::string_view::npos) continue;
            // A place found in two keys, as when the drawing holds two boards, is ambiguous and is
            // not marked.
            if (found) return std::nullopt;
            found = i;
        }
        return found;
    };
    std::vector<std::string> notes(lines.size());
    // Several notes on one line are joined, so "ABC" gives "A > B, x C".
    const auto add = [&](std::optional<std::size_t> line, const std::string& mark) {
        if (line) notes[*line] += (notes[*line].empty() ? "" : ", ") + mark;
    };
    const std::string to(1, marks.to);
    const std::optional<std::size_t> to_line = line_of(marks.to);
    if (!marks.from) {
        add(to_line, "< " + to);
    } else {
        const std::string from(1, *marks.from);
        const std::optional<std::size_t> from_line = line_of(marks.from);
        if (from_line && from_line == to_line) {
            add(to_line, from + " > " + to);
        } else {
            // The ends lie on different lines, so each gets its half: for J to V, "J >" on one and
            // "> V" on the other. If one line was not found, the other half is still added.
            add(from_line, from + " >");
            add(to_line, "> " + to);
        }
    }
    if (marks.removed) add(line_of(marks.removed), std::string("x ") + *marks.removed);

    std::string marked;
    marked.reserve(drawing.size() + 64);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        marked += lines[i];
        const std::string mark = "   " + notes[i];
        // A note that would pass `width` is left out whole, since a wrapped line would break the
        // picture. "A > B" needs eight columns after the line, three of them spaces.
        if (!notes[i].empty() && lines[i].size() + mark.size() <= width) marked += mark;
        // The last line gets a newline only if the drawing ended with one.
        if (i + 1 < lines.size() || drawing.back() == '\n') marked += '\n';
    }
    return marked;
}

// The list of places is built from the table that tokens_of searches, so the help and the accepted
// coordinates agree.
std::string help_text() {
    std::string text =
        "Examples: \" A.\" places a piece on A; \"AB.\" moves the piece on A to B; \"OCS\" "
        "moves from O to C, closes a mill there and removes the piece on S. A dot and a space "
        "are the same, and letters may be lower case. A refused text that names places (A, "
        "A-B, AB, or coordinates a1 to g7) is answered with the move it stands for.\n"
        "The places and their coordinates (files a to g from the left, ranks 1 to 7 from "
        "the bottom):";
    for (int p = 0; p < morris::place_count; ++p)
        text += std::string(" ") + letter(p) + "=" + coordinates.at(static_cast<std::size_t>(p));
    return text + "\n";
}

} // namespace morris_presenter
