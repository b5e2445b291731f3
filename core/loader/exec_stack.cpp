// The execution stack: the programs still to run, entry 0 the next one.
#include "base/ny/ny.h"
#include "core/error/error.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/loader/qmo_image.h"
#include "core/memory/memory.h"

namespace {

// Holds the programs waiting to run, newest first, and builds the entries that go in.
// qmoExecPushNext turns a caller's name, or the running program's own, into a program name and
// folder and hands them to Push, which copies everything into entry 0. The stack owns the copied
// texts until Pop frees them. Entries move by plain struct copy, so a moved text pointer must not
// stay live in two slots.
constexpr const char* kRawDrive = "raw://";
constexpr uint64_t kRawDriveLength = 6;
constexpr const char* kProgramSuffix = "_aarch64.qmo";
constexpr uint64_t kProgramSuffixLength = 12;
constexpr uint64_t kFormedNameBytes = 256;

// A copy in an OS allocation, or null (the allocator has said why).
char* copyText(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  const uint64_t length = NyStrlen(text);
  auto* copy = static_cast<char*>(qmoMallocOS(length + 1, 1));
  if (copy != nullptr) NyMemcpy(copy, text, int64_t(length + 1));
  return copy;
}

void clear(CQMOExecStackEntry& entry) noexcept {
  entry.name[0] = '\0';
  entry.directory[0] = '\0';
  entry.append = nullptr;
  entry.prepend = nullptr;
}

bool beginsWithRawDrive(const char* name) noexcept { return NyStrncmpi(name, kRawDrive, kRawDriveLength) == 0; }

// The last component: after the last '/', or after the last '\' when there is no '/'.
const char* lastComponent(const char* name) noexcept {
  const char* slash = NyStrrchr(name, '/');
  if (slash == nullptr) slash = NyStrrchr(name, '\\');
  return slash != nullptr ? slash + 1 : name;
}

}  // namespace

bool CQMOExecStack::Push(const char* name, const char* directory, const char* append, const char* prepend) noexcept {
  // Both refusals come before an entry moves or a text is allocated, so a failed push leaves the
  // stack as it was.
  if (name == nullptr || NyStrnlen(name, sizeof entries[0].name) >= sizeof entries[0].name) return false;
  if (count < 0 || count >= QMO_EXEC_STACK_ENTRIES) return false;
  // Runs from the back so that no entry is overwritten before it has moved: with two entries, 1
  // goes to 2, then 0 to 1. The text pointers move along, so entry 0's old ones are replaced below
  // without being freed.
  for (int32_t i = count; i > 0; --i) entries[i] = entries[i - 1];
  ++count;
  CQMOExecStackEntry& top = entries[0];
  NyStrlcpy(top.name, name, sizeof top.name);
  NyStrlcpy(top.directory, directory != nullptr ? directory : "", sizeof top.directory);
  top.append = copyText(append);
  top.prepend = copyText(prepend);
  return true;
}

int32_t CQMOExecStack::Count() const noexcept { return count; }

void CQMOExecStack::Pop() noexcept {
  if (count <= 0) return;
  qmoFreeOS(entries[0].prepend);
  qmoFreeOS(entries[0].append);
  for (int32_t i = 1; i < count; ++i) entries[i - 1] = entries[i];
  // After the shift this slot still repeats the pointers now held one place lower; with a single
  // entry it holds the two just freed.
  clear(entries[count - 1]);
  --count;
}

extern "C" {

qmoResult qmoExecGetExecutable(char* out) noexcept {
  if (out == nullptr) return QMO_FAILURE;
  NyStrcpy(out, "(Embedded)");
  return QMO_SUCCESS;
}

qmoResult qmoExecPushNext(const char* name, const char* directory, const char* append, const char* prepend) noexcept {
  char program[kFormedNameBytes];
  if (name != nullptr) {
    NyStrlcpy(program, name, sizeof program);
    const uint64_t length = NyStrlen(name);
    // A dot in a folder name does not count: "v1.2/game" still gets the suffix, and "(Embedded)"
    // becomes "(Embedded)_aarch64.qmo". Push takes at most 127 characters, which leaves 115 for a
    // name that is extended.
    if (NyStrchr(lastComponent(name), '.') == nullptr && length + kProgramSuffixLength <= kFormedNameBytes - 1)
      NyStrlcat(program, kProgramSuffix, sizeof program);
  } else {
    const NyQMO* current = g_qmoExecGlobals.currentProgram;
    if (current == nullptr) return QMO_FAILURE;
    program[0] = '\0';
    if (!beginsWithRawDrive(current->name)) NyStrlcpy(program, kRawDrive, sizeof program);
    NyStrlcat(program, current->name, sizeof program);
  }

  // Stays empty for a raw-drive or null name without a directory; a later start given an empty
  // folder leaves the file root alone.
  char folder[sizeof(CQMOExecStackEntry::directory)] = "";
  if (directory != nullptr)
    NyStrlcpy(folder, directory, sizeof folder);
  else if (name != nullptr && !beginsWithRawDrive(name))
    NyPathGetDirname(name, folder, sizeof folder);

  if (!g_qmoExecGlobals.stack.Push(program, folder, append, prepend)) {
    qmoErrorSet_internal(QMO_DEVICE_DEVICE, QMO_ERR_NO_SLOT, 1);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

}  // extern "C"
