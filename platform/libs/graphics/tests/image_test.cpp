/*
 * Tests PNG decoding, blitting, blending, listed drawing and the storage of image pixels against
 * values worked out in the tests themselves. Decoder tests describe a file as a PngSpec, have
 * encodePng write it with libpng, and compare what decode returns with a function of x and y.
 * Drawing tests blit images from solid into a Screen whose spare pixels hold a marker. The
 * draw-list tests work on state that outlives one case, so each case settles the lists and then
 * forgets its memory before the next begins.
 */
#include "image.hpp"
#include "libs/common/draw_lists.hpp"
#include "libs/common/paint.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace hh::graphics;

namespace {

using Bytes = std::vector<std::uint8_t>;
using ImagePtr = std::unique_ptr<Image, void (*)(Image *)>;

// The returned pointer owns the image and frees it with deleteImage. A refused file gives an empty
// pointer, for which no deleter runs, and leaves the reason in errorOut.
ImagePtr decode(const Bytes &bytes, std::string *errorOut = nullptr) {
    std::string error;
    Image *image = decodePng(bytes.data(), bytes.size(), error);
    if (errorOut) *errorOut = error;
    return ImagePtr(image, deleteImage);
}

// Red sits in the lowest byte: rgba(10, 20, 30, 255) is 0xFF1E140A. Nothing is masked, so an
// argument above 255 would spill into the next channel.
Color rgba(unsigned r, unsigned g, unsigned b, unsigned a) { return r | g << 8 | b << 16 | a << 24; }

// A PNG to write: raw samples per pixel, packed by libpng at the given depth.
struct PngSpec {
    int width = 1, height = 1;
    int colorType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    Bytes paletteAlpha;        // tRNS for palettes
    std::vector<int> colorKey; // tRNS for grey (1 value) or RGB (3 values)
    // Samples of pixel (x, y), one value per channel at the file's depth.
    std::function<std::vector<unsigned>(int, int)> samples;
};

// Leaves samples unset. The caller must assign it before encodePng, since calling an empty
// std::function throws.
PngSpec makeSpec(int width, int height, int colorType, int bitDepth = 8, bool interlaced = false) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = colorType;
    spec.bitDepth = bitDepth;
    spec.interlaced = interlaced;
    return spec;
}

// Values per pixel in the file; a palette pixel is a single index. This must equal the length of
// what samples returns, because encodePng sizes its rows by it and would write past their end
// otherwise.
int channels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

// Packs the samples into rows exactly as the PNG format stores them, then has libpng compress them
// into a byte vector. If libpng fails, the running test is marked failed and the result is empty.
Bytes encodePng(const PngSpec &spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int ch = channels(spec.colorType);
    // Rounded up to whole bytes: 11 pixels of 1 bit need (11 + 7) / 8 = 2 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(spec.width) * ch * spec.bitDepth + 7) / 8;
    std::vector<Bytes> rows(static_cast<std::size_t>(spec.height), Bytes(rowBytes, 0));
    for (int y = 0; y < spec.height; ++y) {
        // The bit position restarts with each row, since a PNG row begins on a byte boundary.
        std::size_t bit = 0;
        for (int x = 0; x < spec.width; ++x)
            for (unsigned v : spec.samples(x, y)) {
                Bytes &row = rows[static_cast<std::size_t>(y)];
                // PNG stores 16-bit samples with the high byte first.
                if (spec.bitDepth == 16) {
                    row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
                    row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
                } else {
                    // Samples fill a byte from its high end: at depth 2 the second sample has bit
                    // = 2 and is shifted by 8 - 2 - 2 = 4. At depth 8 the shift is 0. A value too
                    // large for the depth would run into its neighbour.
                    row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - spec.bitDepth - bit % 8));
                }
                bit += static_cast<std::size_t>(spec.bitDepth);
            }
    }
    // These point into rows, which must not be resized until the file is written.
    std::vector<png_bytep> pointers;
    for (auto &row : rows) pointers.push_back(row.data());
    // libpng reports an error by jumping back to this line. The rows and their pointers are built
    // before it, so a jump leaves them intact.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // The pointer given to png_set_write_fn comes back here as out, so each piece libpng
            // emits is appended in order.
            auto *o = static_cast<Bytes *>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colorType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    // A grey file reads its key from key.gray, an RGB file from the three colour fields. Any pixel
    // equal to the key is transparent.
    if (!spec.colorKey.empty()) {
        png_color_16 key{};
        key.gray = static_cast<png_uint_16>(spec.colorKey[0]);
        if (spec.colorKey.size() == 3) {
            key.red = static_cast<png_uint_16>(spec.colorKey[0]);
            key.green = static_cast<png_uint_16>(spec.colorKey[1]);
            key.blue = static_cast<png_uint_16>(spec.colorKey[2]);
        }
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_set_rows(png, info, pointers.data());
    // The identity transform writes the rows as they stand, which is why they are packed and
    // byte-ordered by hand above.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PNG made of raw chunks, for headers that libpng would refuse to write.
void appendChunk(Bytes &file, const char *type, const Bytes &data) {
    // PNG integers are big-endian: 100000 is 0x000186A0 and is written as 00 01 86 A0.
    const auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(v >> s));
    };
    // The length counts the data alone, while the checksum at the end covers the type and the
    // data. That is why the type is joined to the data only after this line.
    be32(static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    file.insert(file.end(), typed.begin(), typed.end());
    be32(static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// The header has a correct checksum whatever size it declares, so a refusal of this file is about
// its size and not about damage.
Bytes headerOnlyPng(std::uint32_t width, std::uint32_t height) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> s));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    appendChunk(file, "IHDR", ihdr);
    // One scrap of image data, so that the header is read to its end.
    const Bytes raw(16, 0);
    Bytes packed(64);
    uLongf packedSize = packed.size();
    // packedSize goes in as the room available and comes out as the bytes used, to which the
    // buffer is then cut.
    compress(packed.data(), &packedSize, raw.data(), raw.size());
    packed.resize(packedSize);
    appendChunk(file, "IDAT", packed);
    appendChunk(file, "IEND", {});
    return file;
}

// One file and the pixels it must decode to. expected is asked only for positions inside the image
// and answers in 8-bit RGBA, whatever depth the file has.
struct GoodCase {
    const char *name;
    PngSpec spec;
    std::function<Color(int, int)> expected;
};

// Builds files that cover the PNG colour types, several bit depths and interlacing. Samples and
// expected colours are written as separate formulas, so that a mistake in unpacking or scaling
// shows as a difference.
std::vector<GoodCase> goodCases() {
    const std::vector<png_color> palette = {{200, 10, 20}, {0, 255, 0}, {30, 60, 90}, {255, 255, 255}};
    // Gives a function from palette index to colour. An index past the end of the alpha list is
    // opaque: with alphas {0, 128, 255}, index 3 gets 255. Both captures are copies, because the
    // function is used after goodCases has returned.
    const auto pal = [palette](Bytes alpha) {
        return [palette, alpha](int index) {
            const png_color c = palette[static_cast<std::size_t>(index)];
            const unsigned a =
                static_cast<std::size_t>(index) < alpha.size() ? alpha[static_cast<std::size_t>(index)] : 255;
            return rgba(c.red, c.green, c.blue, a);
        };
    };
    std::vector<GoodCase> cases;
    {
        // The formulas stay within a byte: at (4, 2) they give 200, 160, 95 and alpha 60 + 120 +
        // 20 = 200.
        PngSpec s = makeSpec(5, 3, PNG_COLOR_TYPE_RGBA);
        s.samples = [](int x, int y) {
            return std::vector<unsigned>{x * 50u, y * 80u, 255u - x * 40, 60u + x * 30 + y * 10};
        };
        cases.push_back(
            {"rgba8", s, [](int x, int y) { return rgba(x * 50, y * 80, 255 - x * 40, 60 + x * 30 + y * 10); }});
    }
    {
        PngSpec s = makeSpec(4, 4, PNG_COLOR_TYPE_RGB);
        s.samples = [](int x, int y) { return std::vector<unsigned>{x * 60u, 255u - y * 60, 7u}; };
        cases.push_back({"rgb8 opaque", s, [](int x, int y) { return rgba(x * 60, 255 - y * 60, 7, 255); }});
    }
    {
        PngSpec s = makeSpec(3, 2, PNG_COLOR_TYPE_RGB);
        // The key equals the sample at (0, 1) only, which is (0, 60, 7). That pixel turns
        // transparent but keeps its colour.
        s.colorKey = {0, 60, 7};
        s.samples = [](int x, int y) { return std::vector<unsigned>{x * 60u, y * 60u, 7u}; };
        cases.push_back(
            {"rgb8 colour key", s, [](int x, int y) { return rgba(x * 60, y * 60, 7, (x == 0 && y == 1) ? 0 : 255); }});
    }
    {
        PngSpec s = makeSpec(6, 3, PNG_COLOR_TYPE_PALETTE);
        s.palette = palette;
        // One alpha fewer than there are colours, so the fourth colour, used where x + y is 3 or
        // 7, must come out opaque.
        s.paletteAlpha = {0, 128, 255};
        s.samples = [](int x, int y) { return std::vector<unsigned>{static_cast<unsigned>((x + y) % 4)}; };
        cases.push_back({"palette8 with alpha", s, [f = pal({0, 128, 255})](int x, int y) { return f((x + y) % 4); }});
    }
    {
        // Seven 2-bit pixels take 14 bits, so the last byte of each row is only partly used.
        PngSpec s = makeSpec(7, 2, PNG_COLOR_TYPE_PALETTE, 2);
        s.palette = palette;
        s.samples = [](int x, int y) { return std::vector<unsigned>{static_cast<unsigned>((x * 3 + y) % 4)}; };
        cases.push_back({"palette2", s, [f = pal({})](int x, int y) { return f((x * 3 + y) % 4); }});
    }
    {
        PngSpec s = makeSpec(11, 3, PNG_COLOR_TYPE_GRAY, 1);
        s.samples = [](int x, int y) { return std::vector<unsigned>{static_cast<unsigned>((x + y) % 2)}; };
        cases.push_back({"grey1", s, [](int x, int y) {
                             unsigned v = (x + y) % 2 ? 255 : 0;
                             return rgba(v, v, v, 255);
                         }});
    }
    {
        // Sixteen pixels show the sixteen grey levels. Widening 4 bits to 8 multiplies by 17,
        // which takes 15 to 255.
        PngSpec s = makeSpec(16, 1, PNG_COLOR_TYPE_GRAY, 4);
        s.samples = [](int x, int) { return std::vector<unsigned>{static_cast<unsigned>(x)}; };
        cases.push_back({"grey4", s, [](int x, int) { return rgba(x * 17, x * 17, x * 17, 255); }});
    }
    {
        PngSpec s = makeSpec(4, 3, PNG_COLOR_TYPE_GRAY, 16);
        // Multiplying by 257 repeats a byte in both halves: 216 becomes 0xD8D8 and must come back
        // as exactly 216. Read as linear light instead of sRGB, the samples would come back
        // changed.
        s.samples = [](int x, int y) { return std::vector<unsigned>{(x * 70u + y * 3) * 257}; };
        cases.push_back({"grey16", s, [](int x, int y) {
                             unsigned v = x * 70 + y * 3;
                             return rgba(v, v, v, 255);
                         }});
    }
    {
        // The grey value must land in red, green and blue alike, and the second sample in alpha:
        // at (4, 1) that is 240 and 255 - 200 - 1 = 54.
        PngSpec s = makeSpec(5, 2, PNG_COLOR_TYPE_GRAY_ALPHA);
        s.samples = [](int x, int y) { return std::vector<unsigned>{x * 60u, 255u - x * 50 - y}; };
        cases.push_back(
            {"grey8 with alpha", s, [](int x, int y) { return rgba(x * 60, x * 60, x * 60, 255 - x * 50 - y); }});
    }
    {
        PngSpec s = makeSpec(3, 3, PNG_COLOR_TYPE_RGB, 16);
        s.samples = [](int x, int y) { return std::vector<unsigned>{x * 100u * 257, y * 100u * 257, 33u * 257}; };
        cases.push_back({"rgb16", s, [](int x, int y) { return rgba(x * 100, y * 100, 33, 255); }});
    }
    {
        // Alpha is full here so that the colours can be compared exactly; partial alpha at 16 bits
        // has a test of its own with a tolerance.
        PngSpec s = makeSpec(3, 2, PNG_COLOR_TYPE_RGBA, 16);
        s.samples = [](int x, int y) {
            return std::vector<unsigned>{x * 100u * 257, y * 200u * 257, 99u * 257, 65535u};
        };
        cases.push_back({"rgba16 opaque", s, [](int x, int y) { return rgba(x * 100, y * 200, 99, 255); }});
    }
    {
        // Neither side is a multiple of 8, so the interlacing's 8x8 pattern is cut off at the
        // right and at the bottom.
        PngSpec s = makeSpec(13, 11, PNG_COLOR_TYPE_RGBA, 8, true);
        s.samples = [](int x, int y) { return std::vector<unsigned>{x * 19u, y * 23u, (x * y) % 256u, 255u - x - y}; };
        cases.push_back(
            {"rgba8 interlaced", s, [](int x, int y) { return rgba(x * 19, y * 23, (x * y) % 256, 255 - x - y); }});
    }
    {
        PngSpec s = makeSpec(9, 7, PNG_COLOR_TYPE_GRAY, 2, true);
        s.samples = [](int x, int y) { return std::vector<unsigned>{static_cast<unsigned>((x + 2 * y) % 4)}; };
        cases.push_back({"grey2 interlaced", s, [](int x, int y) {
                             // Widening 2 bits to 8 multiplies by 85, so level 3 becomes 255.
                             unsigned v = (x + 2 * y) % 4 * 85;
                             return rgba(v, v, v, 255);
                         }});
    }
    {
        // Both sides equal kMaxImageSide, which must still be accepted, and the texture has no
        // padding.
        PngSpec s = makeSpec(512, 512, PNG_COLOR_TYPE_RGB);
        s.samples = [](int x, int y) { return std::vector<unsigned>{x % 256u, y % 256u, (x ^ y) % 256u}; };
        cases.push_back(
            {"512x512, the largest", s, [](int x, int y) { return rgba(x % 256, y % 256, (x ^ y) % 256, 255); }});
    }
    {
        PngSpec s = makeSpec(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16);
        s.samples = [](int, int) { return std::vector<unsigned>{77u * 257, 65535u}; };
        cases.push_back({"1x1 grey16 with alpha", s, [](int, int) { return rgba(77, 77, 77, 255); }});
    }
    return cases;
}

} // namespace

TEST(DecodePng, ReadsEveryColourTypeDepthAndInterlacing) {
    for (const auto &c : goodCases()) {
        SCOPED_TRACE(c.name);
        const Bytes file = encodePng(c.spec);
        std::string error;
        auto image = decode(file, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->imageWidth, c.spec.width);
        EXPECT_EQ(image->imageHeight, c.spec.height);
        // The texture side is the next power of two, or the side itself if it is one: 5 gives 8,
        // and 512 stays 512.
        EXPECT_EQ(image->textureWidth, static_cast<int>(std::bit_ceil(static_cast<unsigned>(c.spec.width))));
        EXPECT_EQ(image->textureHeight, static_cast<int>(std::bit_ceil(static_cast<unsigned>(c.spec.height))));
        // The loops run over the whole texture, not just the image, because the padding must still
        // be 0 after decoding.
        for (int y = 0; y < image->textureHeight; ++y)
            for (int x = 0; x < image->textureWidth; ++x) {
                const Color got = image->data[y * image->textureWidth + x];
                const Color want = (x < c.spec.width && y < c.spec.height) ? c.expected(x, y) : 0;
                ASSERT_EQ(got, want) << std::hex << "pixel " << std::dec << x << "," << y;
            }
    }
}

TEST(DecodePng, PartlyTransparent16BitKeepsItsAlpha) {
    PngSpec s = makeSpec(4, 1, PNG_COLOR_TYPE_RGBA, 16);
    // Alpha runs through 0, 80, 160 and 240 while the colour stays the same. Alpha must come back
    // exactly; the colour may be off by 2.
    s.samples = [](int x, int) { return std::vector<unsigned>{200u * 257, 100u * 257, 50u * 257, x * 80u * 257}; };
    auto image = decode(encodePng(s));
    ASSERT_TRUE(image);
    for (int x = 1; x < 4; ++x) { // alpha 0 carries no colour
        const Color c = image->data[x];
        EXPECT_EQ(c >> 24, x * 80u);
        EXPECT_NEAR(static_cast<int>(c & 0xFF), 200, 2) << x;
        EXPECT_NEAR(static_cast<int>(c >> 8 & 0xFF), 100, 2) << x;
        EXPECT_NEAR(static_cast<int>(c >> 16 & 0xFF), 50, 2) << x;
    }
    EXPECT_EQ(image->data[0] >> 24, 0u);
}

TEST(DecodePng, RefusesBadTruncatedAndOversizedFiles) {
    PngSpec small = makeSpec(20, 20, PNG_COLOR_TYPE_RGBA);
    small.samples = [](int x, int y) { return std::vector<unsigned>{x * 9u, y * 7u, 3u, 200u}; };
    const Bytes good = encodePng(small);
    // The intact file has to decode, or the refusals of its cut and altered copies below would
    // prove nothing.
    ASSERT_TRUE(decode(good));

    Bytes corrupt = good;
    corrupt[corrupt.size() / 2] ^= 0x5A; // inside the image data: the CRC no longer matches
    Bytes garbage(300);
    // A fixed seed gives the same bytes on each run.
    std::mt19937 random(7);
    for (auto &b : garbage) b = static_cast<std::uint8_t>(random());
    const auto wide = [] {
        // One pixel past the limit in an otherwise valid file, so only the size check can refuse
        // it.
        PngSpec s = makeSpec(513, 1, PNG_COLOR_TYPE_GRAY);
        s.samples = [](int, int) { return std::vector<unsigned>{1u}; };
        return encodePng(s);
    }();
    const auto tall = [] {
        PngSpec s = makeSpec(1, 513, PNG_COLOR_TYPE_GRAY);
        s.samples = [](int, int) { return std::vector<unsigned>{1u}; };
        return encodePng(s);
    }();

    // The expected word tells which stage refused the file: "empty" comes before libpng is called,
    // a size comes from the header, and "damaged" or "cut short" comes after the image was
    // allocated. Twenty bytes are the 8-byte signature, the header's length and type, and the
    // width alone.
    const struct {
        const char *name;
        Bytes bytes;
        const char *reason; // a word the error must carry
    } cases[] = {
        {"empty", {}, "empty"},
        {"garbage", garbage, "PNG"},
        {"signature only", Bytes(good.begin(), good.begin() + 8), "PNG"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 20), "PNG"},
        {"cut in the image data", Bytes(good.begin(), good.begin() + static_cast<long>(good.size()) / 2), "cut short"},
        {"corrupt image data", corrupt, "damaged"},
        {"513 wide", wide, "513x1"},
        {"513 high", tall, "1x513"},
        // Only the header is there; decoding it would need tens of gigabytes.
        {"100000 x 100000", headerOnlyPng(100000, 100000), "100000x100000"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(decode(c.bytes, &error)) << c.name;
        // The error is read after decode has returned, so it is already filled in.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

namespace {

// Differs from the colours the tests fill with, so a pixel that still holds it was not touched by
// a fill.
constexpr Color kBorder = 0x5EADBEEFu;

// A 480 x 272 screen in a 512-word stride with spare rows below it, all set to
// a marker so that writes outside the visible area show.
struct Screen {
    // There are 8 rows below the visible 272, and columns 480 to 511 of each row lie beyond the
    // visible width.
    std::vector<Color> pixels = std::vector<Color>(512 * 280, kBorder);
    hh::libs::Surface surface() { return {pixels.data(), 480, 272, 512}; }
    // Reaches the spare pixels too: x may go up to 511 and y up to 279.
    Color at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * 512 + x]; }
};

// Makes an image whose colours come from a function of the position, so they may differ from pixel
// to pixel. The sides must be within 1..512, as newImage's null is not checked. The pixels are
// written through data, as a program would write them, and the padding stays 0.
ImagePtr solid(int w, int h, std::function<Color(int, int)> colour) {
    ImagePtr image(newImage(w, h), deleteImage);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->data[y * image->textureWidth + x] = colour(x, y);
    return image;
}

} // namespace

TEST(Blit, OpaqueImageCopiesAtTheRoundedPosition) {
    // Positions round to the nearest pixel, halves upwards: 7.5 gives 8, -0.4 gives 0, 100.49
    // gives 100 and 200.51 gives 201.
    const struct {
        float x, y;
        int left, top;
    } cases[] = {{0, 0, 0, 0}, {10.4f, 3.6f, 10, 4}, {7.5f, -0.4f, 8, 0}, {100.49f, 200.51f, 100, 201}};
    for (const auto &c : cases) {
        Screen s;
        fill(s.surface(), 0xFF000000u);
        auto image = solid(3, 2, [](int x, int y) { return rgba(10 + x, 20 + y, 30, 255); });
        blitImage(s.surface(), *image, c.x, c.y);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(s.at(c.left + x, c.top + y), rgba(10 + x, 20 + y, 30, 255)) << c.x << "," << c.y;
        EXPECT_EQ(s.at(c.left + 3, c.top), 0xFF000000u);
        // At column 0 there is no left neighbour in the row to look at.
        if (c.left > 0) { EXPECT_EQ(s.at(c.left - 1, c.top), 0xFF000000u); }
    }
}

TEST(Blit, ClipsToTheScreenOnEverySide) {
    // The first four overlap a corner of the screen. The others lie wholly outside, the last so
    // far off that placeAt refuses it before any cast to int.
    const struct {
        float x, y;
    } cases[] = {{-3, -2}, {477, 269}, {-3, 269}, {477, -2}, {-10, -10}, {480, 0}, {0, 272}, {-1e9f, 5}};
    for (const auto &c : cases) {
        Screen s;
        fill(s.surface(), 0xFF000000u);
        auto image = solid(5, 4, [](int x, int y) { return rgba(x * 40 + 1, y * 40 + 1, 255, 255); });
        blitImage(s.surface(), *image, c.x, c.y);
        // The positions are whole numbers, so the cast agrees with the rounding in blitImage.
        const int left = static_cast<int>(c.x), top = static_cast<int>(c.y);
        for (int y = 0; y < 280; ++y)
            for (int x = 0; x < 512; ++x) {
                const bool visible = x < 480 && y < 272;
                // For a blit at x = -3, screen column 0 shows image column 3, whose red is 3 * 40
                // + 1 = 121.
                const bool inImage = c.x > -1e6f && x >= left && x < left + 5 && y >= top && y < top + 4;
                // The border is decided first, since clipping must win over the image: at x = 477
                // the image would reach columns 480 and 481, which must keep the marker.
                const Color want = !visible  ? kBorder
                                   : inImage ? rgba((x - left) * 40 + 1, (y - top) * 40 + 1, 255, 255)
                                             : 0xFF000000u;
                ASSERT_EQ(s.at(x, y), want) << "blit at " << c.x << "," << c.y << ", pixel " << x << "," << y;
            }
    }
}

TEST(Blit, BlendsSourceOverDestination) {
    // Each channel is (src * a + dst * (255 - a) + 127) / 255 in whole numbers. The last case has
    // a = 64: (200 * 64 + 100 * 191 + 127) / 255 = 125, which is 0x7D. Half red over blue leaves
    // (255 * 127 + 127) / 255 = 127 of the blue, hence 0x7F beside 0x80.
    const struct {
        Color dst, src, want;
    } cases[] = {
        {0xFF000000u, 0x00FFFFFFu, 0xFF000000u}, // transparent: nothing changes
        {0xFF102030u, 0xFF0000FFu, 0xFF0000FFu}, // opaque: replaces
        {0xFF000000u, 0x80FFFFFFu, 0xFF808080u}, // half white over black
        {0xFFFF0000u, 0x800000FFu, 0xFF7F0080u}, // half red over blue
        {0x00000000u, 0x80FFFFFFu, 0x80808080u}, // over nothing: alpha adds up
        {0xFF646464u, 0x40C8C8C8u, 0xFF7D7D7Du}, // a quarter of 200 over 100
    };
    for (const auto &c : cases) {
        Screen s;
        fill(s.surface(), c.dst);
        auto image = solid(1, 1, [&](int, int) { return c.src; });
        // A single pixel is less than a block, so it goes through the loop for the remainder.
        blitImage(s.surface(), *image, 5, 5);
        EXPECT_EQ(s.at(5, 5), c.want) << std::hex << c.src << " over " << c.dst;
        EXPECT_EQ(s.at(6, 5), c.dst);
    }
}

// Rows that mix opaque runs of every length with translucent and transparent
// pixels, over a varied background: each pixel as if blended on its own.
TEST(Blit, MixedRowsGiveWhatEachPixelBlendedAloneGives) {
    std::mt19937 random(7);
    // Besides full and zero alpha, the list has 0x01 and 0xFE, one step from each end, where a
    // wrong test for opaque or transparent would show.
    const Color kinds[] = {0xFF000000u, 0x00000000u, 0x80000000u, 0x01000000u, 0xFE000000u};
    auto image = solid(37, 9, [&](int, int) {
        // Two pixels in three are opaque at once; the rest pick from the list, which holds opaque
        // as well.
        const Color alpha = random() % 3 ? 0xFF000000u : kinds[random() % 5];
        return alpha | (random() & 0xFFFFFFu);
    });
    Screen s;
    for (std::size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = static_cast<Color>(random());
    // The blit overwrites its destination, so the expected blend needs the background as it was
    // before.
    const Screen before = s;
    blitImage(s.surface(), *image, 450.0f, 3.0f); // clipped on the right
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < 512; ++x) {
            // Of the 37 columns, 30 are visible: one block of 16 and a remainder of 14 in each
            // row.
            const bool inside = x >= 450 && x < 480 && y >= 3 && y < 12;
            // The image's rows are 64 pixels apart, the power of two above its width of 37.
            const Color want =
                inside ? hh::libs::blendOver(before.at(x, y), image->data[(y - 3) * 64 + (x - 450)]) : before.at(x, y);
            ASSERT_EQ(s.at(x, y), want) << "pixel " << x << "," << y;
        }
}

// Only the image's own pixels decide whether it is opaque, not its texture's
// padding; one pixel short of full alpha anywhere makes it blended.
TEST(AllOpaque, LooksAtEveryPixelOfTheImageAndNoOther) {
    // A position of (-1, -1) matches no pixel, so the whole image stays opaque in those cases.
    const struct {
        int w, h, x, y; // the pixel given alpha
        Color alpha;
        bool want;
    } cases[] = {
        {3, 3, -1, -1, 0, true},                // all opaque in a 4x4 texture whose padding is 0
        {3, 3, 2, 2, 0xFE000000u, false},       // the last pixel
        {3, 3, 0, 0, 0x00000000u, false},       // the first pixel
        {480, 272, 479, 0, 0x80000000u, false}, // the end of a row, past whole blocks
        {480, 272, 0, 271, 0xFE000000u, false},
        {480, 272, -1, -1, 0, true},
    };
    for (const auto &c : cases) {
        // The colour bits reach at most 479 * 7 + 271 = 3624, so they never disturb the alpha
        // byte.
        auto image = solid(c.w, c.h, [&](int x, int y) {
            return (x == c.x && y == c.y ? c.alpha : 0xFF000000u) | static_cast<Color>(x * 7 + y);
        });
        EXPECT_EQ(allOpaque(*image), c.want) << c.w << "x" << c.h << " with alpha " << std::hex << c.alpha;
    }
}

// An opaque image copied row by row gives what blending each pixel gives,
// wherever it is clipped.
TEST(Blit, OpaqueRowCopiesEqualTheBlend) {
    std::mt19937 random(3);
    auto image = solid(37, 9, [&](int, int) { return 0xFF000000u | (random() & 0xFFFFFFu); });
    ASSERT_TRUE(allOpaque(*image));
    // In order: wholly inside, cut on the right, cut at the left and bottom, cut at the top after
    // -2.6 rounds to -3, and just off the screen, where nothing may change.
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {450.0f, 3.0f}, {-5.0f, 268.0f}, {100.4f, -2.6f}, {480.0f, 0.0f}}) {
        Screen blended, copied;
        for (std::size_t i = 0; i < blended.pixels.size(); ++i) blended.pixels[i] = static_cast<Color>(random());
        // Both screens start from the same random background, so a pixel that one path draws and
        // the other leaves shows up.
        copied = blended;
        // Without the flag, blitImage tests blocks: of 37 visible columns, 32 are copied as two
        // blocks and 5 are blended.
        blitImage(blended.surface(), *image, x, y);
        blitImage(copied.surface(), *image, x, y, true);
        // The whole buffers are compared, so a write outside the visible area by just one of the
        // two paths fails as well.
        ASSERT_EQ(copied.pixels, blended.pixels) << "blit at " << x << "," << y;
    }
}

// The two-channels-at-a-time blend against the formula channel by channel,
// for every effective alpha and every pair of channel values.
TEST(Blend, EqualsTheFormulaForEveryAlphaAndChannelValue) {
    // The plain reference. Coverage scales the source's alpha first: alpha 128 at coverage 128
    // gives (16384 + 127) / 255 = 64. An effective alpha of 0 returns the destination as it is.
    auto formula = [](Color dst, Color src, unsigned coverage) {
        const unsigned a = ((src >> 24) * coverage + 127) / 255;
        if (a == 0) return dst;
        Color out = 0;
        for (int shift : {0, 8, 16}) {
            const unsigned sc = (src >> shift) & 0xFF, dc = (dst >> shift) & 0xFF;
            out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
        }
        // The alpha cannot pass 255: with a = 64 over an opaque pixel it is 64 + 191 = 255.
        return out | (a + ((dst >> 24) * (255 - a) + 127) / 255) << 24;
    };
    // The source's own alpha is fixed at 255, so the effective alpha equals the coverage and the
    // outer loop goes through each value from 0 to 255.
    for (unsigned coverage = 0; coverage < 256; ++coverage)
        for (unsigned sv = 0; sv < 256; ++sv)
            for (unsigned dv = 0; dv < 256; dv += 3) {
                // The three channels carry different values, so mixing up two channels that are
                // blended together would show.
                const Color src = rgba(sv, 255 - sv, sv ^ 0x5A, 255);
                const Color dst = rgba(255 - dv, dv, dv ^ 0xA5, dv);
                ASSERT_EQ(hh::libs::blendOver(dst, src, coverage), formula(dst, src, coverage))
                    << std::hex << src << " over " << dst << " at coverage " << std::dec << coverage;
            }
}

// A colour made ready once blends rows, two pixels at a time, at one
// coverage or at each pixel's own, exactly as blendOver blends each pixel.
TEST(Paint, BlendsEveryCoverageAsBlendOverDoes) {
    std::mt19937 random(11);
    // 257 pixels are an odd count and one more than the 256 coverage values, so each pass meets
    // all of them.
    std::vector<Color> row(257);
    for (Color color : {0xFF0CFC3Du, 0x00FFFFFFu, 0x01000000u, 0x64000000u, 0x80FFFFFFu, 0xAF9C9C9Cu, 0xFE123456u}) {
        hh::libs::Paint paint;
        // Prepared once per colour and then used for all 40 passes, so drawing must not alter what
        // prepare set up.
        paint.prepare(color);
        std::vector<std::uint8_t> coverage(row.size());
        for (int pass = 0; pass < 40; ++pass) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                row[i] = static_cast<Color>(random());
                // The shift of 7 per pass is odd, so a coverage value falls on the first pixel of
                // a pair in one pass and on the second in another.
                coverage[i] = static_cast<std::uint8_t>((i + pass * 7) % 256);
            }
            const int n = static_cast<int>(row.size()) - pass % 2; // an odd and an even count
            // Each method gets a copy of its own, because row has to keep the background that the
            // expected values are computed from.
            std::vector<Color> each = row, run = row;
            paint.overCoverage(each.data(), coverage.data(), n);
            paint.overRun(run.data(), n);
            for (int i = 0; i < static_cast<int>(row.size()); ++i) {
                // With an even count the last pixel, number 256, lies past n and must keep its old
                // value.
                const bool drawn = i < n;
                ASSERT_EQ(each[i], drawn ? hh::libs::blendOver(row[i], color, coverage[i]) : row[i])
                    << std::hex << color << " at coverage " << std::dec << int(coverage[i]) << ", pixel " << i;
                ASSERT_EQ(run[i], drawn ? hh::libs::blendOver(row[i], color, 255) : row[i])
                    << std::hex << color << " fully covered, pixel " << std::dec << i;
            }
        }
    }
}

TEST(Fill, CoversTheVisibleScreenOnly) {
    Screen s;
    fill(s.surface(), 0x11223344u);
    EXPECT_EQ(s.at(0, 0), 0x11223344u);
    EXPECT_EQ(s.at(479, 271), 0x11223344u);
    // Column 480 lies in the stride's gap beside the screen, and row 272 is the first one below
    // it.
    EXPECT_EQ(s.at(480, 0), kBorder);
    EXPECT_EQ(s.at(0, 272), kBorder);
}

// Drawing listed is done in order before the pixels are looked at or drawn
// over in part, dropped when a record covers the surface, and done at once in
// memory handed out or while nothing is put off.
namespace {
// Counts the marks that were really drawn, so that a record dropped from the list can be told from
// one drawn and then painted over.
int g_marks = 0;
// A record that reads: it moves pixel (0, 0) to (1, 0) and marks (0, 0).
void drawMark(const hh::libs::Surface &surface, const hh::libs::lists::Record &) {
    // The copy comes before the mark, so pixel (1, 0) keeps the colour that was there when the
    // record ran. After the first fill that must be 0x11111111, which proves the order.
    surface.pixels[1] = surface.pixels[0];
    surface.pixels[0] = 0x44444444u;
    ++g_marks;
}
} // namespace

// Each case begins with a listed fill of the screen and then takes its steps. Pixels are checked
// once before the final settle, to see what was still put off, and again after it, to see that the
// result equals drawing at once.
TEST(DrawLists, EndAsIfDrawnAtOnce) {
    namespace lists = hh::libs::lists;
    enum Step { kSettleElsewhere, kSettleHere, kMark, kFillWide, kHandOut, kFillAgain, kAtOnce };
    const struct {
        const char *name;
        std::vector<Step> steps;
        Color at00, at10, at500; // pixels (0, 0), (1, 0) and (500, 0) after the steps and a final settle
        Color at00BeforeSettle;  // pixel (0, 0) after the steps, before that settle
        int marks;               // marks drawn
    } cases[] = {
        {"looked at elsewhere: still listed", {kSettleElsewhere}, 0x11111111u, 0x11111111u, kBorder, kBorder, 0},
        {"looked at here: done", {kSettleHere}, 0x11111111u, 0x11111111u, kBorder, 0x11111111u, 0},
        {"a record that reads: after the fill", {kMark}, 0x44444444u, 0x11111111u, kBorder, kBorder, 1},
        {"filled again: the list dropped", {kMark, kFillAgain}, 0x33333333u, 0x33333333u, kBorder, kBorder, 0},
        {"a wider fill over it: the first done, then the wider",
         {kFillWide},
         0x22222222u,
         0x22222222u,
         0x22222222u,
         0x11111111u,
         0},
        {"wider fill, then the first again: wider done first",
         {kFillWide, kFillAgain},
         0x33333333u,
         0x33333333u,
         0x22222222u,
         0x22222222u,
         0},
        {"memory handed out: at once", {kHandOut, kFillAgain}, 0x33333333u, 0x33333333u, kBorder, 0x33333333u, 0},
        {"handed out after a fill: the fill done then", {kHandOut}, 0x11111111u, 0x11111111u, kBorder, 0x11111111u, 0},
        {"nothing put off: the list run, then at once",
         {kAtOnce, kMark},
         0x44444444u,
         0x11111111u,
         kBorder,
         0x44444444u,
         1},
    };
    for (const auto &c : cases) {
        Screen s;
        g_marks = 0;
        // Both surfaces start at the same address, but wide also spans columns 480 to 511. A fill
        // of the screen therefore does not cover wide, and pixel (500, 0) shows whether the wide
        // fill was drawn.
        const hh::libs::Surface screen = s.surface(), wide{s.pixels.data(), 512, 272, 512};
        lists::Record mark;
        mark.draw = drawMark;
        lists::fill(screen, 0x11111111u);
        for (Step step : c.steps) switch (step) {
            // Row 275 is in the buffer but below the 272 rows of both surfaces, so this look must
            // not run their lists.
            case kSettleElsewhere: lists::settle(s.pixels.data() + 512 * 275, 4); break;
            // Four bytes are one pixel, here (3, 100) in the middle of the screen.
            case kSettleHere: lists::settle(s.pixels.data() + 512 * 100 + 3, 4); break;
            // The false says that the record does not cover the surface, so the fill listed before
            // it must be kept.
            case kMark: lists::record(screen, mark, false); break;
            case kFillWide: lists::fill(wide, 0x22222222u); break;
            case kHandOut: lists::handedOut(s.pixels.data(), s.pixels.size() * sizeof(Color)); break;
            case kFillAgain: lists::fill(screen, 0x33333333u); break;
            // This setting is not tied to the surface, so it lasts beyond the case until it is
            // turned on again below.
            case kAtOnce: lists::putOff(false); break;
            }
        // Must come before settleAll, which would draw whatever is still listed and hide the
        // difference.
        EXPECT_EQ(s.at(0, 0), c.at00BeforeSettle) << c.name;
        lists::settleAll();
        EXPECT_EQ(s.at(0, 0), c.at00) << c.name;
        EXPECT_EQ(s.at(1, 0), c.at10) << c.name;
        EXPECT_EQ(s.at(500, 0), c.at500) << c.name;
        // Row 273 belongs to neither surface, so it keeps the marker in each case.
        EXPECT_EQ(s.at(0, 273), kBorder) << c.name;
        EXPECT_EQ(g_marks, c.marks) << c.name;
        // The pixels are freed at the end of this pass, so the lists must hold nothing about their
        // address from here on.
        lists::forget(s.pixels.data(), s.pixels.size() * sizeof(Color));
        // Undoes kAtOnce; without it, later cases would draw at once and fail their check before
        // the settle.
        lists::putOff(true);
    }
}

// A surface's last row is its own as much as any other: a look there runs its
// list, and a surface that meets it only in that row keeps the order drawn.
TEST(DrawLists, TheLastRowBelongsToItsSurface) {
    namespace lists = hh::libs::lists;
    enum Step { kFillScreen, kFillBelow, kFillScreenAgain, kSettleLastRow };
    const struct {
        const char *name;
        std::vector<Step> steps;
        // In the second case each fill meets a listed one in row 271 and makes it run first. The
        // last fill is still listed when the pixel is first read, so it shows 0x22222222 and turns
        // 0x33333333 with the settle.
        Color lastRowBeforeSettle, lastRow; // pixel (3, 271) before and after a final settle
    } cases[] = {
        {"looked at in the last row: done", {kFillScreen, kSettleLastRow}, 0x11111111u, 0x11111111u},
        {"a surface below sharing that row: drawn in order",
         {kFillScreen, kFillBelow, kFillScreenAgain},
         0x22222222u,
         0x33333333u},
    };
    for (const auto &c : cases) {
        Screen s;
        // Rows 271 and 272: the screen's last row and the one past it.
        const hh::libs::Surface screen = s.surface(), below{s.pixels.data() + 512 * 271, 480, 2, 512};
        for (Step step : c.steps) switch (step) {
            case kFillScreen: lists::fill(screen, 0x11111111u); break;
            case kFillBelow: lists::fill(below, 0x22222222u); break;
            case kFillScreenAgain: lists::fill(screen, 0x33333333u); break;
            // The pixel (3, 271) lies in the last row, where an end computed one row short would
            // miss it.
            case kSettleLastRow: lists::settle(s.pixels.data() + 512 * 271 + 3, 4); break;
            }
        EXPECT_EQ(s.at(3, 271), c.lastRowBeforeSettle) << c.name;
        lists::settleAll();
        EXPECT_EQ(s.at(3, 271), c.lastRow) << c.name;
        lists::forget(s.pixels.data(), s.pixels.size() * sizeof(Color));
    }
}

TEST(NewImage, RefusesSidesBeyondTheTextureLimit) {
    // Zero, negative and 513 are refused on either side, before a negative side could be turned
    // into a huge unsigned one.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {513, 1}, {1, 513}, {-1, 4}})
        EXPECT_EQ(newImage(w, h), nullptr) << w << "x" << h;
    ImagePtr image(newImage(300, 17), deleteImage);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->textureWidth, 512);
    EXPECT_EQ(image->textureHeight, 32);
}

// The pixels as made are there while the program has written none of those
// the image shows, and keep what they were when it writes some; a write to
// the texture's padding, or a read, leaves them.
TEST(NewImage, PixelsAsMadeLastUntilTheProgramWritesOne) {
    // For a 300 x 17 image the last pixel shown is at 512 * 16 + 299. Writes are noticed by whole
    // pages: with 4096-byte pages the shown pixels end in page 8, while row 31 starts in page 15
    // and is not looked at. Padding in a page that also holds shown pixels would count as written.
    // Storing an equal value counts too, since no pixel is compared.
    const struct {
        const char *name;
        std::function<void(Image &)> program;
        bool kept;
    } cases[] = {
        {"nothing done", [](Image &) {}, true},
        {"every pixel read", [](Image &im) { EXPECT_EQ(std::count(im.data, im.data + 512 * 32, 0u), 512 * 32); }, true},
        {"the padding after the last row written", [](Image &im) { im.data[512 * 31] = 1; }, true},
        {"the first pixel written", [](Image &im) { im.data[0] = 1; }, false},
        {"the last pixel shown written", [](Image &im) { im.data[512 * 16 + 299] = 1; }, false},
        {"the same value written", [](Image &im) { im.data[512 * 8] = 0; }, false},
        {"data pointed elsewhere", [](Image &im) { im.data += 1; }, false},
        {"taller than made", [](Image &im) { im.imageHeight = 32; }, true}, // within its texture, unwritten
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image(newImage(300, 17), deleteImage);
        ASSERT_TRUE(image);
        // Taken before the program's step, so that the same pointer can be read afterwards to see
        // that its pixels did not change.
        const Color *asMade = pixelsAsMade(*image);
        ASSERT_NE(asMade, nullptr) << "the host cannot tell a written pixel: /proc/self/pagemap or memfd missing";
        Color *data = image->data;
        c.program(*image);
        EXPECT_EQ(pixelsAsMade(*image) != nullptr, c.kept);
        // Holds even in the case that writes 1 to the first pixel: the write goes to the program's
        // own copy of the page.
        EXPECT_EQ(asMade[0], 0u);
        image->data = data; // deleteImage frees what it made whatever the fields say
    }
    // A decoded image: its pixels as made are the decoded ones.
    PngSpec spec = makeSpec(2, 2, PNG_COLOR_TYPE_RGBA);
    spec.samples = [](int x, int y) { return std::vector<unsigned>{10u * x, 20u * y, 30, 255}; };
    ImagePtr decoded = decode(encodePng(spec));
    ASSERT_TRUE(decoded);
    const Color *asMade = pixelsAsMade(*decoded);
    ASSERT_NE(asMade, nullptr);
    // The texture is 2 pixels wide, so this is index 3, the pixel (1, 1), with samples 10, 20, 30
    // and 255.
    EXPECT_EQ(asMade[decoded->textureWidth + 1], rgba(10, 20, 30, 255));
    EXPECT_EQ(decoded->data[decoded->textureWidth + 1], rgba(10, 20, 30, 255));
    // After this write the two views differ: the program reads 0, while the pixels as made keep
    // the decoded colour for a drawing that was put off.
    decoded->data[decoded->textureWidth + 1] = 0;
    EXPECT_EQ(pixelsAsMade(*decoded), nullptr);
    EXPECT_EQ(asMade[decoded->textureWidth + 1], rgba(10, 20, 30, 255));
}
