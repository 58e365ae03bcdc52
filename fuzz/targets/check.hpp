// A property that a fuzz target holds for every input: when it fails, the
// input is a finding (libFuzzer keeps it; the replay test fails on it).
#pragma once
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                                                         \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s (%s)\n", __FILE__, __LINE__, what, #cond);            \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
