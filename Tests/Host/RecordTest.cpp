/*
 * Checks the text form of a game record from both sides: what write_record produces byte for byte,
 * and what read_record accepts or refuses. Most cases pass a record through the writer and then
 * the reader and compare the fields, so the two functions must agree on quoting and escapes. Other
 * cases pin the exact text or the exact RecordError message, so a change to the format or its
 * wording has to be made here too. Damaged input, cut short or altered at random, must end in a
 * RecordError or in a record that survives being written again.
 */
#include "Record.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using host::GameRecord;
using host::read_record;
using host::RecordError;
using host::write_record;

using namespace std::string_literals;

// The counter is an int because a char could not reach 256 to end the loop. The result holds 256
// bytes and starts with a zero byte, so it must be handled by length and not as a C string.
std::string all_bytes() {
    std::string text;
    for (int i = 0; i < 256; ++i) text += static_cast<char>(i);
    return text;
}

// Texts that a careless format would lose or mangle.
const std::vector<std::string> awkward_texts = {
    ""s,     " "s,     "   "s,  "\0"s,           "\0\0\0"s,   "\n"s,
    "\r\n"s, "\r"s,    "A\nB"s, "\""s,           "\\"s,       "\\x41"s,
    "\\\""s, "\t.\t"s, "\x7f"s, "\xff\x80\x81"s, "\xc3\xa9"s, "move \"x\"\nend\n"s,
    "end"s,  "#"s,     " A."s,  "AB."s,          all_bytes(),
};

// Each text is tried as the only move, then as the start state and as two moves in a row, which
// would show a text running into its neighbour. A failure prints the written record.
TEST(Record, RoundTripsEveryAwkwardText) {
    for (const std::string& text : awkward_texts) {
        const GameRecord as_move{"0 9 9\n........................\n", {text}};
        const GameRecord as_state{text, {" A.", text, text}};
        for (const GameRecord& record : {as_move, as_state}) {
            const GameRecord back = read_record(write_record(record));
            EXPECT_EQ(back.start_state, record.start_state) << write_record(record);
            EXPECT_EQ(back.moves, record.moves) << write_record(record);
        }
    }
    // One record with every awkward text as a move of its own shows that the count and order of
    // moves hold, empty ones included, and that a move reading "end" does not end the record.
    const GameRecord all{all_bytes(), awkward_texts};
    const GameRecord back = read_record(write_record(all));
    EXPECT_EQ(back.start_state, all.start_state);
    EXPECT_EQ(back.moves, all.moves);
}

TEST(Record, OrdinaryGameIsPlainText) {
    const GameRecord record{"0 9 9\n........................\n", {" A.", "AB.", "OCS"}};
    EXPECT_EQ(write_record(record), "game-record 1\n"
                                    "state \"0 9 9\\n........................\\n\"\n"
                                    "move \" A.\"\n"
                                    "move \"AB.\"\n"
                                    "move \"OCS\"\n"
                                    "end\n");
    // An empty record still gets its state line and its end line; only the moves and the host
    // options are left out.
    EXPECT_EQ(write_record(GameRecord{}), "game-record 1\nstate \"\"\nend\n");
}

// How the host played the game rides along on a line of its own, versioned.
TEST(Record, HostOptionsLineIsOptionalAndVersioned) {
    GameRecord record{"", {" A."}};
    record.host_options = "--computer O --level 3";
    const std::string text = "game-record 1\nhost-options 1 \"--computer O --level 3\"\n"
                             "state \"\"\nmove \" A.\"\nend\n";
    EXPECT_EQ(write_record(record), text);
    EXPECT_EQ(read_record(text).host_options, record.host_options);
    EXPECT_EQ(read_record(text).moves, record.moves);
    try {
        read_record("game-record 1\nhost-options 2 \"--level 3\"\nstate \"\"\nend\n");
        FAIL() << "a later version is read";
    } catch (const RecordError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "line 2: unsupported host-options version; this host reads \"host-options 1 "
                  "\"...\"\"");
    }
    // Empty options are refused even in the supported version. A record without options leaves the
    // line out instead.
    EXPECT_THROW(read_record("game-record 1\nhost-options 1 \"\"\nstate \"\"\nend\n"), RecordError);
}

// The s suffix keeps the bytes after the leading zero. Line feed, carriage return, tab, quote and
// backslash have short escapes; the other bytes here become \x and two lower-case digits, so 255
// is written as \xff.
TEST(Record, WritesOddBytesAsEscapes) {
    const GameRecord record{"", {"\0\n\r\t\"\\\x01\x7f\xff"s}};
    EXPECT_EQ(write_record(record),
              "game-record 1\nstate \"\"\nmove \"\\x00\\n\\r\\t\\\"\\\\\\x01\\x7f\\xff\"\nend\n");
}

// Both \x4a and \x4A are 74, the letter J. The writer uses lower case, so a round trip would not
// cover the upper-case digits.
TEST(Record, ReadsHexEscapesInEitherCase) {
    const GameRecord record = read_record("game-record 1\nstate \"\\x4a\\x4A\\xfF\"\nend\n");
    EXPECT_EQ(record.start_state, "JJ\xff");
}

// A record cut anywhere, even between lines, is refused rather than read as a
// shorter game.
TEST(Record, EveryCutRecordIsRefused) {
    const std::string text =
        write_record({"0 9 9\n........................\n", {" A.", "\0\n\xff"s, "AB."}});
    // The longest prefix tried lacks just the last line feed, so "end" without it is refused as
    // well. Length 0 is the empty record.
    for (std::size_t length = 0; length < text.size(); ++length)
        EXPECT_THROW(read_record(std::string_view(text).substr(0, length)), RecordError) << length;
}

struct BadRecord {
    std::string text;
    std::string message;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of BadRecord.
void PrintTo(const BadRecord& c, std::ostream* out) { *out << c.message; }

class BadRecords : public testing::TestWithParam<BadRecord> {};

TEST_P(BadRecords, AreRefusedWithTheirReason) {
    try {
        read_record(GetParam().text);
        ADD_FAILURE() << "accepted";
    } catch (const RecordError& error) {
        EXPECT_EQ(error.what(), GetParam().message);
    }
}

// Columns count bytes from 1: in a state line the opening quote is column 7, so the first byte
// inside is column 8. A missing line feed is reported ahead of faults within the line, as the case
// ending in a lone backslash shows.
INSTANTIATE_TEST_SUITE_P(
    Record, BadRecords,
    testing::Values(
        BadRecord{"", "the record is empty"},
        BadRecord{"0 9 9\n........................\n",
                  "line 1: not a game record: the first line must be \"game-record 1\""},
        BadRecord{"game-record 2\nstate \"\"\nend\n",
                  "line 1: unsupported record version; this host reads \"game-record 1\""},
        BadRecord{"game-record 1\n", "line 1: the record is cut off after its first line"},
        BadRecord{"game-record 1\nmove \" A.\"\nend\n",
                  "line 2: expected the start state: state \"...\""},
        BadRecord{"game-record 1\nstate \"\"",
                  "line 2: the record is cut off: the line has no line feed at its end"},
        BadRecord{"game-record 1\nstate \"\"\n",
                  "line 2: the record is cut off: its last line must be \"end\""},
        BadRecord{"game-record 1\nstate \"\"\nmove \" A.\"\n",
                  "line 3: the record is cut off: its last line must be \"end\""},
        BadRecord{"game-record 1\nstate \"\"\nmove \" A.\nend\n",
                  "line 3: the closing double quote is missing"},
        BadRecord{"game-record 1\nstate \"\"\nmove  A.\nend\n",
                  "line 3, column 6: expected a double quote after \"move\""},
        BadRecord{"game-record 1\nstate \"\"\nmove \" A.\" \nend\n",
                  "line 3, column 11: unexpected text after the closing double quote"},
        BadRecord{
            "game-record 1\r\nstate \"\"\r\nend\r\n",
            "line 1: the line ends with a carriage return; lines must end with a line feed alone"},
        BadRecord{
            "game-record 1\nstate \"\"\r\nend\n",
            "line 2: the line ends with a carriage return; lines must end with a line feed alone"},
        BadRecord{"game-record 1\nstate \"\\q\"\nend\n",
                  "line 2, column 8: unknown escape: a backslash followed by \"q\""},
        BadRecord{"game-record 1\nstate \"\\x4\"\nend\n",
                  "line 2, column 8: \\x must be followed by two hex digits"},
        BadRecord{"game-record 1\nstate \"\\"s,
                  "line 2: the record is cut off: the line has no line feed at its end"},
        BadRecord{"game-record 1\nstate \"\\\nend\n",
                  "line 2, column 8: the line ends inside an escape"},
        BadRecord{
            "game-record 1\nstate \"\t\"\nend\n",
            "line 2, column 8: the byte \"\\t\" must be written as an escape inside the quotes"},
        BadRecord{
            "game-record 1\nstate \"\xc3\xa9\"\nend\n",
            "line 2, column 8: the byte \"\\xc3\" must be written as an escape inside the quotes"},
        BadRecord{"game-record 1\nstate \"\"\nmove \" A.\"\nbogus\nend\n",
                  "line 4: expected a move: move \"...\", or \"end\""},
        BadRecord{"game-record 1\nstate \"\"\nend\nmove \" A.\"\n",
                  "line 3: unexpected text after the \"end\" line"},
        BadRecord{"game-record 1\nstate \"\"\nend\n\n",
                  "line 3: unexpected text after the \"end\" line"}),
    [](const testing::TestParamInfo<BadRecord>& info) {
        // Test names may hold only letters, digits and underscores, so the index stands in for the
        // message. A case inserted in the middle renumbers those after it.
        return "Case" + std::to_string(info.index);
    });

// Damaged records never crash the reader, and what it accepts it writes back
// to a record that reads the same.
TEST(Record, SurvivesRandomDamage) {
    const std::string original =
        write_record({"0 9 9\n........................\n", {" A.", "\0\n\xff"s, "AB.", "\\\""s}});
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string text = original;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // The modulus needs a text that is not empty; at most four single-byte erasures cannot
            // use up the original.
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text[at] = static_cast<char>(random() % 256); break;
            case 1: text.erase(at, 1); break;
            default: text.insert(at, 1, static_cast<char>(random() % 256)); break;
            }
        }
        try {
            // Damage can leave a valid record, for instance with one letter of a move changed, so
            // the result is compared with its own rewritten form and not with the original.
            const GameRecord record = read_record(text);
            const GameRecord again = read_record(write_record(record));
            EXPECT_EQ(again.start_state, record.start_state);
            EXPECT_EQ(again.moves, record.moves);
        } catch (const RecordError&) {}
    }
}

} // namespace
