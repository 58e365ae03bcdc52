/*
 * Keeps a memory stick to one process with an flock on a file beside its folder. lockStick finds
 * that file through stickLockFile and tries the lock without waiting: on success it writes its
 * process id there and returns an object whose destructor lets go; on a conflict it reads the
 * holder's id for the message. showHoldersWindow makes the same attempt to learn whom to signal.
 */
#include "stick_lock.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hh {

namespace {

// The process id written in the lock file open as fd; 0 when there is none.
pid_t holderOf(int fd) {
    char text[32] = {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char *end = nullptr;
    long pid = std::strtol(text, &end, 10);
    // The number must end at a newline or the end of the text: "4321\n" gives 4321, "43x" and "x"
    // give 0.
    return pid > 0 && end != text && (*end == '\n' || *end == '\0') ? static_cast<pid_t>(pid) : 0;
}

void writeHolder(int fd) {
    std::string text = std::to_string(::getpid()) + "\n";
    // Without it the lock still holds; a second launcher then names no process.
    if (::ftruncate(fd, 0) != 0) return;
    [[maybe_unused]] auto n = ::pwrite(fd, text.data(), text.size(), 0);
}

} // namespace

StickLock::~StickLock() { ::close(fd_); }

void StickLock::removeFile() { ::unlink(file_.c_str()); }

fs::path stickLockFile(const fs::path &dir) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::absolute(dir, ec), ec).lexically_normal();
    // Otherwise the result would be stick/.lock, inside the stick.
    if (real.filename().empty()) real = real.parent_path(); // "stick/"
    return real.parent_path() / (real.filename().string() + ".lock");
}

std::unique_ptr<StickLock> lockStick(const fs::path &dir, std::string &error, pid_t *holder) {
    if (holder) *holder = 0;
    fs::path file = stickLockFile(dir);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Opened without O_TRUNC, which would wipe the holder's id before the lock is even tried.
    // O_CLOEXEC keeps a program started by exec from holding the lock on.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open the memory stick's lock file " + file.string() + " (" + std::strerror(errno) +
                "); make its folder writable, or give --ms0 a folder inside a writable one";
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        writeHolder(fd);
        return std::unique_ptr<StickLock>(new StickLock(fd, file));
    }
    // Kept at once, as the calls below can change errno.
    int failed = errno;
    pid_t pid = failed == EWOULDBLOCK ? holderOf(fd) : 0;
    ::close(fd);
    if (holder) *holder = pid;
    if (failed != EWOULDBLOCK)
        error = "cannot lock the memory stick's lock file " + file.string() + " (" + std::strerror(failed) +
                "); keep the memory stick on a local disk (--ms0 DIR)";
    else
        error = "the memory stick " + dir.string() + " is in use by another handheld, " +
                (pid ? "process " + std::to_string(pid) : std::string("one just starting")) + " (it holds " +
                file.string() + "); quit that one first, or give this one a stick of its own with --ms0 DIR";
    return nullptr;
}

pid_t showHoldersWindow(const fs::path &dir) {
    std::string error;
    pid_t holder = 0;
    if (lockStick(dir, error, &holder)) return 0; // nobody holds it now: let go at once
    // An id of 0 must not reach kill, which would signal this process's whole group.
    return holder > 0 && ::kill(holder, SIGUSR1) == 0 ? holder : 0;
}

} // namespace hh
