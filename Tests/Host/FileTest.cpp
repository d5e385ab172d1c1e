// The player's files: nothing replaced unasked, nothing left behind, no file
// written through a planted link, permissions kept, input files bounded.
#include "Failure.h"
#include "Files.h"
#include "Games.h"
#include "HostProcess.h"
#include "Record.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace host_testing;

// The iterator gives the entries in no fixed order, so they are sorted and can be compared with a
// plain list. Hidden files are among them, and a temporary file left behind shows as one name too
// many.
std::vector<std::string> names_in(const TemporaryDirectory& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path("")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The permission bits, or 0 when stat fails. A symbolic link is followed to its file. The mask
// drops the file type: 0100600 becomes 0600.
unsigned mode_of(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

const std::string old_game = host::write_record({"", {" A.", " B.", " C."}});

TEST(HostFiles, SaveRefusesAFileThatIsNotTheGameContinued) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    write_file(saved, old_game);
    // The input holds a move that could be played, so a host that looked at the file only when
    // saving would have started the game and written to standard output first.
    const Outcome outcome = run_host({"--save", saved}, " D.\nquit\n");
    EXPECT_EQ(outcome.exit_code, 73);
    EXPECT_EQ(outcome.err, "morris: --save '" + saved +
                               "': the file exists already. To continue its game: --resume '" +
                               saved + "' --save '" + saved +
                               "'; to replace it: --force; or choose another name\n");
    EXPECT_EQ(read_file(saved), old_game);
    EXPECT_EQ(outcome.out, "") << "refused before the game starts";
}

TEST(HostFiles, SaveReplacesWhenContinuedOrForced) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    write_file(saved, old_game);
    // The same file by another name is the same game.
    const std::string other_name = directory.path("./game.rec");
    EXPECT_EQ(run_host({"--resume", saved, "--save", other_name}, " D.\nquit\n").exit_code, 0);
    EXPECT_EQ(host::read_record(read_file(saved)).moves, (Moves{" A.", " B.", " C.", " D."}));
    // Nothing is resumed here, so the game begins afresh and the file ends with one move, not
    // five.
    EXPECT_EQ(run_host({"--save", saved, "--force"}, " X.\nquit\n").exit_code, 0);
    EXPECT_EQ(host::read_record(read_file(saved)).moves, Moves{" X."});
}

TEST(HostFiles, SaveCommandAsksBeforeReplacingAnotherFile) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    const std::string other = directory.path("other.rec");
    write_file(other, old_game);
    // The commands in turn: `save` to the other file is refused, as it holds a different game;
    // `save` to the game's own file works; `save!` replaces the other file, which from then on
    // belongs to this game. The plain `save` after " E." therefore goes through, and only then
    // does the other record hold both moves. The refusal does not end the run, so the exit code is
    // 0.
    const Outcome outcome =
        run_host({"--save", saved}, " D.\nsave " + other + "\nsave " + saved + "\nsave! " + other +
                                        "\n E.\nsave " + other + "\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Not saved: '" + other +
                               "' exists and holds no record of this game; to replace it, type: "
                               "save! " +
                               other + "\n"),
              std::string::npos)
        << outcome.out;
    // Its own file and, once replaced, the other file are this game's.
    EXPECT_NE(outcome.out.find("Saved the game in '" + saved + "'.\n"), std::string::npos);
    EXPECT_EQ(host::read_record(read_file(other)).moves, (Moves{" D.", " E."}));
}

TEST(HostFiles, ReplacedRecordKeepsItsPermissions) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    write_file(saved, old_game);
    // The last mode shows that the permissions are really carried over: a file newly created with
    // 0664 under the common umask 022 would end up with 0644.
    for (const unsigned mode : {0600u, 0640u, 0664u}) {
        ASSERT_EQ(chmod(saved.c_str(), mode), 0);
        // The undo changes the game, so the run has something new to write over the old record.
        EXPECT_EQ(run_host({"--resume", saved, "--save", saved}, "undo\nquit\n").exit_code, 0);
        EXPECT_EQ(mode_of(saved), mode);
    }
    // A new file gets the usual permissions, those of the umask.
    const std::string fresh = directory.path("fresh.rec");
    // The umask can be read only by setting it, so it is set to 0 and put back at once, before the
    // host starts and inherits it. With a umask of 022 the new file must have 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(run_host({"--save", fresh}, "quit\n").exit_code, 0);
    EXPECT_EQ(mode_of(fresh), 0666u & ~mask);
}

// As with an editor: the link stays and the file it points to is replaced.
TEST(HostFiles, SaveWritesThroughASymbolicLink) {
    const TemporaryDirectory directory;
    const std::string target = directory.path("target.rec");
    const std::string link = directory.path("link.rec");
    write_file(target, old_game);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    // A relative target is looked up from the directory of the link, not from the working
    // directory of the test.
    ASSERT_EQ(symlink("target.rec", link.c_str()), 0);
    EXPECT_EQ(run_host({"--resume", link, "--save", link}, " D.\nquit\n").exit_code, 0);
    // is_symlink looks at the link itself. A writer that renamed its temporary file onto the link
    // would leave a regular file here and the old three moves in the target.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(host::read_record(read_file(target)).moves.size(), 4u);
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(directory), (std::vector<std::string>{"link.rec", "target.rec"}));
}

// The old temporary name FILE.tmp.PID, planted as a link to another file:
// nothing is written through it, whatever the name of the temporary file.
TEST(HostFiles, APlantedLinkIsNeverWrittenThrough) {
    const TemporaryDirectory directory;
    const std::string victim = directory.path("victim");
    write_file(victim, "precious\n");
    const std::string saved = directory.path("game.rec");
    // Takes the names from game.rec.tmp.1 to game.rec.tmp.199. Opening one of them for writing in
    // the ordinary way would follow the link and change the victim.
    for (int pid = 1; pid < 200; ++pid)
        ASSERT_EQ(symlink(victim.c_str(), (saved + ".tmp." + std::to_string(pid)).c_str()), 0);
    EXPECT_EQ(run_host({"--save", saved}, " A.\nquit\n").exit_code, 0);
    EXPECT_EQ(read_file(victim), "precious\n");
    EXPECT_EQ(host::read_record(read_file(saved)).moves, Moves{" A."});
}

TEST(HostFiles, FailedWritesLeaveNoTemporaryFile) {
    const TemporaryDirectory directory;
    std::filesystem::create_directory(directory.path("dir.rec"));
    // With --force the file's existence is no longer a reason to refuse, so what remains is the
    // writer's own objection to a directory.
    const Outcome outcome = run_host({"--save", directory.path("dir.rec"), "--force"}, "quit\n");
    EXPECT_EQ(outcome.exit_code, 74);
    EXPECT_EQ(outcome.err, "morris: cannot write '" + directory.path("dir.rec") +
                               "': it is not a regular file\n");
    // The same failure during a game is reported on standard output as a command that was not
    // carried out, not as the end of the host.
    const Outcome command = run_host({}, "save " + directory.path("dir.rec") + "\nquit\n");
    EXPECT_NE(command.out.find("Not saved: cannot write '" + directory.path("dir.rec") +
                               "': it is not a regular file\n"),
              std::string::npos);
    EXPECT_EQ(names_in(directory), std::vector<std::string>{"dir.rec"});
}

struct BadName {
    std::string name;
    std::string file;
    std::string shown; // as the message quotes it
};

void PrintTo(const BadName& c, std::ostream* out) { *out << c.name; }

class SaveNames : public testing::TestWithParam<BadName> {};

// Tries the name by both ways it can reach the host, the option and the `save` command, leaving
// out the one that cannot carry it. The carriage return goes both ways, NUL only by the command
// and the line feed only by the option.
TEST_P(SaveNames, WithLineEndsOrNulAreRefused) {
    const TemporaryDirectory directory;
    const std::string message = "the file name " + GetParam().shown +
                                " has a NUL, carriage return or line feed in it; choose another";
    // An argument of a program ends at its first NUL, so the host would see just "a", which is a
    // good name.
    if (GetParam().file.find('\0') == std::string::npos) {
        const Outcome option = run_host({"--save", directory.path(GetParam().file)}, "quit\n");
        EXPECT_EQ(option.exit_code, 64);
        // Only the first 14 characters, "the file name ", are looked for: the option holds the
        // whole path, so the name quoted after them is not the bare one in `shown`.
        EXPECT_NE(option.err.find(message.substr(0, 14)), std::string::npos) << option.err;
    }
    // A command line ends at a line feed, so the command meets NUL and CR.
    if (GetParam().file.find('\n') == std::string::npos) {
        const Outcome command = run_host({}, "save " + GetParam().file + "\nquit\n");
        EXPECT_EQ(command.exit_code, 0);
        EXPECT_NE(command.out.find("Not saved: " + message + "\n"), std::string::npos)
            << command.out;
    }
}

// The length 3 is needed: made from the literal alone, the string would stop at the NUL and be
// "a".
INSTANTIATE_TEST_SUITE_P(HostFiles, SaveNames,
                         testing::Values(BadName{"Nul", std::string("a\0b", 3), "\"a\\x00b\""},
                                         BadName{"CarriageReturn", "a\rb", "\"a\\rb\""},
                                         BadName{"LineFeed", "a\nb", "\"a\\nb\""}),
                         [](const testing::TestParamInfo<BadName>& info) {
                             return info.param.name;
                         });

// The writer itself, on both of its ways: the unnamed temporary file where the
// system has it and the named one where it has not. `before_create` plants
// files at the names the writer is about to create.
class FileWriter : public testing::TestWithParam<bool> {
protected:
    // The settings belong to the process, not to the test object. Each test starts with its own
    // parameter and no hook, and TearDown puts the defaults back for the tests that follow.
    void SetUp() override { set_writing({}); }
    void TearDown() override { host::set_file_writer_testing({}); }
    // Sets the hook and keeps the way of writing under test: a parameter of true asks for the
    // named temporary file. The hooks below refer to local variables of their tests, so they must
    // not be called after the test body; TearDown drops them.
    void set_writing(std::function<void(const std::string&)> before_create) {
        host::set_file_writer_testing({GetParam(), std::move(before_create)});
    }
    // The exit code of the writer's failure, or nothing when it succeeds.
    static std::optional<host::ExitCode> write(const std::string& path, const std::string& text,
                                               host::Existing existing = host::Existing::replace) {
        // Only host::Failure is turned into a code. Another exception leaves the function and
        // fails the test.
        try {
            host::write_file_atomically(path, text, existing);
        } catch (const host::Failure& failure) {
            return failure.code();
        }
        return std::nullopt;
    }
    const TemporaryDirectory directory;
};

TEST_P(FileWriter, ReplacesKeepingThePermissionsAndCreatesWithTheUmask) {
    const std::string saved = directory.path("game.rec");
    write_file(saved, "old\n");
    for (const unsigned mode : {0600u, 0640u}) {
        ASSERT_EQ(chmod(saved.c_str(), mode), 0);
        EXPECT_EQ(write(saved, "new\n"), std::nullopt);
        EXPECT_EQ(read_file(saved), "new\n");
        EXPECT_EQ(mode_of(saved), mode);
    }
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(write(directory.path("fresh.rec"), "fresh\n"), std::nullopt);
    EXPECT_EQ(mode_of(directory.path("fresh.rec")), 0666u & ~mask);
    EXPECT_EQ(names_in(directory), (std::vector<std::string>{"fresh.rec", "game.rec"}));
}

TEST_P(FileWriter, LeavesAnExistingFileItMayNotReplace) {
    const std::string saved = directory.path("game.rec");
    write_file(saved, "old\n");
    // The refusal must leave the old content; the same flag on a free name, below, simply creates
    // the file.
    EXPECT_EQ(write(saved, "new\n", host::Existing::refuse), host::ExitCode::cant_create);
    EXPECT_EQ(read_file(saved), "old\n");
    EXPECT_EQ(write(directory.path("new.rec"), "new\n", host::Existing::refuse), std::nullopt);
    EXPECT_EQ(read_file(directory.path("new.rec")), "new\n");
    EXPECT_EQ(names_in(directory), (std::vector<std::string>{"game.rec", "new.rec"}));
}

TEST_P(FileWriter, WritesThroughASymbolicLink) {
    const std::string target = directory.path("target.rec");
    const std::string link = directory.path("link.rec");
    write_file(target, "old\n");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink("target.rec", link.c_str()), 0);
    EXPECT_EQ(write(link, "new\n"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(directory), (std::vector<std::string>{"link.rec", "target.rec"}));
}

// A link to another file, then a file, at the names the writer picks: it
// writes through neither and takes another name.
TEST_P(FileWriter, NeverWritesThroughWhatIsPlantedAtItsTemporaryName) {
    const std::string victim = directory.path("victim");
    write_file(victim, "precious\n");
    const std::string saved = directory.path("game.rec");
    std::vector<std::string> planted;
    set_writing([&](const std::string& name) {
        // Plants at the first two names only, so that the third attempt can succeed. The target's
        // own name is left alone: something planted there would be a file in the way of the save,
        // not of the temporary file.
        if (planted.size() == 2 || name == saved) return;
        if (planted.empty())
            ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
        else
            write_file(name, "planted\n");
        planted.push_back(name);
    });
    for (const host::Existing existing : {host::Existing::replace, host::Existing::refuse}) {
        // Without this the second pass, which may not replace, would fail on the file that the
        // first pass saved.
        std::filesystem::remove(saved);
        planted.clear();
        EXPECT_EQ(write(saved, "new\n", existing), std::nullopt);
        EXPECT_EQ(read_file(saved), "new\n");
        EXPECT_EQ(read_file(victim), "precious\n");
        // An unnamed file can be given a free name directly, but linking cannot replace an
        // existing one; that takes a temporary name and a rename. So with the unnamed file and
        // `refuse` the writer may need no temporary name, and the count is not checked.
        if (GetParam() || existing == host::Existing::replace) {
            EXPECT_EQ(planted.size(), 2u);
        }
        for (const std::string& name : planted) {
            // The first plant is the link, so reading it gives the victim's text; the second is a
            // plain file. Removing the link below leaves the victim in place.
            EXPECT_EQ(read_file(name), name == planted[0] ? "precious\n" : "planted\n");
            std::filesystem::remove(name);
        }
        EXPECT_EQ(names_in(directory), (std::vector<std::string>{"game.rec", "victim"}));
    }
}

// Each failure leaves the target as it was, or as another program made it
// while the write went on, and no temporary file.
TEST_P(FileWriter, AFailedWriteLeavesNoTemporaryFile) {
    const std::string saved = directory.path("game.rec");
    const struct {
        const char* name;
        host::Existing existing;
        bool directory_there;                          // before the write
        // A null entry becomes an empty std::function, which the hook tests for before it calls
        // it.
        std::function<void(const std::string&)> makes; // the target, during the write
        host::ExitCode code;
    } cases[] = {
        {"a directory at the target", host::Existing::replace, true, nullptr,
         host::ExitCode::write_failure},
        {"a directory appears at the target", host::Existing::replace, false,
         [](const std::string& path) { std::filesystem::create_directory(path); },
         host::ExitCode::write_failure},
        {"a file appears at the target", host::Existing::refuse, false,
         [](const std::string& path) { write_file(path, "theirs\n"); },
         host::ExitCode::cant_create},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves a directory or a file under this name, and remove_all takes away
        // either.
        std::filesystem::remove_all(saved);
        if (c.directory_there) std::filesystem::create_directory(saved);
        set_writing([&](const std::string&) {
            // The hook can run for more than one name in a single write; the target is made at the
            // first call and left alone afterwards. As the write has already begun by then, a
            // check made only at its start would miss the newcomer.
            if (c.makes && !std::filesystem::exists(saved)) c.makes(saved);
        });
        EXPECT_EQ(write(saved, "new\n", c.existing), c.code);
        EXPECT_EQ(names_in(directory), std::vector<std::string>{"game.rec"});
        if (c.code == host::ExitCode::cant_create) {
            EXPECT_EQ(read_file(saved), "theirs\n");
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(saved));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HostFiles, FileWriter, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "NamedTemporary" : "UnnamedTemporary";
                         });

TEST(HostFiles, InputFilesMustBeRegular) {
    const TemporaryDirectory directory;
    const std::string fifo = directory.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"--resume", "--state"}) {
        // Three paths that must be turned down by their type before any reading: a FIFO with no
        // writer would block an ordinary open, /dev/zero never ends, and the last is a directory.
        for (const std::string& path : {fifo, std::string("/dev/zero"), directory.path("")}) {
            const Outcome outcome = run_host({option, path});
            EXPECT_EQ(outcome.exit_code, 66) << option << ' ' << path;
            EXPECT_EQ(outcome.err,
                      "morris: cannot read '" + path + "': it is not a regular file\n");
        }
    }
}

TEST(HostFiles, InputFilesHaveASizeLimit) {
    const TemporaryDirectory directory;
    const std::string big = directory.path("big.rec");
    // One byte over the limit: 4 << 20 is 4194304, so the file has 4194305 bytes.
    write_file(big, std::string((std::size_t{4} << 20) + 1, ' '));
    const Outcome outcome = run_host({"--resume", big});
    EXPECT_EQ(outcome.exit_code, 65);
    EXPECT_EQ(outcome.err, "morris: cannot use '" + big +
                               "': it is larger than the limit of 4 MiB for an input file\n");
    // Just below it, the file is read and judged as a record.
    write_file(big, std::string(std::size_t{4} << 20, ' '));
    EXPECT_EQ(
        run_host({"--resume", big}).err.find("morris: cannot resume from '" + big + "': line 1"),
        0u);
}

// A long move in a record is quoted by its beginning only.
TEST(HostFiles, MessagesQuoteAShortPrefix) {
    const TemporaryDirectory directory;
    const std::string record = directory.path("long.rec");
    // The first move is good, so the refusal falls on move 2. Its million bytes must come out as
    // 40 of them and the count.
    write_file(record, host::write_record({"", {" A.", std::string(1000000, 'B')}}));
    const Outcome outcome = run_host({"--resume", record});
    EXPECT_EQ(outcome.exit_code, 65);
    EXPECT_EQ(outcome.err, "morris: cannot resume from '" + record + "': move 2, \"" +
                               std::string(40, 'B') +
                               "\"... (1000000 bytes), is refused: Move too long: 1000000\n");
}

TEST(HostFiles, LostStandardOutputIsAWriteFailure) {
    const Moves game = concat(placing, to_win);
    // Writing to /dev/full fails as on a full disk; the empty name stands for a pipe that nobody
    // reads. There the default action of SIGPIPE would kill the host, so the exit code also shows
    // that it lives on to report the loss.
    for (const std::string& output : {std::string("/dev/full"), std::string()}) {
        const Outcome outcome = run_host_writing_to({}, lines(game), output);
        EXPECT_EQ(outcome.exit_code, 74) << (output.empty() ? "closed pipe" : output);
        // rfind from position 0 can match only at the beginning; the reason that follows is left
        // open, as the two outputs fail differently.
        EXPECT_EQ(outcome.err.rfind("morris: cannot write to standard output", 0), 0u)
            << outcome.err;
    }
    // A match between computer players writes its results by itself, without input, and must
    // notice the loss as well.
    const Outcome match =
        run_host_writing_to({"--games", "2", "--level", "1", "--think", "10"}, "", "/dev/full");
    EXPECT_EQ(match.exit_code, 74);
}

} // namespace
