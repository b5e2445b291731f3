/* Reads the device's properties (device_numbers.h) as a program does, in a headless run:
 * the fixed numbers, the architecture and its name, the floating-point unit's kind, and
 * whether the two hashes are those of the model text and of the identifier text. */
#include "say.h"

/* djb2 over the bytes as they are, 0 read as 1. */
static int32_t hashOf(const char* text) {
  uint32_t h = 5381;
  while (*text) h = h * 33u + (uint8_t)*text++;
  return h == 0 ? 1 : (int32_t)h;
}

int main(void) {
  say("props: os, fpu, app state, exit value handed on", 4, qmoDeviceGetInt(QMO_DEVICE_OS),
      qmoDeviceGetInt(QMO_DEVICE_FPU), qmoDeviceGetInt(QMO_DEVICE_APP_STATE), qmoDeviceGetInt(QMO_DEVICE_EXIT_VALUE));
  say("props: runtime version, its text, sdk version, its text", 4, qmoDeviceGetInt(QMO_DEVICE_RUNTIME_VERSION),
      sameText(qmoDeviceGetString(QMO_DEVICE_STRING_RUNTIME_VERSION), "4.40.0"),
      qmoDeviceGetInt(QMO_DEVICE_SDK_VERSION),
      sameText(qmoDeviceGetString(QMO_DEVICE_STRING_SDK_VERSION), "8.4.0 [475431]"));
  const int32_t arch = qmoDeviceGetInt(QMO_DEVICE_ARCHITECTURE);
  say("props: architecture", 1, arch);
  qmoDebugOutputString(qmoDeviceGetString(QMO_DEVICE_STRING_ARCHITECTURE));
  /* Each hash is read after its text: the text's field is shared with every string answer. */
  const int32_t model = hashOf(qmoDeviceGetString(2));
  const int32_t id = hashOf(qmoDeviceGetString(25));
  say("props: model hash, identifier hash", 2, qmoDeviceGetInt(QMO_DEVICE_ID) == model,
      qmoDeviceGetInt(QMO_DEVICE_UNIQUE_ID) == id);
  say("props: pid, dpi, scaled dpi, processors above 0", 4, qmoDeviceGetInt(QMO_DEVICE_PROCESS_ID) > 0,
      qmoDeviceGetInt(QMO_DEVICE_DPI) > 0, qmoDeviceGetInt(QMO_DEVICE_DPI_SCALED) > 0,
      qmoDeviceGetInt(QMO_DEVICE_PROCESSORS) > 0);
  return 0;
}
