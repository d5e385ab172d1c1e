// Runs the built host as a child process, the way a user's shell does.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace host_testing {

// What a finished run left behind.
struct Outcome {
    int exit_code = -1; // -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// A private directory for the files of one test, removed at the end.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    std::string path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The host started with `arguments`, its standard input a pipe and its
// output kept in files of `directory`.
class HostProcess {
public:
    HostProcess(const std::vector<std::string>& arguments, const TemporaryDirectory& directory);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    void write(const std::string& text);
    void close_input();
    void kill_now(); // SIGKILL
    void send(int signal);
    // Closes the input first unless `keep_input`: a signal test must not
    // end the host's input before the signal has ended the host.
    Outcome wait(bool keep_input = false);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string out_path_;
    std::string err_path_;
};

// Runs the host to its end with `input` on standard input.
Outcome run_host(const std::vector<std::string>& arguments, const std::string& input = "");

// The host run to its end with `input` from a file, its standard output
// replaced by `output` (such as /dev/full), or by a pipe whose reading end is
// closed when `output` is empty; SIGPIPE is ignored.
Outcome run_host_writing_to(const std::vector<std::string>& arguments, const std::string& input,
                            const std::string& output);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

} // namespace host_testing
