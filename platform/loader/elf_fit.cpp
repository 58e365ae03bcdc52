// Checks a module file's ELF headers against its size before it is mapped.
#include "elf_fit.hpp"

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hh {

namespace {

// Whether [offset, offset + size) lies inside a file of fileSize bytes.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

bool readAt(int fd, void *to, std::size_t size, std::uint64_t offset) {
    return ::pread(fd, to, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

std::string bytes(std::uint64_t offset, std::uint64_t size) {
    return "bytes " + std::to_string(offset) + " to " + std::to_string(offset + size);
}

std::string check(int fd, std::uint64_t fileSize) {
    unsigned char ident[EI_NIDENT] = {};
    if (!readAt(fd, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_CLASS] != ELFCLASS64)
        return {}; // no ELF file the host could map: its loader says so
    Elf64_Ehdr eh{};
    if (!readAt(fd, &eh, sizeof eh, 0)) return "its ELF header is cut short";
    if (eh.e_phnum && eh.e_phentsize != sizeof(Elf64_Phdr)) return "its program headers have a bad size";
    const std::uint64_t phSize = std::uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr);
    if (!fits(eh.e_phoff, phSize, fileSize))
        return "its program headers (" + bytes(eh.e_phoff, phSize) + ") are missing";
    std::vector<Elf64_Phdr> ph(eh.e_phnum);
    if (phSize && !readAt(fd, ph.data(), phSize, eh.e_phoff)) return "its program headers cannot be read";
    for (const Elf64_Phdr &p : ph)
        if (!fits(p.p_offset, p.p_filesz, fileSize))
            return std::string(p.p_type == PT_LOAD ? "a loadable segment" : "a segment") + " (" +
                   bytes(p.p_offset, p.p_filesz) + ") is missing";
    if (eh.e_shoff == 0) return {};
    // A count of 0 with a table means the count is in the first entry's size.
    const std::uint64_t shCount = eh.e_shnum ? eh.e_shnum : 1;
    if (eh.e_shentsize != sizeof(Elf64_Shdr)) return "its section headers have a bad size";
    const std::uint64_t shSize = shCount * sizeof(Elf64_Shdr);
    if (!fits(eh.e_shoff, shSize, fileSize))
        return "its section headers (" + bytes(eh.e_shoff, shSize) + ") are missing";
    std::vector<Elf64_Shdr> sh(shCount);
    if (!readAt(fd, sh.data(), shSize, eh.e_shoff)) return "its section headers cannot be read";
    for (const Elf64_Shdr &s : sh)
        if (s.sh_type != SHT_NOBITS && s.sh_type != SHT_NULL && !fits(s.sh_offset, s.sh_size, fileSize))
            return "a section (" + bytes(s.sh_offset, s.sh_size) + ") is missing";
    return {};
}

} // namespace

std::string elfCutShort(const std::string &hostPath) {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {}; // the host's loader says why it cannot open it
    struct stat st {};
    std::string missing = ::fstat(fd, &st) == 0 ? check(fd, static_cast<std::uint64_t>(st.st_size)) : std::string();
    ::close(fd);
    if (!missing.empty()) return missing + " in a file of " + std::to_string(st.st_size) + " bytes";
    return {};
}

} // namespace hh
