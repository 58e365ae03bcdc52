// Storage: ms0:/ and flash0:/ on host directories, confined to their roots.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "../include/psptypes.h"

namespace hh {

struct Module;

struct Storage {
    std::filesystem::path ms0, flash0;

    struct File {
        int fd; // host descriptor
        Module *owner;
        std::string path; // as the guest named it
    };
    std::map<SceUID, File> files;
    static constexpr int kMaxOpen = 64;

    // Resolves a guest path ("ms0:/a/b", "flash0:/x", or relative to cwd, a
    // device path) to a host path inside its root. Returns 0 or the error code
    // (SCE_KERNEL_ERROR_NODEV unknown device, SCE_ERROR_ERRNO_ENOENT a path that leaves its root).
    int resolve(const std::string &guest, const std::string &cwd, std::filesystem::path &host,
                std::string *normalised = nullptr) const;
    void closeOwnedBy(Module *m); // null: every file
};

// The device's code for a host error (an errno) met by a file call.
int errnoCode(int hostErrno);

} // namespace hh
