// The file calls (sceIo*): files and folders on the memory stick and the
// system flash.
#include "devices/fat_names.hpp"
#include "devices/storage.hpp"
#include "host/trace.hpp"
#include "loader/loader.hpp"
#include "machine/board.hpp"
#include "psperror.h"
#include "pspiofilemgr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

using namespace hh;

static std::string cwdOf(Module *m) { return m ? m->dir : std::string("ms0:/"); }

static constexpr int kAccessDenied = (int)SCE_ERROR_ERRNO_EACCES;

// FAT names hold no wildcard: a name with * or ? is refused where one is made.
static bool hasWildcard(const char *name) { return std::strpbrk(name, "*?") != nullptr; }

// The system flash is read-only to programs, as on the device; it is also the
// build's staged image, which a run must not change.
static bool readOnly(const std::string &normalised) { return normalised.rfind("flash0:", 0) == 0; }

int hh::errnoCode(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR: return (int)SCE_ERROR_ERRNO_ENOENT;
    case EEXIST: return (int)SCE_ERROR_ERRNO_EEXIST;
    case EISDIR: return (int)SCE_ERROR_ERRNO_EISDIR;
    case EACCES:
    case EPERM:
    case EROFS: return kAccessDenied;              // a read-only stick answers as the read-only flash does
    case EBADF: return (int)SCE_KERNEL_ERROR_BADF; // a read on a write-only file, and the reverse
    case ENOSPC: return (int)SCE_ERROR_ERRNO_ENOSPC;
    default: return (int)SCE_ERROR_ERRNO_EIO;
    }
}

// Makes the folder holding host durable after a name in it changed: 0, or
// the device's code for the failure (the change itself is made).
static int syncFolderOf(const fs::path &host) {
    int err = syncFolderAt(host.parent_path());
    return err ? errnoCode(err) : 0;
}

// A read or a write (change names the call) on an open descriptor: the count
// done, or the error.
template <class Op>
static int transfer(SceUID fd, void *data, SceSize size, const char *change, Op op) {
    Storage &s = storage();
    // The buffer's size is checked before the descriptor, as on the device.
    if (static_cast<int>(size) < 0) return (int)SCE_KERNEL_ERROR_ILLEGAL_ADDR;
    auto it = s.files.find(fd);
    if (it == s.files.end()) return (int)SCE_KERNEL_ERROR_BADF;
    if (!data) return (int)SCE_ERROR_ERRNO_EINVAL; // even for 0 bytes
    if (change)
        if (int err = s.faultFor(change, it->second.path)) return err;
    ssize_t n = op(it->second.fd, data, size);
    return n < 0 ? errnoCode(errno) : static_cast<int>(n);
}

// The host's open flags for the device's.
static int hostFlags(int flags) {
    int acc = flags & PSP_O_RDWR;
    int hf = acc == PSP_O_RDWR ? O_RDWR : acc == PSP_O_WRONLY ? O_WRONLY : O_RDONLY;
    if (flags & PSP_O_APPEND) hf |= O_APPEND;
    if (flags & PSP_O_CREAT) hf |= O_CREAT;
    if (flags & PSP_O_TRUNC) hf |= O_TRUNC;
    if (flags & PSP_O_EXCL) hf |= O_EXCL;
    return hf;
}

// Resolves the path of a call that changes it: 0, or the answer for a null
// path, a bad one, or one on the read-only flash.
static int resolveWritable(Storage &s, const char *call, const char *path, fs::path &host) {
    if (!path) return (int)SCE_ERROR_ERRNO_EINVAL;
    std::string norm;
    if (int err = s.resolve(path, cwdOf(currentModule()), host, &norm)) return err;
    if (readOnly(norm)) return kAccessDenied;
    return s.faultFor(call, path);
}

extern "C" {

static SceUID ioOpen(Storage &s, const char *file, int flags, SceMode mode) {
    fs::path host;
    std::string norm;
    if (!file) return (SceUID)SCE_ERROR_ERRNO_EINVAL;
    if (int err = s.resolve(file, cwdOf(currentModule()), host, &norm)) return err;
    if ((flags & PSP_O_CREAT) && hasWildcard(file)) return (SceUID)SCE_ERROR_ERRNO_EINVAL;
    if (s.files.size() >= Storage::kMaxOpen) return (SceUID)SCE_KERNEL_ERROR_MFILE;
    bool writing = flags & (PSP_O_WRONLY | PSP_O_APPEND | PSP_O_CREAT | PSP_O_TRUNC);
    if (readOnly(norm) && writing) return (SceUID)kAccessDenied;
    // Only folders and plain files are on FAT: a pipe, a device or a
    // socket in the host folder is refused as a folder is, before an
    // open that could wait for a writer forever.
    struct stat st {};
    const bool existed = ::stat(host.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) return (SceUID)SCE_ERROR_ERRNO_EISDIR;
    if (writing)
        if (int err = s.faultFor("sceIoOpen", file)) return err;
    // Ordinary file modes, the user's umask applied: FAT keeps none. Not
    // waiting, and checked once open, in case the name changed between.
    int fd = ::open(host.c_str(), hostFlags(flags) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return errnoCode(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return (SceUID)SCE_ERROR_ERRNO_EISDIR;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SceUID id = 3;
    while (s.files.count(id)) id++;
    const bool created = !existed && (flags & PSP_O_CREAT);
    s.files.emplace(id, Storage::File{fd, currentModule(), file, writing, created, host.parent_path()});
    return id;
}

SceUID sceIoOpen(const char *file, int flags, SceMode mode) {
    HH_API("sceIoOpen");
    SceUID r = ioOpen(storage(), file, flags, mode);
    return HH_RET(r, file, flags, mode);
}

static int ioClose(Storage &s, SceUID fd) {
    auto it = s.files.find(fd);
    if (it == s.files.end()) return (int)SCE_KERNEL_ERROR_BADF;
    Storage::File f = it->second;
    s.files.erase(it);
    // A closed file is on the stick for good, as on the device; a host that
    // could not make it so fails the close, so that the program knows.
    if (int refused = f.written ? s.faultFor("sceIoClose", f.path) : 0) {
        ::close(f.fd);
        return refused;
    }
    int err = closeDurably(f);
    return err ? errnoCode(err) : 0;
}

int sceIoClose(SceUID fd) {
    HH_API("sceIoClose");
    int r = ioClose(storage(), fd);
    return HH_RET(r, fd);
}

int sceIoRead(SceUID fd, void *data, SceSize size) {
    HH_API("sceIoRead");
    int r = transfer(fd, data, size, nullptr, [](int h, void *d, SceSize n) { return ::read(h, d, n); });
    return HH_RET(r, fd, (const void *)data, size);
}

int sceIoWrite(SceUID fd, const void *data, SceSize size) {
    HH_API("sceIoWrite");
    int r = transfer(fd, const_cast<void *>(data), size, "sceIoWrite",
                     [](int h, void *d, SceSize n) { return ::write(h, d, n); });
    return HH_RET(r, fd, (const void *)data, size);
}

static SceOff ioLseek(Storage &s, SceUID fd, SceOff offset, int whence) {
    auto it = s.files.find(fd);
    if (it == s.files.end()) return (int)SCE_KERNEL_ERROR_BADF;
    if (whence < PSP_SEEK_SET || whence > PSP_SEEK_END) return (int)SCE_KERNEL_ERROR_INVAL;
    // A position before the start is -1, one past 4 GiB 0x80010016; either
    // way the file stays where it was.
    int h = it->second.fd;
    struct stat st {};
    off_t base = whence == PSP_SEEK_SET   ? 0
                 : whence == PSP_SEEK_CUR ? ::lseek(h, 0, SEEK_CUR)
                                          : (::fstat(h, &st) == 0 ? st.st_size : -1);
    if (base < 0) return errnoCode(errno);
    if (offset < -static_cast<SceOff>(base)) return SceOff{-1};
    if (offset > static_cast<SceOff>(0xFFFFFFFFll) - base) return (int)SCE_ERROR_ERRNO_EINVAL;
    off_t n = ::lseek(h, static_cast<off_t>(base + offset), SEEK_SET);
    return n < 0 ? errnoCode(errno) : static_cast<SceOff>(n);
}

SceOff sceIoLseek(SceUID fd, SceOff offset, int whence) {
    HH_API("sceIoLseek");
    SceOff r = ioLseek(storage(), fd, offset, whence);
    return HH_RET(r, fd, offset, whence);
}

int sceIoLseek32(SceUID fd, int offset, int whence) {
    HH_API("sceIoLseek32");
    return HH_RET(static_cast<int>(sceIoLseek(fd, offset, whence)), fd, offset, whence);
}

static int ioRemove(Storage &s, const char *file) {
    fs::path host;
    if (int err = resolveWritable(s, "sceIoRemove", file, host)) return err;
    struct stat st {};
    if (::stat(host.c_str(), &st) == 0) {
        // A directory, or a file that is open, is not removed.
        if (S_ISDIR(st.st_mode)) return kAccessDenied;
        for (auto &[id, f] : s.files) {
            struct stat held {};
            if (::fstat(f.fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino) return kAccessDenied;
        }
    }
    if (::unlink(host.c_str()) != 0) return errnoCode(errno);
    return syncFolderOf(host);
}

int sceIoRemove(const char *file) {
    HH_API("sceIoRemove");
    int r = ioRemove(storage(), file);
    return HH_RET(r, file);
}

static int ioRename(Storage &s, const char *oldname, const char *newname) {
    fs::path from;
    std::string fromNorm;
    if (!oldname || !newname) return (int)SCE_ERROR_ERRNO_EINVAL;
    if (int err = s.resolve(oldname, cwdOf(currentModule()), from, &fromNorm)) return err;
    // As on the device, the file stays in its folder: only the last part
    // of the new name counts, and a name on another device is refused.
    std::string target = newname;
    auto colon = target.find(':');
    std::string dev = colon == std::string::npos ? "" : target.substr(0, colon);
    for (auto &ch : dev) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (dev == "fatms0") dev = "ms0";
    auto cut = target.find_last_of(":/\\");
    std::string base = cut == std::string::npos ? target : target.substr(cut + 1);
    struct stat st {};
    if (!dev.empty() && dev != fromNorm.substr(0, fromNorm.find(':'))) return (int)SCE_KERNEL_ERROR_XDEV;
    if (hasWildcard(oldname) || hasWildcard(newname)) return (int)SCE_ERROR_ERRNO_EINVAL;
    if (base.empty() || base == "." || base == "..") return (int)SCE_ERROR_ERRNO_EINVAL;
    if (readOnly(fromNorm)) return kAccessDenied;
    if (int err = s.faultFor("sceIoRename", oldname)) return err;
    if (::lstat(from.c_str(), &st) != 0) return errnoCode(errno);
    // A name taken in any case is taken (FAT), unless only the case changes.
    fs::path to = findIgnoringCase(from.parent_path(), {base});
    if (::lstat(to.c_str(), &st) == 0 && to != from) return (int)SCE_ERROR_ERRNO_EEXIST;
    if (to == from && from.filename() == base) return (int)SCE_ERROR_ERRNO_EEXIST;
    if (::rename(from.c_str(), (from.parent_path() / base).c_str()) != 0) return errnoCode(errno);
    return syncFolderOf(from);
}

int sceIoRename(const char *oldname, const char *newname) {
    HH_API("sceIoRename");
    int r = ioRename(storage(), oldname, newname);
    return HH_RET(r, oldname, newname);
}

static int ioMkdir(Storage &s, const char *dir, SceMode mode) {
    fs::path host;
    if (int err = resolveWritable(s, "sceIoMkdir", dir, host)) return err;
    if (::mkdir(host.c_str(), 0755) != 0) return errnoCode(errno);
    return syncFolderOf(host);
}

int sceIoMkdir(const char *dir, SceMode mode) {
    HH_API("sceIoMkdir");
    int r = ioMkdir(storage(), dir, mode);
    return HH_RET(r, dir, mode);
}

} // extern "C"
