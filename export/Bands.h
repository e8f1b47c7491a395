// Bands: the export's maps of a region cut into bands of rows. Each band is
// made (its rows synthesised through the world's stages, turned into the
// three maps' pixels, filtered and compressed) on whichever thread takes it,
// and the bands are written to the files strictly in order; the pipeline
// that does so is RunBandPipeline.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/Colour.h"
#include "export/OutputFiles.h"
#include "export/ProgressBar.h"
#include "png/PngWriter.h"
#include "world/World.h"

// The export's stop: the first SIGINT or SIGTERM read from the platform's
// signal descriptor (none read with -1).
class ExportStop {
public:
    explicit ExportStop(int signals) : m_nSignals(signals) {}

    // The signal's number once one has come, else 0. Any thread.
    int Signal();

private:
    int m_nSignals;
    std::atomic<int> m_nCaught{0};
};

// The three maps, in the order their files are created.
constexpr int kMapCount = 3;

// Rows in a band of an export `columns` samples wide.
int BandRows(int columns);

class ExportBands {
public:
    // One thread's rows and compressors, kept from band to band.
    struct Workspace {
        explicit Workspace(int columns);
        std::vector<Colour> heights, grass, rock, snow, colours;
        std::vector<std::uint16_t> heights16;
        std::vector<std::uint8_t> grey, grey16, rgb;
        PngBandDeflater deflaters[kMapCount];
    };
    // A band made and waiting to be written: its part of each map.
    struct Band {
        PngBand maps[kMapCount];
    };
    enum class Result { kDone, kStopped, kFailed };

    // The bands of `region` of `world`, written to files[fileIndex[i]] for
    // map i; where `wholeHeights` is given, every row's height bytes and
    // colours are copied there too (region-sized, row-major).
    ExportBands(const World& world, const Region& region, OutputFiles& files, const int* fileIndex,
                ProgressBar& progress, ExportStop& stop, std::uint8_t* wholeHeights,
                Colour* wholeColours);

    int Count() const { return m_nBandCount; }
    int Columns() const { return m_region.columns; }

    // The files' PNG heads, before any band.
    bool WriteHeads();
    // Make band `band` in `out`, on any thread. A signal stops it between rows.
    Result Make(int band, Workspace& space, Band& out);
    // Write the next band in line; one thread at a time, bands in order.
    bool Write(const Band& band);

    // A signal came, or a band failed.
    bool Stopped();
    void Fail(const std::string& error);
    // What failed, empty when nothing did.
    std::string Error();

private:
    const World m_world;
    const Region m_region;
    const int m_nBandRows;
    const int m_nBandCount;
    OutputFiles& m_files;
    ProgressBar& m_progress;
    ExportStop& m_stop;
    std::uint8_t* const m_pWholeHeights;
    Colour* const m_pWholeColours;
    PngImage m_images[kMapCount];
    int m_fileIndex[kMapCount];
    std::vector<PngWriter> m_writers;
    std::string m_writeError;  // the sink's, written only by the thread writing
    int m_nWritten = 0;

    std::atomic<bool> m_bFailed{false};
    std::mutex m_errorMutex;
    std::string m_error;
};

// Make and write every band on up to `threads` threads: bands taken in order
// by every thread, each made where it was taken, and each written, in order,
// by whichever thread finds it next in line, while the others go on. False
// when stopped or failed.
bool RunBandPipeline(ExportBands& bands, int threads);
