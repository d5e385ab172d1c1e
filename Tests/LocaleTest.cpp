// Move letters under a locale other than C: every byte but the upper-case
// place letters is read through the current locale's toupper. In Turkish
// (ISO-8859-9) toupper maps 'i' to the dotted capital 0xDD, which names no
// place, and the dotless 0xFD to 'I'.
#include "LoadedModule.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

using namespace testing_support;

namespace {

constexpr const char* turkish = "tr_TR.ISO-8859-9";

// A temporary directory holding the Turkish locale, built by localedef from
// the system's locale sources, and the process switched to it.
class TurkishLocale : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morris-locale-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        const std::string out = dir_ + "/" + turkish;
        const char* argv[] = {"localedef", "-i", "tr_TR", "-f", "ISO-8859-9", out.c_str(), nullptr};
        pid_t pid = 0;
        int status = -1;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv),
                         environ) == 0)
            waitpid(pid, &status, 0);
        // Exit code 1 means warnings only; the locale is written all the same.
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
            GTEST_SKIP() << "localedef cannot build " << turkish << " (Debian: locales)";
        setenv("LOCPATH", dir_.c_str(), 1);
        if (!std::setlocale(LC_CTYPE, turkish)) GTEST_SKIP() << turkish << " does not load";
    }

    void TearDown() override {
        std::setlocale(LC_CTYPE, "C");
        unsetenv("LOCPATH");
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

private:
    std::string dir_;
};

struct Case {
    const char* move;
    const char* in_c;       // the answer in the C locale: empty for accepted
    const char* in_turkish; // and in Turkish
};

// Player 0 places, with I and K free.
const Case cases[] = {
    {" I.", "", ""},
    {" i.", "", "You have to move somewhere."},
    {" \xfd.", "You have to move somewhere.", ""},
    {" \xdd.", "You have to move somewhere.", "You have to move somewhere."},
    {" k.", "", ""},
    {"i\xfd.", "Place remaining pieces.", ""},
};

std::string answer(const std::string& move) {
    const MoveResult result = make_game()->move(move);
    return result.status == Invalid ? result.message : "";
}

} // namespace

TEST_F(TurkishLocale, OnlyUpperCasePlaceLettersBypassTheLocale) {
    for (const Case& c : cases) EXPECT_EQ(answer(c.move), c.in_turkish) << c.move;
    std::setlocale(LC_CTYPE, "C");
    for (const Case& c : cases) EXPECT_EQ(answer(c.move), c.in_c) << c.move;
}

TEST_F(TurkishLocale, DotlessIPlacesOnI) {
    GamePtr game = make_game();
    ASSERT_EQ(game->move(" \xfd.").status, Continue);
    EXPECT_EQ(game->serialize(), state(1, 8, 9, "I", ""));
}
