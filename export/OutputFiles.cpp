// OutputFiles: temporary files beside their names, written out behind the
// export, renamed into place together or removed together.
#include "export/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "synth/RowBands.h"

namespace {

// Start the kernel writing out what has been written, so that the fsync at
// the end waits for the last part only; every this many bytes.
constexpr std::uint64_t kWriteBehind = std::uint64_t{8} << 20;

}  // namespace

std::string DescribeFileError(const std::string& path, const char* what, int error) {
    return "cannot " + std::string(what) + " '" + path + "': " + std::strerror(error);
}

bool IsFolder(const std::string& dir, std::string& error) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder passes as one.
    if (stat(dir.c_str(), &info) != 0) {
        error = DescribeFileError(dir, "write into", errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "cannot write into '" + dir + "': not a folder";
        return false;
    }
    return true;
}

int OutputFiles::Create(const std::string& dir, const char* name, std::string& error) {
    File file;
    file.path = dir + "/" + name;
    // The temporary file shares the folder, and so normally the file system, of its final name,
    // which rename needs. For dir "out" and name "a.glb" the template is "out/.a.glb.XXXXXX";
    // mkstemp overwrites the six X's in place.
    std::string temp = dir + "/." + name + ".XXXXXX";
    file.fd = mkstemp(temp.data());
    if (file.fd < 0) {
        error = DescribeFileError(file.path, "create a file beside", errno);
        return -1;
    }
    file.temp = temp;
    // Recorded before the mode is set, so that if fchmod fails Discard still closes and removes
    // the file.
    m_files.push_back(file);
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // file gets 0666 & ~022 = 0644.
    umask(mask);
    if (fchmod(file.fd, 0666 & ~mask) != 0) {
        error = DescribeFileError(file.path, "set the mode of", errno);
        return -1;
    }
    return static_cast<int>(m_files.size()) - 1;
}

bool OutputFiles::Write(int index, const std::uint8_t* data, std::size_t size, std::string& error) {
    File& file = m_files[static_cast<std::size_t>(index)];
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(file.fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for the reason.
            error = DescribeFileError(file.path, "write", n == 0 ? EIO : errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    file.written += size;
    // Two writes of 5 MiB: the first leaves 5 MiB pending, the second makes it 10 and hands over
    // all 10.
    if (file.written - file.flushed >= kWriteBehind) {
        // Advice only: a failure here shows again at the fsync.
        sync_file_range(file.fd, static_cast<off_t>(file.flushed),
                        static_cast<off_t>(file.written - file.flushed), SYNC_FILE_RANGE_WRITE);
        file.flushed = file.written;
    }
    return true;
}

bool OutputFiles::Finish(std::string& error, const std::function<bool()>& stopped) {
    for (File& file : m_files) {
        if (stopped()) return false;
        const bool synced = fsync(file.fd) == 0;
        // Saved now because the close below may overwrite errno.
        const int syncError = errno;
        const bool closed = close(file.fd) == 0;
        const int closeError = errno;
        // Cleared even when close failed, so that Discard does not close a number that may by then
        // belong to another file.
        file.fd = -1;
        if (!synced || !closed) {
            error = DescribeFileError(file.path, "write", synced ? closeError : syncError);
            return false;
        }
    }
    return true;
}

bool OutputFiles::Commit(std::string& error) {
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        if (rename(m_files[i].temp.c_str(), m_files[i].path.c_str()) == 0) continue;
        error = DescribeFileError(m_files[i].path, "write", errno);
        // If file 2 fails, files 0 and 1 are removed by their final names and their temp names
        // cleared; file 2 and later keep theirs for Discard to unlink.
        for (std::size_t k = 0; k < i; ++k) {
            unlink(m_files[k].path.c_str());
            m_files[k].temp.clear();
        }
        return false;
    }
    // With the list empty, the destructor's Discard has nothing to remove.
    m_files.clear();
    return true;
}

void OutputFiles::Discard() {
    ForEachRowBand(static_cast<std::int64_t>(m_files.size()), static_cast<int>(m_files.size()),
                   [this](std::int64_t first, std::int64_t last) {
                       for (std::int64_t i = first; i < last; ++i) {
                           File& file = m_files[static_cast<std::size_t>(i)];
                           // Finish leaves fd at -1 for files it closed; after a stop or an error
                           // the later ones are still open here.
                           if (file.fd >= 0) close(file.fd);
                           if (!file.temp.empty()) unlink(file.temp.c_str());
                       }
                   });
    m_files.clear();
}
