// A table of a module's entries, each with the answer it gives and the code it leaves:
// one walk for every rule that says what each entry of a header does in some state (the
// module off, say).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "tests/support/locked_entry.h"

namespace quillon::test {

struct EntryAnswer {
  const char* call;
  std::function<int64_t()> run;
  int64_t result;
  int32_t error;  // the module's code after the call; 0: none
};

// Runs each entry (under the global lock when asked, as a locking entry runs) after
// clearing the module's code with getError, then reads the code it left.
inline void expectEntryAnswers(std::initializer_list<EntryAnswer> cases, int32_t (*getError)(),
                               bool underLock = false) {
  for (const EntryAnswer& c : cases) {
    const auto step = [&] {
      getError();
      const int64_t result = c.run();
      return std::pair<int64_t, int32_t>{result, getError()};
    };
    const auto [result, error] = underLock ? locked(step) : step();
    EXPECT_EQ(result, c.result) << c.call;
    EXPECT_EQ(error, c.error) << c.call;
  }
}

}  // namespace quillon::test
