// The loader's interface: the run of the hosted program (the loader thread's entry, the
// loader's main function, the way out of a running program) and the execution globals
// the run fills. The image format and its reading are in qmo_image.h, the run sequence's
// steps in loader_internal.h, the executable's reserved sections in loader_platform.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/exports/exports.h"
#include "base/types/types.h"

struct NyQMO;
struct qmoFibre;

// Execution globals (globals number 1).

inline constexpr int32_t QMO_EXEC_STACK_ENTRIES = 3;

struct CQMOExecStackEntry {
  char name[128];
  char directory[256];
  char* append;
  char* prepend;
};
static_assert(offsetof(CQMOExecStackEntry, append) == 384 && sizeof(CQMOExecStackEntry) == 400);

// Entry 0 is the top: the next program to run.
struct CQMOExecStack {
  int32_t count;
  CQMOExecStackEntry entries[QMO_EXEC_STACK_ENTRIES];

  // False when the name has 128 or more characters or the stack is full. Null
  // directory and texts stand for none; a text that cannot be copied stays null.
  bool Push(const char* name, const char* directory, const char* append, const char* prepend) noexcept;
  int32_t Count() const noexcept;
  // Drops entry 0 and frees its texts; nothing when empty.
  void Pop() noexcept;
};
static_assert(offsetof(CQMOExecStack, entries) == 8 && sizeof(CQMOExecStack) == 1208);

struct qmoExecGlobals {
  NyQMO* currentProgram;
  qmoSymbolsInfo symbols;
  CQMOExecStack stack;
  NyQMO* imageBeingRead;
  std::atomic<uint8_t> deviceStarted;
  std::atomic<uint8_t> clockOriginSet;  // clockOrigin holds the start time (0 is a start time too)
  uint64_t clockOrigin;
  std::atomic<uint8_t> splashStarted;
  uint32_t applicationSize;
  qmoFibre* loaderFibre;
};
static_assert(offsetof(qmoExecGlobals, symbols) == 8 && offsetof(qmoExecGlobals, stack) == 56);
static_assert(offsetof(qmoExecGlobals, imageBeingRead) == 1264 && offsetof(qmoExecGlobals, deviceStarted) == 1272 &&
              offsetof(qmoExecGlobals, clockOriginSet) == 1273);
static_assert(offsetof(qmoExecGlobals, clockOrigin) == 1280 && offsetof(qmoExecGlobals, splashStarted) == 1288);
static_assert(offsetof(qmoExecGlobals, applicationSize) == 1292 && offsetof(qmoExecGlobals, loaderFibre) == 1296);
static_assert(sizeof(qmoExecGlobals) == 1304);

extern qmoExecGlobals g_qmoExecGlobals;

extern "C" {

// The run: the loader thread's entry and the loader's main function. 1 when the start
// failed, else the exit value of the last program run as a signed byte.
int32_t VelmoraMain() noexcept;
int32_t qmoLoaderMain() noexcept;
// Leaves the hosted program from anywhere inside it, back to the loader's fibre.
// Returns only when no program is running on a fibre of this thread.
void qmoExecExit() noexcept;

}  // extern "C"
