#pragma once

#include <cstdio>
#include <cstdlib>

// A property a target checks beside "no crash": a failed one aborts, which
// libFuzzer reports as a finding with the input that caused it.
inline void checkAt(bool condition, int line) {
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

// A macro only for the line number: clang 14 with libstdc++ 12 lacks
// std::source_location.
#define FUZZ_CHECK(condition) checkAt((condition), __LINE__)
