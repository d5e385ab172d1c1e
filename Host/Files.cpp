#include "Files.h"

#include "Failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

std::string reason(int error) { return std::strerror(error); }

// Closes a file descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports close's own failure.
    int release_and_close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

} // namespace

std::string read_file(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw Failure(ExitCode::missing_input, "cannot read '" + path + "': " + reason(errno));
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            throw Failure(ExitCode::missing_input, "cannot read '" + path + "': " + reason(errno));
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

void write_file_atomically(const std::string& path, std::string_view content) {
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        throw Failure(ExitCode::write_failure, "cannot write '" + path + "': " + reason(error));
    };

    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw Failure(ExitCode::write_failure, "cannot write '" + path + "': " + reason(errno));
    std::string_view rest = content;
    while (!rest.empty()) {
        const ssize_t count = ::write(file.get(), rest.data(), rest.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::fsync(file.get()) != 0) fail(errno);
    if (file.release_and_close() != 0) fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
}

} // namespace host
