// Loader: binding of libraries that ship beside the running program.
//
// Implemented: the program's own directory, loading a library from it by
// absolute path, looking up entry points by name.
// Not implemented: unloading (bound libraries stay for the life of the
// process), the search path, the current directory.
#pragma once

#include <string>

// Directory of the running executable (from /proc/self/exe), without a
// trailing slash; empty if the link cannot be read.
std::string ExecutableDirectory();

// Load the library `fileName` (a bare file name, no '/') from the directory
// of the running executable, by absolute path, binding all its symbols now.
// Returns null if the name is not a bare file name or the file does not load.
// WARNING: never looks in the current directory or LD_LIBRARY_PATH, so a
// library planted there is not run.
void* LoadLibraryBesideProgram(const char* fileName);

// Address of the entry point `name` in a library loaded above; null if absent.
void* GetLibraryFunction(void* library, const char* name);
