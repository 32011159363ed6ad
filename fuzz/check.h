// The fuzz targets' assertion: unlike assert() it stays in every build, and
// it names the file, line and condition before the trap that libFuzzer
// reports as a crash.
#pragma once

#include <cstdio>

#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            __builtin_trap();                                                                                          \
        }                                                                                                              \
    } while (0)
