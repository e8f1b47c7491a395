// Export: the maps made in bands of rows on the synthesis's threads, each
// band filtered and compressed where it was made, and the bands written to
// temporary files in order as they come; renamed into place at the end.
#include "app/Export.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "app/Glb.h"
#include "app/ProgressBar.h"
#include "core/Colour.h"
#include "png/PngWriter.h"
#include "synth/Generators.h"
#include "synth/NoiseModule.h"
#include "synth/RowBands.h"
#include "synth/Synthesis.h"

const char kHeightFileName[] = "height.png";
const char kHeight16FileName[] = "height16.png";
const char kColourFileName[] = "colour.png";
const char kMeshFileName[] = "terrain.glb";

namespace {

// ---- stopping on SIGINT and SIGTERM ----------------------------------------------

// The first stop signal caught, 0 before one. The handler only stores it:
// a lock-free atomic is safe to touch there, and the bands read it between
// rows.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void CatchStopSignal(int signal) {
    int none = 0;
    g_stopSignal.compare_exchange_strong(none, signal);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// Catches the stop signals while it lives and gives back the actions it
// found. A signal the process was started with ignored (a background job's
// SIGINT) stays ignored, as the shell meant it.
class StopSignals {
public:
    StopSignals() {
        g_stopSignal.store(0);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            struct sigaction action {};
            action.sa_handler = CatchStopSignal;
            sigemptyset(&action.sa_mask);
            // Restarted system calls: the bands see the signal between rows,
            // and no read or write elsewhere has to expect EINTR for it.
            action.sa_flags = SA_RESTART;
            m_saved[i] = false;
            if (sigaction(kStopSignals[i], nullptr, &m_previous[i]) != 0) continue;
            if (m_previous[i].sa_handler == SIG_IGN) continue;
            m_saved[i] = sigaction(kStopSignals[i], &action, nullptr) == 0;
        }
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            if (m_saved[i]) sigaction(kStopSignals[i], &m_previous[i], nullptr);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static int Caught() { return g_stopSignal.load(std::memory_order_relaxed); }

private:
    struct sigaction m_previous[std::size(kStopSignals)]{};
    bool m_saved[std::size(kStopSignals)] = {};
};

// ---- the files ----------------------------------------------------------------------

// The error text "cannot <what> '<path>': <the system's reason>".
std::string Describe(const std::string& path, const char* what, int error) {
    return "cannot " + std::string(what) + " '" + path + "': " + std::strerror(error);
}

// Start the kernel writing out what has been written, so that the fsync at
// the end waits for the last part only; every this many bytes.
constexpr std::uint64_t kWriteBehind = std::uint64_t{8} << 20;

// The files of one export, each written under a temporary name beside its
// own. Until Commit renames them into place, whatever becomes of the export,
// the folder holds nothing new once this is gone.
class OutputFiles {
public:
    OutputFiles() = default;
    ~OutputFiles() { Discard(); }
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // A new temporary file beside dir/name, with the mode a new file gets;
    // its index, or -1 with `error` set.
    int Create(const std::string& dir, const char* name, std::string& error) {
        File file;
        file.path = dir + "/" + name;
        std::string temp = dir + "/." + name + ".XXXXXX";
        file.fd = mkstemp(temp.data());
        if (file.fd < 0) {
            error = Describe(file.path, "create a file beside", errno);
            return -1;
        }
        file.temp = temp;
        m_files.push_back(file);
        // mkstemp makes the file private; give it the mode a new file gets.
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(file.fd, 0666 & ~mask) != 0) {
            error = Describe(file.path, "set the mode of", errno);
            return -1;
        }
        return static_cast<int>(m_files.size()) - 1;
    }

    int Fd(int index) const { return m_files[static_cast<std::size_t>(index)].fd; }
    const std::string& Path(int index) const {
        return m_files[static_cast<std::size_t>(index)].path;
    }

    // Append every byte, going on after short and interrupted writes.
    bool Write(int index, const std::uint8_t* data, std::size_t size, std::string& error) {
        File& file = m_files[static_cast<std::size_t>(index)];
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = write(file.fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = Describe(file.path, "write", n == 0 ? EIO : errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        file.written += size;
        if (file.written - file.flushed >= kWriteBehind) {
            // Advice only: a failure here shows again at the fsync.
            sync_file_range(file.fd, static_cast<off_t>(file.flushed),
                            static_cast<off_t>(file.written - file.flushed), SYNC_FILE_RANGE_WRITE);
            file.flushed = file.written;
        }
        return true;
    }

    // Put every file's bytes on the disk and close it. False, leaving `error`
    // alone, once a stop signal has come: the files are then to be removed,
    // and syncing the rest would only keep the stop waiting.
    bool Finish(std::string& error) {
        for (File& file : m_files) {
            if (StopSignals::Caught() != 0) return false;
            const bool synced = fsync(file.fd) == 0;
            const int syncError = errno;
            const bool closed = close(file.fd) == 0;
            const int closeError = errno;
            file.fd = -1;
            if (!synced || !closed) {
                error = Describe(file.path, "write", synced ? closeError : syncError);
                return false;
            }
        }
        return true;
    }

    // Rename every finished file into place. If one cannot be, those already
    // renamed are taken away again with the rest.
    bool Commit(std::string& error) {
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            if (rename(m_files[i].temp.c_str(), m_files[i].path.c_str()) == 0) continue;
            error = Describe(m_files[i].path, "write", errno);
            for (std::size_t k = 0; k < i; ++k) {
                unlink(m_files[k].path.c_str());
                m_files[k].temp.clear();
            }
            return false;
        }
        m_files.clear();
        return true;
    }

    // Close and remove every file not yet renamed into place, side by side:
    // the file system frees a removed file's pages and blocks as it goes,
    // which takes the longer the larger the file, and an interrupted export
    // waits for it.
    void Discard() {
        ForEachRowBand(static_cast<std::int64_t>(m_files.size()), static_cast<int>(m_files.size()),
                       [this](std::int64_t first, std::int64_t last) {
                           for (std::int64_t i = first; i < last; ++i) {
                               File& file = m_files[static_cast<std::size_t>(i)];
                               if (file.fd >= 0) close(file.fd);
                               if (!file.temp.empty()) unlink(file.temp.c_str());
                           }
                       });
        m_files.clear();
    }

private:
    struct File {
        std::string path;  // its name in the folder
        std::string temp;  // where it is written until then
        int fd = -1;
        std::uint64_t written = 0;
        std::uint64_t flushed = 0;  // bytes handed to write-behind
    };
    std::vector<File> m_files;
};

// Whether `dir` is a folder; else `error` says what it is instead.
bool IsFolder(const std::string& dir, std::string& error) {
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) {
        error = Describe(dir, "write into", errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "cannot write into '" + dir + "': not a folder";
        return false;
    }
    return true;
}

// ---- the maps, band by band -----------------------------------------------------------

// The three maps in the order of kMapNames: their pixels, and the filter that
// measured smallest on the terrain (Paeth on the heights, which are smooth
// both ways; Average on the colours, whose blotches Paeth tends to guess
// from the wrong neighbour).
constexpr int kMapCount = 3;
const char* const kMapNames[kMapCount] = {kHeightFileName, kHeight16FileName, kColourFileName};
constexpr PngPixels kMapPixels[kMapCount] = {PngPixels::kGrey8, PngPixels::kGrey16,
                                             PngPixels::kRgb8};
constexpr PngFilter kMapFilters[kMapCount] = {PngFilter::kPaeth, PngFilter::kPaeth,
                                              PngFilter::kAverage};

// Rows in a band at a size: whole rows of about a 256th of the samples,
// but at least 4096 and at most 16384 of them. Small bands keep the cores
// busy to the end: a band takes 1 to 5 ms on one core, so the last to finish
// holds up the rest by about half that, and the bands in flight take a few
// MB whatever the size. Large ones keep the blocks mostly data: each band
// ends its own deflate blocks, with their code tables and a flush marker
// (at 1025, bands of 5125 samples make the files 0.3 to 1.4 % larger than
// bands of 8200 did). From the size alone, so that the same size always cuts
// the same bands and makes the same files.
int BandRows(int size) {
    const std::int64_t samples =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(size) * size / 256, 4096, 16384);
    return static_cast<int>(std::clamp<std::int64_t>((samples + size - 1) / size, 1, size));
}

// What becomes of a band.
enum class BandResult { kDone, kStopped, kFailed };

// One thread's rows and compressors, kept from band to band.
struct BandWorkspace {
    explicit BandWorkspace(int size)
        : heights(static_cast<std::size_t>(size)),
          fractions(static_cast<std::size_t>(size)),
          grass(static_cast<std::size_t>(size)),
          rock(static_cast<std::size_t>(size)),
          snow(static_cast<std::size_t>(size)),
          colours(static_cast<std::size_t>(size)),
          grey(static_cast<std::size_t>(size)),
          grey16(static_cast<std::size_t>(size) * 2),
          rgb(static_cast<std::size_t>(size) * 3) {}

    std::vector<Colour> heights;
    std::vector<double> fractions;
    std::vector<Colour> grass, rock, snow, colours;
    std::vector<std::uint8_t> grey, grey16, rgb;
    PngBandDeflater deflaters[kMapCount];
};

// The export's three maps made and written: bands of rows taken in order by
// every thread, each band compressed where it was made, and each written, in
// order, by whichever thread finds it next in line, while the others go on.
class BandPipeline {
public:
    BandPipeline(int size, const SynthesisSeeds& seeds, OutputFiles& files, const int* fileIndex,
                 ProgressBar& progress, std::uint8_t* wholeHeights, Colour* wholeColours)
        : m_size(size),
          m_bandRows(BandRows(size)),
          m_bandCount((size + m_bandRows - 1) / m_bandRows),
          m_seeds(seeds),
          m_files(files),
          m_progress(progress),
          m_wholeHeights(wholeHeights),
          m_wholeColours(wholeColours) {
        for (int i = 0; i < kMapCount; ++i) {
            m_images[i].width = size;
            m_images[i].height = size;
            m_images[i].pixels = kMapPixels[i];
            m_images[i].filter = kMapFilters[i];
            m_fileIndex[i] = fileIndex[i];
        }
    }

    // Make and write every band on up to `threads` threads. False when it was
    // stopped by a signal or a write failed (`error` then says which).
    bool Run(int threads, std::string& error) {
        m_writers.reserve(kMapCount);
        for (int i = 0; i < kMapCount; ++i) {
            const int index = m_fileIndex[i];
            m_writers.emplace_back(m_images[i],
                                   [this, index](const std::uint8_t* data, std::size_t size) {
                                       return m_files.Write(index, data, size, m_writeError);
                                   });
            if (!m_writers.back().WriteHead()) {
                error = m_writeError;
                return false;
            }
        }
        const int workers = std::clamp(threads, 1, m_bandCount);
        // Room for eight bands a thread beyond the next to be written. A
        // thread the system sets aside for a while (other programs want the
        // cores too) holds that band back, and the others go on only as far
        // as the window reaches; eight bands a thread are 10 to 50 ms of
        // their work, a few MB of compressed rows.
        m_window = 8 * workers;
        m_slots.reset(new Slot[static_cast<std::size_t>(m_window)]);
        ForEachRowBand(workers, workers, [this](std::int64_t first, std::int64_t last) {
            for (std::int64_t i = first; i < last; ++i) Work();
        });
        if (m_failed.load()) {
            std::lock_guard<std::mutex> lock(m_errorMutex);
            error = m_error;
            return false;
        }
        return m_written == m_bandCount && !Stopped();
    }

private:
    // A band made and waiting to be written: its part of each map.
    struct Slot {
        PngBand bands[kMapCount];
        bool ready = false;
    };

    bool Stopped() const {
        return m_failed.load(std::memory_order_relaxed) || StopSignals::Caught() != 0;
    }

    void Fail(const std::string& error) {
        {
            std::lock_guard<std::mutex> lock(m_errorMutex);
            if (m_error.empty()) m_error = error;
        }
        m_failed.store(true);
    }

    // One thread's part: take the next band, wait for its slot to be free,
    // make it, hand it on; until none is left or the export stops.
    void Work() {
        BandWorkspace space(m_size);
        for (;;) {
            if (Stopped()) return;
            const int band = m_next.fetch_add(1);
            if (band >= m_bandCount) return;
            if (!WaitForRoom(band)) return;
            Slot& slot = m_slots[static_cast<std::size_t>(band % m_window)];
            switch (MakeBand(band, space, slot)) {
                case BandResult::kDone: break;
                case BandResult::kStopped: return;
                case BandResult::kFailed: Fail("cannot compress the maps"); return;
            }
            Deliver(band);
        }
    }

    // Wait until band's slot has been written out; false if the export
    // stops meanwhile. The band the written ones wait for is always being
    // made by a thread that does not wait here, so the wait ends.
    bool WaitForRoom(int band) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (band >= m_written + m_window) {
            if (Stopped()) return false;
            // A signal cannot notify; look at the flag every few milliseconds.
            m_room.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }

    BandResult MakeBand(int band, BandWorkspace& space, Slot& slot) {
        const int first = band * m_bandRows;
        const int last = std::min(m_size, first + m_bandRows);
        for (int i = 0; i < kMapCount; ++i) {
            if (!space.deflaters[i].Begin(m_images[i], &slot.bands[i])) return BandResult::kFailed;
        }
        const RowBandMaps row{space.heights.data(), space.fractions.data(), space.grass.data(),
                              space.rock.data(),    space.snow.data(),      space.colours.data()};
        const auto columns = static_cast<std::size_t>(m_size);
        for (int y = first; y < last; ++y) {
            if (Stopped()) return BandResult::kStopped;
            SynthesiseRowBand(m_seeds, kStartUpSynthesis.m_dBlendThreshold, m_size, y, y + 1, row);
            for (std::size_t x = 0; x < columns; ++x) {
                space.grey[x] = static_cast<std::uint8_t>(RedOf(space.heights[x]));
                const std::uint16_t h16 = Height16(space.fractions[x]);
                space.grey16[2 * x] = static_cast<std::uint8_t>(h16 >> 8);
                space.grey16[2 * x + 1] = static_cast<std::uint8_t>(h16);
                const Colour c = space.colours[x];
                space.rgb[3 * x] = static_cast<std::uint8_t>(RedOf(c));
                space.rgb[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(c));
                space.rgb[3 * x + 2] = static_cast<std::uint8_t>(BlueOf(c));
            }
            if (m_wholeHeights != nullptr) {
                const std::size_t at = static_cast<std::size_t>(y) * columns;
                std::copy(space.grey.begin(), space.grey.end(), m_wholeHeights + at);
                std::copy(space.colours.begin(), space.colours.end(), m_wholeColours + at);
            }
            if (!space.deflaters[0].AddRow(space.grey.data()) ||
                !space.deflaters[1].AddRow(space.grey16.data()) ||
                !space.deflaters[2].AddRow(space.rgb.data())) {
                return BandResult::kFailed;
            }
        }
        for (PngBandDeflater& deflater : space.deflaters) {
            if (!deflater.End(last == m_size)) return BandResult::kFailed;
        }
        return BandResult::kDone;
    }

    // Band is made. Whoever finds the next band in line ready writes it, and
    // every one ready after it; the rest only leave theirs.
    void Deliver(int band) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_slots[static_cast<std::size_t>(band % m_window)].ready = true;
        if (m_writing) return;
        m_writing = true;
        while (!Stopped() && m_written < m_bandCount) {
            Slot& slot = m_slots[static_cast<std::size_t>(m_written % m_window)];
            if (!slot.ready) break;
            lock.unlock();
            bool written = true;
            for (int i = 0; i < kMapCount && written; ++i) {
                written = m_writers[static_cast<std::size_t>(i)].WriteBand(slot.bands[i]);
            }
            if (!written) {
                Fail(m_writeError.empty() ? std::string("cannot join the maps' bands")
                                          : m_writeError);
            }
            m_progress.Update(m_written + 1, m_bandCount);
            lock.lock();
            if (!written) break;
            slot.ready = false;
            ++m_written;
            m_room.notify_all();
        }
        m_writing = false;
    }

    const int m_size;
    const int m_bandRows;
    const int m_bandCount;
    const SynthesisSeeds m_seeds;
    OutputFiles& m_files;
    ProgressBar& m_progress;
    std::uint8_t* const m_wholeHeights;
    Colour* const m_wholeColours;
    PngImage m_images[kMapCount];
    int m_fileIndex[kMapCount];
    std::vector<PngWriter> m_writers;
    std::string m_writeError;  // the sink's, written only by the thread writing

    std::atomic<int> m_next{0};
    std::atomic<bool> m_failed{false};
    std::mutex m_errorMutex;
    std::string m_error;

    std::mutex m_mutex;  // guards what follows
    std::condition_variable m_room;
    std::unique_ptr<Slot[]> m_slots;
    int m_window = 1;
    int m_written = 0;  // bands written, all of those before the next in line
    bool m_writing = false;
};

}  // namespace

std::uint16_t Height16(double fraction) {
    const double w = fraction > 0.0 ? (fraction < 1.0 ? fraction : 1.0) : 0.0;
    return static_cast<std::uint16_t>(w * 65535.0 + 0.5);
}

int WriteTerrainMaps(const std::string& dir, std::uint32_t seed, int size, bool showProgress,
                     std::string& message) {
    // The start-up's order: seed first, then bind the noise library.
    std::srand(seed);
    if (!LoadNoiseModule()) {
        message = NoiseModuleFailure();
        return 1;
    }
    if (size < kExportMinSize || size > kExportMaxSize) {
        message = "cannot export maps of " + std::to_string(size) + " samples a side";
        return 1;
    }
    // Caught from before the first file exists until the last is in place.
    const StopSignals stopSignals;
    OutputFiles files;
    int fileIndex[kMapCount];
    bool ready = IsFolder(dir, message);
    for (int i = 0; i < kMapCount && ready; ++i) {
        fileIndex[i] = files.Create(dir, kMapNames[i], message);
        ready = fileIndex[i] >= 0;
    }
    if (!ready) return 1;

    // Every stage's seed, in the start-up's order, before any band.
    const SynthesisSeeds seeds = DrawSynthesisSeeds();

    // The whole 8-bit height map and colour map, for the mesh, up to
    // kMeshMaxSize; above it the export keeps bands only and writes no mesh.
    std::unique_ptr<std::uint8_t[]> wholeHeights;
    std::unique_ptr<Colour[]> wholeColours;
    if (size <= kMeshMaxSize) {
        const std::size_t samples = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
        wholeHeights.reset(new std::uint8_t[samples]);
        wholeColours.reset(new Colour[samples]);
    }

    ProgressBar progress("orvenna: exporting " + std::to_string(size) + "x" + std::to_string(size),
                         showProgress);
    BandPipeline pipeline(size, seeds, files, fileIndex, progress, wholeHeights.get(),
                          wholeColours.get());
    bool written = pipeline.Run(SynthesisThreads(), message);

    // The mesh, from the whole maps, into a temporary of its own that is
    // committed or discarded with the maps.
    if (written && wholeHeights && StopSignals::Caught() == 0) {
        const int mesh = files.Create(dir, kMeshFileName, message);
        std::string reason;
        written = mesh >= 0 && WriteTerrainGlb(files.Fd(mesh), wholeHeights.get(),
                                               wholeColours.get(), size, size, reason);
        if (mesh >= 0 && !written) message = "cannot write '" + files.Path(mesh) + "': " + reason;
    }

    if (written && StopSignals::Caught() == 0) written = files.Finish(message);
    const int signal = StopSignals::Caught();
    if (signal != 0) {
        progress.Clear();
        files.Discard();
        message = "interrupted; the unfinished files were removed from '" + dir + "'";
        return 128 + signal;
    }
    // Past this point the files are complete: a signal from now on no longer
    // undoes the export, which stands.
    if (written) written = files.Commit(message);
    progress.Clear();
    if (!written) return 1;
    message.clear();
    return 0;
}

int ExportTerrain(const std::string& dir, std::uint32_t seed, int size) {
    std::string message;
    const int status = WriteTerrainMaps(dir, seed, size, true, message);
    if (status != 0) {
        std::fprintf(stderr, "orvenna: %s\n", message.c_str());
        return status;
    }
    // Once the maps stand: what a user looking for the mesh should know.
    if (size > kMeshMaxSize) {
        std::fprintf(
            stderr,
            "orvenna: no %s at %d samples a side: a mesh of more than %d x %d samples is "
            "too large for 3-D programs to open in reasonable time; the maps are written\n",
            kMeshFileName, size, kMeshMaxSize, kMeshMaxSize);
    }
    std::printf("%u\n", static_cast<unsigned>(seed));
    if (std::fflush(stdout) != 0) return 1;
    return 0;
}
