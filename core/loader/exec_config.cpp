// The drives of a run and its configuration texts, read in the order that decides
// which setting wins: prepend, the embedded text or the files, append.
#include <unistd.h>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/file/file.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/memory/memory.h"

namespace {

constexpr uint32_t kLocationBytes = 256;
constexpr size_t kContextBytes = 32;

// Kept for the process: the drives stay bound to them.
char gInstalledLocation[kLocationBytes];
char gDataLocation[kLocationBytes];

void copyContext(char (&out)[kContextBytes], const char* value) noexcept {
  NyStrlcpy(out, value != nullptr ? value : "", sizeof out);
}

void readText(const char* text, const char* label) noexcept {
  qmoFile* file = qmoFileOpenFromMemory(const_cast<char*>(text), int64_t(NyStrlen(text)));
  if (file != nullptr) qmoExecReadConfigFile(file, label);
}

// "qmo.cnx", then "app.cnx" or else "game.cnx". 1 when one of them is missing or
// cannot be read.
int32_t readFiles() noexcept {
  int32_t result = 0;
  if (qmoFile* file = qmoFileOpen("qmo.cnx", "rb")) {
    if (qmoExecReadConfigFile(file, "qmo.cnx") != QMO_SUCCESS) {
      NyDebugErrorShow("could not read qmo.cnx");
      result = 1;
    }
  } else {
    NyDebugErrorShow("could not find qmo.cnx, either embedded or as an external file");
    result = 1;
  }
  if (qmoFile* file = qmoFileOpen("app.cnx", "rb")) {
    if (qmoFileCheckExists("game.cnx") != 0) NyDebugErrorShow("app.cnx and game.cnx both found on device.");
    if (qmoExecReadConfigFile(file, "app.cnx") != QMO_SUCCESS) result = 1;
  } else if (qmoFile* game = qmoFileOpen("game.cnx", "rb")) {
    if (qmoExecReadConfigFile(game, "game.cnx") != QMO_SUCCESS) result = 1;
  } else {
    result = 1;
  }
  return result;
}

}  // namespace

extern "C" {

qmoResult qmoExecSetupPaths() noexcept {
  if (qmoFileGetInstalledLocation(gInstalledLocation, kLocationBytes) != QMO_SUCCESS ||
      qmoFileGetApplicationDataLocation(gDataLocation, kLocationBytes) != QMO_SUCCESS)
    return QMO_FAILURE;
  if (qmoFileSetDrivePrefix("rom://", gInstalledLocation) != QMO_SUCCESS ||
      qmoFileSetDrivePrefix("ram://", gDataLocation) != QMO_SUCCESS)
    return QMO_FAILURE;
  // Runtime paths go through the drives; a working directory elsewhere changes nothing
  // the hosted program can see, so a failure here does not stop the start.
  if (chdir(gInstalledLocation) != 0) {
  }
  return QMO_SUCCESS;
}

int32_t qmoExecReadConfigFiles() noexcept {
  if (qmoMemoryOutOfMemory()) return 2;
  const char* append = nullptr;
  CQMOExecStack& stack = g_qmoExecGlobals.stack;
  if (stack.Count() > 0) {
    append = stack.entries[0].append;
    if (stack.entries[0].prepend != nullptr) readText(stack.entries[0].prepend, "prepend");
  }

  int32_t result = 0;
  const uint8_t* embedded = nullptr;
  uint32_t embeddedSize = 0;
  if (quillon::loader::embeddedConfig(&embedded, &embeddedSize)) {
    // The memory file system only reads the block.
    if (qmoFile* file = qmoFileOpenFromMemory(const_cast<uint8_t*>(embedded), int64_t(embeddedSize)))
      qmoExecReadConfigFile(file, "embedded cnx file");
  } else {
    result = readFiles();
  }

  if (append != nullptr) readText(append, "append");
  return result;
}

qmoResult qmoExecReadConfigFile(qmoFile* file, const char* label) noexcept {
  if (file == nullptr) return QMO_FAILURE;
  char os[kContextBytes], deviceClass[kContextBytes], runtime[kContextBytes], family[kContextBytes];
  copyContext(os, qmoDeviceGetString(0));
  copyContext(deviceClass, qmoDeviceGetString(1));
  copyContext(runtime, qmoDeviceGetString(38));
  copyContext(family, qmoDeviceGetArchFamily(qmoDeviceGetInt(8)));
  const uint32_t deviceId = uint32_t(qmoDeviceGetInt(2));
  const qmoResult read = qmoConfigReadFile(file, os, deviceClass, deviceId, runtime, family, label);
  qmoFileClose(file);
  return read;
}

}  // extern "C"
