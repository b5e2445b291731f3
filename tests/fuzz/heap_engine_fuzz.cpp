// Random operations on a fixed heap and on a growing one, checked by the walker.
#include <cstdio>
#include <cstdlib>

#include "tests/memory/heap_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool growth = (data[0] & 1) != 0;
  quillon::test::HeapDriver driver(growth ? 30000 : 200000, growth);
  std::string error = driver.run(data + 1, size - 1);
  if (!error.empty()) {
    std::fprintf(stderr, "heap engine: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
