// The PNG writer against a reading of its files done here with zlib's own
// inflate: every chunk's CRC, the joined stream's Adler-32 and the pixels
// after undoing the filters, for every pixel layout and band cut.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "png/PngWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// PNG stores its integers most significant byte first. Each byte is widened to unsigned before its
// shift, since a promoted int could overflow at bit 31. The bytes 0, 0, 1, 44 give 300.
std::uint32_t Big32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// What a file holds, as read back.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    // A colourType still at -1 means that no IHDR was read.
    int depth = 0, colourType = -1;
    std::vector<std::string> chunks;  // their types, in order
    Bytes pixels;                     // rows unfiltered, top first
    // To be checked before anything else: after a fault the other fields may be only partly
    // filled.
    std::string fault;                // empty when the file read cleanly
};

// Holds for the colour types of the layouts tested here, 0, 2 and 6; any other value counts as
// four channels.
int Channels(int colourType) { return colourType == 0 ? 1 : colourType == 2 ? 3 : 4; }

// Works in three passes: walk the chunks and gather the IDAT bodies, inflate them as one stream,
// then undo each row's filter. A fault in one pass returns before the next, which relies on what
// the earlier one found.
Decoded Decode(const Bytes& png) {
    Decoded d;
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
        d.fault = "no signature";
        return d;
    }
    Bytes idat;
    std::size_t at = 8;
    // Twelve bytes is the smallest chunk: length, type and CRC of four bytes each around an empty
    // body.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = Big32(&png[at]);
        // A body running past the end stops the walk with `at` short of the file's size, which the
        // check after the loop reports.
        if (at + 12 + length > png.size()) break;
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const std::uint8_t* body = &png[at + 8];
        // The CRC covers the type and the body but not the length field, hence the start at `at +
        // 4` and the four extra bytes.
        const auto crc = static_cast<std::uint32_t>(crc32(0, &png[at + 4], length + 4));
        if (crc != Big32(body + length)) d.fault = "bad CRC in " + type;
        d.chunks.push_back(type);
        if (type == "IHDR") {
            d.width = Big32(body);
            d.height = Big32(body + 4);
            d.depth = body[8];
            d.colourType = body[9];
        } else if (type == "IDAT") {
            // Chunk borders mean nothing to the zlib stream, so the bodies are joined before any
            // inflating.
            idat.insert(idat.end(), body, body + length);
        }
        at += 12 + length;
        // Tested after `at` has moved past the chunk, so that bytes following IEND leave `at`
        // different from the size.
        if (type == "IEND") break;
    }
    if (at != png.size()) d.fault = "bytes after IEND or a cut chunk";
    if (!d.fault.empty()) return d;

    // Whole bytes per pixel, the distance to the filters' left neighbour: 2 for 16-bit grey, 4 for
    // 8-bit RGBA.
    const std::size_t bpp = static_cast<std::size_t>(Channels(d.colourType) * d.depth / 8);
    const std::size_t stride = d.width * bpp;
    // Each row has a filter byte in front. The one spare byte lets a stream that is a byte too
    // long inflate and be caught by the size check below.
    Bytes raw(d.height * (stride + 1) + 1);
    uLongf rawSize = raw.size();
    // uncompress reads the zlib header and checks the stream's Adler-32.
    const int result = uncompress(raw.data(), &rawSize, idat.data(), idat.size());
    if (result != Z_OK) {
        d.fault = "inflate says " + std::to_string(result);
        return d;
    }
    if (rawSize != d.height * (stride + 1)) {
        d.fault = "the stream holds " + std::to_string(rawSize) + " bytes";
        return d;
    }
    // The row above the first counts as zeros, as the PNG filters require.
    Bytes above(stride, 0), row(stride);
    for (std::size_t y = 0; y < d.height; ++y) {
        const std::uint8_t* line = &raw[y * (stride + 1)];
        const int filter = line[0];
        for (std::size_t i = 0; i < stride; ++i) {
            // Left, above and upper left, all taken from bytes already unfiltered; left of the
            // first pixel they are zero.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = above[i];
            const int c = i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
                case 0: break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                // The sum is taken in int, not in a byte: 200 and 100 give 150.
                case 3: predicted = (a + b) / 2; break;
                case 4: {
                    const int p = a + b - c;
                    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    // The order of the tests settles ties: left, then above, then upper left. With
                    // a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is
                    // chosen.
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: d.fault = "filter " + std::to_string(filter); return d;
            }
            // Filters work modulo 256, so the cast wraps: 250 plus a prediction of 10 gives 4.
            row[i] = static_cast<std::uint8_t>(line[1 + i] + predicted);
        }
        d.pixels.insert(d.pixels.end(), row.begin(), row.end());
        above = row;
    }
    return d;
}

// Pixels with smooth stretches and sudden steps, so that every filter has
// work and the predictors' choices matter.
Bytes TestPixels(const PngImage& image, unsigned seed) {
    Bytes pixels(PngRowBytes(image) * static_cast<std::size_t>(image.height));
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // About one byte in sixteen is a jump to an arbitrary value; the others follow a ramp
        // rising by one every seven bytes, with 0 to 3 added.
        pixels[i] = (state >> 28) == 0 ? static_cast<std::uint8_t>(state >> 20)
                                       : static_cast<std::uint8_t>(i / 7 + (state >> 30));
    }
    return pixels;
}

// Encode `image` in bands of `bandRows`, each on a fresh or a reused
// deflater, through a PngWriter into memory.
Bytes EncodeInBands(const PngImage& image, const Bytes& pixels, int bandRows) {
    Bytes png;
    PngWriter writer(image, [&png](const std::uint8_t* data, std::size_t size) {
        png.insert(png.end(), data, data + size);
        return true;
    });
    EXPECT_TRUE(writer.WriteHead());
    PngBandDeflater reused;
    PngBand band;
    const std::size_t rowBytes = PngRowBytes(image);
    for (int first = 0, n = 0; first < image.height; first += bandRows, ++n) {
        // The last band may be shorter: 23 rows in bands of 16 make rows 0 to 15 and 16 to 22.
        const int last = std::min(image.height, first + bandRows);
        PngBandDeflater fresh;
        // Even bands share one deflater, so Begin must clear whatever the band before left in it.
        PngBandDeflater& deflater = n % 2 == 0 ? reused : fresh;
        EXPECT_TRUE(deflater.Begin(image, &band));
        for (int y = first; y < last; ++y) {
            EXPECT_TRUE(deflater.AddRow(&pixels[static_cast<std::size_t>(y) * rowBytes]));
        }
        // Only the band that reaches the bottom row may end the joined stream.
        EXPECT_TRUE(deflater.End(last == image.height));
        EXPECT_TRUE(writer.WriteBand(band));
    }
    EXPECT_TRUE(writer.Complete());
    return png;
}

TEST(PngWriter, BandsJoinIntoOneStreamThatInflatesToThePixelsInEveryLayout) {
    struct Layout {
        PngPixels pixels;
        int depth, colourType;
    };
    const Layout layouts[] = {{PngPixels::kGrey8, 8, 0},
                              {PngPixels::kGrey16, 16, 0},
                              {PngPixels::kRgb8, 8, 2},
                              {PngPixels::kRgba8, 8, 6}};
    const PngFilter filters[] = {PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage,
                                 PngFilter::kPaeth};
    const int sizes[][2] = {{1, 1}, {2, 2}, {37, 23}, {300, 41}};
    for (const Layout& layout : layouts) {
        for (const PngFilter filter : filters) {
            for (const auto& size : sizes) {
                PngImage image;
                image.width = size[0];
                image.height = size[1];
                image.pixels = layout.pixels;
                image.filter = filter;
                const Bytes pixels = TestPixels(image, static_cast<unsigned>(size[0] * 31));
                // 16 exceeds the smaller heights, and the last entry puts the whole image in one
                // band.
                for (const int bandRows : {1, 3, 16, size[1]}) {
                    SCOPED_TRACE(testing::Message()
                                 << "layout " << static_cast<int>(layout.pixels) << ", filter "
                                 << static_cast<int>(filter) << ", " << size[0] << " x " << size[1]
                                 << " in bands of " << bandRows);
                    const Decoded d = Decode(EncodeInBands(image, pixels, bandRows));
                    ASSERT_EQ(d.fault, "");
                    EXPECT_EQ(d.width, static_cast<std::uint32_t>(size[0]));
                    EXPECT_EQ(d.height, static_cast<std::uint32_t>(size[1]));
                    EXPECT_EQ(d.depth, layout.depth);
                    EXPECT_EQ(d.colourType, layout.colourType);
                    // Rounded up, so a short last band counts: 23 rows in threes make (23 + 2) / 3
                    // = 8.
                    const std::size_t bands = (size[1] + bandRows - 1) / bandRows;
                    EXPECT_EQ(d.chunks.size(), 2 + bands) << "IHDR, an IDAT a band, IEND";
                    EXPECT_EQ(d.chunks.front(), "IHDR");
                    EXPECT_EQ(d.chunks.back(), "IEND");
                    EXPECT_TRUE(d.pixels == pixels);
                }
            }
        }
    }
}

TEST(PngWriter, EncodePngImageGivesTheBandsOwnFile) {
    PngImage image;
    image.width = 64;
    image.height = 50;
    image.pixels = PngPixels::kRgba8;
    const Bytes pixels = TestPixels(image, 3);
    const Bytes whole = EncodePngImage(image, pixels.data());
    const Decoded d = Decode(whole);
    ASSERT_EQ(d.fault, "");
    EXPECT_TRUE(d.pixels == pixels);
    // Byte for byte the same file, not merely the same pixels, when a single band holds every row.
    EXPECT_EQ(whole, EncodeInBands(image, pixels, image.height));
    // An image without columns gives no bytes at all, not a head without pixels.
    image.width = 0;
    EXPECT_TRUE(EncodePngImage(image, pixels.data()).empty());
}

TEST(PngWriter, RefusesBandsThatDoNotAddUpToTheImageAndStopsWhenTheSinkFails) {
    PngImage image;
    image.width = 8;
    image.height = 4;
    image.pixels = PngPixels::kGrey8;
    const Bytes pixels = TestPixels(image, 9);
    // A band of `rows` rows from the top, ended as the last or not.
    const auto band = [&](int rows, bool last) {
        PngBandDeflater deflater;
        PngBand made;
        EXPECT_TRUE(deflater.Begin(image, &made));
        // Rows are 8 bytes apart, for 8 columns of one byte each. The deflater is gone by the time
        // a writer gets the band.
        for (int y = 0; y < rows; ++y) EXPECT_TRUE(deflater.AddRow(&pixels[8 * y]));
        EXPECT_TRUE(deflater.End(last));
        return made;
    };
    const auto discard = [](const std::uint8_t*, std::size_t) { return true; };
    {
        PngWriter writer(image, discard);
        // The band itself is complete and marked last, so the missing head is the only reason to
        // refuse it.
        EXPECT_FALSE(writer.WriteBand(band(4, true))) << "a band before the head";
    }
    {
        PngWriter writer(image, discard);
        ASSERT_TRUE(writer.WriteHead());
        EXPECT_FALSE(writer.WriteBand(band(3, true))) << "the last band short of the height";
        EXPECT_FALSE(writer.Complete());
    }
    {
        PngWriter writer(image, discard);
        ASSERT_TRUE(writer.WriteHead());
        EXPECT_TRUE(writer.WriteBand(band(2, false)));
        // Two rows are in already, so three more would make five of four.
        EXPECT_FALSE(writer.WriteBand(band(3, false))) << "more rows than the image has";
        EXPECT_FALSE(writer.WriteBand(band(2, false))) << "the image's end not marked last";
        // The two refusals above must leave the row count at two, or this fitting band would be
        // refused as well.
        EXPECT_TRUE(writer.WriteBand(band(2, true)));
        EXPECT_TRUE(writer.Complete());
        EXPECT_FALSE(writer.WriteBand(band(2, true))) << "nothing after the end";
    }
    {
        int calls = 0;
        // The sink accepts two calls and fails the third, whether that falls in the head or in the
        // band; the && below then skips the band if the head has failed.
        PngWriter writer(image, [&calls](const std::uint8_t*, std::size_t) { return ++calls < 3; });
        EXPECT_FALSE(writer.WriteHead() && writer.WriteBand(band(4, true)));
        EXPECT_EQ(calls, 3) << "nothing more asked of a sink that failed";
    }
}

}  // namespace
