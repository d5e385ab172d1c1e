#include "Signals.h"

#include "Files.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>

namespace host {

namespace {

// Never destroyed: a signal may come while the program exits.
struct LastWords {
    std::mutex lock;
    std::string out;
    std::string err;
    bool main_ends = false; // main has the last word
};

LastWords& last_words() {
    static auto* words = new LastWords;
    return *words;
}

std::atomic<std::size_t> thinking_width{0};
std::atomic<bool> watch_ends{false};
bool terminal_saved = false;
termios saved_terminal{};

sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR2); // the watch's own end
    return set;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

const char* signal_name(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// Ends the program, unless main is ending it already.
void end_on(int signal) {
    LastWords& words = last_words();
    const std::lock_guard<std::mutex> hold(words.lock);
    if (words.main_ends) return;
    // No file write is under way from here on.
    stop_file_writes();
    // What the program printed so far comes first, unless the main thread
    // is stuck in a write of its own.
    if (ftrylockfile(stdout) == 0) {
        std::fflush(stdout);
        funlockfile(stdout);
    }
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const std::size_t width = thinking_width.load();
    if (terminal && width > 0) {
        // Appended, not added up: g++ 12 at -O3 reports a false -Wrestrict
        // for "\r" + std::string.
        std::string blank(1, '\r');
        blank.append(width, ' ');
        blank += '\r';
        write_all(STDOUT_FILENO, blank);
    } else if (terminal) {
        write_all(STDOUT_FILENO, "\n"); // off the prompt line
    }
    if (terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    write_all(STDOUT_FILENO, words.out);
    std::string line = "morris: ended by ";
    line += signal_name(signal);
    if (!words.err.empty()) {
        line += "; ";
        line += words.err;
    }
    line += '\n';
    write_all(STDERR_FILENO, line);
    ::_exit(128 + signal);
}

} // namespace

SignalWatch::SignalWatch() {
    last_words();
    const sigset_t set = watched_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved_terminal) == 0)
        terminal_saved = true;
    thread_ = std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (signal == SIGUSR2) {
                if (watch_ends.load()) return;
                continue; // not ours
            }
            end_on(signal);
        }
    });
}

SignalWatch::~SignalWatch() {
    watch_ends.store(true);
    pthread_kill(thread_.native_handle(), SIGUSR2);
    thread_.join();
}

void set_last_words(std::string out, std::string err) {
    LastWords& words = last_words();
    const std::lock_guard<std::mutex> hold(words.lock);
    words.out = std::move(out);
    words.err = std::move(err);
}

void keep_last_word() {
    LastWords& words = last_words();
    const std::lock_guard<std::mutex> hold(words.lock);
    words.main_ends = true;
}

void set_thinking_line(std::size_t width) { thinking_width.store(width); }

} // namespace host
