// The graphics helper's PNG loader on any bytes, and a blit of what it gives.
#include "check.hpp"
#include "libs/graphics/image.hpp"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string error;
    Image *image = hh::graphics::decodePng(data, size, error);
    // A refusal leaves no image to free, only the reason to check.
    if (!image) {
        FUZZ_CHECK(!error.empty(), "a refused PNG says why");
        return 0;
    }
    FUZZ_CHECK(image->imageWidth >= 1 && image->imageWidth <= hh::graphics::kMaxImageSide && image->imageHeight >= 1 &&
                   image->imageHeight <= hh::graphics::kMaxImageSide,
               "a decoded image fits the texture limit");
    FUZZ_CHECK(image->textureWidth >= image->imageWidth && image->textureHeight >= image->imageHeight,
               "the texture holds the image");
    // Static, so one buffer of 512 by 272 pixels serves every input and keeps what earlier blits
    // drew.
    static std::vector<Color> screen(512 * 272);
    hh::libs::Surface surface{screen.data(), 480, 272, 512};
    // The input's size picks a place from -300 to 299, negative ones included: 100 bytes give
    // -200. The same input gets the same place again.
    hh::graphics::blitImage(surface, *image, static_cast<float>(size % 600) - 300.0f, 10.5f);
    hh::graphics::deleteImage(image);
    return 0;
}
