// One handheld per memory stick: an exclusive lock on a file beside the
// stick's folder, taken before the stick is seeded or used and held for the
// whole run. The kernel lets it go when the process ends, even on a crash.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace hh {

class StickLock {
public:
    ~StickLock();
    StickLock(const StickLock &) = delete;
    StickLock &operator=(const StickLock &) = delete;

    const std::filesystem::path &file() const { return file_; }
    // Removes the lock file, still held: for a stick removed with its run.
    void removeFile();

private:
    friend std::unique_ptr<StickLock> lockStick(const std::filesystem::path &, std::string &, pid_t *);
    StickLock(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}
    int fd_;
    std::filesystem::path file_;
};

// The lock file of the stick in dir: "<folder>.lock" beside it, found through
// symbolic links, so that every spelling of a folder has the one lock. It lies
// outside ms0:/, where no program on the stick can see or touch it.
std::filesystem::path stickLockFile(const std::filesystem::path &dir);

// Takes the lock of the stick in dir and writes this process's id into its
// file. Null when another process holds it (its id in *holder, 0 while it has
// not written it yet) or the lock file cannot be made; error says which, in
// one line, and what to do.
std::unique_ptr<StickLock> lockStick(const std::filesystem::path &dir, std::string &error, pid_t *holder = nullptr);

// Hands over to the handheld that holds the stick in dir: asks it to show its
// window (SIGUSR1, which every launcher takes and a window hidden for an alarm
// answers) and gives its process id. 0 when no process holds it, or its id is
// not known yet, or it cannot be signalled: then nothing was asked.
pid_t showHoldersWindow(const std::filesystem::path &dir);

} // namespace hh
