// Bands: a band's rows through the world's stages into the maps' pixels and
// their compressors; the ordered pipeline over the synthesis's threads.
#include "export/Bands.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>

#include "platform/Signals.h"
#include "synth/RowBands.h"

namespace {

// Each map's pixels, and the filter that measured smallest on the terrain
// (Paeth on the heights, which are smooth both ways; Average on the colours,
// whose blotches Paeth tends to guess from the wrong neighbour).
constexpr PngPixels kMapPixels[kMapCount] = {PngPixels::kGrey8, PngPixels::kGrey16,
                                             PngPixels::kRgb8};
constexpr PngFilter kMapFilters[kMapCount] = {PngFilter::kPaeth, PngFilter::kPaeth,
                                              PngFilter::kAverage};

}  // namespace

int ExportStop::Signal() {
    const int caught = m_nCaught.load(std::memory_order_relaxed);
    if (caught != 0 || m_nSignals < 0) return caught;
    const int taken = TakeEndSignal(m_nSignals);
    if (taken == 0) return m_nCaught.load(std::memory_order_relaxed);
    int none = 0;
    m_nCaught.compare_exchange_strong(none, taken);
    return m_nCaught.load();
}

// Whole rows of about a 256th of the samples, but at least 4096 and at most
// 16384 of them. Small bands keep the cores busy to the end: the last band
// to finish holds up the rest by about half of one, and the bands in flight
// take a few MB whatever the size. Large ones keep the blocks mostly data:
// each band ends its own deflate blocks, with their code tables and a flush
// marker. From the width alone, so that the same size always cuts the same
// bands and makes the same files.
int BandRows(int columns) {
    const std::int64_t samples =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(columns) * columns / 256, 4096, 16384);
    return static_cast<int>(
        std::clamp<std::int64_t>((samples + columns - 1) / columns, 1, columns));
}

ExportBands::Workspace::Workspace(int columns)
    : heights(static_cast<std::size_t>(columns)),
      grass(static_cast<std::size_t>(columns)),
      rock(static_cast<std::size_t>(columns)),
      snow(static_cast<std::size_t>(columns)),
      colours(static_cast<std::size_t>(columns)),
      heights16(static_cast<std::size_t>(columns)),
      grey(static_cast<std::size_t>(columns)),
      grey16(static_cast<std::size_t>(columns) * 2),
      rgb(static_cast<std::size_t>(columns) * 3) {}

ExportBands::ExportBands(const World& world, const Region& region, OutputFiles& files,
                         const int* fileIndex, ProgressBar& progress, ExportStop& stop,
                         std::uint8_t* wholeHeights, Colour* wholeColours)
    : m_world(world),
      m_region(region),
      m_nBandRows(BandRows(region.columns)),
      m_nBandCount((region.rows + m_nBandRows - 1) / m_nBandRows),
      m_files(files),
      m_progress(progress),
      m_stop(stop),
      m_pWholeHeights(wholeHeights),
      m_pWholeColours(wholeColours) {
    for (int i = 0; i < kMapCount; ++i) {
        m_images[i].width = region.columns;
        m_images[i].height = region.rows;
        m_images[i].pixels = kMapPixels[i];
        m_images[i].filter = kMapFilters[i];
        m_fileIndex[i] = fileIndex[i];
    }
}

bool ExportBands::WriteHeads() {
    m_writers.reserve(kMapCount);
    for (int i = 0; i < kMapCount; ++i) {
        const int index = m_fileIndex[i];
        m_writers.emplace_back(m_images[i],
                               [this, index](const std::uint8_t* data, std::size_t size) {
                                   return m_files.Write(index, data, size, m_writeError);
                               });
        if (!m_writers.back().WriteHead()) {
            Fail(m_writeError);
            return false;
        }
    }
    return true;
}

ExportBands::Result ExportBands::Make(int band, Workspace& space, Band& out) {
    const int first = band * m_nBandRows;
    const int last = std::min(m_region.rows, first + m_nBandRows);
    for (int i = 0; i < kMapCount; ++i) {
        if (!space.deflaters[i].Begin(m_images[i], &out.maps[i])) return Result::kFailed;
    }
    const StageMaps row{space.heights.data(), space.heights16.data(), space.grass.data(),
                        space.rock.data(),    space.snow.data(),      space.colours.data()};
    const auto columns = static_cast<std::size_t>(m_region.columns);
    for (int y = first; y < last; ++y) {
        if (Stopped()) return Result::kStopped;
        m_world.SynthesiseBand(m_region, y, y + 1, row);
        for (std::size_t x = 0; x < columns; ++x) {
            space.grey[x] = static_cast<std::uint8_t>(RedOf(space.heights[x]));
            const std::uint16_t h16 = space.heights16[x];
            space.grey16[2 * x] = static_cast<std::uint8_t>(h16 >> 8);
            space.grey16[2 * x + 1] = static_cast<std::uint8_t>(h16);
            const Colour c = space.colours[x];
            space.rgb[3 * x] = static_cast<std::uint8_t>(RedOf(c));
            space.rgb[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(c));
            space.rgb[3 * x + 2] = static_cast<std::uint8_t>(BlueOf(c));
        }
        if (m_pWholeHeights != nullptr) {
            const std::size_t at = static_cast<std::size_t>(y) * columns;
            std::copy(space.grey.begin(), space.grey.end(), m_pWholeHeights + at);
            std::copy(space.colours.begin(), space.colours.end(), m_pWholeColours + at);
        }
        if (!space.deflaters[0].AddRow(space.grey.data()) ||
            !space.deflaters[1].AddRow(space.grey16.data()) ||
            !space.deflaters[2].AddRow(space.rgb.data())) {
            return Result::kFailed;
        }
    }
    for (PngBandDeflater& deflater : space.deflaters) {
        if (!deflater.End(last == m_region.rows)) return Result::kFailed;
    }
    return Result::kDone;
}

bool ExportBands::Write(const Band& band) {
    for (int i = 0; i < kMapCount; ++i) {
        if (!m_writers[static_cast<std::size_t>(i)].WriteBand(band.maps[i])) {
            Fail(m_writeError.empty() ? std::string("cannot join the maps' bands") : m_writeError);
            return false;
        }
    }
    ++m_nWritten;
    m_progress.Update(m_nWritten, m_nBandCount);
    return true;
}

bool ExportBands::Stopped() {
    return m_bFailed.load(std::memory_order_relaxed) || m_stop.Signal() != 0;
}

void ExportBands::Fail(const std::string& error) {
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        if (m_error.empty()) m_error = error;
    }
    m_bFailed.store(true);
}

std::string ExportBands::Error() {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

namespace {

// The hand-made ordered pipeline: a ring with a place for each band in
// flight, and the bands' buffers handed out last freed first, so that a few
// of them stay warm in the cache and in memory while the rest are never
// touched.
class OrderedPipeline {
public:
    OrderedPipeline(ExportBands& bands, int workers)
        // Room for eight bands a thread beyond the next to be written. A
        // thread the system sets aside for a while (other programs want the
        // cores too) holds that band back, and the others go on only as far
        // as the window reaches.
        : m_bands(bands),
          m_nWindow(8 * workers),
          m_ring(new Place[static_cast<std::size_t>(m_nWindow)]) {
        for (int i = 0; i < m_nWindow; ++i) {
            m_buffers.push_back(std::make_unique<ExportBands::Band>());
            m_free.push_back(m_buffers.back().get());
        }
    }

    // One thread's part: take the next band, wait for room for it, make it,
    // hand it on; until none is left or the export stops.
    void Work() {
        ExportBands::Workspace space(m_bands.Columns());
        for (;;) {
            if (m_bands.Stopped()) return;
            const int band = m_next.fetch_add(1);
            if (band >= m_bands.Count()) return;
            ExportBands::Band* buffer = WaitForRoom(band);
            if (buffer == nullptr) return;
            switch (m_bands.Make(band, space, *buffer)) {
                case ExportBands::Result::kDone: break;
                case ExportBands::Result::kStopped: return;
                case ExportBands::Result::kFailed: m_bands.Fail("cannot compress the maps"); return;
            }
            Deliver(band);
        }
    }

    bool AllWritten() const { return m_nWritten == m_bands.Count(); }

private:
    // A band in flight: the buffer it is made in, and whether it is made.
    struct Place {
        ExportBands::Band* buffer = nullptr;
        bool ready = false;
    };

    Place& PlaceOf(int band) { return m_ring[static_cast<std::size_t>(band % m_nWindow)]; }

    // Wait until band is within the window of the next to be written, and
    // give it a buffer; null if the export stops meanwhile. The band the
    // written ones wait for is always being made by a thread that does not
    // wait here, so the wait ends. Within the window a buffer is always free.
    ExportBands::Band* WaitForRoom(int band) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (band >= m_nWritten + m_nWindow) {
            if (m_bands.Stopped()) return nullptr;
            // A signal cannot notify; look at it every few milliseconds.
            m_room.wait_for(lock, std::chrono::milliseconds(5));
        }
        ExportBands::Band* buffer = m_free.back();
        m_free.pop_back();
        PlaceOf(band).buffer = buffer;
        return buffer;
    }

    // Band is made. Whoever finds the next band in line ready writes it, and
    // every one ready after it; the rest only leave theirs.
    void Deliver(int band) {
        std::unique_lock<std::mutex> lock(m_mutex);
        PlaceOf(band).ready = true;
        if (m_bWriting) return;
        m_bWriting = true;
        while (!m_bands.Stopped() && m_nWritten < m_bands.Count()) {
            Place& next = PlaceOf(m_nWritten);
            if (!next.ready) break;
            lock.unlock();
            const bool written = m_bands.Write(*next.buffer);
            lock.lock();
            if (!written) break;
            m_free.push_back(next.buffer);
            next = Place();
            ++m_nWritten;
            m_room.notify_all();
        }
        m_bWriting = false;
    }

    ExportBands& m_bands;
    const int m_nWindow;
    std::unique_ptr<Place[]> m_ring;
    std::vector<std::unique_ptr<ExportBands::Band>> m_buffers;
    std::atomic<int> m_next{0};
    std::mutex m_mutex;  // guards what follows
    std::condition_variable m_room;
    std::vector<ExportBands::Band*> m_free;
    int m_nWritten = 0;  // bands written, all of those before the next in line
    bool m_bWriting = false;
};

}  // namespace

bool RunBandPipeline(ExportBands& bands, int threads) {
    const int workers = std::clamp(threads, 1, std::max(1, bands.Count()));
    OrderedPipeline pipeline(bands, workers);
    ForEachRowBand(workers, workers, [&pipeline](std::int64_t first, std::int64_t last) {
        for (std::int64_t i = first; i < last; ++i) pipeline.Work();
    });
    return pipeline.AllWritten() && !bands.Stopped();
}
