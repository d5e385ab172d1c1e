/*
 * Runs the host executable in a child process, feeds its standard input and collects its exit
 * status and output. Output goes to files and not to pipes, so a host that prints a lot cannot
 * block while the test is still writing to it. A HostProcess is constructed, written to or
 * signalled, and then waited for; wait() reaps the child and only then reads the files, so their
 * directory must still exist. run_host wraps that order, while run_host_writing_to forks on its
 * own because it needs a standard output that can fail.
 */
#include "HostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace host_testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morris-host-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // With an error code passed in, a failed removal is recorded there and not thrown out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

HostProcess::HostProcess(const std::vector<std::string>& arguments,
                         const TemporaryDirectory& directory)
    : out_path_(directory.path("stdout")), err_path_(directory.path("stderr")) {
    // A host that stops reading must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the test process. A test sees this failure as exit code 127.
        if (out < 0 || err < 0) _exit(127);
        dup2(pipe_ends[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        close(pipe_ends[0]);
        // If the child kept the writing end of its own input, it would never see the end of that
        // input.
        close(pipe_ends[1]);
        close(out);
        close(err);
        std::vector<char*> argv;
        std::string program = MORRIS_HOST_EXECUTABLE;
        argv.push_back(program.data());
        // execv wants writable char pointers, so the constant arguments are copied. argv points
        // into these strings, which must live until the call.
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Returns only on failure. An ignored SIGPIPE stays ignored across it, so the host starts
        // with that setting too.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // With the parent's reading end closed, a write fails once the host is gone and cannot fill a
    // pipe that nobody reads.
    close(pipe_ends[0]);
    input_ = pipe_ends[1];
}

HostProcess::~HostProcess() {
    close_input();
    // Reached with a live child when a test leaves early, such as by a failed ASSERT. After wait()
    // pid_ is -1 and nothing is signalled.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void HostProcess::write(const std::string& text) {
    // A pipe may take part of the text: if 4 of 10 bytes go, the next write starts at byte 4 with
    // 6 left.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(input_, text.data() + done, text.size() - done);
        if (count < 0) {
            if (errno == EINTR) continue;
            return; // the host has stopped reading; what it did is in its output
        }
        done += static_cast<std::size_t>(count);
    }
}

void HostProcess::close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

// Must come before wait(), which sets pid_ to -1; kill() takes that number as every process the
// caller may signal.
void HostProcess::kill_now() { ::kill(pid_, SIGKILL); }

void HostProcess::send(int signal) { ::kill(pid_, signal); }

Outcome HostProcess::wait(bool keep_input) {
    if (!keep_input) close_input();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    Outcome outcome;
    // One of these two applies, and the other field keeps its default: exit code -1 or signal 0.
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.out = read_file(out_path_);
    outcome.err = read_file(err_path_);
    return outcome;
}

Outcome run_host(const std::vector<std::string>& arguments, const std::string& input) {
    // Declared before the host so that it is destroyed after it, once the child has been reaped.
    const TemporaryDirectory directory;
    HostProcess host(arguments, directory);
    host.write(input);
    return host.wait();
}

Outcome run_host_writing_to(const std::vector<std::string>& arguments, const std::string& input,
                            const std::string& output) {
    const TemporaryDirectory directory;
    const std::string in_path = directory.path("stdin");
    const std::string err_path = directory.path("stderr");
    write_file(in_path, input);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Set in the child alone and kept across execv, so a write to the closed pipe returns an
        // error and does not end the host.
        signal(SIGPIPE, SIG_IGN);
        const int in = open(in_path.c_str(), O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Opened without O_CREAT, so a named output must already exist.
        const int out = output.empty() ? pipe_ends[1] : open(output.c_str(), O_WRONLY);
        if (in < 0 || err < 0 || out < 0) _exit(127);
        close(pipe_ends[0]); // nobody reads
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string program = MORRIS_HOST_EXECUTABLE;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    Outcome outcome;
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    // outcome.out stays empty, since standard output went elsewhere.
    outcome.err = read_file(err_path);
    return outcome;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    // Flushing first makes a late write error show here and not get lost when the stream is
    // destroyed.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

} // namespace host_testing
