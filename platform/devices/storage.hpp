// Storage: ms0:/ and flash0:/ on host directories, confined to their roots.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "psptypes.h"

namespace hh {

struct Module;

struct Storage {
    std::filesystem::path ms0, flash0;
    // Outside its root, a link in flash0 (read-only) may lead only into this
    // folder, the system's fonts; a link in ms0 (the user's) never leaves it.
    std::filesystem::path systemFonts;

    struct File {
        int fd; // host descriptor
        Module *owner;
        std::string path;             // as the guest named it
        bool written;                 // opened for writing: made durable at its close
        bool created;                 // made by its open: its folder is made durable at its close too
        std::filesystem::path folder; // the host folder it was opened in
    };
    std::map<SceUID, File> files;
    static constexpr int kMaxOpen = 64;

    // For tests: asked before each call that changes a device (an open for
    // writing, a write, the close of a file opened for writing, a remove, a
    // rename, a new folder) with the call's name and the path the guest gave.
    // A nonzero answer is the call's result, and the call changes nothing (a
    // refused close still closes the descriptor).
    std::function<int(const std::string &call, const std::string &path)> fault;
    int faultFor(const char *call, const std::string &path) const { return fault ? fault(call, path) : 0; }

    // Resolves a guest path ("ms0:/a/b", "flash0:/x", or relative to cwd, a
    // device path) to a host path inside its root. Returns 0 or the error code
    // (SCE_KERNEL_ERROR_NODEV unknown device, SCE_ERROR_ERRNO_ENOENT a path that leaves its root).
    int resolve(const std::string &guest, const std::string &cwd, std::filesystem::path &host,
                std::string *normalised = nullptr) const;
    void closeOwnedBy(Module *m); // null: every file
};

// The device's code for a host error (an errno) met by a file call.
int errnoCode(int hostErrno);

// Makes the folder durable after a name in it changed, as the device's file
// system has it on the stick once the call returns: 0, or the host's errno.
int syncFolderAt(const std::filesystem::path &folder);
// Makes a closed file durable, as on the device: a written one, and the name
// of one its open made, reach the host's disk before the close returns. Gives
// 0, or the host's errno of the first step that failed (the descriptor is
// closed whatever happens).
int closeDurably(const Storage::File &f);

// The host calls that make the stick durable, and the close of a file's host
// descriptor: each answers 0, or -1 with errno set, as the host's own calls
// do. An empty one is the host's (fsync, close). For tests, which replace them
// to count or to fail them, and put the host's back with hostFileOps() = {}.
struct HostFileOps {
    std::function<int(int fd)> syncFile;   // a file written through fd, before it is closed
    std::function<int(int fd)> syncFolder; // a folder (opened as fd) in which a name changed
    std::function<int(int fd)> closeFile;  // a file's descriptor
};
HostFileOps &hostFileOps();

} // namespace hh
