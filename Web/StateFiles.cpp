/*
 * Makes the directory that holds the games, and reads, replaces and removes files in it with plain
 * POSIX calls. prepare_state_dir settles that the directory exists, is a directory and is closed
 * to other writers; the other functions do not check this again. Reading opens the path once and
 * judges the open descriptor, so the checks and the bytes concern the same file. Trouble with the
 * directory or a write is thrown as host::Failure, while reading and removing hand a reason back
 * to the caller.
 */
#include "StateFiles.h"

#include "Descriptor.h"
#include "Failure.h"
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace web {

namespace {

using host::Descriptor;

std::string reason(int error) { return std::strerror(error); }

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Flushes the directory's entries, so that a removal outlasts a power cut. This is a best effort:
// a directory that cannot be opened or flushed is passed over, as the file's name is already gone
// by then.
void sync_directory(const std::string& dir) {
    const Descriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

} // namespace

bool state_dir_writable(const std::string& dir) { return ::access(dir.c_str(), W_OK) == 0; }

bool prepare_state_dir(const std::string& dir) {
    const auto fail = [&](const std::string& why) {
        return host::Failure(host::ExitCode::write_failure,
                             "the directory for games '" + dir + "' " + why);
    };
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
        // ENOENT alone leads to making the directory. The search for slashes starts at 1 to skip a
        // leading one: "/a/b/c" makes "/a" and "/a/b" in the loop, then "/a/b/c" after it with the
        // stricter mode. EEXIST is accepted, so parents already there keep their mode.
        if (errno != ENOENT) throw fail("cannot be used: " + reason(errno));
        // The parents as usual, the directory itself for its owner alone.
        for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
             slash = dir.find('/', slash + 1)) {
            const std::string parent = dir.substr(0, slash);
            if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST)
                throw fail("cannot be made: " + parent + ": " + reason(errno));
        }
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            throw fail("cannot be made: " + reason(errno));
        // mkdir may have met something already there, so the type and mode tests below need a
        // fresh look.
        if (::stat(dir.c_str(), &info) != 0) throw fail("cannot be used: " + reason(errno));
    }
    if (!S_ISDIR(info.st_mode)) throw fail("is not a directory");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Others could plant files or links among the games.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
        // Drops the rights of group and others and keeps the owner's: 0775 becomes 0700. errno is
        // saved at once, before building a message can change it.
        const int error = ::chmod(dir.c_str(), info.st_mode & 0700) == 0 ? 0 : errno;
        if (error != 0 && error != EROFS)
            throw fail(std::string("may be written by others (mode ") + mode +
                       ") and cannot be made its owner's alone: " + reason(error));
        host::report(
            "the directory for games '" + dir + "' could be written by others (mode " + mode +
            (error ? "), but it is on a read-only file system" : "); it is now its owner's alone"));
    }
    return state_dir_writable(dir);
}

std::optional<std::string> read_state_file(const std::string& path, std::size_t limit,
                                           std::string& problem) {
    // O_NOFOLLOW: a link is refused; O_NONBLOCK: a FIFO does not block the open.
    const Descriptor file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        problem = errno == ELOOP ? "is a symbolic link" : "cannot be read: " + reason(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        problem = "cannot be read: " + reason(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = "is not a regular file";
        return std::nullopt;
    }
    const auto too_large = [&] {
        problem = "is larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    };
    // The size spares reading a file that is plainly too big; the loop tests again because the
    // file can grow after fstat.
    if (static_cast<unsigned long long>(info.st_size) > limit) return too_large();
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            problem = "cannot be read: " + reason(errno);
            return std::nullopt;
        }
        if (content.size() + static_cast<std::size_t>(count) > limit) return too_large();
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

void write_state_file(const std::string& path, std::string_view content) {
    host::write_file_atomically(path, content, host::Existing::replace, host::Links::refuse);
}

bool remove_state_file(const std::string& path, std::string& problem) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        problem = reason(errno);
        return false;
    }
    sync_directory(directory_of(path));
    return true;
}

} // namespace web
