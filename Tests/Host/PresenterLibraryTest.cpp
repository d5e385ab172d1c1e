// What the host keeps of a presenter's marks in a drawing of the module:
// additions at the ends of lines that fit, never a change to the module's
// own text.
#include "PresenterLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct KeepCase {
    const char* name;
    std::string annotated;
    std::size_t width;
    std::string kept;
};

void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.name; }

class KeepDrawing : public testing::TestWithParam<KeepCase> {};

const std::string drawing = "O A\n\nX B\n";

TEST_P(KeepDrawing, KeepsTheModulesText) {
    const KeepCase& c = GetParam();
    EXPECT_EQ(host::keep_drawing(drawing, c.annotated, c.width), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Host, KeepDrawing,
    testing::Values(
        KeepCase{"MarksAtTheEnds", "O A   < A\n\nX B   x B\n", 80, "O A   < A\n\nX B   x B\n"},
        KeepCase{"Unmarked", drawing, 80, drawing},
        KeepCase{"AChangedCharacter", "O a   < A\n\nX B   x B\n", 80, "O A\n\nX B   x B\n"},
        KeepCase{"AMarkBeforeTheText", "< O A\n\nX B\n", 80, drawing},
        KeepCase{"WiderThanTheTerminal", "O A   < A\n\nX B  x\n", 8, "O A\n\nX B  x\n"},
        KeepCase{"ControlCharacters", "O A   \x1b[7m< A\n\nX B\t\n", 80, drawing},
        KeepCase{"ALineMore", "O A\n< A\n\nX B\n", 80, drawing},
        KeepCase{"ALineEndLost", "O A\n\nX B   x B", 80, drawing},
        KeepCase{"Nothing", "", 80, drawing}),
    [](const testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

} // namespace
