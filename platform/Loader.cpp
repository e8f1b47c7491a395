// Loader: dlopen by absolute path from the program's own directory.
#include "platform/Loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <vector>

std::string ExecutableDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        // readlink does not say whether it cut the path short; a full buffer may have.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            const std::string path(buffer.data(), static_cast<std::size_t>(length));
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) return std::string();
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

void* LoadLibraryBesideProgram(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0' || std::strchr(fileName, '/') != nullptr) {
        return nullptr;
    }
    const std::string directory = ExecutableDirectory();
    if (directory.empty()) return nullptr;
    // A path with a slash makes dlopen take it as it stands, with no search.
    const std::string path = (directory == "/" ? directory : directory + "/") + fileName;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetLibraryFunction(void* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}
