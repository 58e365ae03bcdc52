// Storage: the memory stick and the system flash on host directories.
#include "storage.hpp"
#include "fat_names.hpp"

#include "psperror.h"
#include "host/machine.hpp"
#include "pspiofilemgr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace hh {

namespace {
// Whether the resolved path is the folder or inside it (symlinks followed).
bool within(const fs::path &canon, const fs::path &folder) {
    std::error_code ec;
    const auto r = fs::weakly_canonical(folder, ec).native();
    const auto &c = canon.native();
    if (ec) return false;
    return c == r || (c.size() > r.size() && c.compare(0, r.size(), r) == 0 && c[r.size()] == '/');
}
} // namespace

// Splits "dev:/a/b" into device and path; a path without a device is relative
// to cwd (itself a device path).
int Storage::resolve(const std::string &guest, const std::string &cwd, fs::path &host, std::string *normalised) const {
    std::string full = guest;
    auto colon = full.find(':');
    auto slash = full.find('/');
    if (colon == std::string::npos || (slash != std::string::npos && slash < colon))
        full = cwd + (cwd.empty() || cwd.back() == '/' ? "" : "/") + guest;
    colon = full.find(':');
    if (colon == std::string::npos) return (int)SCE_ERROR_ERRNO_ENOENT;
    std::string dev = full.substr(0, colon);
    for (auto &ch : dev) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const fs::path *root = nullptr;
    if (dev == "ms0" || dev == "fatms0")
        root = &ms0, dev = "ms0";
    else if (dev == "flash0")
        root = &flash0;
    else
        return (int)SCE_KERNEL_ERROR_NODEV;
    if (root->empty()) return (int)SCE_KERNEL_ERROR_NODEV;

    // Normalise: empty parts and "." vanish, ".." climbs but never above the root.
    std::vector<std::string> parts;
    std::string rest = full.substr(colon + 1), part;
    for (std::size_t i = 0; i <= rest.size(); i++) {
        if (i == rest.size() || rest[i] == '/' || rest[i] == '\\') {
            if (part == "..") {
                if (parts.empty()) return (int)SCE_ERROR_ERRNO_ENOENT;
                parts.pop_back();
            } else if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else if (rest[i] == '\0') {
            return (int)SCE_ERROR_ERRNO_ENOENT;
        } else
            part += rest[i];
    }
    // FAT finds names whatever their case; new names keep the case given.
    fs::path p = findIgnoringCase(*root, parts);
    std::string norm = dev + ":";
    for (auto &x : parts) norm += "/" + x;
    if (parts.empty()) norm += "/";
    // Symlinks must not lead out of the root either, but for the flash's
    // links to the system's fonts.
    std::error_code ec;
    fs::path canon = fs::weakly_canonical(p, ec);
    if (ec) return (int)SCE_ERROR_ERRNO_ENOENT;
    if (!within(canon, *root) && !(root == &flash0 && !systemFonts.empty() && within(canon, systemFonts)))
        return (int)SCE_ERROR_ERRNO_ENOENT;
    host = canon;
    if (normalised) *normalised = norm;
    return 0;
}

std::filesystem::path defaultSystemFonts() { return VIGILO_FONT_DIR; }

HostFileOps &hostFileOps() {
    static HostFileOps ops;
    return ops;
}

namespace {
int syncFile(int fd) { return hostFileOps().syncFile ? hostFileOps().syncFile(fd) : ::fsync(fd); }
int syncFolder(int fd) { return hostFileOps().syncFolder ? hostFileOps().syncFolder(fd) : ::fsync(fd); }
int closeFile(int fd) { return hostFileOps().closeFile ? hostFileOps().closeFile(fd) : ::close(fd); }

} // namespace

int syncFolderAt(const fs::path &folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    int err = syncFolder(dir) != 0 ? errno : 0;
    ::close(dir);
    return err;
}

int closeDurably(const Storage::File &f) {
    int err = f.written && syncFile(f.fd) != 0 ? errno : 0;
    if (closeFile(f.fd) != 0 && !err) err = errno;
    if (!err && f.created) err = syncFolderAt(f.folder);
    return f.written ? err : 0;
}

void Storage::closeOwnedBy(Module *m) {
    for (auto it = files.begin(); it != files.end();) {
        if (!m || it->second.owner == m) {
            closeDurably(it->second); // a program gone hears of no failure
            it = files.erase(it);
        } else
            ++it;
    }
}

} // namespace hh
