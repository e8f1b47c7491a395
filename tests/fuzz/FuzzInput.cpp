// FuzzInput: the fuzz targets' way to fail a check.
#include "tests/fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>

void FuzzFail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
