// FUZZ_CHECK for the fuzz targets: a property of the code under test that bad input must not
// break. A failed check prints the condition and aborts, which libFuzzer reports as a crash
// with the input that caused it.
#ifndef FUZZ_FUZZ_CHECK_H_
#define FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

#endif  // FUZZ_FUZZ_CHECK_H_
