#include "held_stderr.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace hh {

HeldStderr::HeldStderr() {
    std::fflush(stderr);
    // A file in memory, not a pipe: nothing blocks however much is written.
    held_ = memfd_create("handheld-held-stderr", MFD_CLOEXEC);
    if (held_ < 0) return; // then nothing is held back
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || dup2(held_, 2) < 0) {
        if (saved_ >= 0) close(saved_);
        close(held_);
        saved_ = held_ = -1;
    }
}

HeldStderr::~HeldStderr() { release(); }

std::string HeldStderr::release() {
    if (held_ < 0) return "";
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::string text;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(held_, buf, sizeof buf, at)) > 0; at += n)
        text.append(buf, static_cast<std::size_t>(n));
    close(held_);
    saved_ = held_ = -1;
    return text;
}

} // namespace hh
