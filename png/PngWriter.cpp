// PngWriter: row filters, zlib's raw deflate per band, and the chunks.
#include "png/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The zlib header: deflate with a window of up to 32 KiB (CMF 0x78; the
// stream refers back to none), "fastest" level (FLEVEL 0), no dictionary;
// the two bytes read as a multiple of 31.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};
static_assert((kZlibHeader[0] * 256 + kZlibHeader[1]) % 31 == 0);

// Huffman coding alone, no matching: what filtering leaves of a terrain map
// is small differences without repeats, which matching codes no smaller and
// takes longer to find. Memory level 9 makes the largest blocks, which code
// a little smaller and faster. The window stays the largest although nothing
// looks back into it: each time deflate moves on by a window it walks its
// whole hash table, so a small window makes that walk frequent.
constexpr int kStrategy = Z_HUFFMAN_ONLY;
constexpr int kLevel = Z_DEFAULT_COMPRESSION;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 9;

// A chunk may hold up to 2^31 - 1 bytes.
constexpr std::size_t kMaxChunk = 0x7FFFFFFF;

// Bytes of filtered rows a band of EncodePngImage holds at most.
constexpr std::size_t kEncodeBandBytes = std::size_t{8} << 20;

void PutBig32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

std::uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Filter `row` (n bytes, bpp a pixel) against `above` into out[0] (the filter
// type) and out[1 .. n].
void FilterRow(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t n,
               int bpp, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(filter);
    std::uint8_t* f = out + 1;
    const auto b = static_cast<std::size_t>(bpp);
    const std::size_t head = std::min(b, n);
    switch (filter) {
        case PngFilter::kSub:
            for (std::size_t i = 0; i < head; ++i) f[i] = row[i];
            for (std::size_t i = b; i < n; ++i)
                f[i] = static_cast<std::uint8_t>(row[i] - row[i - b]);
            break;
        case PngFilter::kUp:
            for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<std::uint8_t>(row[i] - above[i]);
            break;
        case PngFilter::kAverage:
            for (std::size_t i = 0; i < head; ++i) {
                f[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
            }
            for (std::size_t i = b; i < n; ++i) {
                f[i] = static_cast<std::uint8_t>(row[i] - ((row[i - b] + above[i]) >> 1));
            }
            break;
        case PngFilter::kPaeth:
            for (std::size_t i = 0; i < head; ++i) {
                f[i] = static_cast<std::uint8_t>(row[i] - above[i]);
            }
            for (std::size_t i = b; i < n; ++i) {
                f[i] = static_cast<std::uint8_t>(
                    row[i] - PaethPredictor(row[i - b], above[i], above[i - b]));
            }
            break;
    }
}

}  // namespace

int PngBytesPerPixel(PngPixels pixels) {
    switch (pixels) {
        case PngPixels::kGrey8: return 1;
        case PngPixels::kGrey16: return 2;
        case PngPixels::kRgb8: return 3;
        case PngPixels::kRgba8: return 4;
    }
    return 4;
}

std::size_t PngRowBytes(const PngImage& image) {
    return image.width > 0 ? static_cast<std::size_t>(image.width) *
                                 static_cast<std::size_t>(PngBytesPerPixel(image.pixels))
                           : 0;
}

// ---- PngBandDeflater -----------------------------------------------------------

struct PngBandDeflater::State {
    z_stream stream{};
    bool ready = false;  // deflateInit2 has succeeded
    PngImage image;
    std::size_t rowBytes = 0;
    PngBand* band = nullptr;
    // Deflate's output for the band under way, copied into the band at its
    // end: the room deflate is given is far more than a band needs, and a
    // band kept waiting to be written holds only what it needs.
    std::vector<std::uint8_t> out;
    std::size_t used = 0;  // bytes of `out` filled
    std::vector<std::uint8_t> previous;
    std::vector<std::uint8_t> filtered;

    ~State() {
        if (ready) deflateEnd(&stream);
    }

    // Feed what stream.next_in holds, with `flush`, growing the band's buffer
    // as deflate asks for room.
    //
    // The output must not depend on which thread or buffer made it, so the
    // buffer grows the same way for the same rows, and a flush gets room
    // enough to end in one call: deflate called again with the same flush
    // after it filled the room would add a second empty block. What a flush
    // emits is the block under way, at most 32768 literals of at most 15 bits
    // with its code tables (or stored, no larger than its 32768 bytes);
    // 128 KiB is more than twice that.
    bool Deflate(int flush) {
        const std::size_t least = flush == Z_NO_FLUSH ? 4096 : 128 * 1024;
        for (;;) {
            if (out.size() - used < least) {
                out.resize(std::max(2 * out.size(), used + least + 64 * 1024));
            }
            stream.next_out = out.data() + used;
            const std::size_t room = std::min<std::size_t>(out.size() - used, 1u << 30);
            stream.avail_out = static_cast<uInt>(room);
            const int result = deflate(&stream, flush);
            used += room - stream.avail_out;
            if (result == Z_STREAM_END) return true;
            if (result != Z_OK && result != Z_BUF_ERROR) return false;
            // Done when all input is taken and deflate left room unused: it
            // has nothing more to give for this flush.
            if (stream.avail_in == 0 && stream.avail_out != 0 && flush != Z_FINISH) return true;
            if (result == Z_BUF_ERROR && stream.avail_out != 0) return false;
        }
    }
};

PngBandDeflater::PngBandDeflater() : m_state(new State) {}

PngBandDeflater::~PngBandDeflater() = default;

bool PngBandDeflater::Begin(const PngImage& image, PngBand* band) {
    State& s = *m_state;
    if (!s.ready) {
        // Raw deflate (negative window bits): the writer puts the one zlib
        // header and trailer around all the bands.
        if (deflateInit2(&s.stream, kLevel, Z_DEFLATED, -kWindowBits, kMemoryLevel, kStrategy) !=
            Z_OK) {
            return false;
        }
        s.ready = true;
    } else if (deflateReset(&s.stream) != Z_OK) {
        return false;
    }
    s.image = image;
    s.rowBytes = PngRowBytes(image);
    s.band = band;
    s.used = 0;
    // Emptied, their memory kept: `out` grows again as it did for the last
    // band, so that the same rows meet the same room.
    s.out.clear();
    band->deflated.clear();
    band->crc = 0;
    band->adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
    band->length = 0;
    band->rows = 0;
    band->last = false;
    s.previous.resize(s.rowBytes);
    s.filtered.resize(s.rowBytes + 1);
    return true;
}

bool PngBandDeflater::AddRow(const std::uint8_t* pixels) {
    State& s = *m_state;
    PngBand& band = *s.band;
    const PngFilter filter = band.rows == 0 ? PngFilter::kSub : s.image.filter;
    FilterRow(filter, pixels, s.previous.data(), s.rowBytes, PngBytesPerPixel(s.image.pixels),
              s.filtered.data());
    std::memcpy(s.previous.data(), pixels, s.rowBytes);
    band.adler =
        static_cast<std::uint32_t>(adler32_z(band.adler, s.filtered.data(), s.filtered.size()));
    band.length += s.filtered.size();
    ++band.rows;
    s.stream.next_in = s.filtered.data();
    std::size_t left = s.filtered.size();
    // avail_in is 32 bits wide; a row of a 16385-pixel RGBA image is far below.
    while (left > 0) {
        const std::size_t take = std::min<std::size_t>(left, 1u << 30);
        s.stream.avail_in = static_cast<uInt>(take);
        if (!s.Deflate(Z_NO_FLUSH)) return false;
        left -= take;
    }
    return true;
}

bool PngBandDeflater::End(bool last) {
    State& s = *m_state;
    PngBand& band = *s.band;
    s.stream.next_in = nullptr;
    s.stream.avail_in = 0;
    // A band that others follow ends on a byte boundary with no final block,
    // so that the next band's raw deflate data may be appended as it is.
    if (!s.Deflate(last ? Z_FINISH : Z_SYNC_FLUSH)) return false;
    band.deflated.assign(s.out.begin(), s.out.begin() + static_cast<std::ptrdiff_t>(s.used));
    band.crc = static_cast<std::uint32_t>(crc32_z(0, band.deflated.data(), band.deflated.size()));
    band.last = last;
    return true;
}

// ---- PngWriter -----------------------------------------------------------------

PngWriter::PngWriter(const PngImage& image, Sink sink) : m_image(image), m_sink(std::move(sink)) {}

bool PngWriter::WriteChunk(const char type[4], const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    PutBig32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, head + 4, 4));
    // zlib answers a null buffer with the CRC's starting value, not this one.
    if (size > 0) crc = static_cast<std::uint32_t>(crc32_z(crc, data, size));
    std::uint8_t tail[4];
    PutBig32(tail, crc);
    return m_sink(head, sizeof head) && (size == 0 || m_sink(data, size)) &&
           m_sink(tail, sizeof tail);
}

bool PngWriter::WriteHead() {
    if (m_started || m_image.width <= 0 || m_image.height <= 0) return false;
    m_started = true;
    static const std::uint8_t kColourType[] = {0, 0, 2, 6};
    std::uint8_t header[13];
    PutBig32(header, static_cast<std::uint32_t>(m_image.width));
    PutBig32(header + 4, static_cast<std::uint32_t>(m_image.height));
    header[8] = m_image.pixels == PngPixels::kGrey16 ? 16 : 8;  // bits a sample
    header[9] = kColourType[static_cast<int>(m_image.pixels)];
    header[10] = 0;  // deflate
    header[11] = 0;  // the five adaptive filters
    header[12] = 0;  // not interlaced
    return m_sink(kSignature, sizeof kSignature) && WriteChunk("IHDR", header, sizeof header);
}

bool PngWriter::WriteBand(const PngBand& band) {
    if (!m_started || m_complete) return false;
    const std::uint64_t rows = m_rows + band.rows;
    const auto height = static_cast<std::uint64_t>(m_image.height);
    if (band.length != band.rows * (PngRowBytes(m_image) + 1) || rows > height ||
        band.last != (rows == height)) {
        return false;
    }
    const bool first = m_rows == 0;
    const std::size_t size =
        (first ? sizeof kZlibHeader : 0) + band.deflated.size() + (band.last ? 4 : 0);
    if (size > kMaxChunk) return false;

    m_adler = static_cast<std::uint32_t>(
        adler32_combine(m_adler, band.adler, static_cast<z_off_t>(band.length)));
    std::uint8_t trailer[4];
    PutBig32(trailer, m_adler);

    // The chunk's CRC from its parts: the band's own CRC was taken on its
    // thread and is only combined here, so that joining stays cheap.
    std::uint8_t head[8 + sizeof kZlibHeader];
    PutBig32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, "IDAT", 4);
    std::memcpy(head + 8, kZlibHeader, sizeof kZlibHeader);
    const std::size_t headSize = first ? sizeof head : 8;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, head + 4, headSize - 4));
    crc = static_cast<std::uint32_t>(
        crc32_combine(crc, band.crc, static_cast<z_off_t>(band.deflated.size())));
    if (band.last) crc = static_cast<std::uint32_t>(crc32_z(crc, trailer, sizeof trailer));
    std::uint8_t tail[4 + 4];
    std::memcpy(tail, trailer, 4);
    PutBig32(tail + 4, crc);

    if (!m_sink(head, headSize)) return false;
    if (!band.deflated.empty() && !m_sink(band.deflated.data(), band.deflated.size())) return false;
    if (band.last ? !m_sink(tail, 8) : !m_sink(tail + 4, 4)) return false;
    m_rows = rows;
    if (!band.last) return true;
    m_complete = true;
    return WriteChunk("IEND", nullptr, 0);
}

std::vector<std::uint8_t> EncodePngImage(const PngImage& image, const std::uint8_t* pixels) {
    std::vector<std::uint8_t> png;
    PngWriter writer(image, [&png](const std::uint8_t* data, std::size_t size) {
        png.insert(png.end(), data, data + size);
        return true;
    });
    if (!writer.WriteHead()) return {};
    const std::size_t rowBytes = PngRowBytes(image);
    const std::size_t bandRows = std::max<std::size_t>(1, kEncodeBandBytes / (rowBytes + 1));
    PngBandDeflater deflater;
    PngBand band;
    const auto height = static_cast<std::size_t>(image.height);
    for (std::size_t first = 0; first < height; first += bandRows) {
        const std::size_t last = std::min(height, first + bandRows);
        if (!deflater.Begin(image, &band)) return {};
        for (std::size_t y = first; y < last; ++y) {
            if (!deflater.AddRow(pixels + y * rowBytes)) return {};
        }
        if (!deflater.End(last == height) || !writer.WriteBand(band)) return {};
    }
    return png;
}
