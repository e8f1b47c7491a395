// OutputFiles: the files of one export, each written under a temporary name
// beside its own. Until Commit renames them into place, whatever becomes of
// the export, the folder holds nothing new once this is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OutputFiles {
public:
    OutputFiles() = default;
    ~OutputFiles() { Discard(); }
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // A new temporary file beside dir/name, with the mode a new file gets;
    // its index, or -1 with `error` set.
    int Create(const std::string& dir, const char* name, std::string& error);

    int Fd(int index) const { return m_files[static_cast<std::size_t>(index)].fd; }
    const std::string& Path(int index) const {
        return m_files[static_cast<std::size_t>(index)].path;
    }

    // Append every byte, going on after short and interrupted writes.
    bool Write(int index, const std::uint8_t* data, std::size_t size, std::string& error);

    // Put every file's bytes on the disk and close it. False, leaving `error`
    // alone, once `stopped` says a stop has come: the files are then to be
    // removed, and syncing the rest would only keep the stop waiting.
    bool Finish(std::string& error, const std::function<bool()>& stopped);

    // Rename every finished file into place. If one cannot be, those already
    // renamed are taken away again with the rest.
    bool Commit(std::string& error);

    // Close and remove every file not yet renamed into place, side by side:
    // the file system frees a removed file's pages and blocks as it goes,
    // which takes the longer the larger the file, and an interrupted export
    // waits for it.
    void Discard();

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

// The error text "cannot <what> '<path>': <the system's reason>".
std::string DescribeFileError(const std::string& path, const char* what, int error);

// Whether `dir` is a folder; else `error` says what it is instead.
bool IsFolder(const std::string& dir, std::string& error);
