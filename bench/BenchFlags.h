// The benchmark programs' own command-line flags, taken out before the
// benchmark library sees the command line: it refuses flags it does not know.
#pragma once

#include <cstring>

// Removes every argument that starts with `prefix` (such as "--runs=") from
// argv, shortening argc, and returns what follows the prefix in the last of
// them; nullptr when there is none.
inline const char* TakeFlag(int& argc, char** argv, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    const char* value = nullptr;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, length) == 0) {
            value = argv[i] + length;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return value;
}
