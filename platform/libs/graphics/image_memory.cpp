// Where an image's pixels live. A memory file holds them as made; the program
// gets a private copy-on-write view of it, so a page it writes becomes a page
// of its own, which the host's page map shows (/proc/self/pagemap: present or
// swapped, and not a file's page). Finding out costs a read of one word a page
// and no look at a pixel, so a blit can be put off with the pixels as they
// were at the blit, whatever the program writes before the list runs.
#include "image.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <type_traits>

namespace hh::graphics {
namespace {

// What newImage made, its Image first so that the program's Image* leads here.
struct Made {
    Image image;
    Color *program = nullptr;      // the pixels as handed out; freed with free() when asMade is null
    const Color *asMade = nullptr; // the memory file's shared view
    std::size_t bytes = 0;
};
static_assert(std::is_standard_layout_v<Made>);

Made &made(Image *image) { return *reinterpret_cast<Made *>(image); }
const Made &made(const Image &image) { return *reinterpret_cast<const Made *>(&image); }

int textureSide(int side) { return static_cast<int>(std::bit_ceil(static_cast<unsigned>(side))); }

// Maps bytes of a new memory file twice: shared (as made) and private (the
// program's). False, with nothing mapped, where the host cannot.
bool mapPixels(Made &m) {
    const int fd = memfd_create("vigilo-image", MFD_CLOEXEC);
    if (fd < 0) return false;
    void *shared = MAP_FAILED, *own = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(m.bytes)) == 0) {
        shared = mmap(nullptr, m.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        own = mmap(nullptr, m.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    }
    close(fd); // the mappings keep the file
    if (shared == MAP_FAILED || own == MAP_FAILED) {
        if (shared != MAP_FAILED) munmap(shared, m.bytes);
        if (own != MAP_FAILED) munmap(own, m.bytes);
        return false;
    }
    m.asMade = static_cast<const Color *>(shared);
    m.program = static_cast<Color *>(own);
    return true;
}

// The page map of this process, opened once; -1 where there is none.
int pageMap() {
    static const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    return fd;
}

// Whether any page of [from, from + bytes) is the process's own copy.
bool anyPageWritten(const void *from, std::size_t bytes) {
    const int map = pageMap();
    if (map < 0) return true;
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::uint64_t kPresent = 1ull << 63, kSwapped = 1ull << 62, kFilePage = 1ull << 61;
    const auto at = reinterpret_cast<std::uintptr_t>(from);
    std::size_t first = at / page;
    const std::size_t end = (at + bytes + page - 1) / page;
    std::uint64_t entries[128];
    while (first < end) {
        const std::size_t n = std::min<std::size_t>(end - first, std::size(entries));
        const auto want = static_cast<ssize_t>(n * sizeof entries[0]);
        if (pread(map, entries, static_cast<std::size_t>(want), static_cast<off_t>(first * sizeof entries[0])) != want)
            return true;
        for (std::size_t i = 0; i < n; ++i)
            if ((entries[i] & (kPresent | kSwapped)) && !(entries[i] & kFilePage)) return true;
        first += n;
    }
    return false;
}

} // namespace

Image *newImage(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    auto *m = new (std::nothrow) Made{};
    if (!m) return nullptr;
    m->image.imageWidth = width;
    m->image.imageHeight = height;
    m->image.textureWidth = textureSide(width);
    m->image.textureHeight = textureSide(height);
    m->bytes = static_cast<std::size_t>(m->image.textureWidth) * m->image.textureHeight * sizeof(Color);
    if (!mapPixels(*m)) m->program = static_cast<Color *>(std::calloc(m->bytes, 1));
    if (!m->program) {
        delete m;
        return nullptr;
    }
    m->image.data = m->program;
    return &m->image;
}

void deleteImage(Image *image) {
    if (!image) return;
    Made *m = &made(image);
    if (m->asMade) {
        munmap(const_cast<Color *>(m->asMade), m->bytes);
        munmap(m->program, m->bytes);
    } else {
        std::free(m->program);
    }
    delete m;
}

Color *pixelsToFill(Image *image) {
    Made &m = made(image);
    return m.asMade ? const_cast<Color *>(m.asMade) : m.program;
}

const Color *pixelsAsMade(const Image &image) {
    const Made &m = made(image);
    const Image &as = m.image; // the program's view of the fields
    if (!m.asMade || as.data != m.program || as.imageWidth < 1 || as.imageHeight < 1 || as.textureWidth < as.imageWidth)
        return nullptr;
    const std::size_t shown =
        (static_cast<std::size_t>(as.imageHeight - 1) * as.textureWidth + as.imageWidth) * sizeof(Color);
    if (shown > m.bytes || anyPageWritten(m.program, shown)) return nullptr;
    return m.asMade;
}

} // namespace hh::graphics
