#include "Files.h"

#include "Descriptor.h"
#include "Failure.h"
#include "Quote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <shared_mutex>

namespace host {

namespace {

std::string reason(int error) { return std::strerror(error); }

// Names in messages are shown whole unless they are unreasonably long.
std::string shown(const std::string& path) {
    return path.size() <= 200 ? "'" + path + "'" : quote_prefix(path, 200);
}

// Held shared for the whole of each atomic write, so that writes of
// different files go on at once; a program ending on a signal takes it
// whole and keeps it.
std::shared_mutex& write_lock() {
    static auto* lock = new std::shared_mutex; // never destroyed: see stop_file_writes
    return *lock;
}

FileWriterTesting& writer_testing() {
    static auto* testing = new FileWriterTesting; // never destroyed, as the lock
    return *testing;
}

void before_create(const std::string& name) {
    if (writer_testing().before_create) writer_testing().before_create(name);
}

std::string random_suffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix += letters[pick(device)];
    return suffix;
}

// The file the write goes to: `path`, or the file its links lead to.
std::string write_target(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        throw Failure(ExitCode::write_failure,
                      "cannot write " + shown(path) +
                          ": it is a symbolic link to a file that cannot be reached (" +
                          reason(errno) + ")");
    return resolved;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves `temporary` to `target` only if no file of that name exists.
int rename_without_replacing(const std::string& temporary, const std::string& target) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without RENAME_NOREPLACE: link() refuses an existing name too.
    if (::link(temporary.c_str(), target.c_str()) != 0) return -1;
    ::unlink(temporary.c_str());
    return 0;
}

} // namespace

std::string read_file(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        throw Failure(ExitCode::missing_input, "cannot read " + shown(path) + ": " + reason(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw Failure(ExitCode::missing_input, "cannot read " + shown(path) + ": " + reason(errno));
    if (!S_ISREG(status.st_mode))
        throw Failure(ExitCode::missing_input,
                      "cannot read " + shown(path) + ": it is not a regular file");
    const auto too_large = [&] {
        return Failure(ExitCode::bad_data, "cannot use " + shown(path) +
                                               ": it is larger than the limit of " +
                                               std::to_string(max_input_bytes / 1024 / 1024) +
                                               " MiB for an input file");
    };
    if (static_cast<unsigned long long>(status.st_size) > max_input_bytes) throw too_large();
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            throw Failure(ExitCode::missing_input,
                          "cannot read " + shown(path) + ": " + reason(errno));
        }
        // The file may grow while it is read.
        if (content.size() + static_cast<std::size_t>(count) > max_input_bytes) throw too_large();
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

void check_save_name(std::string_view path) {
    if (path.empty()) throw Failure(ExitCode::usage, "the name of the file to save to is empty");
    for (const char c : path)
        if (c == '\0' || c == '\n' || c == '\r')
            throw Failure(ExitCode::usage,
                          "the file name " + quote_prefix(path, 200) +
                              " has a NUL, carriage return or line feed in it; choose another");
}

void write_file_atomically(const std::string& path, std::string_view content, Existing existing,
                           Links links) {
    check_save_name(path);
    const std::shared_lock hold(write_lock());
    const auto fail = [&](int error) -> Failure {
        return Failure(ExitCode::write_failure,
                       "cannot write " + shown(path) + ": " + reason(error));
    };
    if (links == Links::refuse) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            throw Failure(ExitCode::write_failure,
                          "cannot write " + shown(path) +
                              ": it is a symbolic link, which is not followed here");
    }
    const std::string target = links == Links::follow ? write_target(path) : path;

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode))
            throw Failure(ExitCode::write_failure,
                          "cannot write " + shown(path) + ": it is not a regular file");
        if (existing == Existing::refuse)
            throw Failure(ExitCode::cant_create, shown(path) + " exists already");
    } else if (errno != ENOENT) {
        throw fail(errno);
    }

    // Where the file system has them, an unnamed file (O_TMPFILE) that gets
    // its name only once it is complete: even SIGKILL then leaves nothing
    // behind but in the moment between naming and renaming. Otherwise a name
    // nobody can guess, created exclusively, so that an existing file or link
    // of that name makes open fail instead of being written through.
    const std::string directory = directory_of(target);
    const std::string prefix = directory + "/." + base_name(target) + ".";
    const mode_t mode = exists ? 0600 : 0666;
    std::string temporary; // the temporary file's name, once it has one
    int fd = -1;
    if (!writer_testing().named_temporary && ::access("/proc/self/fd", X_OK) == 0)
        fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    const bool unnamed = fd >= 0;
    for (int attempt = 0; !unnamed && attempt < 100 && fd < 0; ++attempt) {
        temporary = prefix + random_suffix() + ".tmp";
        before_create(temporary);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) throw fail(errno);
    }
    if (fd < 0) throw fail(EEXIST);
    Descriptor file(fd);
    const auto fail_and_remove = [&](int error) {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        throw fail(error);
    };
    const auto exists_already = [&] {
        return Failure(ExitCode::cant_create, shown(path) + " exists already");
    };

    if (exists) {
        if (::fchmod(file.get(), old.st_mode & 07777) != 0) fail_and_remove(errno);
        // Keeps the owner where that is allowed (as root); otherwise the file
        // becomes the writer's, as with any editor.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            const int kept = ::fchown(file.get(), old.st_uid, old.st_gid);
            static_cast<void>(kept);
        }
    }
    std::string_view rest = content;
    while (!rest.empty()) {
        const ssize_t count = ::write(file.get(), rest.data(), rest.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            fail_and_remove(errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::fsync(file.get()) != 0) fail_and_remove(errno);

    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    const auto name = [&](const std::string& as) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, as.c_str(), AT_SYMLINK_FOLLOW);
    };
    if (unnamed && existing == Existing::refuse) {
        // A link refuses an existing name: the target is named at once.
        before_create(target);
        if (name(target) != 0) {
            if (errno == EEXIST) throw exists_already();
            throw fail(errno);
        }
        if (file.release_and_close() != 0) throw fail(errno);
    } else {
        for (int attempt = 0; unnamed && temporary.empty() && attempt < 100; ++attempt) {
            const std::string candidate = prefix + random_suffix() + ".tmp";
            before_create(candidate);
            if (name(candidate) == 0)
                temporary = candidate;
            else if (errno != EEXIST)
                throw fail(errno);
        }
        if (temporary.empty()) throw fail(EEXIST);
        if (file.release_and_close() != 0) fail_and_remove(errno);
        if (existing == Existing::refuse) {
            if (rename_without_replacing(temporary, target) != 0) {
                const int error = errno;
                ::unlink(temporary.c_str());
                if (error == EEXIST) throw exists_already();
                throw fail(error);
            }
        } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
            fail_and_remove(errno);
        }
    }
    // The new name itself reaches the disk with the directory.
    Descriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

std::optional<FileId> file_id(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

void set_file_writer_testing(FileWriterTesting testing) {
    const std::lock_guard hold(write_lock());
    writer_testing() = std::move(testing);
}

void stop_file_writes() {
    // Never unlocked: the program ends.
    write_lock().lock();
}

} // namespace host
