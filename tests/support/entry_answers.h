// A table of a module's entries, each with the answer it gives and the code it leaves:
// one walk for every rule that says what each entry of a header does in some state (the
// module off, say).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "quillon/types.h"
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

// A device's registration pair, walked while its module runs and again after turnOff
// (once only when turnOff is null): the callback id registered and removed, then
// registered twice, removed twice, and refused past the last id (firstBadId) or with a
// NULL callback; a removal with a NULL callback removes every function registered for
// the id, and finds none when there is none. underLock: each call made under the global
// lock, as an extension's table entry is called.
inline void expectRegistrationAnswers(qmoResult (*add)(int32_t, qmoCallback, void*),
                                      qmoResult (*remove)(int32_t, qmoCallback), int32_t id, int32_t firstBadId,
                                      int32_t (*getError)(), void (*turnOff)(), bool underLock = false) {
  static const qmoCallback fn = [](void*, void*) -> int32_t { return 0; };
  static const qmoCallback other = [](void*, void*) -> int32_t { return 1; };
  for (const bool on : {true, false}) {
    if (!on && turnOff == nullptr) break;
    SCOPED_TRACE(on ? "module on" : "module off");
    if (!on) turnOff();
    expectEntryAnswers(
      {
          {"Register", [&] { return int64_t(add(id, fn, nullptr)); }, QMO_SUCCESS, 0},
          {"Register again", [&] { return int64_t(add(id, fn, nullptr)); }, QMO_FAILURE, QMO_ERR_ALREADY_REGISTERED},
          {"UnRegister", [&] { return int64_t(remove(id, fn)); }, QMO_SUCCESS, 0},
          {"UnRegister again", [&] { return int64_t(remove(id, fn)); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
          {"Register past the last id", [&] { return int64_t(add(firstBadId, fn, nullptr)); }, QMO_FAILURE,
           QMO_ERR_PARAM},
          {"UnRegister past the last id", [&] { return int64_t(remove(firstBadId, fn)); }, QMO_FAILURE,
           QMO_ERR_PARAM},
          {"Register NULL", [&] { return int64_t(add(id, nullptr, nullptr)); }, QMO_FAILURE, QMO_ERR_PARAM},
          {"Register one for NULL to remove", [&] { return int64_t(add(id, fn, nullptr)); }, QMO_SUCCESS, 0},
          {"Register another", [&] { return int64_t(add(id, other, nullptr)); }, QMO_SUCCESS, 0},
          {"UnRegister NULL", [&] { return int64_t(remove(id, nullptr)); }, QMO_SUCCESS, 0},
          {"UnRegister the one after NULL", [&] { return int64_t(remove(id, fn)); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
          {"UnRegister the other after NULL", [&] { return int64_t(remove(id, other)); }, QMO_FAILURE,
           QMO_ERR_NOT_FOUND},
          {"UnRegister NULL, none left", [&] { return int64_t(remove(id, nullptr)); }, QMO_FAILURE,
           QMO_ERR_NOT_FOUND},
      },
      getError, underLock);
  }
}

// The ids of a registration pair at their edges: 0 to lastId are taken and the next one
// refused; a negative id is taken too (no event comes to it), as a valid one is: a NULL
// callback or a repeat is refused there as anywhere, unless negativeRefused says every
// negative registration is refused; a removal at a negative id other than -1 that finds
// nothing fails as anywhere, and a removal with id -1 removes every function the thread
// registered for any id, whatever fn names, answering 0 even when there was none.
inline void expectRegistrationIdEdges(qmoResult (*add)(int32_t, qmoCallback, void*),
                                      qmoResult (*remove)(int32_t, qmoCallback), int32_t lastId,
                                      int32_t (*getError)(), bool negativeRefused = false, bool underLock = false) {
  static const qmoCallback fn = [](void*, void*) -> int32_t { return 0; };
  static const qmoCallback other = [](void*, void*) -> int32_t { return 1; };
  for (int32_t id = 0; id <= lastId; ++id)
    expectEntryAnswers({{"Register", [&] { return int64_t(add(id, fn, nullptr)); }, QMO_SUCCESS, 0}}, getError,
                       underLock);
  expectEntryAnswers(
      {
          {"Register past the last id", [&] { return int64_t(add(lastId + 1, fn, nullptr)); }, QMO_FAILURE,
           QMO_ERR_PARAM},
          {"Register INT32_MAX", [&] { return int64_t(add(INT32_MAX, fn, nullptr)); }, QMO_FAILURE, QMO_ERR_PARAM},
          {"UnRegister -3, never registered", [&] { return int64_t(remove(-3, fn)); }, QMO_FAILURE,
           QMO_ERR_NOT_FOUND},
          {"UnRegister NULL at -3, none there", [&] { return int64_t(remove(-3, nullptr)); }, QMO_FAILURE,
           QMO_ERR_NOT_FOUND},
          {"Register NULL at -2", [&] { return int64_t(add(-2, nullptr, nullptr)); }, QMO_FAILURE, QMO_ERR_PARAM},
          {"Register -2", [&] { return int64_t(add(-2, fn, nullptr)); }, negativeRefused ? QMO_FAILURE : QMO_SUCCESS,
           negativeRefused ? QMO_ERR_PARAM : 0},
          {"Register -2 again", [&] { return int64_t(add(-2, fn, nullptr)); }, QMO_FAILURE,
           negativeRefused ? QMO_ERR_PARAM : QMO_ERR_ALREADY_REGISTERED},
          {"UnRegister past the last id", [&] { return int64_t(remove(lastId + 1, fn)); }, QMO_FAILURE,
           QMO_ERR_PARAM},
          {"UnRegister -1 of a function not registered", [&] { return int64_t(remove(-1, other)); }, QMO_SUCCESS, 0},
          {"UnRegister the last id after it", [&] { return int64_t(remove(lastId, fn)); }, QMO_FAILURE,
           QMO_ERR_NOT_FOUND},
          {"UnRegister -2 after it", [&] { return int64_t(remove(-2, fn)); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
          {"UnRegister -1, none left", [&] { return int64_t(remove(-1, nullptr)); }, QMO_SUCCESS, 0},
      },
      getError, underLock);
}

}  // namespace quillon::test
