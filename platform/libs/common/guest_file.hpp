// Reading a whole file through the handheld's storage (sceIo), as the guest
// libraries do: paths resolve like a program's own ("./BG.png", "flash0:/...").
#pragma once
#include <pspiofilemgr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hh::libs {

// Reads the file into `out`. False with a reason in `error` when it cannot be
// opened or read, or when it is larger than maxBytes.
inline bool readGuestFile(const char *path, std::size_t maxBytes, std::vector<std::uint8_t> &out, std::string &error) {
    char code[32];
    out.clear();
    if (!path) {
        error = "no file name given";
        return false;
    }
    const SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0);
    if (fd < 0) {
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(fd));
        error = std::string("cannot open it (error ") + code + ")";
        return false;
    }
    const SceOff size = sceIoLseek(fd, 0, PSP_SEEK_END);
    if (size < 0 || sceIoLseek(fd, 0, PSP_SEEK_SET) != 0) {
        sceIoClose(fd);
        error = "cannot find its size";
        return false;
    }
    if (static_cast<std::uint64_t>(size) > maxBytes) {
        sceIoClose(fd);
        error = "it is " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) + " allowed";
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t want = std::min<std::size_t>(out.size() - done, 1u << 20);
        const int n = sceIoRead(fd, out.data() + done, static_cast<SceSize>(want));
        if (n < 0) {
            sceIoClose(fd);
            out.clear();
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(n));
            error = std::string("cannot read it (error ") + code + ")";
            return false;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    sceIoClose(fd);
    return true;
}

} // namespace hh::libs
