// PngWriter: PNG files made band by band. Each band of rows is filtered and
// compressed on its own (on whatever thread the caller likes), and the bands
// are then joined, in order, into one zlib stream the way pigz joins its
// blocks: every band but the last ends with a sync flush (the byte-aligned end
// of an empty stored block), the last one with deflate's final block, and the
// stream's Adler-32 is the bands' own combined. Each band becomes one IDAT
// chunk as it is joined, so a file can be written out while later bands are
// still being made. zlib does the deflate and every checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The layout of a row's pixels.
enum class PngPixels {
    kGrey8,   // one byte a pixel
    kGrey16,  // two bytes a pixel, the most significant first
    kRgb8,    // red, green, blue
    kRgba8,   // red, green, blue, alpha (not premultiplied)
};

// The filter of every row that has a row above it in its band. The first row
// of a band cannot see the row above it, which another band holds; it takes
// Sub, which looks only to its left.
enum class PngFilter : std::uint8_t { kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

struct PngImage {
    int width = 0;   // 1 or more
    int height = 0;  // 1 or more
    PngPixels pixels = PngPixels::kRgba8;
    PngFilter filter = PngFilter::kPaeth;
};

int PngBytesPerPixel(PngPixels pixels);

// Bytes of one row's pixels (the filter byte not counted).
std::size_t PngRowBytes(const PngImage& image);

// One band's part of the image data.
struct PngBand {
    std::vector<std::uint8_t> deflated;  // its deflate blocks, the stream's last when `last`
    std::uint32_t crc = 0;               // CRC-32 of `deflated`
    std::uint32_t adler = 1;             // Adler-32 of its filtered rows
    std::uint64_t length = 0;            // bytes of filtered rows, filter bytes counted
    std::uint64_t rows = 0;
    bool last = false;
};

// Filters and compresses bands of rows, one band after another, into PngBands.
// One deflater serves one thread; it keeps zlib's state from band to band.
class PngBandDeflater {
public:
    PngBandDeflater();
    ~PngBandDeflater();
    PngBandDeflater(const PngBandDeflater&) = delete;
    PngBandDeflater& operator=(const PngBandDeflater&) = delete;

    // Start a band of `image` whose data goes into `band`, which is emptied
    // (its buffer is kept for reuse). False when zlib cannot be set up.
    bool Begin(const PngImage& image, PngBand* band);
    // The band's next row: PngRowBytes(image) bytes of pixels.
    bool AddRow(const std::uint8_t* pixels);
    // End the band: with `last`, the image's last band, the one that ends the
    // deflate stream. The band is then complete, its CRC taken.
    bool End(bool last);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Writes one PNG file through `sink`, in order: the signature and header,
// then each band's IDAT chunk as it is given (the zlib header with the first,
// the stream's Adler-32 with the last), then the end chunk after the last.
class PngWriter {
public:
    // Writes `size` bytes or says false; the writer then stops.
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    PngWriter(const PngImage& image, Sink sink);

    // The signature and IHDR.
    bool WriteHead();
    // The next band, in row order. False when the sink fails, or when the
    // bands so far do not add up to the image (too many rows, or the last
    // band short of the height).
    bool WriteBand(const PngBand& band);
    // Whether the last band has been written: the file is complete.
    bool Complete() const { return m_complete; }

private:
    bool WriteChunk(const char type[4], const std::uint8_t* data, std::size_t size);

    PngImage m_image;
    Sink m_sink;
    std::uint32_t m_adler = 1;
    std::uint64_t m_rows = 0;
    bool m_started = false;
    bool m_complete = false;
};

// A whole image in memory: height rows of PngRowBytes(image) bytes, top row
// first, encoded on the calling thread. Empty when it cannot be encoded.
std::vector<std::uint8_t> EncodePngImage(const PngImage& image, const std::uint8_t* pixels);
