// The numbers of the command line at both ends of their ranges.
#include "Options.h"
#include "Failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::Options;

Options parse(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    // The pointers borrow from `arguments`, and no program name is put in front: the first option
    // is argv[0].
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    return host::parse_options(static_cast<int>(argv.size()), argv.data());
}

struct Range {
    std::string option;
    long least, most;
    // A pointer to member, so that one loop can read a different field of Options for each row.
    std::optional<std::int32_t> Options::*field;
};

TEST(Options, NumbersAtBothEndsOfTheirRange) {
    const Range ranges[] = {{"--level", 1, 1000, &Options::level},
                            {"--games", 1, 1000000, &Options::games},
                            {"--opponent-level", 1, 1000, &Options::opponent_level}};
    for (const Range& range : ranges) {
        const std::vector<std::string> match = {"--games", "2"};
        for (const long value : {range.least, range.most}) {
            std::vector<std::string> arguments = {range.option, std::to_string(value)};
            // This option belongs to a match, so its accepted values are tried together with
            // --games 2.
            if (range.option == "--opponent-level")
                arguments.insert(arguments.end(), match.begin(), match.end());
            EXPECT_EQ(parse(arguments).*range.field, value) << range.option << ' ' << value;
        }
        // Here --opponent-level is given without --games and still has to fail with the range
        // message, so the range is checked before the need for a match.
        for (const long value : {range.least - 1, range.most + 1}) {
            try {
                parse({range.option, std::to_string(value)});
                ADD_FAILURE() << range.option << ' ' << value << " accepted";
            } catch (const host::Failure& failure) {
                EXPECT_EQ(failure.code(), host::ExitCode::usage);
                // For --level 0 the text is "--level needs a whole number from 1 to 1000, not
                // '0'".
                EXPECT_EQ(std::string(failure.what()),
                          range.option + " needs a whole number from " +
                              std::to_string(range.least) + " to " + std::to_string(range.most) +
                              ", not '" + std::to_string(value) + "'");
            }
        }
    }
    EXPECT_EQ(parse({"--think", "1"}).think_ms, 1);
    EXPECT_EQ(parse({"--think", "3600000"}).think_ms, 3600000);
    EXPECT_THROW(parse({"--think", "0"}), host::Failure);
    EXPECT_THROW(parse({"--think", "3600001"}), host::Failure);
}

// --force needs a --save beside it and takes no value, so it is refused both alone and as
// "--force=yes".
TEST(Options, ForceIsForSave) {
    EXPECT_TRUE(parse({"--save", "f", "--force"}).force);
    EXPECT_THROW(parse({"--force"}), host::Failure);
    EXPECT_THROW(parse({"--save", "f", "--force=yes"}), host::Failure);
}

} // namespace
