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
    Outcome wait();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string out_path_;
    std::string err_path_;
};

// Runs the host to its end with `input` on standard input.
Outcome run_host(const std::vector<std::string>& arguments, const std::string& input = "");

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

} // namespace host_testing
