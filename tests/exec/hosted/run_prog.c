/* A hosted program for whole runs: prints the settings the run's configuration texts
 * gave it and ends with the exit value that RunExit asks for (255, or any with
 * RunExitCall=1, through qmoDeviceExit itself, any other by returning from main); with
 * RunUntilQuit it first
 * yields until a quit is requested. */
#include "quillon/quillon.h"

static char text[QMO_CONFIG_STRING_MAX];

static void show(const char* key) {
  if (qmoConfigGetString("QMO", key, text) == 0) qmoDebugOutputString(text);
}

int main(void) {
  int32_t exitValue = 0;
  show("Winner");
  show("PrependOnly");
  int32_t untilQuit = 0;
  qmoConfigGetInt("QMO", "RunUntilQuit", &untilQuit);
  if (untilQuit != 0) {
    /* Bounded: a quit that never comes ends the wait all the same. */
    for (int i = 0; i < 2000 && qmoDeviceCheckQuitRequest() == 0; ++i) qmoDeviceYield(10);
    qmoDebugOutputString(qmoDeviceCheckQuitRequest() != 0 ? "quit requested" : "no quit");
  }
  int32_t byCall = 0;
  qmoConfigGetInt("QMO", "RunExit", &exitValue);
  qmoConfigGetInt("QMO", "RunExitCall", &byCall);
  if (exitValue == 255 || byCall != 0) qmoDeviceExit(exitValue);
  return exitValue;
}
